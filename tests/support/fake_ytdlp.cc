/*
 * Sets up a scripted fake of the media tool in a test's program folder and reads back how it was
 * called. install copies the fake from the build's fakes folder under the platform's tool file
 * name, write_script swaps in the snippet that steers each run, and calls reads one file per run
 * from the fake-ytdlp-calls folder. clear_calls deletes that folder, so later calls returns only
 * runs made after it.
 */
#include "fake_ytdlp.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/desktop.h"

namespace fake_ytdlp {

namespace fs = std::filesystem;

namespace {

fs::path calls_dir(const fs::path& program_dir) { return program_dir / "fake-ytdlp-calls"; }

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Reads every byte in binary mode, so the NUL separators between arguments survive.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void install(const fs::path& program_dir) {
  fs::create_directories(program_dir);
  const fs::path target = program_dir / platform::kToolFileName;
  fs::copy_file(fs::path(KESTROVA_FAKES_DIR) / "yt-dlp", target,
                fs::copy_options::overwrite_existing);
  // With replace, the bits become exactly owner read, write and execute plus group read and
  // execute; others get nothing.
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
}

void write_script(const fs::path& program_dir, std::string_view snippet) {
  // Written under another name and renamed, so a run starting meanwhile never sources half of it.
  const fs::path target = program_dir / "fake-ytdlp.sh";
  const fs::path temp = program_dir / "fake-ytdlp.sh.tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << snippet;
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  // Both paths are in the same folder, so the rename swaps the target in one step.
  fs::rename(temp, target);
}

std::vector<std::vector<std::string>> calls(const fs::path& program_dir) {
  std::vector<fs::path> files;
  if (fs::exists(calls_dir(program_dir))) {
    for (const auto& entry : fs::directory_iterator(calls_dir(program_dir)))
      files.push_back(entry.path());
  }
  // The returned run order is simply the sorted order of the call file names.
  std::sort(files.begin(), files.end());
  std::vector<std::vector<std::string>> result;
  for (const auto& file : files) {
    std::string raw = slurp(file);
    std::vector<std::string> args;
    std::size_t start = 0;
    // Every argument is read up to its terminating NUL, so "a\0b\0" gives {"a", "b"}. Bytes after
    // the last NUL are dropped, and an empty file gives an empty list.
    for (std::size_t nul = raw.find('\0'); nul != std::string::npos; nul = raw.find('\0', start)) {
      args.push_back(raw.substr(start, nul - start));
      start = nul + 1;
    }
    result.push_back(std::move(args));
  }
  return result;
}

void clear_calls(const fs::path& program_dir) { fs::remove_all(calls_dir(program_dir)); }

}  // namespace fake_ytdlp
