// The five routes of the download manager. Each reads its members from the decoded body, hands
// the work to the manager and answers one JSON object.
#include "downloads/download_routes.h"

#include <filesystem>
#include <stdexcept>

#include "app/log.h"
#include "app/settings.h"
#include "downloads/download_manager.h"
#include "downloads/item_run.h"
#include "downloads/job_names.h"
#include "platform/desktop.h"

namespace downloads {
namespace {

using json_form::Json;

// A request the route cannot use: answered 400 with `error`.
struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const Json& body_object(const Json& body) {
  if (!body.is_object()) throw BadRequest("גוף הבקשה חייב להיות אובייקט JSON");
  return body;
}

// An optional text member: absent or null counts as not given; any other kind is refused.
std::optional<std::string> string_member(const Json& body, const char* name) {
  auto found = body.find(name);
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw BadRequest(std::string("השדה ") + name + " חייב להיות מחרוזת");
  return found->get<std::string>();
}

// An optional true/false member, false when not given.
bool bool_member(const Json& body, const char* name) {
  auto found = body.find(name);
  if (found == body.end() || found->is_null()) return false;
  if (!found->is_boolean())
    throw BadRequest(std::string("השדה ") + name + " חייב להיות true או false");
  return found->get<bool>();
}

// The job id a cancel or clear names; a missing or non-text id names no job.
std::optional<std::string> job_id_member(const Json& body) {
  auto found = body.find("jobId");
  if (found == body.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

void get_status(const http::Request&, http::Reply& reply) { http::send_json(reply, get_status()); }

void post_start(const http::Request&, const Json& body, http::Reply& reply) {
  std::string video_id, category, channel, format;
  std::optional<std::string> title;
  bool is_playlist = false;
  try {
    const Json& request = body_object(body);
    auto video = request.find("videoId");
    if (video == request.end() || !video->is_string() ||
        video->get_ref<const std::string&>().empty()) {
      throw BadRequest("חסר videoId או קישור");
    }
    video_id = video->get<std::string>();
    category = string_member(request, "category").value_or("כללי");
    channel = string_member(request, "channel").value_or("לא ידוע");
    is_playlist = bool_member(request, "isPlaylist");
    format = string_member(request, "format").value_or("video");
    title = string_member(request, "title");
  } catch (const BadRequest& error) {
    http::send_json(reply, {{"error", error.what()}}, 400);
    return;
  }

  std::string job_id = start_download(video_id, category, channel, is_playlist, std::nullopt,
                                      std::nullopt, title, format);
  app::log_line("  [הורדה] התקבלה בקשה: " + display_id(video_id) + " -> " + category + "/" +
                channel + " (פלייליסט: " + bool_text(is_playlist) +
                ", סוג: " + (format == "audio" ? "שמע" : "וידאו") + ")");
  http::send_json(reply, {{"success", true}, {"jobId", job_id}});
}

namespace {

// The `jobId` of a cancel or clear request; answers 400 itself and returns false for a body of
// the wrong kind.
bool read_job_id(const Json& body, http::Reply& reply, std::optional<std::string>& job_id) {
  try {
    job_id = job_id_member(body_object(body));
    return true;
  } catch (const BadRequest& error) {
    http::send_json(reply, {{"error", error.what()}}, 400);
    return false;
  }
}

}  // namespace

void post_cancel(const http::Request&, const Json& body, http::Reply& reply) {
  std::optional<std::string> job_id;
  if (!read_job_id(body, reply, job_id)) return;
  // A request that names no job is answered without a log line: there is no id to show.
  bool success = job_id && cancel_download(*job_id);
  if (job_id)
    app::log_line("  [הורדה] משימה " + short_id(*job_id) + " בוטלה: " + bool_text(success));
  http::send_json(reply, {{"success", success}});
}

void post_clear(const http::Request&, const Json& body, http::Reply& reply) {
  std::optional<std::string> job_id;
  if (!read_job_id(body, reply, job_id)) return;
  http::send_json(reply, {{"success", job_id && clear_completed(*job_id)}});
}

void post_open_folder(const http::Request&, const Json&, http::Reply& reply) {
  Json answer = {{"success", true}};
  try {
    const std::filesystem::path& base_dir = app::settings().base_dir;
    std::filesystem::path folder = base_dir / "downloads";
    if (!std::filesystem::exists(folder)) folder = base_dir;
    app::log_line("  [מערכת] פותח תיקייה: " + path_text(folder));
    platform::open_folder(folder);
  } catch (const std::exception& error) {
    app::log_line(std::string("  [שגיאה] פתיחת תיקייה נכשלה: ") + error.what());
    answer = {{"success", false}, {"error", error.what()}};
  }
  http::send_json(reply, answer);
}

}  // namespace downloads
