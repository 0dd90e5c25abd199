// Child processes: started from an argument list (never a shell), with standard output piped
// and standard error merged into it, captured apart, or inherited from the process's original
// standard error (not the log). On Windows the console window is suppressed (CREATE_NO_WINDOW).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class Stderr { merge, capture, inherit };

struct ProcessOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path
  Stderr stderr_mode = Stderr::merge;
  bool utf8_io_env = false;       // environment copy with PYTHONIOENCODING=utf-8
};

// A process that could not be started, or a captured run past its time limit.
struct ProcessError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One running child. read_line()/read_all()/wait() belong to one thread; kill() may be called
// from any thread at any time, also after the child has ended (it then does nothing).
class Process {
 public:
  virtual ~Process() = default;  // closes the pipes; neither kills nor waits
  // Next line of standard output without its line end (raw bytes); false at end of output.
  virtual bool read_line(std::string& line) = 0;
  virtual std::string read_all() = 0;
  // Closes the output pipe and waits for the end. Exit code; a child ended by a signal gives
  // -signal here.
  virtual int wait() = 0;
  virtual void kill() = 0;
};

std::unique_ptr<Process> start_process(const ProcessOptions& options);

struct CapturedRun {
  int exit_code = 0;
  std::string out;
  std::string err;  // only with Stderr::capture
};

// Runs to the end and returns its output. With a limit, a child still running at the limit is
// killed and ProcessError("timed out ...") is thrown.
CapturedRun run_captured(const ProcessOptions& options,
                         std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Starts a program that is never waited for (file manager, browser); its end is reaped quietly.
void start_detached(const std::vector<std::string>& argv);

// Decoding of the tool's output: UTF-8 when valid; otherwise the ANSI code page on Windows and
// U+FFFD for each invalid byte elsewhere.
std::string decode_line(std::string_view bytes);
// UTF-8 with every invalid byte replaced by U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);

}  // namespace platform
