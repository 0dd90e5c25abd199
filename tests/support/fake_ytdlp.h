// The scripted yt-dlp stand-in (tests/fakes/yt-dlp) in a test's program folder: install it as the
// media tool, give it the bash snippet that decides each run, and read back the argument lists
// it was called with.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fake_ytdlp {

// Copies the stand-in into `program_dir` under the platform's tool file name, runnable.
void install(const std::filesystem::path& program_dir);

// Writes fake-ytdlp.sh beside it. The stand-in sources it with "$@" = the run's arguments and
// $here = the program folder; it decides output, pauses and exit code.
void write_script(const std::filesystem::path& program_dir, std::string_view snippet);

// The argument lists of the runs so far (without the program path), in the order they started.
std::vector<std::vector<std::string>> calls(const std::filesystem::path& program_dir);

// Forgets the recorded runs.
void clear_calls(const std::filesystem::path& program_dir);

}  // namespace fake_ytdlp
