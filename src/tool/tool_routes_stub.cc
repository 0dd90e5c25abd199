// Placeholder answers until the module lands.
#include "tool/tool_routes.h"

namespace tool {

// Each route here answers 501 with a one-member JSON error object and reads nothing from the
// request, so every caller gets the same answer.
void get_ytdlp_status_route(const http::Request&, http::Reply& reply) {
  http::send_json(reply, {{"error", "not available yet"}}, 501);
}

void get_ffmpeg_status_route(const http::Request&, http::Reply& reply) {
  http::send_json(reply, {{"error", "not available yet"}}, 501);
}

void get_version_route(const http::Request&, http::Reply& reply) {
  http::send_json(reply, {{"error", "not available yet"}}, 501);
}

// The event-stream route answers in the same way: one JSON body, with no event-stream headers.
void get_download_stream(const http::Request&, http::Reply& reply) {
  http::send_json(reply, {{"error", "not available yet"}}, 501);
}

void post_update(const http::Request&, http::Reply& reply) {
  http::send_json(reply, {{"error", "not available yet"}}, 501);
}

}  // namespace tool
