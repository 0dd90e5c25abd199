// The HTTP server: accepts connections on loopback and serves each one on a detached thread of
// its own, one request per connection (more only after an answer that asked for keep-alive).
// Requests are parsed by Boost.Beast within the bounds below; everything else is the handler's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "http/reply.h"
#include "http/request.h"

namespace http {

// Bounds that keep a stalled or hostile client from holding a thread or memory for ever.
inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;                // request line + headers
inline constexpr std::uint64_t kMaxBodyBytes = 256ull * 1024 * 1024;  // a big library fits
// The whole head must arrive within this time, and the body may not pause longer than it.
inline constexpr std::chrono::seconds kReadTimeout{30};

using Handler = std::function<void(const Request&, Reply&)>;

// A listening socket on 127.0.0.1. The constructor binds (throws std::system_error when the
// port is taken); serve_forever() accepts until the process ends.
class Server {
 public:
  // `port` 0 picks a free port. `read_timeout` is kReadTimeout but for tests.
  explicit Server(int port, Handler handler = {},
                  std::chrono::milliseconds read_timeout = kReadTimeout);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const;
  [[noreturn]] void serve_forever();
  // serve_forever() on a detached thread; the Server must then live until the process ends.
  void serve_in_background();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The server thread's body: serves on 127.0.0.1:settings().port with the request handler until
// the process ends; when it cannot listen, it writes the failure to the log and returns.
void run_server();

}  // namespace http
