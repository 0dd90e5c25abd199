// Installing the latest release of the media tool in place: the file is downloaded beside the
// tool, its SHA-256 checked against the release's published checksum, and then renamed over the
// tool in one step, so the previous tool stays usable until the very end.
// One installation runs at a time; a second one started meanwhile fails at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/json_form.h"

namespace tool {

// Called with a percentage and the Hebrew text of one step.
using ProgressCallback = std::function<void(int pct, const std::string& msg)>;

// Whole file into memory, then written and renamed. {"success": true, "version"}; throws on any
// failed step.
json_form::Json update_ytdlp();

// Streams the file to disk in 65536-byte pieces, reporting each step to `progress_callback`.
// {"success": true, "version"}; throws on any failed step without a progress report of its own.
json_form::Json download_ytdlp_with_progress(const ProgressCallback& progress_callback);

// The transfer events' percentage: min(floor(10 + downloaded / total * 85), 95); total > 0.
int transfer_percent(std::uint64_t downloaded, std::int64_t total);
// `downloaded` in MiB with one decimal ("0.1" for 65536 bytes).
std::string megabytes_text(std::uint64_t downloaded);

}  // namespace tool
