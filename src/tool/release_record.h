// Reading the release service's release record: the version, the asset that installs the tool,
// and the checksum that the downloaded file must match. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/json_form.h"

namespace tool {

// A release record that cannot be read as one (a member of the wrong type, an asset without name).
struct ReleaseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ReleaseAsset {
  std::string url;     // browser_download_url, used unchanged
  std::int64_t size;   // 0 when the record gives none
  std::string sha256;  // lower-case hex from the asset's "sha256:" digest; "" when there is none
};

// The tag with every leading lower-case "v" removed; "" without tag_name.
std::string release_version(const json_form::Json& release);

// The first asset named exactly `name`, or nothing.
std::optional<ReleaseAsset> find_asset(const json_form::Json& release, std::string_view name);

// The lower-case hex digest that a checksum list ("<hex>  <name>" lines, as sha256sum writes them)
// gives for `file_name`, or nothing.
std::optional<std::string> sha256_from_sums(std::string_view sums, std::string_view file_name);

// The release's own checksum list, published beside the files.
inline constexpr std::string_view kChecksumAssetName = "SHA2-256SUMS";

}  // namespace tool
