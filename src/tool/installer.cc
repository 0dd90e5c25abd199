/*
 * Downloads the latest release of the media tool, checks its SHA-256 against the digest the
 * release provides, and moves it into place from a temporary file beside the tool. update_ytdlp
 * holds the whole body in memory and verifies before writing anything;
 * download_ytdlp_with_progress streams pieces to disk while hashing and reporting progress. Both
 * hold an InstallSlot for their whole run so two installs never share the temporary file, and both
 * throw std::runtime_error with a user-facing message on failure.
 */
#include "tool/installer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "app/log.h"
#include "common/https_client.h"
#include "common/sha256.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "tool/media_tool.h"
#include "tool/release_record.h"
#include "tool/release_service.h"

namespace tool {

namespace {

using json_form::Json;

constexpr std::size_t kPieceSize = 65536;
// The checksum list body is capped at 1 MiB.
constexpr std::size_t kMaxChecksumListBytes = 1 << 20;

// Time limits for the release lookup and for the download; the updater uses the shorter pair.
struct InstallTimeouts {
  long release_timeout;
  long download_timeout;
};
constexpr InstallTimeouts kUpdate{8, 60};
constexpr InstallTimeouts kWithProgress{10, 120};

// Set while an installation runs, so that two never write the temporary tool file at once.
std::atomic<bool> g_installing{false};

class InstallSlot {
 public:
  InstallSlot() {
    // exchange returns the previous value, so a second caller sees true and throws without
    // touching the flag; only the owner's destructor clears it.
    if (g_installing.exchange(true)) {
      throw std::runtime_error("התקנה אחרת של yt-dlp כבר מתבצעת, נסו שוב כשתסתיים");
    }
  }
  ~InstallSlot() { g_installing.store(false); }
  InstallSlot(const InstallSlot&) = delete;
  InstallSlot& operator=(const InstallSlot&) = delete;
};

std::filesystem::path temporary_tool_file() {
  std::filesystem::path path = ytdlp_exe();
  // Appending keeps the full file name, e.g. yt-dlp.exe becomes yt-dlp.exe.tmp in the same folder.
  path += ".tmp";
  return path;
}

std::runtime_error file_error(const char* action, const std::filesystem::path& path, int error) {
  return std::runtime_error(std::string(action) + " '" + path.string() +
                            "': " + std::strerror(error));
}

// The checksum the downloaded file must have: the asset's own digest, else its line in the
// release's checksum list. Without one the file is not installed.
std::string expected_sha256(const Json& release, const ReleaseAsset& asset, long timeout) {
  // A digest carried on the asset wins; only without one is the checksum list downloaded and
  // searched for the asset's name.
  if (!asset.sha256.empty()) return asset.sha256;
  const std::string name = platform::tool_asset_name();
  const std::string missing = "לא נמצא סכום ביקורת לקובץ " + name;
  auto list = find_asset(release, kChecksumAssetName);
  if (!list) throw std::runtime_error(missing);
  https::Options options = download_options(timeout);
  options.max_body = kMaxChecksumListBytes;
  auto sha256 = sha256_from_sums(https::get(list->url, options), name);
  if (!sha256) throw std::runtime_error(missing);
  return *sha256;
}

const char* const kChecksumMismatch = "בדיקת התקינות של הקובץ שהורד נכשלה";

// Gives the checked file its run permission and puts it in the tool's place in one step.
void replace_tool(const std::filesystem::path& temporary) {
  platform::make_executable(temporary);
  std::filesystem::rename(temporary, ytdlp_exe());
}

// The temporary tool file, created (or truncated) on construction.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {
    // Cleared so that a failure which sets no errno reports strerror(0) rather than a stale error.
    errno = 0;
    out_.open(path_, std::ios::binary | std::ios::trunc);
    if (!out_) throw file_error("cannot create", path_, errno);
  }

  void write(std::string_view bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) throw file_error("cannot write", path_, errno);
  }
  void close() {
    out_.close();
    if (!out_) throw file_error("cannot write", path_, errno);
  }

 private:
  std::filesystem::path path_;
  std::ofstream out_;
};

}  // namespace

// Maps the transfer onto 10..95 percent, leaving room for the fixed steps; e.g. 3 MB of 12 MB
// gives 0.25*85+10 = 31.25, floored to 31. A total of zero or less must not be passed.
int transfer_percent(std::uint64_t downloaded, std::int64_t total) {
  double pct = static_cast<double>(downloaded) / static_cast<double>(total) * 85 + 10;
  return static_cast<int>(std::min(std::floor(pct), 95.0));
}

std::string megabytes_text(std::uint64_t downloaded) {
  char text[32];
  // Mebibytes with one decimal, e.g. 1572864 bytes gives 1.5.
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(downloaded) / 1048576);
  return text;
}

Json update_ytdlp() {
  InstallSlot slot;
  Json release = fetch_latest_release(kUpdate.release_timeout);
  auto asset = find_asset(release, platform::tool_asset_name());
  if (!asset) throw std::runtime_error("לא נמצא קובץ להורדה");
  std::string version = release_version(release);
  std::string expected = expected_sha256(release, *asset, kUpdate.release_timeout);

  app::log_line("  [UPDATE] Downloading yt-dlp " + version + "...");
  std::string body = https::get(asset->url, download_options(kUpdate.download_timeout));
  // Checked before the temporary file is touched: a bad download leaves the folder as it was.
  if (sha256::hex_digest(body) != expected) throw std::runtime_error(kChecksumMismatch);

  // Reached only after the digest matched.
  auto temporary = temporary_tool_file();
  TemporaryFile file(temporary);
  file.write(body);
  file.close();
  replace_tool(temporary);

  app::log_line("  [UPDATE] Done: " + version);
  return {{"success", true}, {"version", version}};
}

Json download_ytdlp_with_progress(const ProgressCallback& progress_callback) {
  InstallSlot slot;
  progress_callback(5, "מתחבר ל-GitHub...");
  Json release = fetch_latest_release(kWithProgress.release_timeout);
  auto asset = find_asset(release, platform::tool_asset_name());
  if (!asset) {
    throw std::runtime_error(std::string("לא נמצא קובץ ") + platform::kToolFileName + " ב-GitHub");
  }
  std::string version = release_version(release);
  const std::int64_t total = asset->size;
  std::string expected = expected_sha256(release, *asset, kWithProgress.release_timeout);
  progress_callback(10, "מוריד yt-dlp " + version + "...");

  auto temporary = temporary_tool_file();
  // Opened by get_pieces' first callback rather than here; each emplace replaces the stream and
  // truncates the file.
  std::optional<TemporaryFile> file;
  sha256::Hasher hasher;
  std::uint64_t downloaded = 0;
  https::get_pieces(
      asset->url, download_options(kWithProgress.download_timeout), kPieceSize,
      [&] { file.emplace(temporary); },
      [&](std::string_view piece) {
        file->write(piece);
        hasher.update(piece);
        downloaded += piece.size();
        // Progress is reported only when the asset announced its size; otherwise only the fixed
        // steps appear.
        if (total > 0) {
          progress_callback(transfer_percent(downloaded, total),
                            "מוריד... " + megabytes_text(downloaded) + " MB");
        }
      });
  file->close();

  // On a mismatch the file is removed, ignoring removal errors so the checksum error is the one
  // thrown.
  if (hasher.hex_digest() != expected) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error(kChecksumMismatch);
  }
  progress_callback(97, "מתקין...");
  replace_tool(temporary);
  progress_callback(100, "✓ yt-dlp " + version + " הותקן בהצלחה");
  return {{"success", true}, {"version", version}};
}

}  // namespace tool
