// How one output line of the media tool changes a job during an item download, and how the run
// ends. Pure functions over a line and the job's fixed traits: the item run applies the outcome
// to the record under the table's lock and writes the log text after letting the lock go.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "downloads/job_table.h"

namespace downloads {

// What the line rules need to know of a job; fixed for the whole run.
struct JobShape {
  std::string display_id;
  bool is_custom = false;
  std::optional<std::string> subfolder;
  std::optional<std::string> file_prefix;
};

enum class StatusChange {
  none,
  unblock,  // a destination line: "netfree_blocked" becomes "downloading"
  block,    // a NetFree notice: anything but "canceled" becomes "netfree_blocked"
};

// The changes one line asks for; absent members stay as they are.
struct LineOutcome {
  StatusChange status = StatusChange::none;
  std::optional<double> progress;
  std::optional<std::string> speed;
  std::optional<std::string> phase;
  std::optional<std::string> channel;
  std::optional<std::string> title;
  std::string log;  // the log line to write, or "" for none
};

// `line` is one decoded, trimmed, non-empty output line. Throws std::invalid_argument when a
// percentage is not a number (the run then takes its failure path).
LineOutcome read_tool_line(std::string_view line, const JobShape& job);

// Applies `outcome` to `record`; a "canceled" status never changes.
void apply_line_outcome(const LineOutcome& outcome, JobRecord& record);

// The end rules of an item run, applied to `record` once the tool has ended; returns the log line.
std::string apply_end_rules(JobRecord& record, int exit_code, std::string_view display_id);

// A file name without the tool's format suffixes (".f137") and without its extension.
std::string title_from_file_name(std::string_view file_name);

}  // namespace downloads
