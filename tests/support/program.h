// The real program in a temporary program folder: the built executable and the web interface's
// files copied into it, HOME pointed at a temporary folder, no display (so it runs in browser
// mode) and a stand-in `xdg-open` first on PATH that records the address it was asked to open.
// The program binds its fixed port 8900, so tests that use this take turns (program_* tests).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace program {

inline constexpr int kPort = 8900;

class Program {
 public:
  // Makes the folders and copies the files; the program is not started yet, so a test can put
  // more files into dir() first.
  Program();
  // Kills the program (SIGKILL) if it still runs and removes the folders.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Starts the program and waits until it accepts connections on 127.0.0.1:8900 (throws when
  // it does not within a few seconds or ends first).
  void start();

  // Runs the program on this X display instead of none (window mode); call before start().
  void use_display(const std::string& display) { display_ = display; }

  const std::filesystem::path& dir() const { return dir_; }
  const std::filesystem::path& home() const { return home_; }
  pid_t pid() const { return pid_; }

  std::string log_text() const;
  // What the stand-in xdg-open was called with, one argument per line.
  std::string browser_calls() const;

  // Waits up to `limit` for the program to end: its exit code (128 + signal when a signal
  // ended it), or nothing while it still runs.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);

 private:
  std::filesystem::path root_;  // holds dir_, home_ and bin_
  std::filesystem::path dir_;
  std::filesystem::path home_;
  std::filesystem::path bin_;
  std::string display_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

}  // namespace program
