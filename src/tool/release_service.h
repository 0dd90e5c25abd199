// Requests to the release service: the latest-release record, and the HTTPS options every
// request of the installation shares (address and trust store from the settings).
// Safe on any thread.
#pragma once

#include "common/https_client.h"
#include "common/json_form.h"

namespace tool {

// GET of the latest-release record; throws https::Error or std::runtime_error when there is no
// answer, the status is not 2xx, or the body is not a JSON object.
json_form::Json fetch_latest_release(long timeout_seconds);

// Options of a file download from the release: only the User-Agent header of its own.
https::Options download_options(long timeout_seconds);

}  // namespace tool
