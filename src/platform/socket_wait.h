// Waiting on a socket with a time limit, for blocking reads that must not wait for ever.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// Waits until a read on the socket would not block (bytes, end of stream or an error are
// there) or `timeout` passes. False on time-out.
bool wait_readable(std::uintptr_t native_socket, std::chrono::milliseconds timeout);

}  // namespace platform
