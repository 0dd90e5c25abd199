/*
 * Runs the built program as a child process inside a private temporary tree. The constructor makes
 * program, home and bin folders, copies the binary and web files, and puts a fake xdg-open in bin
 * that logs its arguments. start waits for port 8900 to be free, spawns the program with HOME,
 * PATH and DISPLAY controlled, and returns once it listens. wait_exit reaps and caches the exit
 * code, and the destructor kills a still-running child before removing the tree.
 */
#include "program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include "http_client.h"

// The parent's environment, copied and filtered in start.
extern char** environ;

namespace program {

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A missing file gives an empty string, because the failed stream yields no characters.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

Program::Program() {
  std::string pattern = (fs::temp_directory_path() / "kestrova-program-XXXXXX").string();
  // mkdtemp replaces the X characters in place, which is why the writable buffer of pattern is
  // passed.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  dir_ = root_ / "program";
  home_ = root_ / "home";
  bin_ = root_ / "bin";
  for (const fs::path& p : {dir_, home_, bin_}) fs::create_directories(p);

  const fs::path built = KESTROVA_PROGRAM_DIR;
  // The folder is new, so copying without overwrite does not clash; optional web files are copied
  // only when built.
  fs::copy_file(built / "kestrova", dir_ / "kestrova");
  for (const char* name : {"index.html", "styles.css", "favicon.ico", "icon.ico"}) {
    if (fs::exists(built / name)) fs::copy_file(built / name, dir_ / name);
  }
  if (fs::exists(built / "js")) {
    fs::copy(built / "js", dir_ / "js", fs::copy_options::recursive);
  }

  const fs::path opener = bin_ / "xdg-open";
  // Each call of the fake opener appends its arguments, one per line, to xdg-open-calls, which
  // browser_calls reads.
  write_text(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (bin_ / "xdg-open-calls").string() +
                         "\"\n");
  fs::permissions(opener, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

Program::~Program() {
  // A cached exit code means the child was already reaped; otherwise it is killed and waited for
  // so no zombie remains.
  if (pid_ > 0 && !exit_code_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(root_, ec);
}

void Program::start() {
  // Another program still on the port would answer in our place. Programs of other test runs
  // on this machine come and go; wait for the port a while before giving up.
  for (int i = 0; i < 600 && http_client::accepts(kPort); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (http_client::accepts(kPort)) throw std::runtime_error("port 8900 is already in use");

  std::vector<std::string> env;
  // These four variables are dropped and only HOME, PATH and, when display_ is set, DISPLAY are
  // added back; WAYLAND_DISPLAY never is.
  for (char** e = environ; *e; ++e) {
    const std::string_view entry = *e;
    if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
        entry.starts_with("HOME=") || entry.starts_with("PATH=")) {
      continue;
    }
    env.emplace_back(entry);
  }
  const char* path = std::getenv("PATH");
  env.push_back("HOME=" + home_.string());
  if (!display_.empty()) env.push_back("DISPLAY=" + display_);
  // bin comes first, so the fake xdg-open is found before any real one.
  env.push_back("PATH=" + bin_.string() + ":" + (path ? path : "/usr/bin:/bin"));
  std::vector<char*> envp;
  // envp points into the strings of env, which live until the end of start.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string exe = (dir_ / "kestrova").string();
  char* argv[] = {exe.data(), nullptr};
  // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
  if (int rc = ::posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, envp.data()); rc != 0) {
    pid_ = -1;
    throw std::runtime_error(std::string("cannot start the program: ") + std::strerror(rc));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!http_client::accepts(kPort)) {
    // A zero limit checks once without sleeping, which catches a program that died at start-up.
    if (wait_exit(std::chrono::milliseconds(0))) {
      throw std::runtime_error("the program ended at start-up; log:\n" + log_text());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the program does not listen on 8900; log:\n" + log_text());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string Program::log_text() const { return read_text(dir_ / "kestrova.log"); }

std::string Program::browser_calls() const { return read_text(bin_ / "xdg-open-calls"); }

std::optional<int> Program::wait_exit(std::chrono::milliseconds limit) {
  // Returns the cached code, or nothing when no child was started.
  if (exit_code_ || pid_ <= 0) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Death by a signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    // With a zero limit this is already true on the first pass, so it returns without sleeping.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace program
