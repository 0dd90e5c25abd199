// The process layer against real child processes (/bin/sh and a few standard programs).
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::CapturedRun;
using platform::ProcessError;
using platform::ProcessOptions;
using platform::Stderr;

ProcessOptions shell(const std::string& script, Stderr mode = Stderr::merge) {
  return ProcessOptions{{"/bin/sh", "-c", script}, mode, false};
}

std::vector<std::string> read_lines(platform::Process& p) {
  std::vector<std::string> lines;
  std::string line;
  while (p.read_line(line)) lines.push_back(line);
  return lines;
}

// True once no process with this pid exists any more (polled: an orphan is reaped by init).
bool gone_soon(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::filesystem::path temp_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("kestrova-process-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ProcessOutput, MergeCaptureAndInheritRouteStandardError) {
  const std::string script = "echo out1; echo err1 >&2; echo out2";
  auto merged = platform::run_captured(shell(script, Stderr::merge));
  EXPECT_EQ(merged.out, "out1\nerr1\nout2\n");
  EXPECT_EQ(merged.err, "");

  auto apart = platform::run_captured(shell(script, Stderr::capture));
  EXPECT_EQ(apart.out, "out1\nout2\n");
  EXPECT_EQ(apart.err, "err1\n");

  auto inherited =
      platform::run_captured(shell(script + " 2>/dev/null; echo x >&2", Stderr::inherit));
  EXPECT_EQ(inherited.out, "out1\nout2\n");
  EXPECT_EQ(inherited.err, "");
}

TEST(ProcessOutput, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Far more than a pipe holds on each stream, written in an order that blocks a reader that
  // drains only one stream at a time.
  const std::string script =
      "i=0; while [ $i -lt 4000 ]; do "
      "echo 'eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee' "
      ">&2; "
      "i=$((i+1)); done; echo done";
  auto run = platform::run_captured(shell(script, Stderr::capture), std::chrono::seconds(60));
  EXPECT_EQ(run.out, "done\n");
  EXPECT_EQ(run.err.size(), 4000u * 83u);

  // The same through start_process: reading standard output line by line must not stall on a
  // full standard-error pipe.
  auto p = platform::start_process(shell(script, Stderr::capture));
  EXPECT_EQ(read_lines(*p), std::vector<std::string>{"done"});
  EXPECT_EQ(p->wait(), 0);
}

TEST(ProcessOutput, ReadLineSplitsRawLines) {
  auto p = platform::start_process(shell("printf 'one\\r\\n\\ntwo\\nthree\\r\\nlast without end'"));
  EXPECT_EQ(read_lines(*p),
            (std::vector<std::string>{"one", "", "two", "three", "last without end"}));
  EXPECT_EQ(p->wait(), 0);

  auto big =
      platform::start_process(shell("head -c 200000 /dev/zero | tr '\\0' 'a'; echo; echo tail"));
  auto lines = read_lines(*big);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(200000, 'a'));
  EXPECT_EQ(lines[1], "tail");
  big->wait();
}

TEST(ProcessOutput, InvalidUtf8BecomesReplacementCharacters) {
  auto p = platform::start_process(shell("printf 'ok \\303\\251 \\377\\376 end\\n'"));
  std::string line;
  ASSERT_TRUE(p->read_line(line));
  EXPECT_EQ(line, "ok \xC3\xA9 \xFF\xFE end");  // raw bytes from the pipe
  EXPECT_EQ(platform::decode_line(line), "ok \xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD end");
  p->wait();
}

TEST(ProcessEnvironment, CopyWithPythonEncodingOrUnchanged) {
  ::setenv("KESTROVA_PROCESS_TEST", "kept", 1);
  ::setenv("PYTHONIOENCODING", "latin-1", 1);
  const std::string script = "echo \"$KESTROVA_PROCESS_TEST $PYTHONIOENCODING\"";

  ProcessOptions with_utf8 = shell(script);
  with_utf8.utf8_io_env = true;
  EXPECT_EQ(platform::run_captured(with_utf8).out, "kept utf-8\n");
  EXPECT_EQ(platform::run_captured(shell(script)).out, "kept latin-1\n");

  ::unsetenv("PYTHONIOENCODING");
  EXPECT_EQ(platform::run_captured(with_utf8).out, "kept utf-8\n");
  EXPECT_EQ(platform::run_captured(shell(script)).out, "kept \n");
  ::unsetenv("KESTROVA_PROCESS_TEST");
}

TEST(ProcessSignals, ChildStartsWithDefaultSignalsAndEmptyMask) {
  // The program ignores SIGPIPE; a child must not inherit that (nor a blocked signal).
  auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  auto run = platform::run_captured(
      {{"/bin/grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"}, Stderr::merge, false});

  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::signal(SIGPIPE, old_pipe);

  // Lines "SigBlk:\t<hex>" and "SigIgn:\t<hex>"; bit n-1 stands for signal n. Only the classic
  // signals are checked: the C library keeps its two internal real-time signals to itself.
  auto mask_of = [&](const std::string& name) {
    auto at = run.out.find(name + ":\t");
    EXPECT_NE(at, std::string::npos) << run.out;
    if (at == std::string::npos) return ~0ull;
    return std::stoull(run.out.substr(at + name.size() + 2, 16), nullptr, 16);
  };
  constexpr unsigned long long kClassic = (1ull << 31) - 1;  // signals 1..31
  EXPECT_EQ(mask_of("SigBlk") & kClassic, 0u);
  EXPECT_EQ(mask_of("SigIgn") & kClassic, 0u);
}

TEST(ProcessEnd, ExitCodesAndSignals) {
  EXPECT_EQ(platform::run_captured(shell("exit 0")).exit_code, 0);
  EXPECT_EQ(platform::run_captured(shell("exit 3")).exit_code, 3);
  EXPECT_EQ(platform::run_captured(shell("kill -TERM $$")).exit_code, -SIGTERM);

  auto p = platform::start_process(shell("exit 7"));
  EXPECT_EQ(p->wait(), 7);
  p->kill();  // after the end: nothing happens
  EXPECT_EQ(p->wait(), 7);
}

TEST(ProcessEnd, MissingProgramThrows) {
  ProcessOptions missing{{"/nonexistent/kestrova-no-such-tool", "--version"}, Stderr::merge, false};
  EXPECT_THROW(platform::start_process(missing), ProcessError);
  EXPECT_THROW(platform::run_captured(missing), ProcessError);
  missing.stderr_mode = Stderr::capture;
  EXPECT_THROW(platform::run_captured(missing, std::chrono::seconds(5)), ProcessError);
  EXPECT_THROW(platform::start_detached({"/nonexistent/kestrova-no-such-opener"}), ProcessError);
  // A process started for its output is run from the path given, never looked up on PATH.
  EXPECT_THROW(platform::start_process({{"sh", "-c", "true"}, Stderr::merge, false}), ProcessError);
}

TEST(ProcessEnd, TimeLimitKillsChildAndItsChildren) {
  auto dir = temp_dir("limit");
  auto pids = dir / "pids";
  // The shell starts a background sleeper, records both pids, and then waits forever; it also
  // never closes its output, so only the limit ends the run.
  ProcessOptions opts =
      shell("sleep 300 & echo $$ $! > '" + pids.string() + "'; echo started; wait");
  auto begin = std::chrono::steady_clock::now();
  EXPECT_THROW(platform::run_captured(opts, std::chrono::milliseconds(300)), ProcessError);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));

  pid_t shell_pid = 0, sleeper_pid = 0;
  std::ifstream(pids) >> shell_pid >> sleeper_pid;
  ASSERT_GT(shell_pid, 0);
  ASSERT_GT(sleeper_pid, 0);
  EXPECT_TRUE(gone_soon(shell_pid));
  EXPECT_TRUE(gone_soon(sleeper_pid));

  // A child that closes its output early but keeps running is still held to the limit.
  EXPECT_THROW(
      platform::run_captured(shell("exec >&- 2>&-; sleep 300"), std::chrono::milliseconds(300)),
      ProcessError);
  // Within the limit the run is an ordinary one.
  auto quick =
      platform::run_captured(shell("echo fine; exit 4", Stderr::capture), std::chrono::seconds(30));
  EXPECT_EQ(quick.out, "fine\n");
  EXPECT_EQ(quick.exit_code, 4);
  std::filesystem::remove_all(dir);
}

TEST(ProcessEnd, KillFromAnotherThreadEndsTheRead) {
  // A grandchild holds the pipe too, as ffmpeg does under the tool.
  auto p = platform::start_process(shell("sleep 300 & echo started; wait"));
  std::string line;
  ASSERT_TRUE(p->read_line(line));
  EXPECT_EQ(line, "started");
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    p->kill();
  });
  EXPECT_FALSE(p->read_line(line));
  killer.join();
  EXPECT_EQ(p->wait(), -SIGKILL);
}

TEST(ProcessEnd, KillRacingWaitIsSafe) {
  // kill() hammered from another thread while wait() reaps: it must neither crash nor hit a
  // reused pid (this process would see a stray SIGKILL of a sibling test child).
  for (int round = 0; round < 20; ++round) {
    auto p = platform::start_process(shell("exit 5"));
    std::atomic<bool> stop{false};
    std::thread killer([&] {
      while (!stop) p->kill();
    });
    int code = p->wait();
    stop = true;
    killer.join();
    EXPECT_TRUE(code == 5 || code == -SIGKILL) << code;
  }
}

TEST(ProcessConcurrency, PipesAreNotInheritedByConcurrentChildren) {
  // Long-lived children started while other threads create pipes: if any of them inherited a
  // pipe end, a short run would not see the end of its output until the long child ended, and
  // would run into its limit instead.
  std::vector<std::unique_ptr<platform::Process>> sleepers;
  std::mutex sleepers_mu;  // guards sleepers
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        if (t == 0 && i % 5 == 0) {
          auto s = platform::start_process(shell("sleep 300"));
          std::lock_guard lock(sleepers_mu);
          sleepers.push_back(std::move(s));
          continue;
        }
        try {
          auto run = platform::run_captured({{"/bin/echo", "x"}, Stderr::capture, false},
                                            std::chrono::seconds(20));
          if (run.out != "x\n") ++failures;
        } catch (const ProcessError&) {
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (auto& s : sleepers) {
    s->kill();
    s->wait();
  }
  EXPECT_EQ(failures.load(), 0);
}

TEST(ProcessDetached, StartsWithoutBlocking) {
  auto dir = temp_dir("detached");
  auto marker = dir / "marker";
  // Desktop openers are named without a path and found on PATH.
  platform::start_detached({"sh", "-c", "echo opened > '" + marker.string() + "'"});
  for (int i = 0; i < 500 && read_file(marker) != "opened\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(marker), "opened\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
