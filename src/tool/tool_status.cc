/*
 * Reports the tool's presence and versions by running the tool at its path with "--version" under
 * a time limit and, for the latest version, by fetching the release record. The status call turns
 * every failed query into a null version. The version call lets a failed local query throw, and
 * turns only a failed release fetch into a null latest plus a log line.
 */
#include "tool/tool_status.h"

#include <filesystem>
#include <system_error>

#include "app/log.h"
#include "platform/process.h"
#include "platform/strict_decode.h"
#include "tool/media_tool.h"
#include "tool/release_record.h"
#include "tool/release_service.h"

namespace tool {

namespace {

// The status query gets 8 seconds and the version query 10; the release fetch also gets 8.
constexpr std::chrono::seconds kStatusQueryLimit{8};
constexpr std::chrono::seconds kVersionQueryLimit{10};
constexpr long kReleaseTimeoutSeconds = 8;

std::string trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto first = text.find_first_not_of(kSpace);
  // Output made only of blanks gives "" instead of an out-of-range substring.
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string query_version(std::chrono::milliseconds limit) {
  platform::ProcessOptions options;
  options.argv = {ytdlp_exe().string(), "--version"};
  options.stderr_mode = platform::Stderr::capture;
  platform::CapturedRun run = platform::run_captured(options, limit);
  // Both streams must decode, though only standard output is used.
  std::string out = platform::decode_strict(run.out);
  // The error text is decoded only so that undecodable bytes throw; its value is dropped.
  platform::decode_strict(run.err);
  return trim(out);
}

json_form::Json get_ytdlp_status() {
  std::error_code error;
  // Anything at the path counts, a folder too: the query then fails and says so.
  if (!std::filesystem::exists(ytdlp_exe(), error)) {
    return {{"exists", false}, {"version", nullptr}};
  }
  try {
    return {{"exists", true}, {"version", query_version(kStatusQueryLimit)}};
  } catch (const std::exception&) {
    return {{"exists", true}, {"version", nullptr}};
  }
}

json_form::Json get_ytdlp_version() {
  std::string current = query_version(kVersionQueryLimit);
  json_form::Json latest = nullptr;
  try {
    latest = release_version(fetch_latest_release(kReleaseTimeoutSeconds));
  } catch (const std::exception& e) {
    app::log_line(std::string("  [YTDLP] GitHub check failed: ") + e.what());
  }
  return {{"current", current}, {"latest", latest}};
}

}  // namespace tool
