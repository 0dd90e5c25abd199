/*
 * Downloads one video by planning its folder and tool command, starting the tool and feeding each
 * output line through read_tool_line and apply_line_outcome into the job record under the table's
 * lock. item_run keeps a fixed order: create the folder, start the tool (stored in the record so
 * cancel and clear can kill it), read lines to the end, wait for the exit code, then apply the end
 * rules. When with_record reports the record gone, line handling stops but the pipe is still read
 * to its end. The path helpers convert between UTF-8 text and filesystem paths.
 */
#include "downloads/item_run.h"

#include "app/log.h"
#include "app/settings.h"
#include "downloads/download_manager.h"
#include "downloads/job_names.h"
#include "downloads/line_rules.h"
#include "tool/media_tool.h"

namespace downloads {
namespace {

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/133.0.0.0 Safari/537.36";

// The search resumes after the inserted text, so a replacement that contains `from` does not loop:
// "5%" becomes "5%%", not an endless run of signs.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Literal text inside the tool's output template.
std::string template_literal(const std::string& text) { return replace_all(text, "%", "%%"); }

// An empty level is skipped, since sanitize_filename can return "" and that would add no real
// folder.
void add_level(std::filesystem::path& folder, const std::string& level) {
  if (!level.empty()) folder /= text_path(level);
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path text_path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::filesystem::path download_root() {
  return app::settings().home_dir / "Downloads" / "Kestrova";
}

TargetPlan plan_target(const JobTuple& tuple, bool is_custom, const std::filesystem::path& root) {
  // An empty subfolder counts as absent.
  const bool has_subfolder = tuple.subfolder && !tuple.subfolder->empty();
  TargetPlan plan;
  plan.download_dir = root;
  add_level(plan.download_dir, sanitize_filename(tuple.category_name));
  if (has_subfolder) {
    // Slashes become " - " so the subfolder stays one level: "A/B" becomes "A - B".
    add_level(plan.download_dir, sanitize_filename(replace_all(*tuple.subfolder, "/", " - ")));
  } else if (!is_custom) {
    add_level(plan.download_dir, sanitize_filename(tuple.channel_name));
  }

  const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
  // The folder text is escaped so that a "%" in a category or channel name stays literal.
  plan.output_template = template_literal(path_text(plan.download_dir)) + separator;
  if (is_custom && !has_subfolder) plan.output_template += "%(uploader|Unknown)s" + separator;
  // A given prefix, even an empty one, is escaped and placed before the title: "01 " gives "01
  // %(title)s.%(ext)s".
  if (tuple.file_prefix) plan.output_template += template_literal(*tuple.file_prefix);
  plan.output_template += "%(title)s.%(ext)s";
  return plan;
}

std::vector<std::string> item_command(const std::filesystem::path& tool, const std::string& address,
                                      const std::string& download_format,
                                      const std::string& output_template) {
  std::vector<std::string> argv{path_text(tool), address};
  if (download_format == "audio") {
    argv.insert(argv.end(), {"-f", "bestaudio/18/best", "--extract-audio", "--audio-format", "mp3",
                             "--audio-quality", "0"});
  } else {
    argv.insert(argv.end(), {"-f", "bestvideo[ext=mp4]+bestaudio[ext=m4a]/best[ext=mp4]/18/best"});
  }
  // --newline puts each progress report on its own line for next_line; --no-playlist keeps an item
  // run to one video.
  argv.insert(argv.end(), {"--newline", "--ignore-errors", "--extractor-args",
                           "youtube:player_client=android,web", "--user-agent", kUserAgent,
                           "--no-playlist", "-o", output_template});
  return argv;
}

void item_run(RunContext& run) {
  const JobTuple& tuple = run.tuple;
  TargetPlan plan = plan_target(tuple, run.is_custom, download_root());
  // A failure here throws, and process_download turns that into the failure path before any tool
  // starts.
  std::filesystem::create_directories(plan.download_dir);
  std::vector<std::string> argv =
      item_command(tool::ytdlp_exe(), run.address, tuple.download_format, plan.output_template);

  const std::string prefix = "  [הורדה - " + run.display_id + "] ";
  app::log_line("\n" + prefix + "מתחיל משימת הורדה (" + tuple.download_format + ")");
  app::log_line(prefix + "יעד: " + path_text(plan.download_dir));

  // False only when the record was cleared before the tool could be stored.
  if (!start_tool(run, argv)) return;

  const JobShape shape{run.display_id, run.is_custom, tuple.subfolder, tuple.file_prefix};
  std::string line;
  while (next_line(run, line)) {
    if (run.record_gone) continue;  // cleared: its process is ending, the rest is drained unread
    LineOutcome outcome = read_tool_line(line, shape);
    // with_record returns false once the record is gone, and from then on lines are no longer
    // applied.
    run.record_gone = !active_downloads().with_record(
        tuple.job_id, [&](JobRecord& record) { apply_line_outcome(outcome, record); });
    if (!run.record_gone && !outcome.log.empty()) app::log_line(outcome.log);
  }

  int exit_code = wait_for_tool(run);
  std::string end_line;
  // End rules and their log line apply only while the record still exists.
  bool present = active_downloads().with_record(tuple.job_id, [&](JobRecord& record) {
    end_line = apply_end_rules(record, exit_code, run.display_id);
  });
  if (present) app::log_line(end_line);
}

}  // namespace downloads
