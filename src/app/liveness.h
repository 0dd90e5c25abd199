// Liveness: heartbeats, shutdown requests and the browser-mode watchdog. The two values are
// atomics read and written from request threads, timer threads and the watchdog; no lock.
#pragma once

#include <chrono>

#include "http/routes.h"

namespace app {

// Sets the last heartbeat to now and clears the pending shutdown (start-up does this once).
void reset_liveness();

// POST /api/heartbeat and POST /api/shutdown (bodies never decoded).
void post_heartbeat(const http::Request& request, http::Reply& reply);
void post_shutdown(const http::Request& request, http::Reply& reply);

// Starts the watchdog thread (browser mode only).
void start_watchdog();

// The rules' times; the defaults are the program's. Tests shorten them.
inline constexpr std::chrono::milliseconds kShutdownGrace{5000};
struct WatchdogTiming {
  std::chrono::milliseconds initial_wait{30000};
  std::chrono::milliseconds period{10000};
  std::chrono::milliseconds limit{180000};  // only more than this ends the process
};

// What the two routes do, without the answer.
void record_heartbeat();
void request_shutdown(std::chrono::milliseconds grace = kShutdownGrace);

// The watchdog's test: more than `limit` between the last heartbeat and `now` (wall-clock
// seconds since the epoch).
bool heartbeat_overdue(double now, double last_heartbeat, std::chrono::milliseconds limit);

// The watchdog's body, on the calling thread; ends the process when a heartbeat is overdue.
[[noreturn]] void run_watchdog(const WatchdogTiming& timing);

}  // namespace app
