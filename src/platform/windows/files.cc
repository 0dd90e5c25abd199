#include "platform/files.h"

namespace platform {

// Whether a file runs is decided by its extension on Windows.
void make_executable(const std::filesystem::path&) {}

}  // namespace platform
