// Entry lines of a playlist listing: any line either makes a child job's names or is skipped.
// The folder name that comes from the line is one plain name: it can never climb out of the
// playlist's folder nor reach into another.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "downloads/playlist_run.h"
#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int extracted = data[0] % 128;
  const std::optional<std::string> parent =
      (data[0] & 128) ? std::optional<std::string>("ערוץ") : std::nullopt;
  const std::string line =
      platform::decode_line(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  const auto entry = downloads::read_entry_line(line, extracted, parent);
  if (!entry) return 0;
  if (parent && !entry->subfolder.starts_with(*parent + "/")) std::abort();
  const std::string_view own =
      std::string_view(entry->subfolder).substr(parent ? parent->size() + 1 : 0);
  if (own == "." || own == ".." || own.find('/') != std::string_view::npos ||
      own.find('\\') != std::string_view::npos) {
    std::abort();
  }
  if (entry->file_prefix != entry->index + " - ") std::abort();
  return 0;
}
