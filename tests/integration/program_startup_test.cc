// Start-up of the real program: the log, the banner, window mode and its fallback to the browser,
// Ctrl+C, and a program folder where the log cannot be written.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/http_client.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Splits on '\n'. A final newline adds no empty element, and any CR stays at the end of its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits until the log holds `needle`.
bool log_shows(program::Program& p, const std::string& needle, std::chrono::milliseconds limit) {
  // Rereads the whole log every 50 ms and returns false if the text has not shown up by the
  // deadline.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (p.log_text().find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The error line is matched as a prefix only, because the reason for the failure follows it.
const char* const kFallbackError = "  [שגיאה] לא ניתן להפעיל WebKitGTK: ";
const char* const kFallback = "  [מערכת] עובר למצב דפדפן רגיל (Fallback)...";
const char* const kWindowLine = "  [מערכת] מפעיל מצב חלון אפליקציה (WebKitGTK)...";
const char* const kBrowserLine = "  [דפדפן] פותח http://localhost:8900";

// The program folder holds no window module here. The log from the previous run is replaced, the
// banner comes first, and start-up goes straight from the error to browser mode.
TEST(ProgramStartup, BannerThenBrowserModeWhenTheWindowModuleIsMissing) {
  program::Program p;
  { std::ofstream(p.dir() / "kestrova.log") << "the previous run\n"; }
  p.start();
  ASSERT_TRUE(log_shows(p, kBrowserLine, 5s)) << p.log_text();

  auto lines = lines_of(p.log_text());
  // 14 lines: a blank, five banner lines, a blank, the folder, the time, the state, a blank, the
  // error, the fallback and the browser line.
  ASSERT_GE(lines.size(), 14u) << p.log_text();
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "╔══════════════════════════════════════════╗");
  EXPECT_EQ(lines[2], "║   Kestrova Server  —  port 8900          ║");
  EXPECT_EQ(lines[3], "║   http://localhost:8900                ║");
  EXPECT_EQ(lines[4], "║   סגור חלון זה כדי לעצור את השרת        ║");
  EXPECT_EQ(lines[5], "╚══════════════════════════════════════════╝");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "  [תיקייה] " + p.dir().string());
  EXPECT_TRUE(std::regex_match(lines[8], std::regex("  \\[זמן\\]    \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")))
      << lines[8];
  EXPECT_EQ(lines[9], "  [מצב]    השרת פועל — ממתין לחיבור...");
  EXPECT_EQ(lines[10], "");
  // The module cannot even be loaded: no window line, straight to the failure.
  EXPECT_EQ(lines[11].rfind(kFallbackError, 0), 0u) << lines[11];
  EXPECT_EQ(lines[12], kFallback);
  EXPECT_EQ(lines[13], kBrowserLine);
  EXPECT_EQ(p.log_text().find("the previous run"), std::string::npos);

  // The browser call may land after its log line, so this polls for up to 50 × 20 ms = 1 s.
  for (int i = 0; i < 50 && p.browser_calls().empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(p.browser_calls(), "http://localhost:8900\n");
  EXPECT_EQ(http_client::get(program::kPort, "/api/data").status, 200);
}

// The module loads but finds no display, so the window line comes first, then the error, then the
// fallback.
TEST(ProgramStartup, WindowModuleWithoutADisplayFallsBackToTheBrowser) {
  program::Program p;
  fs::copy_file(fs::path(KESTROVA_PROGRAM_DIR) / "kestrova_window.so",
                p.dir() / "kestrova_window.so");
  p.start();
  ASSERT_TRUE(log_shows(p, kBrowserLine, 5s)) << p.log_text();
  std::string log = p.log_text();
  auto window = log.find(kWindowLine);
  auto error = log.find(kFallbackError);
  ASSERT_NE(window, std::string::npos) << log;
  ASSERT_NE(error, std::string::npos) << log;
  EXPECT_LT(window, error);
  EXPECT_LT(error, log.find(kFallback));
}

// SIGINT in browser mode ends with code 0. The log's last two lines are a blank and the
// manual-stop line.
TEST(ProgramStartup, CtrlCInBrowserModeEndsWithCodeZero) {
  program::Program p;
  p.start();
  ASSERT_TRUE(log_shows(p, kBrowserLine, 5s));
  ::kill(p.pid(), SIGINT);
  auto code = p.wait_exit(5s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  auto lines = lines_of(p.log_text());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back(), "[סגירה] השרת נעצר ידנית (Ctrl+C)");
}

TEST(ProgramStartup, UnwritableLogStopsStartUpWithAnError) {
  program::Program p;
  // A folder at the log's path makes creating the log file fail.
  fs::create_directory(p.dir() / "kestrova.log");  // the log file cannot be created
  EXPECT_THROW(p.start(), std::runtime_error);
  auto code = p.wait_exit(5s);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  // Start-up stops before the port is ever opened.
  EXPECT_FALSE(http_client::accepts(program::kPort));
}

// A real X server for the window: Xvfb on a display of its own.
class Xvfb {
 public:
  // If the binary is missing, display_ stays empty and the test that uses it skips. The display
  // number is 90 + pid % 100, one of :90 to :189, so separate test processes seldom pick the same
  // one.
  Xvfb() {
    if (!fs::exists("/usr/bin/Xvfb")) return;
    display_ = ":" + std::to_string(90 + ::getpid() % 100);
    std::string screen = "1280x900x24";
    const char* argv[] = {"/usr/bin/Xvfb", display_.c_str(), "-screen", "0", screen.c_str(),
                          "-nolisten", "tcp", nullptr};
    // On a failed spawn, pid_ is set to -1 so the destructor kills nothing.
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
      return;
    }
    auto socket = "/tmp/.X11-unix/X" + display_.substr(1);
    // Waits for the display's socket for up to 100 × 50 ms = 5 s. If it never appears, clearing
    // display_ makes the test skip, and the spawned process is still stopped by the destructor.
    for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(50ms);
    if (!fs::exists(socket)) display_.clear();
  }
  // Stops and reaps the server so no zombie process or display outlives the test.
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// With a real display, the window's web view loads the page from the server. No fallback happens
// and no browser is opened, and a shutdown request still ends the program with code 0.
TEST(ProgramStartup, WindowModeShowsThePageAndAShutdownRequestEndsIt) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
  program::Program p;
  fs::copy_file(fs::path(KESTROVA_PROGRAM_DIR) / "kestrova_window.so",
                p.dir() / "kestrova_window.so");
  p.use_display(x.display());
  p.start();
  ASSERT_TRUE(log_shows(p, kWindowLine, 5s)) << p.log_text();
  // The web view inside the window asks the server for the page.
  ASSERT_TRUE(log_shows(p, "\"GET / HTTP/1.1\"", 30s)) << p.log_text();
  EXPECT_EQ(p.log_text().find(kFallbackError), std::string::npos) << p.log_text();
  EXPECT_TRUE(p.browser_calls().empty());

  // The page sends its first heartbeat as it loads, then one every half minute: let the first
  // one pass so that it does not cancel the shutdown request.
  ASSERT_TRUE(log_shows(p, "\"GET /api/data HTTP/1.1\"", 30s)) << p.log_text();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(http_client::post(program::kPort, "/api/shutdown", "").status, 200);
  auto code = p.wait_exit(10s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_NE(p.log_text().find("[סגירה] הדפדפן נסגר — השרת נעצר בעוד 5 שניות"), std::string::npos);
}

}  // namespace
