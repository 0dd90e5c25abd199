/*
 * Brings the program up in two steps. load_settings changes into the program folder, stores the
 * settings, opens the log and resets liveness. run_program then reads those settings, starts the
 * download manager, writes the banner and runs the HTTP server on a detached thread. It then shows
 * an app window or, failing that, opens the browser. Neither path returns: the process ends
 * through exit_now, the watchdog or a shutdown.
 */
#include "app/startup.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "app/liveness.h"
#include "app/log.h"
#include "downloads/download_routes.h"
#include "http/server.h"
#include "platform/desktop.h"

namespace app {

namespace {

std::string now_text() {
  std::tm tm = platform::local_tm(std::time(nullptr));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void write_banner(const Settings& s) {
  std::string port = std::to_string(s.port);
  log_line("");
  log_line("╔══════════════════════════════════════════╗");
  log_line("║   Kestrova Server  —  port " + port + "          ║");
  log_line("║   http://localhost:" + port + "                ║");
  log_line("║   סגור חלון זה כדי לעצור את השרת        ║");
  log_line("╚══════════════════════════════════════════╝");
  log_line("\n  [תיקייה] " + s.base_dir.string());
  log_line("  [זמן]    " + now_text());
  log_line("  [מצב]    השרת פועל — ממתין לחיבור...\n");
}

// Window mode; returns only when the window could not be shown.
void try_window_mode(const Settings& s, const std::string& address) {
  const std::string name = platform::kWindowComponentName;
  try {
    auto window = platform::load_window_component(s.base_dir);
    log_line("  [מערכת] מפעיל מצב חלון אפליקציה (" + name + ")...");
    window->create("Kestrova", address, 1200, 800, 800, 600);
    auto icon = s.base_dir / "icon.ico";
    std::error_code ec;
    bool has_icon = std::filesystem::exists(icon, ec);
    // The icon is passed only when it exists; the error_code form keeps exists() from throwing.
    window->run(has_icon ? &icon : nullptr);
    log_line("\n[סגירה] חלון האפליקציה נסגר. השרת עוצר...");
    // Closing the window ends the whole process, so the server never outlives it.
    platform::exit_now(0);
  } catch (const std::exception& e) {
    log_line("  [שגיאה] לא ניתן להפעיל " + name + ": " + e.what());
    log_line("  [מערכת] עובר למצב דפדפן רגיל (Fallback)...");
  }
}

// Checks for Ctrl+C every 100 ms; the outer loop never ends by itself.
[[noreturn]] void browser_mode(const std::string& address) {
  log_line("  [דפדפן] פותח " + address);
  try {
    platform::open_browser(address);
  } catch (const std::exception&) {
    // Nothing notices a browser that did not open: without heartbeats the watchdog ends us.
  }
  // Without heartbeats from an open page, the watchdog ends the process.
  start_watchdog();
  while (true) {
    for (int tick = 0; tick < 10; ++tick) {
      if (platform::interrupted()) {
        log_line("\n[סגירה] השרת נעצר ידנית (Ctrl+C)");
        platform::exit_now(0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

}  // namespace

bool load_settings(const Settings& settings) {
  std::error_code ec;
  // A failure to change folder is ignored; start-up goes on.
  std::filesystem::current_path(settings.base_dir, ec);
  set_settings(settings);
  // The settings are stored before the log opens, and the log must open before any log_line call.
  if (!open_log(settings.log_file.c_str())) {
    std::fprintf(stderr, "Kestrova: cannot create the log file %s\n", settings.log_file.c_str());
    return false;
  }
  reset_liveness();
  return true;
}

void run_program(const StartupOptions& options) {
  const Settings& s = settings();
  platform::ignore_broken_pipe();
  platform::watch_interrupts();
  downloads::start_download_manager();
  write_banner(s);
  std::thread(http::run_server).detach();
  // A fixed wait, with no check that the server is already listening, before the address is
  // opened.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string address = "http://localhost:" + std::to_string(s.port);
  // try_window_mode returns only when the window failed, so execution falls through to browser
  // mode.
  if (options.try_window) try_window_mode(s, address);
  browser_mode(address);
}

}  // namespace app
