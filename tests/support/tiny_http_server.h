// A plain-HTTP server on loopback for tests that download (avatars): each path answers a fixed
// status and body, one request per connection. Started on a free port in the constructor and
// stopped in the destructor.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace test_http {

struct Answer {
  int status = 200;
  std::string body;
};

class TinyHttpServer {
 public:
  TinyHttpServer();
  ~TinyHttpServer();
  TinyHttpServer(const TinyHttpServer&) = delete;
  TinyHttpServer& operator=(const TinyHttpServer&) = delete;

  void set(const std::string& path, Answer answer);
  std::string url(const std::string& path) const;  // "http://127.0.0.1:{port}{path}"
  int hits(const std::string& path) const;
  // The User-Agent of the latest request to `path`.
  std::string user_agent(const std::string& path) const;

 private:
  void serve();
  void answer(int client);

  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, Answer> answers_;           // guarded by mu_
  std::map<std::string, int> hits_;                 // guarded by mu_
  std::map<std::string, std::string> user_agents_;  // guarded by mu_
};

}  // namespace test_http
