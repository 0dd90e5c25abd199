// The real request handler served in the test's own process, on a free loopback port, with the
// settings of a temporary program folder. The settings are process-wide, so a test program
// has one such server, started on first use and left running until the program ends.
#pragma once

#include <filesystem>
#include <string>

namespace test_server {

struct Instance {
  std::filesystem::path dir;  // the program folder (also the home folder)
  int port = 0;
};

// Starts the server on first call; later calls return the same one.
const Instance& instance();

// Empties the log file and returns nothing; log_text() then holds only what follows.
void clear_log();
std::string log_text();

// Writes `bytes` to `relative` below the program folder, creating folders on the way.
void write_file(const std::filesystem::path& relative, std::string_view bytes);
std::string read_file(const std::filesystem::path& file);

}  // namespace test_server
