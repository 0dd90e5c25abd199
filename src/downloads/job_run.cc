/*
 * Runs one queued job for the worker. process_download resolves the job's address, runs the
 * playlist or item run, and turns any exception into take_failure_path. It then detaches the
 * process from the record and destroys it. The shared helpers start_tool, next_line and
 * wait_for_tool keep RunContext's process and process_ended fields current for both kinds of run.
 */
#include "downloads/job_run.h"

#include <exception>
#include <stdexcept>

#include "app/log.h"
#include "app/settings.h"
#include "downloads/download_manager.h"
#include "downloads/item_run.h"
#include "downloads/job_names.h"
#include "downloads/playlist_run.h"

namespace downloads {
namespace {

void take_failure_path(RunContext& run, const std::string& error) {
  app::log_line("  [הורדה - " + run.display_id + "] שגיאה פנימית: " + error);
  active_downloads().with_record(run.tuple.job_id, [](JobRecord& record) {
    // A cancelled or netfree_blocked status is kept; any other status becomes error.
    if (record.status != "canceled" && record.status != "netfree_blocked") record.status = "error";
  });
  // Nobody reads the tool's output any more, so it is ended and reaped rather than left to run
  // on unseen.
  if (run.process && !run.process_ended) {
    try {
      run.process->kill();
      wait_for_tool(run);
    } catch (...) {
      // The run is over either way; the worker goes on with the next job.
    }
  }
}

}  // namespace

std::string job_address(const std::string& video_id, const std::string& watch_host) {
  // Any other text, including a full address with another scheme, is treated as a video id.
  if (video_id.starts_with("http://") || video_id.starts_with("https://")) return video_id;
  return "https://" + watch_host + "/watch?v=" + video_id;
}

bool start_tool(RunContext& run, const std::vector<std::string>& argv) {
  platform::ProcessOptions options;
  options.argv = argv;
  options.stderr_mode = platform::Stderr::merge;
  options.utf8_io_env = true;
  run.process = platform::start_process(options);
  // Storing the process lets cancel and clear kill it. When the job is already cancelled it is
  // killed but true is still returned, so the run reads the ended tool's output to its end.
  StoredProcess stored = active_downloads().store_process(run.tuple.job_id, run.process.get());
  if (stored == StoredProcess::killed_missing) {
    run.record_gone = true;
    // The killed tool is waited for so it does not linger unreaped.
    wait_for_tool(run);
    return false;
  }
  return true;
}

int wait_for_tool(RunContext& run) {
  int exit_code = run.process->wait();
  run.process_ended = true;
  return exit_code;
}

bool next_line(RunContext& run, std::string& line) {
  std::string raw;
  while (run.process->read_line(raw)) {
    std::string decoded = platform::decode_line(raw);
    std::string_view trimmed = trim(decoded);
    // Blank lines, and lines of white space only, are skipped.
    if (trimmed.empty()) continue;
    line.assign(trimmed);
    return true;
  }
  return false;
}

void process_download(const JobTuple& tuple, bool record_found, bool is_custom) {
  RunContext run{tuple, display_id(tuple.video_id), {}, is_custom, nullptr, false, false};
  try {
    // With no record, with_record in the failure path finds nothing, so only the log line remains.
    if (!record_found) throw std::runtime_error("job " + tuple.job_id + " is not in the job table");
    run.address = job_address(tuple.video_id, app::settings().watch_host);
    if (tuple.is_playlist) {
      playlist_run(run);
    } else {
      item_run(run);
    }
  } catch (const std::exception& error) {
    take_failure_path(run, error.what());
  } catch (...) {
    take_failure_path(run, "unknown failure");
  }
  // The record lets go of the process before the process object is released.
  active_downloads().release_process(tuple.job_id);
  run.process.reset();
}

}  // namespace downloads
