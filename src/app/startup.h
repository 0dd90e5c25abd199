// The start-up sequence after the settings are known: log, banner, server thread, then the
// window or the browser. Runs on the main thread and never returns: every end is an immediate
// exit with code 0.
#pragma once

#include "app/settings.h"

namespace app {

struct StartupOptions {
  bool try_window = true;  // false: straight to browser mode (test hosts)
};

// Makes the program folder the working directory and opens the log. Returns false (after telling
// the original standard error why) when the log file cannot be created.
bool load_settings(const Settings& settings);

[[noreturn]] void run_program(const StartupOptions& options);

}  // namespace app
