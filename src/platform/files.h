// File-system actions whose meaning differs between systems.
#pragma once

#include <filesystem>

namespace platform {

// Lets the file be run as a program (mode 0755 on POSIX systems; Windows needs nothing).
// Throws std::filesystem::filesystem_error on failure.
void make_executable(const std::filesystem::path& file);

}  // namespace platform
