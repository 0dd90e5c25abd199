// Raw bytes sent to the real server (an in-process one on a free loopback port) as one client's
// connection: the server parses the head and body within its bounds, the request guard and the
// dispatch pick a route, and the answer goes back. The server parses straight off its socket, so
// this is the seam. Whatever arrives, the server answers with one well-formed HTTP/1.0 answer or
// closes without one, and no route fails in a way that ends the process.
//
// Routes that start processes, reach the network or end the process are swapped for an unknown
// target (the fuzzer would otherwise spawn tools, wait on time-outs or exit): the table lookup
// and the body decoding in front of them still run.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "app/log.h"
#include "app/settings.h"
#include "http/handler.h"
#include "http/server.h"

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 7> kSideEffectTargets = {
    "/api/shutdown",          "/api/download/start", "/api/download/open-folder",
    "/api/youtube/fetch-all", "/api/ytdlp/update",   "/api/ytdlp/download",
    "/api/ytdlp/version",
};

void guarded_handler(const http::Request& request, http::Reply& reply) {
  for (std::string_view target : kSideEffectTargets) {
    if (request.target == target) {
      http::Request copy = request;
      copy.target = "/api/fuzz-swapped";
      return http::handle_request(copy, reply);
    }
  }
  http::handle_request(request, reply);
}

void write_file(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

int start_server() {
  std::signal(SIGPIPE, SIG_IGN);
  const fs::path dir = fs::temp_directory_path() / ("kestrova-fuzz-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  app::Settings settings = app::make_settings(dir);
  settings.home_dir = dir;
  settings.release_url = "https://127.0.0.1:1/none";
  app::set_settings(settings);
  app::attach_log_file("/dev/null");
  write_file(dir / "index.html", "<!DOCTYPE html><title>x</title>");
  write_file(dir / "js" / "app.js", "export {};");
  write_file(dir / "channel-images" / "UCabc.jpg", "\xff\xd8\xff");
  write_file(dir / "brindle_data.json", "[\n  {\n    \"name\": \"x\"\n  }\n]");
  // The server lives as long as the process: its connection threads are detached.
  static auto* server = new http::Server(0, guarded_handler, std::chrono::milliseconds(500));
  server->serve_in_background();
  return server->port();
}

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) std::abort();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  return fd;
}

// Checks what the server sent back: nothing, or one answer with a status line, a header block
// and (when it gave a length) exactly that many body bytes.
void check_answer(const std::string& answer, bool head_request) {
  if (answer.empty()) return;
  if (!answer.starts_with("HTTP/1.0 ") || answer.size() < 12) std::abort();
  const std::size_t head_end = answer.find("\r\n\r\n");
  if (head_end == std::string::npos) std::abort();
  const std::string head = answer.substr(0, head_end + 2);
  const std::size_t length_at = head.find("\r\nContent-Length: ");
  if (length_at == std::string::npos || head_request) return;
  const std::size_t value_at = length_at + 18;
  const std::size_t length = std::stoul(head.substr(value_at, head.find("\r\n", value_at)));
  if (answer.size() - (head_end + 4) != length) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int port = start_server();
  const int fd = connect_to(port);
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server refused the request before reading it all
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // A request line that begins with HEAD, even one too broken to parse, is answered without a
  // body but with the length the body would have.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  input.remove_prefix(std::min(input.size(), input.find_first_not_of("\r\n \t")));
  check_answer(answer, input.starts_with("HEAD"));
  return 0;
}
