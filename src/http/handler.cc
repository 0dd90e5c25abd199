/*
 * Routes each request that passes the guard: GET by exact target through a table, then the
 * channel-image prefix, then static files; POST first through the routes that ignore their body,
 * then decodes the body as JSON and looks up the body routes. The tables are constant arrays
 * searched in order, and the first equal target wins.
 */
#include "http/handler.h"

#include <string_view>

#include "app/liveness.h"
#include "app/settings.h"
#include "catalog/fetch_route.h"
#include "downloads/download_routes.h"
#include "http/request_guard.h"
#include "http/routes.h"
#include "http/static_files.h"
#include "library/library_routes.h"
#include "tool/tool_routes.h"

namespace http {

namespace {

struct PlainRow {
  std::string_view path;
  PlainRoute route;
};

struct BodyRow {
  std::string_view path;
  BodyRoute route;
};

// Whole-target matches: a query string or a trailing slash defeats them.
constexpr PlainRow kGetRows[] = {
    {"/api/data", library::get_data},
    {"/api/download/status", downloads::get_status},
    {"/api/ytdlp/version", tool::get_version_route},
    {"/api/ytdlp/status", tool::get_ytdlp_status_route},
    {"/api/ffmpeg/status", tool::get_ffmpeg_status_route},
    {"/api/ytdlp/download", tool::get_download_stream},
};
// A prefix match, unlike the tables, so anything after the prefix, a query included, reaches
// get_channel_image.
constexpr std::string_view kChannelImagePrefix = "/channel-images/";

// POST routes that never look at their body, so no body can make them fail.
constexpr PlainRow kPostPlainRows[] = {
    {"/api/shutdown", app::post_shutdown},
    {"/api/heartbeat", app::post_heartbeat},
    {"/api/ytdlp/update", tool::post_update},
};

// These routes get the decoded body; "/api/data" also sits among the GET rows and is told apart
// only by method.
constexpr BodyRow kPostBodyRows[] = {
    {"/api/download/start", downloads::post_start},
    {"/api/download/cancel", downloads::post_cancel},
    {"/api/download/clear", downloads::post_clear},
    {"/api/download/open-folder", downloads::post_open_folder},
    {"/api/data", library::post_data},
    {"/api/youtube/fetch-all", catalog::post_fetch_all},
};

// Preflight answer: 204 with the cross-origin headers and no body.
void do_options(Reply& reply) {
  reply.status(204);
  cors_headers(reply);
  reply.end_headers();
}

void do_get(const Request& request, Reply& reply) {
  for (const PlainRow& row : kGetRows) {
    if (request.target == row.path) return row.route(request, reply);
  }
  if (request.target.starts_with(kChannelImagePrefix)) {
    return library::get_channel_image(request, reply);
  }
  // Any other GET, including an unknown "/api/" target, goes to the static responder.
  serve_static(request, reply);
}

void do_post(const Request& request, Reply& reply) {
  // Matched before any decoding, so these targets never reach the 400 below.
  for (const PlainRow& row : kPostPlainRows) {
    if (request.target == row.path) return row.route(request, reply);
  }
  json_form::Json body;
  // Routes get an empty object rather than a parse error when no body was sent.
  if (request.body.empty()) {
    body = json_form::Json::object();
  } else {
    try {
      body = json_form::parse(request.body);
    } catch (const json_form::ParseError&) {
      // Decoding comes before the target lookup, so malformed JSON sent to an unknown target still
      // gets this 400.
      return send_json(reply, {{"error", "JSON לא תקין"}}, 400);
    }
  }
  for (const BodyRow& row : kPostBodyRows) {
    if (request.target == row.path) return row.route(request, body, reply);
  }
}

}  // namespace

void handle_request(const Request& request, Reply& reply) {
  // The guard runs first for every method, static files included.
  const GuardVerdict verdict = check_request(request, app::settings().port);
  if (verdict != GuardVerdict::pass) {
    return send_json(reply, {{"error", refusal_text(verdict)}}, 403);
  }
  const std::string& method = request.method;
  if (method == "GET" || method == "HEAD") {
    // HEAD is the static responder's alone: a route's answer has no header-only form.
    return method == "GET" ? do_get(request, reply) : serve_static(request, reply);
  }
  if (method == "POST") return do_post(request, reply);
  if (method == "OPTIONS") return do_options(reply);
  // Any other method, e.g. PUT or DELETE, gets 501 naming the method.
  send_error(request, reply, 501, "Unsupported method ('" + method + "')");
}

}  // namespace http
