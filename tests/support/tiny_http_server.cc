/*
 * Implements a one-thread fake HTTP server. The constructor binds loopback on a free port and
 * starts serve(), which accepts connections one at a time and answers each with answer() before
 * closing it. The canned answers, hit counts and last User-Agent per path are shared under mu_
 * with the test thread's set(), hits() and user_agent(). Destruction shuts the listening socket so
 * the blocked accept fails and the thread ends before join.
 */
#include "tiny_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace test_http {

TinyHttpServer::TinyHttpServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("test server cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The thread starts last, after listen_fd_ and port_ are set, since serve() reads listen_fd_.
  thread_ = std::thread([this] { serve(); });
}

// Shutting the listening socket makes the blocked accept4 fail, so serve() returns and the join
// below finishes.
TinyHttpServer::~TinyHttpServer() {
  ::shutdown(listen_fd_, SHUT_RDWR);
  ::close(listen_fd_);
  thread_.join();
}

void TinyHttpServer::set(const std::string& path, Answer answer) {
  std::lock_guard lock(mu_);
  answers_[path] = std::move(answer);
}

std::string TinyHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int TinyHttpServer::hits(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

std::string TinyHttpServer::user_agent(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = user_agents_.find(path);
  return it == user_agents_.end() ? "" : it->second;
}

void TinyHttpServer::serve() {
  for (;;) {
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;  // shut down
    answer(client);
    ::close(client);
  }
}

void TinyHttpServer::answer(int client) {
  std::string head;
  char buf[4096];
  // Only the header block is read; a request body is never consumed.
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  auto first_space = head.find(' ');
  auto second_space = head.find(' ', first_space + 1);
  // The target sits between the first two spaces: "GET /a.png HTTP/1.1" gives "/a.png".
  std::string path = head.substr(first_space + 1, second_space - first_space - 1);
  std::string agent;
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Searching a lowercased copy matches the header name in any case. The value is cut from the
  // original text at the same offset, since lowering keeps lengths; 14 is the length of the
  // searched prefix.
  if (auto at = lower.find("\r\nuser-agent: "); at != std::string::npos) {
    auto start = at + 14;
    agent = head.substr(start, head.find("\r\n", start) - start);
  }
  // Paths without a canned answer get 404 with body "not found", and they are still counted and
  // their agent recorded.
  Answer reply{404, "not found"};
  {
    std::lock_guard lock(mu_);
    ++hits_[path];
    user_agents_[path] = agent;
    if (auto it = answers_.find(path); it != answers_.end()) reply = it->second;
  }
  // The reason phrase is always "Status"; Connection: close matches the close done after each
  // answer.
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) +
                    " Status\r\nContent-Length: " + std::to_string(reply.body.size()) +
                    "\r\nConnection: close\r\n\r\n" + reply.body;
  for (std::size_t sent = 0; sent < out.size();) {
    ssize_t n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace test_http
