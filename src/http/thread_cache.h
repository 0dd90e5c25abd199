// Threads for connections. Every connection runs on a thread of its own, at once and for as long
// as it needs; a thread whose connection has ended waits a while for the next connection instead
// of exiting, since making and ending a thread per request costs more than serving a small file.
// Threads are detached and never keep the process alive. Safe to call from any thread.
#pragma once

#include <chrono>
#include <functional>

namespace http {

// Runs `work` on an idle cached thread, or on a new one when none is idle. Never queues work
// behind other work. Throws std::system_error when no thread can be made.
void run_on_own_thread(std::function<void()> work);

// How long an idle thread waits for work before it ends.
inline constexpr std::chrono::seconds kIdleThreadLinger{30};

}  // namespace http
