// The media tool's status, versions and installation routes.
#pragma once

#include "http/routes.h"

namespace tool {

void get_ytdlp_status_route(const http::Request& request, http::Reply& reply);
void get_ffmpeg_status_route(const http::Request& request, http::Reply& reply);
void get_version_route(const http::Request& request, http::Reply& reply);
void get_download_stream(const http::Request& request, http::Reply& reply);  // event stream
void post_update(const http::Request& request, http::Reply& reply);          // body ignored

}  // namespace tool
