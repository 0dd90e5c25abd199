#include "library/data_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/file_sync.h"

namespace library {

namespace fs = std::filesystem;

namespace {

// Guards the library data file on disk: each load and each save runs whole under it. Held only
// for file operations, never while a client or the log is written.
std::mutex g_file_mutex;

std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  return bytes;
}

}  // namespace

std::optional<std::string> load_file(const fs::path& file) {
  std::lock_guard<std::mutex> lock(g_file_mutex);
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  if (fs::is_directory(file, ec)) throw std::runtime_error(file.string() + " is a folder");
  return read_whole(file);
}

fs::path temporary_path(const fs::path& file) {
  fs::path tmp = file;
  tmp += ".tmp";
  return tmp;
}

std::uintmax_t save_file(const fs::path& file, std::string_view bytes) {
  const fs::path tmp = temporary_path(file);
  std::lock_guard<std::mutex> lock(g_file_mutex);
  try {
    platform::write_file_synced(tmp, bytes);
    fs::rename(tmp, file);
    return fs::file_size(file);
  } catch (const std::exception& e) {
    std::error_code ignored;
    if (!fs::is_directory(tmp, ignored)) fs::remove(tmp, ignored);
    throw std::runtime_error(e.what());
  }
}

std::string kb_text(std::uintmax_t bytes) {
  // Tenths of a KB by exact integer arithmetic, so ties are exact ties.
  const std::uintmax_t scaled = bytes * 10;
  std::uintmax_t tenths = scaled / 1024;
  const std::uintmax_t rest = scaled % 1024;
  if (rest * 2 > 1024 || (rest * 2 == 1024 && tenths % 2 == 1)) ++tenths;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace library
