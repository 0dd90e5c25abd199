/*
 * Builds the media tool's argument list for one language, plus the log form of such a list.
 */
#include "catalog/listing_command.h"

namespace catalog {

std::string listing_limit(std::string_view max_episodes) {
  // Empty, zero and negative counts all fall back, e.g. "-3" gives "1500" while "25" stays "25".
  bool positive = !max_episodes.empty() && max_episodes[0] != '-' && max_episodes != "0";
  return positive ? std::string(max_episodes) : "1500";
}

std::vector<std::string> listing_command(const std::string& tool_path, Language language,
                                         const std::string& url, const std::string& limit) {
  const bool en = language == Language::english;
  // Hebrew is sent with the code iw in the extractor arguments.
  const std::string lang = en ? "en" : "iw";
  // The "--" ends the options, so an address starting with a dash is read as the address rather
  // than as an option.
  return {tool_path,
          "-J",
          "--flat-playlist",
          "--ignore-errors",
          "--prefer-free-formats",
          "--extractor-args",
          "youtubetab:approximate_date",
          "--extractor-args",
          "youtube:lang=" + lang,
          "--extractor-args",
          "youtube:player_client=android,web;lang=" + lang,
          "--add-header",
          en ? "Accept-Language: en-US,en;q=0.9"
             : "Accept-Language: he-IL,he;q=0.9,iw-IL;q=0.8,iw;q=0.7",
          "--playlist-end",
          limit,
          "--",
          url};
}

std::string command_text(const std::vector<std::string>& argv) {
  std::string text;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) text += ' ';
    text += argv[i];
  }
  return text;
}

}  // namespace catalog
