/*
 * Lists a playlist with the media tool and turns each printed entry into a child download job.
 * playlist_run marks the record as listing, starts the tool with playlist_command, passes each
 * output line through read_entry_line and start_download, raises the playlist's progress as
 * entries are queued, then waits for the tool and sets the final status. Each record change is a
 * single with_record call, and each log line is written after that call returns, outside the
 * table's lock.
 */
#include "downloads/playlist_run.h"

#include <algorithm>
#include <cstdio>

#include "app/log.h"
#include "downloads/download_manager.h"
#include "downloads/item_run.h"
#include "downloads/job_names.h"
#include "tool/media_tool.h"

namespace downloads {
namespace {

// Must match the separator in the print template of playlist_command.
constexpr std::string_view kSeparator = "|*|";

// Pads to two digits: 7 gives "07", while 123 stays "123".
std::string two_digits_at_least(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", number);
  return text;
}

}  // namespace

std::optional<PlaylistEntry> read_entry_line(std::string_view line, int extracted_count,
                                             const std::optional<std::string>& parent_subfolder) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    std::size_t end = line.find(kSeparator, start);
    pieces.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos || pieces.size() == 4) break;
    start = end + kSeparator.size();
  }
  // Pieces past the fourth are ignored, so a title holding "|*|" shifts the playlist title.
  if (pieces.size() < 4) return std::nullopt;

  PlaylistEntry entry;
  entry.index = trim(pieces[0]);
  entry.video_id = trim(pieces[1]);
  entry.video_title = trim(pieces[2]);
  std::string playlist_title(trim(pieces[3]));
  // With 4 entries already queued, an "NA" index becomes "05", so the child's prefix is "05 - ".
  if (entry.index == "NA") entry.index = two_digits_at_least(extracted_count + 1);
  if (playlist_title == "NA") playlist_title = "Playlist";
  entry.subfolder = sanitize_filename(playlist_title);
  // With parent subfolder "Music" and playlist title "Mix", the child files under "Music/" plus
  // the sanitized "Mix"; an empty parent counts as none.
  if (parent_subfolder && !parent_subfolder->empty()) {
    entry.subfolder = *parent_subfolder + "/" + entry.subfolder;
  }
  entry.file_prefix = entry.index + " - ";
  entry.requested_title = entry.index + " - " + entry.video_title;
  return entry;
}

std::vector<std::string> playlist_command(const std::filesystem::path& tool,
                                          const std::string& address) {
  // Prints one line per entry in the separator template without resolving each video;
  // --ignore-errors carries the listing past failed entries, and the sleep and retry options space
  // and repeat requests.
  return {path_text(tool),
          address,
          "--flat-playlist",
          "--print",
          "%(playlist_index)s|*|%(id)s|*|%(title)s|*|%(playlist_title)s",
          "--cookies-from-browser",
          "firefox",
          "--sleep-requests",
          "1",
          "--retries",
          "10",
          "--fragment-retries",
          "10",
          "--ignore-errors",
          "--user-agent",
          "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
          "Chrome/133.0.0.0 Safari/537.36"};
}

void playlist_run(RunContext& run) {
  const JobTuple& tuple = run.tuple;
  JobTable& table = active_downloads();
  // False means the record was cleared before this point, so no tool is started.
  if (!table.with_record(tuple.job_id, [](JobRecord& record) {
        record.phase = "starting";
        record.title = "שולף סרטונים מהפלייליסט...";
      })) {
    return;  // cleared before the listing began
  }
  std::vector<std::string> argv = playlist_command(tool::ytdlp_exe(), run.address);
  const std::string prefix = "  [הורדה - " + run.display_id + "] ";
  app::log_line("\n" + prefix + "מתחיל חילוץ פלייליסט");
  if (!start_tool(run, argv)) return;

  int extracted_count = 0;
  std::string line;
  while (next_line(run, line)) {
    // A cleared playlist queues nothing more; its listing has been ended and is drained.
    if (!run.record_gone) run.record_gone = !table.contains(tuple.job_id);
    if (run.record_gone) continue;
    if (line.find(kSeparator) != std::string::npos) {
      std::optional<PlaylistEntry> entry = read_entry_line(line, extracted_count, tuple.subfolder);
      // A line with a separator but fewer than four pieces is dropped without a log line.
      if (!entry) continue;
      start_download(entry->video_id, tuple.category_name, tuple.channel_name, false,
                     entry->subfolder, entry->file_prefix, entry->requested_title,
                     tuple.download_format);
      ++extracted_count;
      // Two points per queued entry, capped at 99 so only the end step reaches 100: 10 entries
      // give 20, 50 or more give 99.
      const double progress = std::min(2.0 * extracted_count, 99.0);
      // The child is already queued even when this finds the record gone.
      table.with_record(tuple.job_id, [&](JobRecord& record) { record.progress = progress; });
      app::log_line("  [פלייליסט] התווסף לתור: " + entry->index + " - " + entry->video_title);
    } else if (line.find("Blocked by NetFree") != std::string::npos ||
               line.find("HTTP Error 418") != std::string::npos) {
      app::log_line("  [חסימה - " + run.display_id + "] חסימה חלקית בנטפרי בשלב הקריאה");
    } else {
      app::log_line("  [yt-dlp: " + run.display_id + "] " +
                    std::string(first_code_points(line, 150)));
    }
  }
  wait_for_tool(run);  // the listing's exit code says nothing the entries do not

  std::string end_line;
  // end_line is built under the lock and logged after it; when the record has been cleared
  // meanwhile, nothing is logged.
  bool present = table.with_record(tuple.job_id, [&](JobRecord& record) {
    // The number of queued entries, not the exit code, decides: any entry means "done", none means
    // "error", and "canceled" survives either way.
    if (extracted_count > 0) {
      if (record.status != "canceled") record.status = "done";
      record.progress = 100.0;
      end_line = prefix + "סהכ " + std::to_string(extracted_count) + " סרטונים חולצו והוכנסו לתור!";
    } else {
      if (record.status != "canceled") record.status = "error";
      end_line = prefix + "כשלון בחילוץ או פלייליסט ריק (ודא שהעמוד אושר בנטפרי בדפדפן פיירפוקס)";
    }
  });
  if (present) app::log_line(end_line);
}

}  // namespace downloads
