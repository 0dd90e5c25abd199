#include "app/log.h"

#include <atomic>
#include <mutex>
#include <string>

#include "platform/desktop.h"

namespace app {

namespace {

std::mutex g_write_mutex;        // keeps each line whole on the file
std::atomic<int> g_log_fd{1};    // standard output until a log file is opened

}  // namespace

void log_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  // Embedded line feeds follow the system's line end too, so the file has one kind of line end.
  for (char c : text) {
    if (c == '\n') {
      line += platform::kLineEnd;
    } else {
      line += c;
    }
  }
  line += platform::kLineEnd;
  std::lock_guard<std::mutex> lock(g_write_mutex);
  platform::write_all(g_log_fd.load(), line);
}

bool open_log(const char* path) {
  int fd = platform::open_log_file(path);
  if (fd < 0) return false;
  platform::redirect_std_streams(fd);
  platform::close_file(fd);
  g_log_fd.store(1);
  return true;
}

bool attach_log_file(const char* path) {
  int fd = platform::open_log_file(path);
  if (fd < 0) return false;
  // Under the write lock, so that no line is being written to the descriptor that closes.
  std::lock_guard<std::mutex> lock(g_write_mutex);
  int old = g_log_fd.exchange(fd);
  if (old > 2) platform::close_file(old);
  return true;
}

}  // namespace app
