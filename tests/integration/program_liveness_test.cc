// The real program: start-up in browser mode, a few answers on its fixed port, and the end
// that a shutdown request brings.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "support/http_client.h"
#include "support/program.h"

namespace {

using namespace std::chrono_literals;

// The program serves files from its own folder. It refuses a request whose Host names another
// host, and it refuses a path that climbs out of its folder. After a shutdown request it keeps
// serving through a grace period and then exits with code 0.
TEST(ProgramLiveness, ServesInBrowserModeAndShutdownEndsItWithCodeZero) {
  program::Program p;
  std::ofstream(p.dir() / "probe.txt") << "served from the program folder";
  p.start();
  const int port = program::kPort;

  http_client::Response r = http_client::get(port, "/probe.txt");
  EXPECT_EQ(r.status_line, "HTTP/1.0 200 OK");
  EXPECT_EQ(r.body, "served from the program folder");
  EXPECT_EQ(r.header("Server"), "Kestrova/1.0");
  // Climbing above the folder with ".." does not reach outside files; the answer is 404.
  r = http_client::get(port, "/../../../../etc/passwd");
  EXPECT_EQ(r.status, 404);
  // A raw request whose Host header names some other host gets 403 even on a valid route.
  r = http_client::exchange(port, "GET /api/data HTTP/1.1\r\nHost: attacker.example:8900\r\n\r\n");
  EXPECT_EQ(r.status, 403);

  r = http_client::post(port, "/api/shutdown", "");
  EXPECT_EQ(r.body, R"({"ok": true})");
  const auto asked = std::chrono::steady_clock::now();
  // Still serving during the grace period.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(http_client::get(port, "/probe.txt").status, 200);
  ASSERT_EQ(p.wait_exit(8s), 0) << p.log_text();
  const auto took = std::chrono::steady_clock::now() - asked;
  // The 4.5 to 7 second window around the request fits the 5-second delay that the log announces.
  EXPECT_GE(took, 4500ms);
  EXPECT_LE(took, 7s);

  const std::string log = p.log_text();
  EXPECT_EQ(p.browser_calls(), "http://localhost:8900\n");
  EXPECT_NE(log.find("  [דפדפן] פותח http://localhost:8900\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\"POST /api/shutdown HTTP/1.1\" 200 -\n"), std::string::npos) << log;
  // The log ends with a blank line, the shutdown line and a timestamp line, with nothing after
  // them.
  EXPECT_TRUE(std::regex_search(
      log, std::regex("\n\n\\[סגירה\\] הדפדפן נסגר — השרת נעצר בעוד 5 שניות\n"
                      "        \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n$")))
      << log;
}

}  // namespace
