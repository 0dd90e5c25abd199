/*
 * Builds HTTPS options from the settings' trust store and a timeout, then either fetches and
 * parses the latest-release record with them or hands them to a file download.
 */
#include "tool/release_service.h"

#include <stdexcept>

#include "app/settings.h"

namespace tool {

json_form::Json fetch_latest_release(long timeout_seconds) {
  https::Options options;
  options.headers = {"User-Agent: Mozilla/5.0", "Accept: application/json"};
  options.timeout_seconds = timeout_seconds;
  options.ca_file = app::settings().ca_file;
  std::string body = https::get(app::settings().release_url, options);
  json_form::Json release = json_form::parse(body);
  // A JSON array or string parses without error but is refused here, so callers of this function
  // get only an object.
  if (!release.is_object()) throw std::runtime_error("release record is not a JSON object");
  return release;
}

https::Options download_options(long timeout_seconds) {
  https::Options options;
  options.headers = {"User-Agent: Mozilla/5.0"};
  options.timeout_seconds = timeout_seconds;
  options.ca_file = app::settings().ca_file;
  return options;
}

}  // namespace tool
