// The media tool's routes when the release service cannot be reached at all.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/log.h"
#include "app/settings.h"
#include "http/server.h"
#include "platform/desktop.h"
#include "support/fake_ytdlp.h"
#include "support/raw_http.h"
#include "support/release_service.h"

namespace {

namespace fs = std::filesystem;
using json_form::Json;
using namespace std::chrono_literals;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A loopback port that nothing listens on: bound once to learn a free one, then released.
int closed_port() {
  // Binding to port 0 lets the kernel pick a free port, and getsockname reads back which one it
  // chose.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // Closing the socket frees the port, so connections to it are refused.
  return ntohs(address.sin_port);
}

class ToolOffline : public ::testing::Test {
 protected:
  // One folder and one server serve the whole suite. The release URL points at a closed port, so
  // every release query fails when it tries to connect.
  static void SetUpTestSuite() {
    // A function-local static, so the folder lives until the process exits.
    static release_service::TempDir folder("kestrova-tool-offline");
    program_ = new fs::path(folder.path);
    // Allocated with new and never deleted, so the server's background threads never outlive the
    // objects they use.
    server_ = new http::Server(0);
    app::Settings settings = app::make_settings(*program_);
    settings.port = server_->port();
    settings.home_dir = *program_;
    settings.release_url = "https://127.0.0.1:" + std::to_string(closed_port()) +
                           "/repos/yt-dlp/yt-dlp/releases/latest";
    settings.ca_file = release_service::trusted().ca_file.string();
    app::set_settings(settings);
    // The log file is attached before the server starts, so every line a request writes lands in
    // the file that log() reads.
    ASSERT_TRUE(app::attach_log_file(settings.log_file.c_str()));
    platform::ignore_broken_pipe();
    server_->serve_in_background();

    fake_ytdlp::install(*program_);
    // The installed tool prints version 2024.01.01, so the local version can be read while the
    // release service is out of reach.
    fake_ytdlp::write_script(*program_, "echo 2024.01.01");
  }

  static std::string log() { return slurp(app::settings().log_file); }
  static fs::path tool() { return *program_ / platform::kToolFileName; }

  static fs::path* program_;
  static http::Server* server_;
};

fs::path* ToolOffline::program_ = nullptr;
http::Server* ToolOffline::server_ = nullptr;

// The version route still answers 200, with the local version and a null latest. It logs the
// failed check and writes "None" for the latest.
TEST_F(ToolOffline, VersionRouteAnswersTheLocalVersionAlone) {
  auto answer = raw_http::request(server_->port(), "GET", "/api/ytdlp/version");
  EXPECT_EQ(answer.status_line, "HTTP/1.0 200 OK");
  EXPECT_EQ(json_form::parse(answer.body), Json({{"current", "2024.01.01"}, {"latest", nullptr}}));
  EXPECT_NE(log().find("  [YTDLP] GitHub check failed: "), std::string::npos) << log();
  EXPECT_NE(log().find("  [גרסה] yt-dlp מקומי: 2024.01.01 | עדכנית: None\n"), std::string::npos)
      << log();
}

// Both ways of installing fail at the connection. The tool file keeps its bytes, and no temporary
// file is left beside it.
TEST_F(ToolOffline, InstallationsFailAndLeaveTheTool) {
  const std::string before = slurp(tool());

  raw_http::Connection connection(server_->port());
  connection.send(raw_http::request_text("GET", "/api/ytdlp/download", server_->port()));
  ASSERT_TRUE(connection.read_until(
      [](const std::string& r) {
        // Waits until the error event has arrived complete, ended by its blank line.
        return r.find("data: {\"pct\": -1, ") != std::string::npos && r.ends_with("\n\n");
      },
      30s))
      << connection.received();
  auto body = raw_http::parse_answer(connection.received()).body;
  EXPECT_TRUE(
      body.starts_with("data: {\"pct\": 5, \"msg\": \"מתחבר ל-GitHub...\"}\n\n"
                       "data: {\"pct\": -1, \"msg\": \"שגיאה: "))
      << body;
  // Four newlines mean exactly two events, the connect event and the error event, each ended by
  // "\n\n".
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 4);

  auto update = raw_http::request(server_->port(), "POST", "/api/ytdlp/update");
  Json answer = json_form::parse(update.body);
  // The update route answers a JSON object with one member, the error, and logs the same text.
  ASSERT_EQ(answer.size(), 1u) << answer;
  EXPECT_FALSE(answer["error"].get<std::string>().empty());
  EXPECT_NE(log().find("  [שגיאה] עדכון yt-dlp נכשל: " + answer["error"].get<std::string>() + "\n"),
            std::string::npos);
  EXPECT_EQ(slurp(tool()), before);
  EXPECT_FALSE(fs::exists(*program_ / (std::string(platform::kToolFileName) + ".tmp")));
}

}  // namespace
