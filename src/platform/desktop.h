// The desktop and the operating system: browser, file manager, home folder, program folder,
// immediate exit, interrupts, socket time-outs. posix/ and windows/ hold the implementations.
#pragma once

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The folder of the running executable.
std::filesystem::path executable_dir();
// The user's home folder (the profile folder on Windows).
std::filesystem::path home_dir();

// Opens an address in the default browser / a folder in the file manager; not waited for.
void open_browser(const std::string& url);
void open_folder(const std::filesystem::path& folder);

// Calendar time of `t` in the local time zone / in UTC (thread-safe).
std::tm local_tm(std::time_t t);
std::tm utc_tm(std::time_t t);

// The native window component: its name for the log ("WebKitGTK" here, "WebView2" on Windows).
extern const char* const kWindowComponentName;

// Loads the window component from the program folder, creates a window and runs it until the
// user closes it. Each step throws std::runtime_error with the component's error text.
class Window {
 public:
  virtual ~Window() = default;
  virtual void create(const std::string& title, const std::string& url, int width, int height,
                      int min_width, int min_height) = 0;
  virtual void run(const std::filesystem::path* icon) = 0;  // blocks until closed
};
std::unique_ptr<Window> load_window_component(const std::filesystem::path& program_dir);

// The system's line end ("\r\n" on Windows).
extern const char* const kLineEnd;

// The name of the media tool's executable ("yt-dlp.exe" on Windows, "yt-dlp" elsewhere), of
// ffmpeg's, and of the release asset that installs the tool on this platform.
extern const char* const kToolFileName;
extern const char* const kFfmpegFileName;
const char* tool_asset_name();

// Ends the process at once with `code`: no clean-up, no other thread waited for.
[[noreturn]] void exit_now(int code);

// Interrupts (Ctrl+C): install once; interrupted() then tells whether one arrived.
void watch_interrupts();
bool interrupted();

// Writing to a closed socket or pipe fails with an error instead of ending the process.
void ignore_broken_pipe();

// Makes `log_fd` the process's standard output and error, keeping the original standard error
// for children that inherit it (original_stderr()).
void redirect_std_streams(int log_fd);
int original_stderr();

// The log file's descriptors: open (emptying) for appending, write every byte, close.
int open_log_file(const char* path);
void write_all(int fd, std::string_view bytes);
void close_file(int fd);

}  // namespace platform
