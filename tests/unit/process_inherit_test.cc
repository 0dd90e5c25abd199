// A child with inherited standard error writes to the standard error the program started with,
// not to the log that replaced it. Its own test program: it swaps this process's standard streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/desktop.h"
#include "platform/process.h"

namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ProcessInherit, ChildWritesToOriginalStandardErrorNotTheLog) {
  auto dir =
      std::filesystem::temp_directory_path() / ("kestrova-inherit-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto console = dir / "console";
  const auto log = dir / "log";

  const int saved_out = dup(1);
  const int saved_err = dup(2);
  // What stands for the console the program was started from.
  int console_fd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(console_fd, 0);
  dup2(console_fd, 2);
  close(console_fd);
  int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(log_fd, 0);
  platform::redirect_std_streams(log_fd);
  close(log_fd);

  platform::CapturedRun run;
  std::string error;
  try {
    run = platform::run_captured(
        {{"/bin/sh", "-c", "echo tool-progress >&2; echo '{}'"}, platform::Stderr::inherit, false});
  } catch (const std::exception& e) {
    error = e.what();
  }

  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);

  EXPECT_EQ(error, "");
  EXPECT_EQ(run.out, "{}\n");
  EXPECT_EQ(slurp(console), "tool-progress\n");
  EXPECT_EQ(slurp(log), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
