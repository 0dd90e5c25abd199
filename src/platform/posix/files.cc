/*
 * Sets mode 0755 with chmod; on failure it throws filesystem_error carrying errno and the file.
 */
#include "platform/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace platform {

void make_executable(const std::filesystem::path& file) {
  if (::chmod(file.c_str(), 0755) != 0) {
    throw std::filesystem::filesystem_error("cannot make executable", file,
                                            std::error_code(errno, std::generic_category()));
  }
}

}  // namespace platform
