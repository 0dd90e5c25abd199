/*
 * Turns one output line of the download tool into a LineOutcome, then folds that outcome, and
 * later the exit code, into a JobRecord. read_tool_line picks the phase and status change from
 * fixed markers, reads the percentage and speed through patterns built once on first use, and for
 * custom-link jobs takes the channel and title from the destination path. In this file only
 * apply_line_outcome and apply_end_rules touch a record, so the caller can run read_tool_line
 * outside the table's lock.
 */
#include "downloads/line_rules.h"

#include <charconv>
#include <stdexcept>
#include <vector>

#include "common/pattern.h"
#include "downloads/job_names.h"

namespace downloads {
namespace {

using common::Pattern;

// The group takes any run of digits and points, so "1.2.3%" also matches and percentage_value then
// refuses it.
const Pattern& progress_regex() {
  static const Pattern pattern(R"(\[download\]\s*([\d\.]+)%)");
  return pattern;
}

// E.g. "at 2.50MiB/s" gives the group "2.50MiB/s": digits and points, letters, then "/s".
const Pattern& speed_regex() {
  static const Pattern pattern(R"(at\s+([0-9.]+[a-zA-Z]+/s))");
  return pattern;
}

// Every "." followed by "f" and word characters is removed, e.g. ".f137", not only the last one.
const Pattern& format_suffix_regex() {
  static const Pattern pattern(R"(\.f\w+)");
  return pattern;
}

bool has(std::string_view line, std::string_view part) {
  return line.find(part) != std::string_view::npos;
}

// `lower_part` must already be lower case: only line letters A–Z are folded (adding 32), so an
// upper-case letter in the part never matches. An empty part matches at once.
bool has_ignoring_ascii_case(std::string_view line, std::string_view lower_part) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (std::size_t start = 0; start + lower_part.size() <= line.size(); ++start) {
    std::size_t i = 0;
    while (i < lower_part.size() && lower(line[start + i]) == lower_part[i]) ++i;
    if (i == lower_part.size()) return true;
  }
  return false;
}

// The piece of `line` after the first `marker`, up to the marker's next appearance.
std::string_view piece_after(std::string_view line, std::string_view marker) {
  // For marker "Destination:" and "[download] Destination: C:\dl\a.mp4" the result is "
  // C:\dl\a.mp4", leading space kept for the caller to trim; an absent marker gives an empty view.
  std::size_t start = line.find(marker);
  if (start == std::string_view::npos) return {};
  start += marker.size();
  std::size_t end = line.find(marker, start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Fixed notation only, and the whole text must be used: "12.5" gives 12.5, while "1.2.3" stops
// after "1.2" and throws, as does an empty text.
double percentage_value(std::string_view text) {
  double value = 0.0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw std::invalid_argument("progress is not a number: " + std::string(text));
  }
  return value;
}

// The search resumes after the inserted text, so a replacement that contains `from` cannot loop:
// "a/b/c" with "/" to " - " gives "a - b - c".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A custom-link job learns its uploader and title from the path the tool writes to.
void read_destination_path(std::string_view line, const JobShape& job, LineOutcome& outcome) {
  std::string_view path;
  // An "already downloaded" line has no Destination marker: the path runs from "[download]" to
  // "has already", or to the line's end when that phrase is missing.
  if (has(line, "Destination:")) {
    path = piece_after(line, "Destination:");
  } else {
    path = piece_after(line, "[download]");
    path = path.substr(0, path.find("has already"));
  }
  // Backslashes become slashes so both separators split alike: "C:\dl\Chan\Clip.f137.mp4" gives
  // uploader "Chan" and file name "Clip.f137.mp4".
  std::string normalized = replace_all(std::string(trim(path)), "\\", "/");
  std::size_t last_slash = normalized.rfind('/');
  // A bare file name has no folder, so neither channel nor title is set.
  if (last_slash == std::string::npos) return;
  std::string_view head = std::string_view(normalized).substr(0, last_slash);
  std::size_t previous_slash = head.rfind('/');
  // With a single slash, as in "Chan/x.mp4", the whole head is the uploader.
  std::string uploader(previous_slash == std::string_view::npos ? head
                                                                : head.substr(previous_slash + 1));
  std::string file_name = normalized.substr(last_slash + 1);

  // An uploader equal to the job's subfolder, compared after "/" becomes " - " and the name is
  // sanitized (subfolder "A/B" compares as the sanitized "A - B"), or to either fixed name, does
  // not become the channel.
  std::optional<std::string> subfolder_check = std::string();
  if (job.subfolder) subfolder_check = replace_all(*job.subfolder, "/", " - ");
  std::string check_value = sanitize_filename(subfolder_check);
  if (uploader != "הורדות שונות" && uploader != "Unknown" && uploader != check_value) {
    outcome.channel = uploader;
  }
  // A job with a non-empty file prefix keeps its requested title; only a job without one takes the
  // file's name.
  if (!job.file_prefix || job.file_prefix->empty()) outcome.title = title_from_file_name(file_name);
}

}  // namespace

std::string title_from_file_name(std::string_view file_name) {
  std::string title = format_suffix_regex().remove_all(file_name);
  // E.g. "Clip.f137.mp4" is "Clip.mp4" after the suffix pattern, then "Clip"; "..x" stays whole
  // because only dots come before its last dot.
  std::size_t dot = title.rfind('.');
  if (dot == std::string::npos) return title;
  // As with a path's extension, leading points belong to the name (".profile" has none).
  if (title.find_first_not_of('.') < dot) title.erase(dot);
  return title;
}

LineOutcome read_tool_line(std::string_view line, const JobShape& job) {
  LineOutcome outcome;
  const bool already = has(line, "has already been downloaded");
  const bool download_tag = has(line, "[download]");

  // Destination lines and "already downloaded" lines both mark a file's start: they ask to lift a
  // block and set the phase, and an already present file jumps to 100.
  if (has(line, "[download] Destination:") || (download_tag && already)) {
    outcome.status = StatusChange::unblock;
    if (already) outcome.progress = 100.0;
    // A ".m4a" or ".mp3", or "audio" in any letter case anywhere in the line, gives the audio
    // phase; everything else counts as video.
    bool audio = has(line, ".m4a") || has_ignoring_ascii_case(line, "audio") || has(line, ".mp3");
    outcome.phase = audio ? "audio" : "video";
    if (job.is_custom) read_destination_path(line, job, outcome);
  } else if (has(line, "[Merger] Merging formats") || has(line, "[ExtractAudio] Destination:")) {
    outcome.phase = "merge";
    // Only audio extraction sets 99 and a fixed speed text; a merge line changes the phase alone.
    if (has(line, "[ExtractAudio]")) {
      outcome.progress = 99.0;
      outcome.speed = "ממיר ל-MP3...";
    }
  }

  // A percentage always needs a "%", so lines without one skip the expression.
  std::optional<std::string_view> percentage;
  if (has(line, "%")) percentage = progress_regex().search(line);
  // A percentage overrides any progress set above, and a line carrying one is neither logged nor
  // taken as a block notice.
  if (percentage) {
    outcome.progress = percentage_value(*percentage);
    if (auto speed = speed_regex().search(line)) outcome.speed = std::string(*speed);
  } else if (has(line, "Blocked by NetFree") || has(line, "HTTP Error 418")) {
    outcome.status = StatusChange::block;
    outcome.log = "  [חסימה - " + job.display_id + "] חסום בנטפרי (418)";
  } else if (!download_tag || already) {
    outcome.log = "  [yt-dlp: " + job.display_id + "] " + std::string(first_code_points(line, 150));
  }
  return outcome;
}

void apply_line_outcome(const LineOutcome& outcome, JobRecord& record) {
  // Unblock lifts only the blocked status; block leaves only "canceled" alone, so it can also
  // replace "done" or "error".
  if (outcome.status == StatusChange::unblock && record.status == "netfree_blocked") {
    record.status = "downloading";
  } else if (outcome.status == StatusChange::block && record.status != "canceled") {
    record.status = "netfree_blocked";
  }
  // Absent members leave their fields as they are, so a phase-only line keeps the last progress
  // and speed.
  if (outcome.progress) record.progress = *outcome.progress;
  if (outcome.speed) record.speed = *outcome.speed;
  if (outcome.phase) record.phase = *outcome.phase;
  if (outcome.channel) record.channel = *outcome.channel;
  if (outcome.title) record.title = *outcome.title;
}

std::string apply_end_rules(JobRecord& record, int exit_code, std::string_view display_id) {
  const std::string prefix = "  [הורדה - " + std::string(display_id) + "] ";
  // Any progress counts as success even on a non-zero exit: exit 1 after 37% ends "done" at 100
  // with the speed cleared. A canceled job keeps its status but still gets the success line.
  if (exit_code == 0 || record.progress > 0) {
    if (record.status != "canceled") record.status = "done";
    record.progress = 100.0;
    record.speed = "";
    return prefix + "הסתיימה בהצלחה!";
  }
  // A blocked run with no progress keeps the blocked status and its own line; any other failure
  // becomes "error" unless canceled, and its line carries the exit code.
  if (record.status == "netfree_blocked") return prefix + "בוטלה עקב חסימת נטפרי.";
  if (record.status != "canceled") record.status = "error";
  return prefix + "נכשלה עם קוד שגיאה " + std::to_string(exit_code);
}

}  // namespace downloads
