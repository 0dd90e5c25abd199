#include "app/liveness.h"

#include <atomic>
#include <ctime>
#include <string>
#include <thread>

#include "app/log.h"
#include "platform/desktop.h"

namespace app {

namespace {

std::atomic<double> g_last_heartbeat{0.0};    // wall-clock seconds since the epoch
std::atomic<bool> g_pending_shutdown{false};

double wall_clock_now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The closing reason, then eight blanks and the local time, then the end.
[[noreturn]] void end_process(const char* reason) {
  const std::tm tm = platform::local_tm(std::time(nullptr));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  log_line(reason);
  log_line(std::string(8, ' ') + stamp);
  platform::exit_now(0);
}

void do_shutdown(std::chrono::milliseconds grace) {
  std::this_thread::sleep_for(grace);
  // A heartbeat during the grace period cancels every pending shutdown at once.
  if (!g_pending_shutdown.load()) return;
  end_process("\n[סגירה] הדפדפן נסגר — השרת נעצר בעוד 5 שניות");
}

}  // namespace

void reset_liveness() {
  g_last_heartbeat.store(wall_clock_now());
  g_pending_shutdown.store(false);
}

void record_heartbeat() {
  g_last_heartbeat.store(wall_clock_now());
  g_pending_shutdown.store(false);
}

void request_shutdown(std::chrono::milliseconds grace) {
  g_pending_shutdown.store(true);
  // Every request runs a timer of its own; whichever runs out first acts on the flag as it is.
  std::thread(do_shutdown, grace).detach();
}

void post_heartbeat(const http::Request&, http::Reply& reply) {
  record_heartbeat();
  http::send_json(reply, {{"ok", true}});
}

void post_shutdown(const http::Request&, http::Reply& reply) {
  request_shutdown();
  http::send_json(reply, {{"ok", true}});
}

bool heartbeat_overdue(double now, double last_heartbeat, std::chrono::milliseconds limit) {
  return now - last_heartbeat > std::chrono::duration<double>(limit).count();
}

void run_watchdog(const WatchdogTiming& timing) {
  std::this_thread::sleep_for(timing.initial_wait);
  for (;;) {
    std::this_thread::sleep_for(timing.period);
    if (heartbeat_overdue(wall_clock_now(), g_last_heartbeat.load(), timing.limit)) {
      end_process("\n[סגירה] לא התקבלה פעימת חיים מעל 3 דקות — השרת נסגר אוטומטית");
    }
  }
}

void start_watchdog() {
  std::thread([] { run_watchdog(WatchdogTiming{}); }).detach();
}

}  // namespace app
