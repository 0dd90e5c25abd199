// The program as the browser tests run it: the same start-up, in browser mode, with the release
// service's address and trust store given on the command line so that a local HTTPS stand-in can
// play the release service. Never shipped.
#include <cstdio>
#include <string>

#include "app/startup.h"
#include "platform/desktop.h"

int main(int argc, char** argv) {
  app::Settings settings = app::make_settings(platform::executable_dir());
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--release-url") {
      settings.release_url = argv[i + 1];
    } else if (name == "--ca-file") {
      settings.ca_file = argv[i + 1];
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (!app::load_settings(settings)) return 1;
  app::run_program({.try_window = false});
}
