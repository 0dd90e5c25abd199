// Windows side of the desktop seam. Built only on Windows.
#include "platform/desktop.h"

#include <fcntl.h>
#include <io.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace platform {

const char* const kLineEnd = "\r\n";
const char* const kToolFileName = "yt-dlp.exe";
const char* const kFfmpegFileName = "ffmpeg.exe";

namespace {

// Written by the console handler's thread and read by interrupted() on others, hence atomic.
std::atomic<bool> g_interrupted{false};
// The process's standard error as it was before redirect_std_streams; -1 until the first redirect.
int g_original_stderr = -1;

BOOL WINAPI on_console_event(DWORD type) {
  // Returning TRUE marks Ctrl+C and Ctrl+Break as handled, so the process is not ended and the
  // program polls interrupted() instead; other events fall through to the next handler.
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
    g_interrupted.store(true);
    return TRUE;
  }
  return FALSE;
}

// The first call with a null buffer sizes the UTF-16 result, the second fills it.
std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

void shell_open(const std::wstring& target) {
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32.
  if (result <= 32) throw std::runtime_error("ShellExecute failed");
}

}  // namespace

const char* tool_asset_name() { return "yt-dlp.exe"; }

std::filesystem::path executable_dir() {
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n = 0;
  // GetModuleFileNameW returns the full buffer size when the path was cut short, so the buffer
  // doubles until the path fits, e.g. 260 then 520.
  while ((n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()))) ==
         buf.size()) {
    buf.resize(buf.size() * 2);
  }
  buf.resize(n);
  return std::filesystem::path(buf).parent_path();
}

std::filesystem::path home_dir() {
  PWSTR path = nullptr;
  std::filesystem::path result;
  // On failure the result stays an empty path; CoTaskMemFree is called either way and accepts a
  // null pointer.
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path))) result = path;
  CoTaskMemFree(path);
  return result;
}

void open_browser(const std::string& url) { shell_open(widen(url)); }

void open_folder(const std::filesystem::path& folder) { shell_open(folder.wstring()); }

// Ending the process this way skips atexit handlers and stream flushing.
void exit_now(int code) { TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code)); }

void watch_interrupts() { SetConsoleCtrlHandler(on_console_event, TRUE); }

bool interrupted() { return g_interrupted.load(); }

void ignore_broken_pipe() {}  // Windows reports a closed pipe or socket as an error already.

void redirect_std_streams(int log_fd) {
  // Only the first call saves descriptor 2, so a later redirect never makes original_stderr point
  // at a log.
  if (g_original_stderr < 0) g_original_stderr = _dup(2);
  _dup2(log_fd, 1);
  _dup2(log_fd, 2);
}

int original_stderr() { return g_original_stderr >= 0 ? g_original_stderr : 2; }

int open_log_file(const char* path) {
  // _O_NOINHERIT keeps child processes from inheriting the log descriptor; _O_APPEND sends every
  // write to the end.
  return _wopen(widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_APPEND | _O_BINARY |
                                         _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    int n = _write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
    // A failed or empty write stops without reporting, dropping the remaining bytes.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void close_file(int fd) { _close(fd); }

std::tm local_tm(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

std::tm utc_tm(std::time_t t) {
  std::tm out{};
  gmtime_s(&out, &t);
  return out;
}

}  // namespace platform
