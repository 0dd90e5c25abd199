/*
 * Reads a parsed release record in three ways: it turns the tag into a version, finds a named
 * asset and packs its address, size and digest, and scans a sha256sum-style list for one file's
 * digest. A missing member gives an empty or absent result, while a member of the wrong type
 * throws ReleaseError. Every digest returned has passed is_sha256_hex and been lower-cased, so two
 * digests compare equal byte for byte whatever case their sources used.
 */
#include "tool/release_record.h"

#include <algorithm>
#include <cctype>

namespace tool {

namespace {

using json_form::Json;

// Exactly 64 hex digits of either case; a 63- or 65-character string, or one containing 'g',
// fails.
bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Any digest other than a well-formed SHA-256 one counts as none: the checksum list decides then.
std::string sha256_of_digest(const Json& asset) {
  auto it = asset.find("digest");
  if (it == asset.end() || !it->is_string()) return {};
  std::string_view digest = it->get_ref<const std::string&>();
  constexpr std::string_view kPrefix = "sha256:";
  // The prefix match is case-sensitive, so "SHA256:..." counts as no digest, as does "sha512:...".
  if (!digest.starts_with(kPrefix)) return {};
  digest.remove_prefix(kPrefix.size());
  return is_sha256_hex(digest) ? lower(digest) : std::string();
}

std::int64_t asset_size(const Json& asset) {
  auto it = asset.find("size");
  // A missing size gives 0, while a float such as 12.5 or a string throws instead of being
  // truncated.
  if (it == asset.end()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  throw ReleaseError("asset size is not an integer");
}

}  // namespace

std::string release_version(const Json& release) {
  auto it = release.find("tag_name");
  if (it == release.end()) return {};
  if (!it->is_string()) throw ReleaseError("tag_name is not a string");
  const auto& tag = it->get_ref<const std::string&>();
  // find_first_not_of gives npos for a tag made only of "v"s, and the min clamps that to the size:
  // "vvv" yields "", "v1.2" yields "1.2", and "V1" is kept whole.
  return tag.substr(std::min(tag.find_first_not_of('v'), tag.size()));
}

std::optional<ReleaseAsset> find_asset(const Json& release, std::string_view name) {
  auto assets = release.find("assets");
  if (assets == release.end()) return std::nullopt;
  if (!assets->is_array()) throw ReleaseError("assets is not an array");
  for (const Json& asset : *assets) {
    if (!asset.is_object()) throw ReleaseError("asset is not an object");
    auto asset_name = asset.find("name");
    if (asset_name == asset.end()) throw ReleaseError("asset without name");
    // A non-string name is passed over, but a missing name throws; the loop returns at the first
    // match, so later assets with the same name are never read.
    if (!asset_name->is_string() || asset_name->get_ref<const std::string&>() != name) continue;
    auto url = asset.find("browser_download_url");
    if (url == asset.end() || !url->is_string()) {
      throw ReleaseError("asset without browser_download_url");
    }
    return ReleaseAsset{url->get<std::string>(), asset_size(asset), sha256_of_digest(asset)};
  }
  return std::nullopt;
}

std::optional<std::string> sha256_from_sums(std::string_view sums, std::string_view file_name) {
  while (!sums.empty()) {
    auto end = sums.find('\n');
    std::string_view line = sums.substr(0, end);
    // The last line needs no newline: with npos the rest becomes empty, and the loop ends after
    // this line.
    sums = end == std::string_view::npos ? std::string_view() : sums.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // The hex runs up to the first blank or tab, and a line with neither, such as an empty one, is
    // skipped; "abc  *tool" gives hex "abc" and name "tool" once the blanks and the marker are
    // dropped.
    auto space = line.find_first_of(" \t");
    if (space == std::string_view::npos) continue;
    std::string_view hex = line.substr(0, space);
    std::string_view name = line.substr(space);
    name.remove_prefix(std::min(name.find_first_not_of(" \t"), name.size()));
    if (name.starts_with('*')) name.remove_prefix(1);  // sha256sum's binary-mode marker
    // A line needs both the exact name and well-formed hex, so a matching line with a short hex is
    // passed over and a later line can still match.
    if (name == file_name && is_sha256_hex(hex)) return lower(hex);
  }
  return std::nullopt;
}

}  // namespace tool
