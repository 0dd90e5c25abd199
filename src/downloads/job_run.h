// One job's run on the download worker: the opening shared by both kinds of job, the failure
// path and the final step, and the helpers with which the item run and the playlist run start
// the media tool and read its output. Worker thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "downloads/job_queue.h"
#include "platform/process.h"

namespace downloads {

// What a run knows of its job once the opening is done.
struct RunContext {
  const JobTuple& tuple;
  std::string display_id;
  std::string address;  // the address handed to the media tool
  bool is_custom = false;
  std::unique_ptr<platform::Process> process;  // the running tool, once started
  bool process_ended = false;                  // its end has been waited for
  bool record_gone = false;  // the record was cleared: the run ends without another word
};

// Runs one job whose record the worker found (`record_found`) and marked "downloading", or that
// was cleared while queued. Lets no failure out.
void process_download(const JobTuple& tuple, bool record_found, bool is_custom);

// The address of a job: an http(s) address as given, anything else as a watch-page video id.
std::string job_address(const std::string& video_id, const std::string& watch_host);

// Starts the media tool with `argv` (output and errors in one pipe, UTF-8 for its text) and
// stores it in the job's record. False when the record was cleared meanwhile: the tool has then
// been ended already and the run should end quietly.
bool start_tool(RunContext& run, const std::vector<std::string>& argv);

// Waits for the tool's end (closing the pipe first) and returns its exit code.
int wait_for_tool(RunContext& run);

// The next non-empty output line, decoded and trimmed; false at the end of the output.
bool next_line(RunContext& run, std::string& line);

}  // namespace downloads
