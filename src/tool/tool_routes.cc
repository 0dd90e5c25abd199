#include "tool/tool_routes.h"

#include <filesystem>

#include "app/log.h"
#include "tool/installer.h"
#include "tool/media_tool.h"
#include "tool/tool_status.h"

namespace tool {

namespace {

using json_form::Json;

// One progress event in the event-stream format. A client that has gone away loses the event;
// the installation must still reach its end, so the failure stops here.
void send_event(http::Reply& reply, int pct, const std::string& msg) {
  try {
    reply.write("data: " + json_form::dump_line(Json{{"pct", pct}, {"msg", msg}}) + "\n\n");
  } catch (const http::ClientGone&) {
  }
}

}  // namespace

void get_ytdlp_status_route(const http::Request&, http::Reply& reply) {
  Json answer;
  try {
    answer = get_ytdlp_status();
  } catch (const std::exception& e) {
    answer = {{"exists", false}, {"error", e.what()}};
  }
  http::send_json(reply, answer);
}

void get_ffmpeg_status_route(const http::Request&, http::Reply& reply) {
  Json answer;
  try {
    // Only a regular file (links followed) counts: a folder of that name is no ffmpeg.
    answer = {{"exists", std::filesystem::is_regular_file(ffmpeg_exe())}};
  } catch (const std::exception& e) {
    answer = {{"exists", false}, {"error", e.what()}};
  }
  http::send_json(reply, answer);
}

void get_version_route(const http::Request&, http::Reply& reply) {
  Json answer;
  try {
    answer = get_ytdlp_version();
    const Json& latest = answer["latest"];
    app::log_line("  [גרסה] yt-dlp מקומי: " + answer["current"].get<std::string>() +
                  " | עדכנית: " + (latest.is_string() ? latest.get<std::string>() : "None"));
  } catch (const std::exception& e) {
    app::log_line(std::string("  [שגיאה] לא ניתן לקרוא גרסת yt-dlp: ") + e.what());
    answer = {{"error", std::string("לא ניתן להריץ yt-dlp: ") + e.what()}};
  }
  http::send_json(reply, answer);
}

void get_download_stream(const http::Request&, http::Reply& reply) {
  reply.status(200);
  reply.header("Content-Type", "text/event-stream; charset=utf-8");
  reply.header("Cache-Control", "no-cache");
  reply.header("Connection", "keep-alive");
  http::cors_headers(reply);
  reply.end_headers();

  app::log_line("\n[הורדה] מתחיל הורדת yt-dlp...");
  try {
    Json result = download_ytdlp_with_progress(
        [&](int pct, const std::string& msg) { send_event(reply, pct, msg); });
    app::log_line("  [הורדה] הצלחה — גרסה: " + result["version"].get<std::string>());
  } catch (const std::exception& e) {
    app::log_line(std::string("  [שגיאה] הורדת yt-dlp נכשלה: ") + e.what());
    send_event(reply, -1, std::string("שגיאה: ") + e.what());
  }
  // The answer said keep-alive: the server keeps the connection for the client to close.
}

void post_update(const http::Request&, http::Reply& reply) {
  app::log_line("\n[עדכון] מתחיל הורדת גרסה עדכנית של yt-dlp...");
  Json answer;
  try {
    answer = update_ytdlp();
    app::log_line("  [עדכון] הצלחה — גרסה חדשה: " + answer["version"].get<std::string>());
  } catch (const std::exception& e) {
    app::log_line(std::string("  [שגיאה] עדכון yt-dlp נכשל: ") + e.what());
    answer = {{"error", e.what()}};
  }
  http::send_json(reply, answer);
}

}  // namespace tool
