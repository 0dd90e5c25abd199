// The program's own HTTPS requests (release service, tool download, avatars), over libcurl:
// certificate and host-name verification always on, only http and https (redirects included),
// redirects followed, a time-out on the connection and on each wait for data.
// Every function may be called from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace https {

// A failed request: no connection, a time-out, a final status outside 200..299, a body over the
// cap. what() is the description that goes into log lines and answers.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::vector<std::string> headers;  // "Name: value"
  long timeout_seconds = 10;         // connection set-up and each wait for data
  std::string ca_file;               // trust store; empty means the system's own
  std::size_t max_body = 0;          // 0: no cap
};

// GET, whole body.
std::string get(const std::string& url, const Options& options);

// GET, streamed: once the final answer's status is known to be 2xx, `on_start` runs; then
// `on_piece` receives the body in pieces of exactly `piece_size` bytes (the last may be
// shorter). Exceptions thrown by the callbacks end the request and propagate.
void get_pieces(const std::string& url, const Options& options, std::size_t piece_size,
                const std::function<void()>& on_start,
                const std::function<void(std::string_view)>& on_piece);

}  // namespace https
