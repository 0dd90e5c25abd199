// The program's settings: constants of the program, handed around as one value so that tests
// can run the server on another port, in another folder, against a local release service.
// Built once before any other thread starts, then only read.
#pragma once

#include <filesystem>
#include <string>

namespace app {

struct Settings {
  int port = 8900;                       // PORT
  std::filesystem::path base_dir;        // BASE_DIR, the program folder
  std::filesystem::path data_file;       // DATA_FILE: base_dir / "brindle_data.json"
  std::filesystem::path img_dir;         // IMG_DIR: base_dir / "channel-images"
  std::filesystem::path log_file;        // LOG_FILE: base_dir / "kestrova.log"
  std::filesystem::path home_dir;        // the user's home folder (download root lies below it)

  // The release service's latest-release address and the trust store of every HTTPS request
  // (empty: the system's own).
  std::string release_url = "https://api.github.com/repos/yt-dlp/yt-dlp/releases/latest";
  std::string ca_file;

  // The video service's hosts, for watch-page and thumbnail addresses.
  std::string watch_host = "www.youtube.com";
  std::string thumbnail_host = "i.ytimg.com";
};

// The program's own settings for the program folder `base_dir`.
Settings make_settings(const std::filesystem::path& base_dir);

// The process-wide settings. set_settings() is called once at start-up (or by a test before it
// starts anything); settings() may then be read from any thread without a lock.
void set_settings(const Settings& settings);
const Settings& settings();

}  // namespace app
