/*
 * Implements the bare loopback client. A Connection owns one socket, send() writes every byte of
 * its argument, and all reading goes through read_some(), which appends to received_ until a
 * timeout or the peer's close. request() chains the steps: it builds the request text, sends it on
 * a new connection, reads until the server closes, then splits the bytes with parse_answer().
 */
#include "raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace raw_http {

Connection::Connection(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // errno is saved before close(), which may overwrite it, and fd_ is reset because a throwing
    // constructor means the destructor never runs.
    int error = errno;
    ::close(fd_);
    fd_ = -1;
    throw std::system_error(error, std::generic_category(), "connect");
  }
}

Connection::~Connection() { close(); }

void Connection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the test process; a partial write loops on the rest.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "send");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

int Connection::read_some(std::chrono::milliseconds wait) {
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
  // A timeout (0) and a poll error (-1) both count as nothing yet.
  if (ready <= 0) return -1;
  char buffer[65536];
  ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  // A recv error other than an interruption or EAGAIN is reported like the peer closing, so
  // callers stop reading.
  if (n < 0) return errno == EINTR || errno == EAGAIN ? -1 : 0;
  if (n == 0) return 0;
  received_.append(buffer, static_cast<std::size_t>(n));
  return 1;
}

bool Connection::read_to_close(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The time left is recomputed each round, so a peer that keeps trickling bytes still ends at
    // the deadline: a 60 s limit with a byte every second returns false after 60 s.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (read_some(left) == 0) return true;
  }
}

bool Connection::closed_within(std::chrono::milliseconds wait) { return read_to_close(wait); }

Answer parse_answer(const std::string& bytes) {
  Answer answer;
  auto end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) throw std::runtime_error("no complete header block");
  std::string_view head(bytes.data(), end);
  answer.body = bytes.substr(end + 4);
  auto line_end = head.find("\r\n");
  answer.status_line = std::string(head.substr(0, line_end));
  // Each line after the status line must be "Name: value" or the whole answer is rejected; an
  // answer with only a status line yields no headers, because line_end is already npos.
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    auto colon = line.find(": ");
    if (colon == std::string_view::npos) throw std::runtime_error("bad header line");
    answer.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return answer;
}

std::string request_text(std::string_view method, std::string_view target, int port,
                         std::string_view body) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n" +
                     "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // POST always carries Content-Length, so a POST with an empty body sends "Content-Length: 0";
  // other methods get it only with a body.
  if (!body.empty() || method == "POST") {
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return text + "\r\n" + std::string(body);
}

Answer request(int port, std::string_view method, std::string_view target, std::string_view body) {
  Connection connection(port);
  connection.send(request_text(method, target, port, body));
  // Sixty seconds bounds a server that never closes the connection.
  if (!connection.read_to_close(std::chrono::seconds(60))) {
    throw std::runtime_error("the server did not close the connection");
  }
  return parse_answer(connection.received());
}

}  // namespace raw_http
