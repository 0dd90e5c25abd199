/*
 * Holds the single process-wide Settings value and builds the defaults, putting the data, image
 * and log paths inside the program folder.
 */
#include "app/settings.h"

#include "platform/desktop.h"

namespace app {

namespace {
Settings g_settings;
}  // namespace

Settings make_settings(const std::filesystem::path& base_dir) {
  Settings s;
  s.base_dir = base_dir;
  s.data_file = base_dir / "brindle_data.json";
  s.img_dir = base_dir / "channel-images";
  s.log_file = base_dir / "kestrova.log";
  // The home folder comes from the platform, not from base_dir.
  s.home_dir = platform::home_dir();
  return s;
}

void set_settings(const Settings& settings) { g_settings = settings; }

const Settings& settings() { return g_settings; }

}  // namespace app
