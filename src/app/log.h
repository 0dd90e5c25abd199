// The log: one UTF-8 file per run that stands for the program's standard output and error.
// Every call writes one whole line (the text plus the system's line end) straight through to the
// file, so an immediate exit loses nothing. Safe on any thread; lines never interleave.
#pragma once

#include <string_view>

namespace app {

// Writes `text` as one line. A text that begins with "\n" thus has an empty line before it.
void log_line(std::string_view text);

// Opens (emptying) the log file and makes it the process's standard output and standard error.
// The standard error the process started with is kept for child processes that inherit it
// (platform::original_stderr()). Returns false when the file cannot be created.
bool open_log(const char* path);

}  // namespace app

namespace app {

// For tests in one process: log lines go to `path` (emptied) and the standard streams stay as
// they are. Returns false when the file cannot be created.
bool attach_log_file(const char* path);

}  // namespace app
