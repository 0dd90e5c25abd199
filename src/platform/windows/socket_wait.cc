#include "platform/socket_wait.h"

#include <winsock2.h>

namespace platform {

bool wait_readable(std::uintptr_t native_socket, std::chrono::milliseconds timeout) {
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(native_socket);
  p.events = POLLRDNORM;
  const int ready = ::WSAPoll(&p, 1, static_cast<INT>(timeout.count()));
  // On an error the read itself reports what went wrong.
  return ready != 0;
}

}  // namespace platform
