// Writing a file that survives a crash: its bytes are on the disk before the call returns, so a
// rename over an older file afterwards replaces old content with complete new content.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// Creates or empties `path`, writes `bytes` and flushes them to the disk. Throws
// std::system_error on any failure (the file may then exist in part).
void write_file_synced(const std::filesystem::path& path, std::string_view bytes);

}  // namespace platform
