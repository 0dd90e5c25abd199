/*
 * Writes a file in full and forces it to disk before returning, throwing std::system_error with
 * the Windows error code and the path on any failure. The handle is closed on every way out.
 */
#include "platform/file_sync.h"

#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace platform {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, DWORD error) {
  throw std::system_error(static_cast<int>(error), std::system_category(),
                          std::string(what) + " " + path.string());
}

}  // namespace

void write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  // Share mode 0 keeps others from opening the file during the write; CREATE_ALWAYS truncates an
  // existing file.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("cannot create", path, ::GetLastError());
  while (!bytes.empty()) {
    // WriteFile takes a DWORD count, so each call is capped at 1 GiB; a short write loops with the
    // remainder.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), want, &written, nullptr)) {
      // The error code is read before CloseHandle, which could overwrite it.
      const DWORD error = ::GetLastError();
      ::CloseHandle(file);
      fail("cannot write", path, error);
    }
    bytes.remove_prefix(written);
  }
  if (!::FlushFileBuffers(file)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    fail("cannot flush", path, error);
  }
  ::CloseHandle(file);
}

}  // namespace platform
