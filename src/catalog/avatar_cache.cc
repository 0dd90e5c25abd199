/*
 * Keeps one avatar image per channel in the configured image folder. A sanitised channel id names
 * the file, and an existing file over the placeholder size is reused. Otherwise the image is
 * fetched over HTTPS and written to a uniquely named temporary file, which is then renamed onto
 * the target. Errors thrown along the way are logged and turned into nullopt.
 */
#include "catalog/avatar_cache.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/log.h"
#include "app/settings.h"
#include "common/https_client.h"
#include "common/pattern.h"

namespace catalog {
namespace {

namespace fs = std::filesystem;

// Anything a cached file may be at most and still be taken for a placeholder, not an avatar.
constexpr std::uintmax_t kPlaceholderBytes = 1024;
// Passed to the HTTPS client as its max_body, capping the downloaded body.
constexpr std::size_t kMaxAvatarBytes = 8 * 1024 * 1024;
constexpr long kTimeoutSeconds = 10;

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, so both a failed write and a failed final flush raise; the caller then
  // deletes the partial file.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A temporary name beside `target` that no other writer uses at the same time.
fs::path temporary_name(const fs::path& target) {
  // The thread id hash keeps threads apart and the shared counter keeps calls on one thread apart,
  // e.g. target a/x.jpg gives a/.x.jpg.{hash}-0.part.
  static std::atomic<unsigned> counter{0};
  auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  std::string name = ".";
  name += target.filename().string();
  name += '.';
  name += std::to_string(thread);
  name += '-';
  name += std::to_string(counter++);
  name += ".part";
  return target.parent_path() / name;
}

}  // namespace

std::string safe_id(std::string_view channel_id) {
  // Removes every match of the class, e.g. "UC_a.b/c" gives "UC_abc", so no path separator reaches
  // the file name.
  static const common::Pattern unsafe(R"([^\p{L}\p{N}_-])");
  return unsafe.remove_all(channel_id);
}

std::optional<std::string> download_channel_image(const std::string& url,
                                                  const std::string& channel_id) {
  if (url.empty() || channel_id.empty()) return std::nullopt;
  try {
    const fs::path folder = app::settings().img_dir;
    fs::create_directories(folder);
    const std::string file = safe_id(channel_id) + ".jpg";
    const fs::path target = folder / file;
    // The server-relative path uses only the folder's last name, e.g. folder data/img and id UC1
    // give "/img/UC1.jpg".
    std::string local = "/";
    local += folder.filename().string();
    local += "/";
    local += file;

    // A file of exactly 1024 bytes still counts as a placeholder and is fetched again.
    if (fs::is_regular_file(target) && fs::file_size(target) > kPlaceholderBytes) return local;

    https::Options options;
    options.headers = {"User-Agent: Mozilla/5.0"};
    options.timeout_seconds = kTimeoutSeconds;
    options.ca_file = app::settings().ca_file;
    options.max_body = kMaxAvatarBytes;
    const std::string body = https::get(url, options);
    // A body this small is not written and yields nullopt, so it never replaces the cached file.
    if (body.size() <= kPlaceholderBytes) return std::nullopt;

    const fs::path temp = temporary_name(target);
    try {
      write_file(temp, body);
      fs::rename(temp, target);
    } catch (...) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw;
    }
    app::log_line("  [IMG] Saved: " + file);
    return local;
  } catch (const std::exception& e) {
    app::log_line(std::string("  [IMG] Failed: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace catalog
