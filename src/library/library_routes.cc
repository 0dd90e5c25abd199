/*
 * Serves the library data and the channel images over HTTP. GET reads the data file through
 * load_file and sends its bytes unchanged; POST saves the parsed body, indented, through
 * save_file. The image route checks the name, then reads and sends the file. A failing file step
 * is logged and answered as JSON with status 500 and the error text.
 */
#include "library/library_routes.h"

#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "app/log.h"
#include "app/settings.h"
#include "library/channel_images.h"
#include "library/data_file.h"
#include "platform/desktop.h"

namespace library {

void get_data(const http::Request&, http::Reply& reply) {
  std::optional<std::string> bytes;
  try {
    bytes = load_file(app::settings().data_file);
  } catch (const std::exception& e) {
    app::log_line(std::string("  [שגיאה] קריאת קובץ נתונים נכשלה: ") + e.what());
    return http::send_json(reply, {{"error", e.what()}}, 500);
  }
  // A missing data file gives an empty JSON array rather than an error.
  if (!bytes) {
    app::log_line("  [נתונים] קובץ נתונים לא נמצא — מחזיר רשימה ריקה");
    return http::send_json(reply, json_form::Json::array());
  }
  app::log_line("  [נתונים] טעינת ספרייה מהדיסק — " + kb_text(bytes->size()) + " KB");
  // The stored bytes as they are, without a length: the body ends where the connection closes.
  reply.status(200);
  reply.header("Content-Type", "application/json; charset=utf-8");
  http::cors_headers(reply);
  reply.end_headers();
  reply.write(*bytes);
}

void post_data(const http::Request&, const json_form::Json& body, http::Reply& reply) {
  std::uintmax_t size = 0;
  try {
    // The size logged is that of the file on disk after the rename; for example, 3072 bytes is
    // logged as 3.0 KB.
    size = save_file(app::settings().data_file,
                     json_form::dump_indented(body, platform::kLineEnd));
  } catch (const std::exception& e) {
    app::log_line(std::string("  [שגיאה] שמירת נתונים נכשלה: ") + e.what());
    return http::send_json(reply, {{"error", e.what()}}, 500);
  }
  app::log_line("  [שמירה] ספרייה נשמרה לדיסק — " + kb_text(size) + " KB");
  http::send_json(reply, {{"success", true}});
}

void get_channel_image(const http::Request& request, http::Reply& reply) {
  // Everything after the fixed prefix, with no percent-decoding; substr throws std::out_of_range
  // on a target shorter than the prefix.
  const std::string name = request.target.substr(std::string_view("/channel-images/").size());
  const std::filesystem::path file = app::settings().img_dir / name;
  std::error_code ec;
  // The check is short-circuited, so exists() never runs for a refused name; both cases get the
  // same bare 404.
  if (!is_plain_image_name(name) || !std::filesystem::exists(file, ec)) {
    reply.status(404);
    reply.end_headers();
    return;
  }
  std::string bytes;
  try {
    bytes = read_image(file);
  } catch (const std::exception& e) {
    app::log_line("  [שגיאה] טעינת תמונת ערוץ נכשלה (" + name + "): " + e.what());
    return http::send_json(reply, {{"error", e.what()}}, 500);
  }
  reply.status(200);
  reply.header("Content-Type", "image/jpeg");
  reply.header("Cache-Control", "public, max-age=86400");
  http::cors_headers(reply);
  reply.end_headers();
  reply.write(bytes);
}

}  // namespace library
