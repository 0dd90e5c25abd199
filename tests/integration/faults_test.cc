// Faults from outside, served in this process: a media tool killed in mid-download, clients that
// go away in the middle of an answer or of the progress event stream, and a crowd of idle
// connections. Each time the server and the download worker go on, and nothing is lost or left.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/log.h"
#include "app/settings.h"
#include "common/json_form.h"
#include "common/sha256.h"
#include "downloads/download_manager.h"
#include "downloads/download_routes.h"
#include "http/server.h"
#include "platform/desktop.h"
#include "support/fake_ytdlp.h"
#include "support/http_client.h"
#include "support/raw_http.h"
#include "support/release_service.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json_form::Json;

// The program folder, the release service stand-in and the server, shared by every test here:
// the settings are fixed before the server's first thread starts and never change.
struct World {
  release_service::TempDir temp{"kestrova-faults"};  // goes last, after the release service
  fs::path program = temp.path / "program";
  release_service::Server release{temp.path / "release"};
  http::Server* server = nullptr;

  World() {
    fs::create_directories(program);
    server = new http::Server(0);  // lives as long as the process, like its detached threads
    app::Settings settings = app::make_settings(program);
    settings.port = server->port();
    settings.home_dir = program;
    settings.release_url = release.release_url();
    settings.ca_file = release_service::trusted().ca_file.string();
    app::set_settings(settings);
    if (!app::attach_log_file(settings.log_file.c_str())) throw std::runtime_error("log file");
    platform::ignore_broken_pipe();
    fake_ytdlp::install(program);
    downloads::start_download_manager();
    server->serve_in_background();
  }
};

World& world() {
  static World w;
  return w;
}

int port() { return world().server->port(); }

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    world();
    log_offset_ = fs::file_size(app::settings().log_file);
  }

  std::string new_log() const { return slurp(app::settings().log_file).substr(log_offset_); }
  bool log_gets(std::string_view text, std::chrono::milliseconds limit = 20s) const {
    return wait_until([&] { return new_log().find(text) != std::string::npos; }, limit);
  }

  Json status() const {
    const http_client::Response r = http_client::get(port(), "/api/download/status");
    EXPECT_EQ(r.status, 200);
    return json_form::parse(r.body);
  }
  Json job(const std::string& id) const {
    const Json all = status();
    return all.contains(id) ? all[id] : Json();
  }
  std::string start(const std::string& video_id) const {
    const http_client::Response r = http_client::post(
        port(), "/api/download/start", json_form::dump_line({{"videoId", video_id}}));
    EXPECT_EQ(r.status, 200) << r.raw;
    return json_form::parse(r.body).value("jobId", "");
  }
  pid_t run_pid(const std::string& video_id) const {
    pid_t pid = 0;
    wait_until([&] {
      std::ifstream in(world().program / "runs" / (video_id + ".pid"));
      return static_cast<bool>(in >> pid);
    });
    return pid;
  }

  std::size_t log_offset_ = 0;
};

// Each run writes its pid, prints what its video id asks for and then waits to be killed, except
// "next", which finishes at once.
constexpr std::string_view kToolScript = R"(vid="${1##*v=}"
mkdir -p "$here/runs"; echo $$ > "$here/runs/$vid.pid"
case "$vid" in
  next) echo "[download] Destination: /x/Next.mp4"; echo "[download] 100.0% of 1MiB"; exit 0 ;;
  killed-after-progress) echo "[download] Destination: /x/Half.mp4"; echo "[download]  40.0% of 9MiB" ;;
  killed-at-once) echo "[youtube] $vid: Downloading webpage" ;;
esac
echo "[info] $vid ready"
while true; do sleep 0.05; done
)";

TEST_F(Faults, ToolKilledInMidDownloadEndsTheJobByItsEndRulesAndTheWorkerGoesOn) {
  fake_ytdlp::write_script(world().program, kToolScript);
  struct Case {
    const char* video_id;
    const char* status;
    double progress;
    const char* end_text;
  };
  // Killed before any progress: a failure with the signal as its code. Killed after progress:
  // the end rules count the progress as success.
  const Case cases[] = {
      {"killed-at-once", "error", 0.0, "נכשלה עם קוד שגיאה -9"},
      {"killed-after-progress", "done", 100.0, "הסתיימה בהצלחה!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.video_id);
    const std::string id = start(c.video_id);
    const std::string next = start("next");
    ASSERT_TRUE(
        log_gets(std::string("  [yt-dlp: ") + c.video_id + "] [info] " + c.video_id + " ready"));
    const pid_t pid = run_pid(c.video_id);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(log_gets(std::string("  [הורדה - ") + c.video_id + "] " + c.end_text)) << new_log();
    EXPECT_EQ(job(id)["status"], c.status);
    EXPECT_EQ(job(id)["progress"], c.progress);
    // The killed run is reaped (no zombie left behind) and the next job runs to its end.
    EXPECT_TRUE(wait_until([&] { return !process_exists(pid); }, 5s));
    ASSERT_TRUE(log_gets("  [הורדה - next] הסתיימה בהצלחה!"));
    EXPECT_EQ(job(next)["status"], "done");
    http_client::post(port(), "/api/download/clear", json_form::dump_line({{"jobId", next}}));
    SetUp();
  }
}

// Sends a request on a connection with a tiny receive window, reads the start of the answer and
// leaves: with a big answer, the server's writes then fail part way.
void leave_in_mid_answer(std::string_view request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  int window = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  char buffer[1000];
  EXPECT_GT(::recv(fd, buffer, sizeof buffer, 0), 0);
  ::close(fd);
}

TEST_F(Faults, ClientGoneInMidAnswerEndsOnlyItsRequest) {
  // A library far bigger than the server's send buffer; loading passes the file's bytes through
  // unparsed.
  const std::string stored = "[\"" + std::string(8 * 1024 * 1024, 'x') + "\"]";
  std::ofstream(app::settings().data_file, std::ios::binary) << stored;

  for (int round = 0; round < 3; ++round) {
    leave_in_mid_answer(raw_http::request_text("GET", "/api/data", port()));
  }
  EXPECT_TRUE(log_gets("(GET /api/data HTTP/1.1) נכשלה: client went away"));
  const http_client::Response whole = http_client::exchange(
      port(), http_client::request_text(port(), "GET", "/api/data"), false, 60s);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.size(), stored.size());
  EXPECT_EQ(slurp(app::settings().data_file), stored);
}

TEST_F(Faults, ClientGoneInMidEventStreamLeavesTheInstallationToFinish) {
  const fs::path tool = world().program / platform::kToolFileName;
  fake_ytdlp::install(world().program);
  const std::string name = platform::tool_asset_name();
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4093);
  release_service::Server& release = world().release;
  release.put_file(name, bytes);
  release.shape(name, {{"piece", 65536}, {"pause", 0.1}});
  release.put_release(release_service::release_record("v2025.03.03", name, release.url(name),
                                                      static_cast<long long>(bytes.size()),
                                                      "sha256:" + sha256::hex_digest(bytes)));

  {
    raw_http::Connection connection(port());
    connection.send(raw_http::request_text("GET", "/api/ytdlp/download", port()));
    ASSERT_TRUE(connection.read_until(
        [](const std::string& got) {
          return got.find("data: {\"pct\": 10, ") != std::string::npos;
        },
        30s))
        << connection.received();
    connection.close();
  }
  // The events after that are lost, but the installation runs to its end, and other requests
  // are served meanwhile.
  EXPECT_EQ(http_client::get(port(), "/api/download/status").status, 200);
  ASSERT_TRUE(log_gets("  [הורדה] הצלחה — גרסה: 2025.03.03", 30s)) << new_log();
  EXPECT_EQ(slurp(tool), bytes);
  EXPECT_FALSE(fs::exists(tool.string() + ".tmp"));
  EXPECT_EQ(new_log().find("הורדת yt-dlp נכשלה"), std::string::npos) << new_log();
}

TEST_F(Faults, ThousandIdleConnectionsNeitherBlockOthersNorStayOpen) {
  // Each side of each connection is a descriptor of this process.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < 2600 && files.rlim_max >= 2600) {
    files.rlim_cur = 2600;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < 2600) GTEST_SKIP() << "too few file descriptors allowed";
  static http::Server* quick = [] {
    auto* s = new http::Server(
        0,
        [](const http::Request&, http::Reply& reply) {
          http::send_json(reply, {{"ok", true}});
        },
        8s);
    s->serve_in_background();
    return s;
  }();
  std::vector<std::unique_ptr<raw_http::Connection>> idle;
  for (int i = 0; i < 1000; ++i) {
    idle.push_back(std::make_unique<raw_http::Connection>(quick->port()));
    // Half of them start a request and stall in its head.
    if (i % 2) idle.back()->send("GET /index.html HTTP/1.1\r\nHost: local");
  }
  // Another client is answered while they all wait: the first of them, whose time-out ran
  // since before this request was sent, is still open.
  const http_client::Response r = http_client::exchange(
      quick->port(), http_client::request_text(quick->port(), "GET", "/x"), false, 30s);
  EXPECT_EQ(r.body, R"({"ok": true})");
  EXPECT_FALSE(idle.front()->closed_within(1ms)) << "answered only after the time-out";

  // After the read time-out every one of them is closed by the server: the stalled ones with a
  // 408 answer, the silent ones without a word.
  int closed = 0;
  int timed_out = 0;
  for (std::size_t i = 0; i < idle.size(); ++i) {
    if (!idle[i]->closed_within(20s)) continue;
    ++closed;
    if (idle[i]->received().starts_with("HTTP/1.0 408 "))
      ++timed_out;
    else
      EXPECT_EQ(idle[i]->received(), "") << i;
  }
  EXPECT_EQ(closed, 1000);
  EXPECT_EQ(timed_out, 500);
  EXPECT_EQ(http_client::get(quick->port(), "/x").status, 200);
}

}  // namespace
