// A tiny HTTP client for tests: sends raw bytes to 127.0.0.1:port on a new connection and reads
// until the server closes it, then splits the answer into status, headers (in their order) and
// body.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http_client {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  std::string raw;          // every byte received
  bool closed = false;      // the server closed the connection (false: time-out)
  bool answered = false;    // a status line arrived
  std::string status_line;  // "HTTP/1.0 200 OK"
  int status = 0;
  Headers headers;          // in the order sent
  std::string body;

  // The first header of that name (any case), or nothing.
  std::optional<std::string> header(std::string_view name) const;
};

// Splits raw answer bytes.
Response parse_response(std::string raw);

// Sends `bytes`, optionally closes the sending side, and reads until the server closes the
// connection or `limit` passes.
Response exchange(int port, std::string_view bytes, bool half_close = false,
                  std::chrono::milliseconds limit = std::chrono::seconds(5));

// A request with "Host: localhost:<port>", the `extra` headers and, when `body` is given, its
// Content-Length.
std::string request_text(int port, std::string_view method, std::string_view target,
                         const Headers& extra = {}, std::optional<std::string_view> body = {});

Response get(int port, std::string_view target, const Headers& extra = {});
Response post(int port, std::string_view target, std::string_view body,
              const Headers& extra = {});

// True when 127.0.0.1:port accepts a connection.
bool accepts(int port);

}  // namespace http_client
