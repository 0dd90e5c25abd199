// Kestrova: a local server for a library of video channels and their downloads, shown in a
// native window or, failing that, in the default browser.
#include "app/startup.h"
#include "platform/desktop.h"

int main() {
  if (!app::load_settings(app::make_settings(platform::executable_dir()))) return 1;
  app::run_program({});
}
