/*
 * Tests the liveness rules: the pure overdue check, and in forked children the delayed shutdown,
 * its cancelling by a heartbeat, and the watchdog loop. Each child attaches its log to the
 * fixture's file, calls reset_liveness before acting, and ends by calling std::exit(7) if the code
 * under test has not already ended it. So exit code 0 means a rule ended the process and 7 means
 * it was spared. The parent then matches the file the child wrote.
 */
#include "app/liveness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "app/log.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The rules end the process, so each scenario runs in a forked child (a death test, "fast"
// style: the child is a fork of this very test, so it shares log_) that writes its log to a
// file of its own.
class Liveness : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and test name keep runs and tests from sharing a file; the remove clears a leftover
    // so an empty-log check starts from nothing.
    log_ = fs::temp_directory_path() /
           ("kestrova-liveness-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
    fs::remove(log_);
  }
  void TearDown() override { fs::remove(log_); }

  std::string log_text() const {
    std::ifstream in(log_, std::ios::binary);
    // A missing file reads as an empty string, which is what the spared-process tests expect.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void use_log() const { app::attach_log_file(log_.c_str()); }

  fs::path log_;
};

// Each log entry ends with a line of eight spaces, a date and a time.
const char* const kStamp = R"(        \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n)";

// Here 1180 - 1000 is exactly 180 s and is not overdue, while 180.001 is. A last beat later than
// now, as with a clock set back, is never overdue.
TEST(HeartbeatOverdue, OnlyMoreThanTheLimitCounts) {
  EXPECT_FALSE(app::heartbeat_overdue(1180.0, 1000.0, 180s));
  EXPECT_TRUE(app::heartbeat_overdue(1180.001, 1000.0, 180s));
  EXPECT_FALSE(app::heartbeat_overdue(1000.0, 1000.0, 180s));
  EXPECT_FALSE(app::heartbeat_overdue(900.0, 1000.0, 180s));  // clock set back
}

// The 100 ms timer ends the child with code 0 long before its 5 s sleep would reach exit(7).
TEST_F(Liveness, ShutdownWithoutHeartbeatEndsWithCodeZeroAndTwoLines) {
  EXPECT_EXIT(
      {
        use_log();
        app::reset_liveness();
        app::request_shutdown(100ms);
        std::this_thread::sleep_for(5s);
        std::exit(7);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::regex_match(
      log_text(), std::regex(std::string("\n\\[סגירה\\] הדפדפן נסגר — השרת נעצר בעוד 5 שניות\n") +
                             kStamp)))
      << log_text();
}

// One heartbeat 100 ms in cancels both pending requests, so exit(7) runs and nothing is logged.
TEST_F(Liveness, HeartbeatWithinTheGraceKeepsTheProcess) {
  EXPECT_EXIT(
      {
        use_log();
        app::reset_liveness();
        app::request_shutdown(300ms);
        app::request_shutdown(300ms);
        std::this_thread::sleep_for(100ms);
        app::record_heartbeat();
        std::this_thread::sleep_for(600ms);  // both timers have run out by now
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(log_text(), "");
}

// The heartbeat at 100 ms clears the flag and the request at 200 ms sets it again. At 600 ms the
// first timer sees it set and exits, well before 2.5 s.
TEST_F(Liveness, FirstTimerActsOnTheFlagAsItIsThen) {
  // Shutdown, heartbeat, shutdown again: the first timer finds the flag set by the second.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EXIT(
      {
        use_log();
        app::reset_liveness();
        app::request_shutdown(600ms);
        std::this_thread::sleep_for(100ms);
        app::record_heartbeat();
        std::this_thread::sleep_for(100ms);
        app::request_shutdown(5s);
        std::this_thread::sleep_for(3s);
        std::exit(7);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
}

// run_watchdog never returns here; with no heartbeats it ends the process once 300 ms pass without
// one.
TEST_F(Liveness, WatchdogEndsTheProcessOnceHeartbeatsStop) {
  EXPECT_EXIT(
      {
        use_log();
        app::reset_liveness();
        app::run_watchdog({.initial_wait = 50ms, .period = 20ms, .limit = 300ms});
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::regex_match(
      log_text(),
      std::regex(std::string("\n\\[סגירה\\] לא התקבלה פעימת חיים מעל 3 דקות — השרת נסגר "
                             "אוטומטית\n") +
                 kStamp)))
      << log_text();
}

// The watchdog runs on its own thread, and beats every 100 ms keep the gap under its 300 ms limit
// for 1.2 s.
TEST_F(Liveness, WatchdogSparesAProcessWithRegularHeartbeats) {
  EXPECT_EXIT(
      {
        use_log();
        app::reset_liveness();
        std::thread([] {
          app::run_watchdog({.initial_wait = 50ms, .period = 20ms, .limit = 300ms});
        }).detach();
        for (int i = 0; i < 12; ++i) {  // 1.2 s, four times the limit
          std::this_thread::sleep_for(100ms);
          app::record_heartbeat();
        }
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(log_text(), "");
}

}  // namespace
