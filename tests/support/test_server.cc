/*
 * Runs the real HTTP server inside the test process, once. instance() makes a temporary program
 * folder and starts the server on a port the system picks. It points the process-wide settings and
 * log at that folder, then serves in the background. log_text() and clear_log() read those
 * settings, so instance() must have run before them; write_file() calls it itself.
 */
#include "test_server.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/liveness.h"
#include "app/log.h"
#include "app/settings.h"
#include "http/server.h"

namespace test_server {

namespace fs = std::filesystem;

const Instance& instance() {
  // A static set by a lambda is initialised exactly once, even if several threads call instance()
  // together.
  static const Instance kInstance = [] {
    Instance made;
    std::string pattern = (fs::temp_directory_path() / "kestrova-inproc-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates a new unique folder.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    made.dir = pattern;
    // Never destroyed: its detached threads may serve until the test program ends.
    auto* server = new http::Server(0);
    made.port = server->port();
    app::Settings settings = app::make_settings(made.dir);
    // The settings take the port the server actually bound, since port 0 was requested.
    settings.port = made.port;
    settings.home_dir = made.dir;
    app::set_settings(settings);
    app::attach_log_file(settings.log_file.c_str());
    // The liveness state is reset before serving begins.
    app::reset_liveness();
    server->serve_in_background();
    return made;
  }();
  return kInstance;
}

void clear_log() { app::attach_log_file(app::settings().log_file.c_str()); }

std::string log_text() { return read_file(app::settings().log_file); }

void write_file(const fs::path& relative, std::string_view bytes) {
  const fs::path file = instance().dir / relative;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace test_server
