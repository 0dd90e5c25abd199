/*
 * Fetches a channel's listing by running the media tool twice in parallel, once per interface
 * language. It then picks the main listing and swaps the avatar's remote address for the locally
 * cached path when caching succeeds. Finally it builds the channel record with the configured
 * hosts. A missing tool or an empty listing becomes error text, while a run that cannot be started
 * throws.
 */
#include "catalog/channel_fetch.h"

#include <exception>
#include <filesystem>
#include <future>

#include "app/log.h"
#include "app/settings.h"
#include "catalog/avatar_cache.h"
#include "catalog/fetch_request.h"
#include "catalog/listing_command.h"
#include "catalog/listing_merge.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "tool/media_tool.h"

namespace catalog {

std::string run_cmd(const std::vector<std::string>& cmd) {
  platform::ProcessOptions options;
  options.argv = cmd;
  // Standard error is inherited so the tool's progress appears live, while only standard output is
  // captured for parsing.
  options.stderr_mode = platform::Stderr::inherit;
  return platform::utf8_with_replacement(platform::run_captured(options).out);
}

FetchResult fetch_channel_with_ytdlp(const std::string& url, const std::string& max_results) {
  const std::filesystem::path tool = tool::ytdlp_exe();
  // A missing tool is reported as error text rather than thrown, so the route answers 400.
  if (!std::filesystem::exists(tool))
    return {std::nullopt,
            std::string("הקובץ '") + platform::kToolFileName + "' לא נמצא בתיקיית התוכנה."};

  const std::string address = normalize_channel_url(url);
  const std::string limit = listing_limit(max_results);
  const auto cmd_en = listing_command(tool.string(), Language::english, address, limit);
  const auto cmd_he = listing_command(tool.string(), Language::hebrew, address, limit);
  app::log_line("  [EXEC EN] " + command_text(cmd_en));
  app::log_line("  [EXEC HE] " + command_text(cmd_he));
  app::log_line("  [*] מתחיל לשאוב נתונים... ההתקדמות תוצג מטה בזמן אמת:");

  // Both runs at once, each on a thread of its own (English started first); the results are
  // taken English first, and a failure of one leaves only after the other has ended too. Each
  // thread also parses its own output, so the two parses overlap.
  auto listing_of = [](const std::vector<std::string>& cmd) { return parse_listing(run_cmd(cmd)); };
  auto run_en = std::async(std::launch::async, listing_of, cmd_en);
  auto run_he = std::async(std::launch::async, listing_of, cmd_he);
  Json english;
  std::exception_ptr failure;
  try {
    english = run_en.get();
  } catch (...) {
    failure = std::current_exception();
  }
  // Even when English failed, the Hebrew run is waited for; if both fail, only the English
  // exception is rethrown.
  run_he.wait();
  if (failure) std::rethrow_exception(failure);
  // A Hebrew failure after English succeeded is thrown from here.
  const Json hebrew = run_he.get();
  app::log_line("  [*] מסיים ומרכיב את הנתונים...");

  // Hebrew wins whenever it has entries; English supplies counterpart data for each episode either
  // way.
  const Json* main = main_listing(english, hebrew);
  if (main == nullptr) {
    app::log_line("  [ERROR] לא נמצאו נתונים בפלט.");
    return {std::nullopt, "לא נמצאו סרטונים. וודא שהקישור תקין."};
  }

  std::string image = avatar_url(*main);
  if (!image.empty()) {
    // When caching fails, the remote address stays as the image.
    if (auto local = download_channel_image(image, channel_id(*main))) image = *local;
  }
  app::log_line("  [INFO] Processing " + std::to_string(entry_count(*main)) + " entries...");

  const auto& settings = app::settings();
  return {build_channel_info(*main, english, url, image,
                             Hosts{settings.thumbnail_host, settings.watch_host}),
          ""};
}

}  // namespace catalog
