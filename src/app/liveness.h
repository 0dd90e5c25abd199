// Liveness: heartbeats, shutdown requests and the browser-mode watchdog. The two values are
// atomics read and written from request threads, timer threads and the watchdog; no lock.
#pragma once

#include "http/routes.h"

namespace app {

// Sets the last heartbeat to now and clears the pending shutdown (start-up does this once).
void reset_liveness();

// POST /api/heartbeat and POST /api/shutdown (bodies never decoded).
void post_heartbeat(const http::Request& request, http::Reply& reply);
void post_shutdown(const http::Request& request, http::Reply& reply);

// Starts the watchdog thread (browser mode only).
void start_watchdog();

}  // namespace app
