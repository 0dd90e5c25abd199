// The argument lists of the two channel listing runs. Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace catalog {

enum class Language { english, hebrew };

// The tool's --playlist-end value: `max_episodes` (a whole number in decimal) when above 0,
// else "1500".
std::string listing_limit(std::string_view max_episodes);

// The whole argument list, the tool's path first.
std::vector<std::string> listing_command(const std::string& tool_path, Language language,
                                         const std::string& url, const std::string& limit);

// The argument list as the log shows it: joined with single blanks, unquoted.
std::string command_text(const std::vector<std::string>& argv);

}  // namespace catalog
