// The fetch route's input: the posted address and episode count, converted the way the route
// reads them. Pure functions, safe on any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/json_form.h"

namespace catalog {

// A body or member that cannot be read as the route needs it; answered 400 with what().
struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct FetchRequest {
  std::string url;           // trimmed, as posted otherwise
  std::string max_episodes;  // a whole number in decimal ("1500", "0", "-3"), any size
};

// Reads `url` (default "") and `maxEpisodes` (default 1500) from the decoded body. Throws
// BadRequest for a body that is not an object, a url that is not text, or a maxEpisodes that
// is not a number or text holding a whole decimal number.
FetchRequest read_fetch_request(const json_form::Json& body);

// White space trimmed at both ends: ASCII white space and the Unicode space characters.
std::string_view trim_space(std::string_view text);

// The address the tool lists: a channel handle address ("@" in it) is pointed at its videos
// tab; every other address is used unchanged.
std::string normalize_channel_url(std::string_view url);

}  // namespace catalog
