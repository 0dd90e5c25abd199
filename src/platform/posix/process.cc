// Child processes on POSIX systems: posix_spawn with pipes.
//
// Every pipe end the parent keeps is close-on-exec, so a child started by another thread at the
// same moment never inherits it (an inherited write end would keep a reader from ever seeing the
// end of output). The child runs in a process group of its own, so that kill() also reaches the
// programs it started itself (the tool runs ffmpeg), which would otherwise hold the output pipe
// open after the tool has gone.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/desktop.h"

extern char** environ;

namespace platform {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

std::string errno_text(int err) { return std::strerror(err); }

// A close-on-exec pipe whose ends are never 0, 1 or 2, so that moving an end onto the child's
// standard stream is always a real dup2 (which clears close-on-exec in the child).
struct Pipe {
  int read = -1;
  int write = -1;
};

int move_above_std(int fd) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int err = errno;
  close(fd);
  if (moved < 0) throw ProcessError("cannot create a pipe: " + errno_text(err));
  return moved;
}

Pipe make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw ProcessError("cannot create a pipe: " + errno_text(errno));
  Pipe p;
  try {
    p.read = move_above_std(fds[0]);
    fds[0] = -1;
    p.write = move_above_std(fds[1]);
  } catch (...) {
    if (fds[0] >= 0) close(fds[0]);
    if (p.read >= 0) close(p.read);
    throw;
  }
  return p;
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The environment for the child: the program's own, optionally with PYTHONIOENCODING=utf-8.
std::vector<std::string> child_environment(bool utf8_io_env) {
  std::vector<std::string> env;
  constexpr std::string_view kKey = "PYTHONIOENCODING=";
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (utf8_io_env && entry.starts_with(kKey)) continue;
    env.emplace_back(entry);
  }
  if (utf8_io_env) env.emplace_back(std::string(kKey) + "utf-8");
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// RAII holders for the spawn attribute objects.
struct FileActions {
  posix_spawn_file_actions_t value;
  FileActions() { posix_spawn_file_actions_init(&value); }
  ~FileActions() { posix_spawn_file_actions_destroy(&value); }
};

struct SpawnAttr {
  posix_spawnattr_t value;
  SpawnAttr() { posix_spawnattr_init(&value); }
  ~SpawnAttr() { posix_spawnattr_destroy(&value); }
};

// The program ignores SIGPIPE (and may block signals in its threads); a child starts with every
// signal at its default and nothing blocked, as if started from a shell.
void set_default_signals(posix_spawnattr_t& attr, bool own_group) {
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
}

// `search_path`: a name without a slash is looked up on PATH (desktop openers); the tool is
// always given by its full path and is never looked up.
pid_t spawn(const std::vector<std::string>& argv, FileActions& actions, bool own_group,
            bool utf8_io_env, bool search_path) {
  if (argv.empty() || argv[0].empty()) throw ProcessError("cannot start a process: no program");
  SpawnAttr attr;
  set_default_signals(attr.value, own_group);
  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment(utf8_io_env);
  std::vector<char*> c_args = c_strings(args);
  std::vector<char*> c_env = c_strings(env);
  pid_t pid = -1;
  auto spawn_fn = search_path ? posix_spawnp : posix_spawn;
  int rc =
      spawn_fn(&pid, argv[0].c_str(), &actions.value, &attr.value, c_args.data(), c_env.data());
  if (rc != 0) throw ProcessError("cannot start '" + argv[0] + "': " + errno_text(rc));
  return pid;
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

class PosixProcess final : public Process {
 public:
  PosixProcess(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}

  ~PosixProcess() override {
    close_fd(out_fd_);
    close_fd(err_fd_);
    bool reaped;
    {
      std::lock_guard lock(mu_);
      reaped = reaped_;
    }
    // Nobody will wait for this child any more: reap it on the side so it leaves no zombie.
    if (!reaped) {
      pid_t pid = pid_;
      std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }

  bool read_line(std::string& line) override {
    std::size_t scanned = 0;
    for (;;) {
      std::size_t nl = out_buf_.find('\n', scanned);
      if (nl != std::string::npos) {
        take_line(nl, nl + 1, line);
        return true;
      }
      if (out_fd_ < 0) {
        if (out_buf_.empty()) return false;
        take_line(out_buf_.size(), out_buf_.size(), line);  // the last line had no line end
        return true;
      }
      scanned = out_buf_.size();
      pump(-1);
    }
  }

  std::string read_all() override {
    while (out_fd_ >= 0) pump(-1);
    std::string out = std::move(out_buf_);
    out_buf_.clear();
    return out;
  }

  int wait() override {
    close_fd(out_fd_);
    close_fd(err_fd_);
    // Wait for the end without reaping, so that a kill() meanwhile still names this child; the
    // pid is released only under the mutex, where kill() can see it happen.
    for (;;) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0) break;
      if (errno == EINTR) continue;
      break;  // ECHILD: reaped elsewhere (or SIGCHLD ignored); reap() reports it
    }
    return reap();
  }

  void kill() override {
    std::lock_guard lock(mu_);
    if (reaped_) return;
    // An unreaped child keeps its pid and its group id reserved, so this cannot reach a stranger.
    // The child itself too, in case it left its group.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }

  // --- used by run_captured ---

  // One round: waits up to `timeout_ms` (-1: no limit) for data on the open pipes and reads
  // what has arrived. Standard error, when captured, is read alongside so that a child writing
  // much to it never blocks while the caller waits for standard output.
  void pump(int timeout_ms) {
    pollfd fds[2];
    int n = 0;
    if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    if (n == 0) return;
    int rc = poll(fds, static_cast<nfds_t>(n), timeout_ms);
    if (rc < 0) {
      if (errno == EINTR) return;
      throw ProcessError("cannot read from a process: " + errno_text(errno));
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == out_fd_)
        read_once(out_fd_, out_buf_);
      else
        read_once(err_fd_, err_buf_);
    }
  }

  bool output_open() const { return out_fd_ >= 0 || err_fd_ >= 0; }
  std::string take_err() { return std::move(err_buf_); }

  // Polls for the end within `timeout_ms`; true when the child has ended (not yet reaped).
  bool ended_within(int timeout_ms) {
    constexpr int kStepMs = 10;
    for (int waited = 0;; waited += kStepMs) {
      siginfo_t info{};
      info.si_pid = 0;
      int rc = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG);
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0 || info.si_pid != 0) return true;
      if (waited >= timeout_ms) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
    }
  }

 private:
  // One read; the descriptor is closed at the end of its stream.
  static void read_once(int& fd, std::string& buf) {
    char chunk[kReadChunk];
    for (;;) {
      ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got > 0) {
        buf.append(chunk, static_cast<std::size_t>(got));
        return;
      }
      if (got < 0 && errno == EINTR) continue;
      close_fd(fd);
      return;
    }
  }

  void take_line(std::size_t end, std::size_t consumed, std::string& line) {
    if (end > 0 && out_buf_[end - 1] == '\r') --end;
    line.assign(out_buf_, 0, end);
    out_buf_.erase(0, consumed);
  }

  int reap() {
    std::lock_guard lock(mu_);
    if (reaped_) return exit_code_;
    int status = 0;
    pid_t rc;
    do {
      rc = waitpid(pid_, &status, 0);
    } while (rc < 0 && errno == EINTR);
    reaped_ = true;
    exit_code_ = rc == pid_ ? exit_code_of(status) : -1;
    return exit_code_;
  }

  const pid_t pid_;
  int out_fd_;
  int err_fd_;  // -1 unless standard error is captured apart
  std::string out_buf_;
  std::string err_buf_;

  std::mutex mu_;
  bool reaped_ = false;  // guarded by mu_; once true the pid may belong to someone else
  int exit_code_ = -1;   // guarded by mu_
};

std::unique_ptr<PosixProcess> start(const ProcessOptions& options) {
  Pipe out = make_pipe();
  Pipe err;
  FileActions actions;
  try {
    if (options.stderr_mode == Stderr::capture) err = make_pipe();
    posix_spawn_file_actions_adddup2(&actions.value, out.write, 1);
    switch (options.stderr_mode) {
      case Stderr::merge:
        posix_spawn_file_actions_adddup2(&actions.value, out.write, 2);
        break;
      case Stderr::capture:
        posix_spawn_file_actions_adddup2(&actions.value, err.write, 2);
        break;
      case Stderr::inherit: {
        int fd = original_stderr();
        if (fd != 2) posix_spawn_file_actions_adddup2(&actions.value, fd, 2);
        break;
      }
    }
    pid_t pid = spawn(options.argv, actions, /*own_group=*/true, options.utf8_io_env,
                      /*search_path=*/false);
    close_fd(out.write);
    close_fd(err.write);
    return std::make_unique<PosixProcess>(pid, out.read, err.read);
  } catch (...) {
    close_fd(out.read);
    close_fd(out.write);
    close_fd(err.read);
    close_fd(err.write);
    throw;
  }
}

}  // namespace

std::unique_ptr<Process> start_process(const ProcessOptions& options) { return start(options); }

CapturedRun run_captured(const ProcessOptions& options,
                         std::optional<std::chrono::milliseconds> limit) {
  auto process = start(options);
  using Clock = std::chrono::steady_clock;
  const auto deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
  auto remaining_ms = [&]() -> int {
    if (!limit) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  };
  auto time_out = [&]() {
    process->kill();
    process->wait();
    throw ProcessError("timed out after " + std::to_string(limit->count()) +
                       " ms: " + options.argv[0]);
  };

  while (process->output_open()) {
    int wait_ms = remaining_ms();
    if (limit && wait_ms == 0) time_out();
    process->pump(wait_ms);
  }
  if (limit && !process->ended_within(remaining_ms())) time_out();

  CapturedRun run;
  run.out = process->read_all();
  run.err = process->take_err();
  run.exit_code = process->wait();
  return run;
}

void start_detached(const std::vector<std::string>& argv) {
  FileActions actions;
  pid_t pid = spawn(argv, actions, /*own_group=*/false, /*utf8_io_env=*/false,
                    /*search_path=*/true);
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace platform
