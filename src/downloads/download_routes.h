// The download manager's routes.
#pragma once

#include "http/routes.h"

namespace downloads {

void get_status(const http::Request& request, http::Reply& reply);
void post_start(const http::Request& request, const json_form::Json& body, http::Reply& reply);
void post_cancel(const http::Request& request, const json_form::Json& body, http::Reply& reply);
void post_clear(const http::Request& request, const json_form::Json& body, http::Reply& reply);
void post_open_folder(const http::Request& request, const json_form::Json& body,
                      http::Reply& reply);

// Creates the job table and queue and starts the download worker (once, at start-up).
void start_download_manager();

}  // namespace downloads
