// The item run with the real yt-dlp (Debian's package) against a small media file that ffmpeg
// makes at test time and a loopback HTTP server delivers: an MP4 job and an MP3 job end "done"
// with their files where the user expects them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "downloads/download_manager.h"
#include "downloads/download_routes.h"
#include "downloads/job_names.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kRealTool = "/usr/bin/yt-dlp";

// The first `name` on PATH, or nothing.
std::optional<fs::path> on_path(const std::string& name) {
  // An unset PATH reads as empty, so no directory is tried and the result is nothing. With PATH
  // "/bin:/usr/bin" and name "ffmpeg", /bin/ffmpeg is tried first, then /usr/bin/ffmpeg, and the
  // first one that access() finds executable is returned.
  std::stringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Serves one file over HTTP/1.0 on 127.0.0.1, each connection on a thread of its own; lives for
// the rest of the test program.
class FileServer {
 public:
  explicit FileServer(std::string body) : body_(std::move(body)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays zero from the value-initialisation, so bind lets the kernel choose a free
    // port, which getsockname then reads back into port_.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
      throw std::runtime_error("cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The detached thread keeps using this object, so the server must never be destroyed. The
    // fixture allocates it with new and never deletes it.
    std::thread([this] { accept_loop(); }).detach();
  }
  int port() const { return port_; }

 private:
  void accept_loop() {
    for (;;) {
      int client = ::accept(listener_, nullptr, nullptr);
      // A failed accept is retried at once, and the loop never ends.
      if (client < 0) continue;
      std::thread([this, client] { serve(client); }).detach();
    }
  }
  void serve(int client) {
    std::string request;
    char buffer[4096];
    // Reading stops at the blank line that ends the request head, or when the peer closes or errs.
    // The method beyond HEAD, the path and any body are ignored, so every URL gets the same file.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    // A HEAD request gets the same headers, including the full body's Content-Length, but no body.
    const bool head = request.starts_with("HEAD ");
    std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                         std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
    if (!head) answer += body_;
    // send may write only part of the answer, so the loop resumes at the offset already sent.
    // MSG_NOSIGNAL turns a vanished peer into an error return that ends the loop, instead of a
    // SIGPIPE.
    for (std::size_t sent = 0; sent < answer.size();) {
      ssize_t put = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) break;
      sent += static_cast<std::size_t>(put);
    }
    ::close(client);
  }

  std::string body_;
  int listener_ = -1;
  int port_ = 0;
};

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RealTool : public ::testing::Test {
 protected:
  // This runs once for the suite. If yt-dlp, ffmpeg or ffprobe is missing, it returns before any
  // setup, and SetUp skips each test on the same checks. ffmpeg then builds a one-second 160x120
  // clip at 10 frames a second, with H.264 video and an AAC tone.
  static void SetUpTestSuite() {
    ffmpeg_ = on_path("ffmpeg");
    if (!fs::exists(kRealTool) || !ffmpeg_ || !on_path("ffprobe")) return;
    const fs::path dir = test_server::instance().dir;
    // create_symlink fails if the name already exists, so any earlier tool file is removed first;
    // remove ignores a missing one.
    fs::remove(dir / platform::kToolFileName);
    fs::create_symlink(kRealTool, dir / platform::kToolFileName);
    const fs::path clip = dir / "source-clip.mp4";
    platform::ProcessOptions make;
    make.argv = {ffmpeg_->string(),
                 "-hide_banner",
                 "-loglevel",
                 "error",
                 "-y",
                 "-f",
                 "lavfi",
                 "-i",
                 "testsrc=duration=1:size=160x120:rate=10",
                 "-f",
                 "lavfi",
                 "-i",
                 "sine=frequency=440:duration=1",
                 "-c:v",
                 "libx264",
                 "-pix_fmt",
                 "yuv420p",
                 "-c:a",
                 "aac",
                 "-shortest",
                 clip.string()};
    platform::CapturedRun made = platform::run_captured(make, std::chrono::seconds(60));
    ASSERT_EQ(made.exit_code, 0) << made.out;
    // The whole clip is read into memory once and served from there for the rest of the run.
    server_ = new FileServer(read_all(clip));
    // The download manager starts only after the tool link and the file server are in place.
    downloads::start_download_manager();
  }

  void SetUp() override {
    if (!fs::exists(kRealTool)) GTEST_SKIP() << "yt-dlp is not installed at " << kRealTool;
    if (!ffmpeg_ || !on_path("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are not on PATH";
    // Clearing the log means run_to_end can only match end lines written by this test's job.
    test_server::clear_log();
  }

  std::string clip_url() const {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + "/clip.mp4";
  }

  // Waits for the job's end line and returns the job's final status.
  std::string run_to_end(const std::string& id, const std::string& video_id) {
    // The prefix matches the job's own log label for this URL. The four texts are the job's end
    // lines, polled every 100 ms for up to 120 s. On timeout, "timed out" never equals "done", so
    // the test's assertion fails.
    const std::string prefix = "  [הורדה - " + downloads::display_id(video_id) + "] ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string log = test_server::log_text();
      for (const char* end :
           {"הסתיימה בהצלחה!", "נכשלה עם קוד שגיאה", "שגיאה פנימית", "בוטלה עקב"}) {
        if (log.find(prefix + end) != std::string::npos) {
          return downloads::get_status()[id]["status"].get<std::string>();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "timed out";
  }

  static inline std::optional<fs::path> ffmpeg_;
  static inline FileServer* server_ = nullptr;
};

TEST_F(RealTool, VideoJobEndsDoneWithItsFileInANameKeptLiterally) {
  // The folder name holds a percent sign and template-like text. The expected path shows it kept
  // literally, with the file named after the URL's last segment.
  const std::string id = downloads::start_download(clip_url(), "100% %(id)s", "Real Channel");
  ASSERT_EQ(run_to_end(id, clip_url()), "done") << test_server::log_text();
  const fs::path file = test_server::instance().dir / "Downloads" / "Kestrova" / "100% %(id)s" /
                        "Real Channel" / "clip.mp4";
  EXPECT_TRUE(fs::is_regular_file(file)) << test_server::log_text();
  // More than 1000 bytes means real media arrived, not an empty or stub file.
  EXPECT_GT(fs::file_size(file), 1000u);
  EXPECT_EQ(downloads::get_status()[id]["progress"], 100.0);
}

TEST_F(RealTool, AudioJobEndsAsAnMp3) {
  // With "audio" as the last argument, the job must leave clip.mp3 and no clip.mp4 beside it, and
  // its last phase is "merge".
  const std::string id =
      downloads::start_download(clip_url(), "Audio", "Real Channel", false, std::nullopt,
                                std::nullopt, std::nullopt, "audio");
  ASSERT_EQ(run_to_end(id, clip_url()), "done") << test_server::log_text();
  const fs::path folder =
      test_server::instance().dir / "Downloads" / "Kestrova" / "Audio" / "Real Channel";
  EXPECT_TRUE(fs::is_regular_file(folder / "clip.mp3")) << test_server::log_text();
  EXPECT_FALSE(fs::exists(folder / "clip.mp4"));
  EXPECT_EQ(downloads::get_status()[id]["phase"], "merge");
}

}  // namespace
