// The library data file (GET/POST /api/data) and the channel images (GET /channel-images/...).
#pragma once

#include "http/routes.h"

namespace library {

void get_data(const http::Request& request, http::Reply& reply);
void post_data(const http::Request& request, const json_form::Json& body, http::Reply& reply);
void get_channel_image(const http::Request& request, http::Reply& reply);

}  // namespace library
