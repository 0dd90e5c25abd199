/*
 * Implements the desktop layer on POSIX systems. It finds the program and home folders and opens
 * addresses and folders through the system opener as detached children. A Ctrl+C handler records
 * interrupts in an atomic flag. Standard output and error are moved onto the log file, while a
 * duplicate of the first standard error is kept for children; until redirect_std_streams runs,
 * original_stderr returns 2.
 */
#include "platform/desktop.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/process.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace platform {

const char* const kLineEnd = "\n";
const char* const kToolFileName = "yt-dlp";
const char* const kFfmpegFileName = "ffmpeg";

namespace {

// The handler does nothing but store to this atomic, which is permitted inside a signal handler.
std::atomic<bool> g_interrupted{false};
int g_original_stderr = -1;

void on_interrupt(int) { g_interrupted.store(true); }

#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

}  // namespace

const char* tool_asset_name() {
#if defined(__APPLE__)
  return "yt-dlp_macos";
#elif defined(__aarch64__)
  return "yt-dlp_linux_aarch64";
#else
  return "yt-dlp_linux";
#endif
}

std::filesystem::path executable_dir() {
#ifdef __APPLE__
  char buf[4096];
  uint32_t size = sizeof buf;
  if (_NSGetExecutablePath(buf, &size) == 0) {
    // weakly_canonical resolves links and dots in the path the loader reports, so its parent is
    // the real program folder.
    return std::filesystem::weakly_canonical(buf).parent_path();
  }
  return std::filesystem::current_path();
#else
  // /proc/self/exe links to the running executable on Linux; read_symlink throws filesystem_error
  // where it is absent.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return std::filesystem::current_path();
}

void open_browser(const std::string& url) { start_detached({kOpener, url}); }

void open_folder(const std::filesystem::path& folder) { start_detached({kOpener, folder.string()}); }

void exit_now(int code) { ::_exit(code); }

void watch_interrupts() {
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
}

bool interrupted() { return g_interrupted.load(); }

void ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

void redirect_std_streams(int log_fd) {
  // Duplicated only on the first call, at descriptor 3 or above and close-on-exec, so later calls
  // keep the real stderr and a child gets it only through an explicit dup2.
  if (g_original_stderr < 0) g_original_stderr = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  ::dup2(log_fd, 1);
  ::dup2(log_fd, 2);
}

int original_stderr() { return g_original_stderr >= 0 ? g_original_stderr : 2; }

int open_log_file(const char* path) {
  // O_TRUNC empties an older log; O_APPEND makes every write land at the end, even with stdout and
  // stderr sharing it.
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing write
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void close_file(int fd) { ::close(fd); }

}  // namespace platform

namespace platform {

std::tm local_tm(std::time_t t) {
  std::tm out{};
  ::localtime_r(&t, &out);
  return out;
}

std::tm utc_tm(std::time_t t) {
  std::tm out{};
  ::gmtime_r(&t, &out);
  return out;
}

}  // namespace platform
