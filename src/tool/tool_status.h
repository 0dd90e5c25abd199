// The media tool's presence and versions: the local one from the tool itself, the latest from
// the release service. Nothing is cached; every call asks anew. Safe on any thread.
#pragma once

#include <chrono>
#include <string>

#include "common/json_form.h"

namespace tool {

// Runs the tool with "--version" and returns its standard output trimmed, whatever the exit
// status. Throws when the tool cannot start, outlives `limit`, or prints undecodable bytes.
std::string query_version(std::chrono::milliseconds limit);

// {"exists", "version"}: version null when the query fails. Never throws for the tool's sake.
json_form::Json get_ytdlp_status();

// {"current", "latest"}: latest null (and a log line) when the release service cannot tell.
// Throws when the version query fails.
json_form::Json get_ytdlp_version();

}  // namespace tool
