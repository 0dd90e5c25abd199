#include "platform/socket_wait.h"

#include <poll.h>

#include <cerrno>

namespace platform {

bool wait_readable(std::uintptr_t native_socket, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{static_cast<int>(native_socket), POLLIN, 0};
    const int ready = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) return true;
    if (ready == 0) return false;
    // A signal cut the wait short; anything else the read itself will report.
    if (errno != EINTR) return true;
  }
}

}  // namespace platform
