/*
 * Implements the test HTTP client. Each exchange opens a fresh loopback TCP connection, writes the
 * raw bytes, reads until the peer closes or the deadline passes, and hands everything received to
 * parse_response. request_text builds well-formed requests, get and post join it with exchange,
 * and accepts only probes whether the port takes connections. No state is kept between calls.
 */
#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <system_error>

#include "http/request.h"

namespace http_client {

namespace {

// A connected socket, or -1.
int connect_loopback(int port) {
  // SOCK_CLOEXEC keeps the socket from being inherited by processes the tests spawn.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    // A refused connection returns -1 rather than throwing, so accepts can answer false while
    // exchange turns it into an error.
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Linear scan in arrival order, so with duplicate headers the first one wins.
    if (http::equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

Response parse_response(std::string raw) {
  Response r;
  r.raw = std::move(raw);
  // With no blank line, the whole answer counts as head and body stays empty.
  const std::size_t head_end = r.raw.find("\r\n\r\n");
  const std::string_view head =
      std::string_view(r.raw).substr(0, head_end == std::string::npos ? r.raw.size() : head_end);
  if (head_end != std::string::npos) r.body = r.raw.substr(head_end + 4);
  std::size_t pos = 0;
  bool first = true;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(pos, end - pos);
    // After the last line pos passes head.size(), which ends the loop.
    pos = end + 2;
    if (first) {
      first = false;
      r.status_line = std::string(line);
      // In "HTTP/1.1 200 OK" the bytes at 9 to 11 are "200"; the size check makes sure all three
      // exist. Any other first line leaves answered false and status 0.
      if (line.starts_with("HTTP/") && line.size() >= 12) {
        r.answered = true;
        r.status = std::stoi(std::string(line.substr(9, 3)));
      }
      continue;
    }
    const std::size_t colon = line.find(':');
    // Header lines without a colon are skipped.
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return r;
}

Response exchange(int port, std::string_view bytes, bool half_close,
                  std::chrono::milliseconds limit) {
  const int fd = connect_loopback(port);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "connect");
  std::string_view left = bytes;
  while (!left.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE in
    // the test process. The loop also resends what a partial send left.
    const ssize_t n = ::send(fd, left.data(), left.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // the server may refuse early; what it answered is still read below
    }
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  // Closing the write side lets a server that reads until end of stream see the request end.
  if (half_close) ::shutdown(fd, SHUT_WR);

  std::string received;
  bool closed = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[64 * 1024];
  for (;;) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The wait is recomputed each round from one deadline, so the total time stays within limit,
    // for example 5 s, however many reads happen.
    if (wait.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A time-out or poll failure leaves closed false, which tells the caller the server never
    // finished.
    if (ready <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed = true;  // end of stream, or a reset: either way the server is done
      break;
    }
    received.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Even a timed-out, partial answer is parsed, so callers can inspect what arrived.
  Response r = parse_response(std::move(received));
  r.closed = closed;
  return r;
}

std::string request_text(int port, std::string_view method, std::string_view target,
                         const Headers& extra, std::optional<std::string_view> body) {
  std::string text;
  text.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  text.append("Host: localhost:").append(std::to_string(port)).append("\r\n");
  for (const auto& [name, value] : extra) text.append(name).append(": ").append(value) += "\r\n";
  // A present but empty body still gets "Content-Length: 0"; it follows the extra headers.
  if (body) text.append("Content-Length: ").append(std::to_string(body->size())) += "\r\n";
  text += "\r\n";
  if (body) text.append(*body);
  return text;
}

Response get(int port, std::string_view target, const Headers& extra) {
  // Uses the defaults: no half-close and a 5 s limit.
  return http_client::exchange(port, request_text(port, "GET", target, extra));
}

Response post(int port, std::string_view target, std::string_view body, const Headers& extra) {
  return http_client::exchange(port, request_text(port, "POST", target, extra, body));
}

// Connects and closes at once; the server sees a connection that sends nothing.
bool accepts(int port) {
  const int fd = connect_loopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace http_client
