// A bare HTTP client over a loopback TCP socket, for tests that look at answers byte for byte:
// header order, streamed bodies, and whether the server keeps the connection open.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace raw_http {

class Connection {
 public:
  explicit Connection(int port);  // connects to 127.0.0.1:port
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void send(std::string_view bytes);
  // Reads until `done(received)` holds; false when the peer closed or `limit` passed first.
  template <typename Done>
  bool read_until(Done done, std::chrono::milliseconds limit);
  // Reads until the peer closes the connection (or `limit` passes: false).
  bool read_to_close(std::chrono::milliseconds limit);
  // True when the peer closed the connection within `wait`; bytes that arrive are kept.
  bool closed_within(std::chrono::milliseconds wait);
  void close();

  const std::string& received() const { return received_; }

 private:
  // One read of what is available within `wait`: 1 data, 0 peer closed, -1 nothing yet.
  int read_some(std::chrono::milliseconds wait);

  int fd_ = -1;
  std::string received_;
};

template <typename Done>
bool Connection::read_until(Done done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done(received_)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || read_some(left) == 0) return done(received_);
  }
  return true;
}

struct Answer {
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;  // in their order
  std::string body;
};

// Splits the bytes of an answer at the end of its header block.
Answer parse_answer(const std::string& bytes);

// The bytes of a request addressed to 127.0.0.1:port, with Content-Length when there is a body.
std::string request_text(std::string_view method, std::string_view target, int port,
                         std::string_view body = {});

// One request on a new connection, read until the server closes it.
Answer request(int port, std::string_view method, std::string_view target,
               std::string_view body = {});

}  // namespace raw_http
