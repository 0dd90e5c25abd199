// The release service's answer and the release's checksum list: any text either gives a version,
// an asset and a well-formed digest, or fails with the errors the installer reports.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tool/release_record.h"

namespace {

bool is_lower_hex_digest(const std::string& text) {
  if (text.size() != 64) return false;
  for (unsigned char c : text) {
    if (!std::isdigit(c) && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto digest = tool::sha256_from_sums(text, "yt-dlp")) {
    if (!is_lower_hex_digest(*digest)) std::abort();
  }

  json_form::Json release;
  try {
    release = json_form::parse(text);
  } catch (const json_form::ParseError&) {
    return 0;
  }
  try {
    (void)tool::release_version(release);
  } catch (const tool::ReleaseError&) {
  }
  try {
    for (std::string_view name : {std::string_view("yt-dlp"), tool::kChecksumAssetName}) {
      if (const auto asset = tool::find_asset(release, name)) {
        if (!asset->sha256.empty() && !is_lower_hex_digest(asset->sha256)) std::abort();
      }
    }
  } catch (const tool::ReleaseError&) {
  }
  return 0;
}
