// The channel listing fetch: runs the media tool twice at once (English and Hebrew interface
// language), merges the two listings and caches the avatar. Runs in the calling (request)
// thread, which it holds until both runs have ended; several fetches may run at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json_form.h"

namespace catalog {

struct FetchResult {
  std::optional<json_form::Json> record;  // the channel info record on success
  std::string error;                      // the failure text otherwise
};

// `url` the trimmed address as posted, `max_results` a whole number in decimal. Failures the
// user can act on come back in `error`; a run that cannot be started throws
// platform::ProcessError (after the other run has ended).
FetchResult fetch_channel_with_ytdlp(const std::string& url, const std::string& max_results);

// One channel listing run: the tool's standard output once it has ended, decoded as UTF-8 with
// replacement; its standard error goes to the program's original standard error.
std::string run_cmd(const std::vector<std::string>& cmd);

}  // namespace catalog
