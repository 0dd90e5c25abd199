// Placeholder answers until the module lands.
#include "downloads/download_routes.h"

namespace downloads {

// Every route here answers 501 with an error member and never touches a job table.
void get_status(const http::Request&, http::Reply& reply) {
  http::send_json(reply, {{"error", "not available yet"}}, 501);
}

void post_start(const http::Request&, const json_form::Json&, http::Reply& reply) {
  http::send_json(reply, {{"error", "not available yet"}}, 501);
}

void post_cancel(const http::Request&, const json_form::Json&, http::Reply& reply) {
  http::send_json(reply, {{"error", "not available yet"}}, 501);
}

void post_clear(const http::Request&, const json_form::Json&, http::Reply& reply) {
  http::send_json(reply, {{"error", "not available yet"}}, 501);
}

void post_open_folder(const http::Request&, const json_form::Json&, http::Reply& reply) {
  http::send_json(reply, {{"error", "not available yet"}}, 501);
}

// Starts no worker and creates no table or queue, so no job is ever run.
void start_download_manager() {}

}  // namespace downloads
