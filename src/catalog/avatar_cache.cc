#include "catalog/avatar_cache.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/log.h"
#include "app/settings.h"
#include "common/https_client.h"

namespace catalog {
namespace {

namespace fs = std::filesystem;

// Anything a cached file may be at most and still be taken for a placeholder, not an avatar.
constexpr std::uintmax_t kPlaceholderBytes = 1024;
constexpr std::size_t kMaxAvatarBytes = 8 * 1024 * 1024;
constexpr long kTimeoutSeconds = 10;

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

const pcre2_code* unsafe_characters() {
  static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const char* pattern = R"([^\p{L}\p{N}_-])";
    pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                  PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (c == nullptr) throw std::logic_error("safe id pattern does not compile");
    return std::unique_ptr<pcre2_code, CodeDeleter>(c);
  }();
  return code.get();
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A temporary name beside `target` that no other writer uses at the same time.
fs::path temporary_name(const fs::path& target) {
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
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
      pcre2_match_data_create_from_pattern(unsafe_characters(), nullptr));
  std::string out(channel_id.size() + 1, '\0');
  PCRE2_SIZE out_size = out.size();
  int rc = pcre2_substitute(unsafe_characters(), reinterpret_cast<PCRE2_SPTR>(channel_id.data()),
                            channel_id.size(), 0, PCRE2_SUBSTITUTE_GLOBAL, match.get(), nullptr,
                            reinterpret_cast<PCRE2_SPTR>(""), 0,
                            reinterpret_cast<PCRE2_UCHAR*>(out.data()), &out_size);
  if (rc < 0) throw std::runtime_error("channel id is not valid UTF-8");
  out.resize(out_size);
  return out;
}

std::optional<std::string> download_channel_image(const std::string& url,
                                                  const std::string& channel_id) {
  if (url.empty() || channel_id.empty()) return std::nullopt;
  try {
    const fs::path folder = app::settings().img_dir;
    fs::create_directories(folder);
    const std::string file = safe_id(channel_id) + ".jpg";
    const fs::path target = folder / file;
    std::string local = "/";
    local += folder.filename().string();
    local += "/";
    local += file;

    if (fs::is_regular_file(target) && fs::file_size(target) > kPlaceholderBytes) return local;

    https::Options options;
    options.headers = {"User-Agent: Mozilla/5.0"};
    options.timeout_seconds = kTimeoutSeconds;
    options.ca_file = app::settings().ca_file;
    options.max_body = kMaxAvatarBytes;
    const std::string body = https::get(url, options);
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
