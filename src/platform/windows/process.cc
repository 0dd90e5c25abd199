// Child processes on Windows: CreateProcessW with anonymous pipes, no console window.
//
// Handle inheritance is limited to the handles of this one child
// (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), so a child started by another thread at the same moment
// never inherits a pipe end of this one (an inherited write end would keep a reader from ever
// seeing the end of output). Anonymous pipes cannot be read with a time-out or side by side in one
// thread, so a captured standard error, and both streams of a run with a time limit, are drained by
// helper threads.
#include "platform/process.h"

// windows.h first: the other system headers expect its definitions.
#include <windows.h>

#include <io.h>

#include <mutex>
#include <thread>

#include "platform/desktop.h"

namespace platform {
namespace {

constexpr DWORD kReadChunk = 64 * 1024;

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string error_text(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n > 0 ? narrow(std::wstring_view(buf, n)) : "error " + std::to_string(code);
  if (buf != nullptr) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return "[WinError " + std::to_string(code) + "] " + text;
}

// One argument quoted so that the C runtime's argv parser gives it back unchanged: backslashes
// are literal except before a quote, where they and the quote are escaped.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      line.append(backslashes * 2, L'\\');  // they now precede the closing quote
      break;
    }
    if (*it == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
      line += L'"';
    } else {
      line.append(backslashes, L'\\');
      line += *it;
    }
  }
  line += L'"';
}

// The program name is parsed by other rules (no escapes: a quote only delimits); a path never
// holds a quote, so plain quotes around it suffice.
std::wstring command_line(const std::vector<std::string>& argv) {
  std::wstring line = L"\"" + widen(argv[0]) + L"\"";
  for (std::size_t i = 1; i < argv.size(); ++i) {
    line += L' ';
    append_quoted(line, widen(argv[i]));
  }
  return line;
}

// The program's environment, optionally with PYTHONIOENCODING=utf-8 (names compare without case).
std::wstring environment_block(bool utf8_io_env) {
  std::wstring block;
  wchar_t* env = GetEnvironmentStringsW();
  for (const wchar_t* p = env; p != nullptr && *p != L'\0'; p += wcslen(p) + 1) {
    std::wstring_view entry(p);
    if (utf8_io_env && entry.size() >= 17 && _wcsnicmp(entry.data(), L"PYTHONIOENCODING=", 17) == 0)
      continue;
    block.append(entry);
    block += L'\0';
  }
  if (env != nullptr) FreeEnvironmentStringsW(env);
  if (utf8_io_env) {
    block += L"PYTHONIOENCODING=utf-8";
    block += L'\0';
  }
  block += L'\0';
  return block;
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      close();
      h_ = other.release();
    }
    return *this;
  }
  ~Handle() { close(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void close() {
    if (valid()) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// A pipe whose parent end is not inheritable and whose child end is.
struct Pipe {
  Handle read;
  Handle write;
};

Pipe make_pipe() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0))
    throw ProcessError("cannot create a pipe: " + error_text(GetLastError()));
  Pipe p{Handle(r), Handle(w)};
  SetHandleInformation(p.read.get(), HANDLE_FLAG_INHERIT, 0);
  return p;
}

// An inheritable duplicate of one of the program's own handles (standard input, the original
// standard error), or of the null device when the program has none (no console).
Handle inheritable_copy(HANDLE source) {
  HANDLE dup = nullptr;
  if (source != nullptr && source != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &dup, 0, TRUE,
                      DUPLICATE_SAME_ACCESS))
    return Handle(dup);
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return Handle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
}

// Reads a pipe to its end. False at the end (or when the read was cancelled).
bool read_chunk(HANDLE pipe, std::string& buf) {
  char chunk[kReadChunk];
  DWORD got = 0;
  if (!ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) || got == 0) return false;
  buf.append(chunk, got);
  return true;
}

// Drains one pipe on a thread of its own.
class Drain {
 public:
  explicit Drain(HANDLE pipe)
      : pipe_(pipe), thread_([this] {
          while (read_chunk(pipe_, buf_)) {
          }
        }) {}
  ~Drain() { join(); }
  // Ends a read that a still-running grandchild would keep open.
  void cancel() {
    while (WaitForSingleObject(thread_.native_handle(), 10) == WAIT_TIMEOUT)
      CancelSynchronousIo(thread_.native_handle());
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::string take() {
    join();
    return std::move(buf_);
  }

 private:
  HANDLE pipe_;
  std::string buf_;  // written by the thread only until it is joined
  std::thread thread_;
};

struct Started {
  Handle process;
  Handle out;  // parent's read end of standard output
  Handle err;  // parent's read end of standard error (capture only)
};

Started create(const std::vector<std::string>& argv, Stderr mode, bool utf8_io_env,
               bool search_path, bool with_pipes) {
  if (argv.empty() || argv[0].empty()) throw ProcessError("cannot start a process: no program");

  Started started;
  Pipe out, err;
  Handle std_in = inheritable_copy(GetStdHandle(STD_INPUT_HANDLE));
  Handle std_err;
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  std::vector<HANDLE> inherit;
  if (with_pipes) {
    out = make_pipe();
    if (mode == Stderr::capture) err = make_pipe();
    if (mode == Stderr::inherit)
      std_err = inheritable_copy(reinterpret_cast<HANDLE>(_get_osfhandle(original_stderr())));
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = std_in.get();
    si.StartupInfo.hStdOutput = out.write.get();
    si.StartupInfo.hStdError = mode == Stderr::merge     ? out.write.get()
                               : mode == Stderr::capture ? err.write.get()
                                                         : std_err.get();
    inherit = {si.StartupInfo.hStdInput, si.StartupInfo.hStdOutput};
    if (si.StartupInfo.hStdError != si.StartupInfo.hStdOutput)
      inherit.push_back(si.StartupInfo.hStdError);
  }

  // Only the handles listed here reach the child.
  SIZE_T attr_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<char> attr_buf(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size))
    throw ProcessError("cannot start '" + argv[0] + "': " + error_text(GetLastError()));
  struct AttrGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST a;
    ~AttrGuard() { DeleteProcThreadAttributeList(a); }
  } attr_guard{attrs};
  if (!inherit.empty() &&
      !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                 inherit.size() * sizeof(HANDLE), nullptr, nullptr))
    throw ProcessError("cannot start '" + argv[0] + "': " + error_text(GetLastError()));
  si.lpAttributeList = attrs;

  std::wstring app = widen(argv[0]);
  std::wstring cmd = command_line(argv);
  std::wstring env = environment_block(utf8_io_env);
  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  BOOL ok = CreateProcessW(search_path ? nullptr : app.c_str(), cmd.data(), nullptr, nullptr,
                           inherit.empty() ? FALSE : TRUE, flags, env.data(), nullptr,
                           &si.StartupInfo, &pi);
  if (!ok) throw ProcessError("cannot start '" + argv[0] + "': " + error_text(GetLastError()));
  CloseHandle(pi.hThread);
  started.process = Handle(pi.hProcess);
  started.out = std::move(out.read);
  started.err = std::move(err.read);
  return started;  // the child's pipe ends close here, leaving the child the only writer
}

class WindowsProcess final : public Process {
 public:
  explicit WindowsProcess(Started s)
      : process_(std::move(s.process)), out_(std::move(s.out)), err_(std::move(s.err)) {
    if (err_.valid()) err_drain_ = std::make_unique<Drain>(err_.get());
  }

  ~WindowsProcess() override {
    out_.close();
    if (err_drain_) err_drain_->cancel();
  }

  bool read_line(std::string& line) override {
    std::size_t scanned = 0;
    for (;;) {
      std::size_t nl = buf_.find('\n', scanned);
      if (nl != std::string::npos) {
        take_line(nl, nl + 1, line);
        return true;
      }
      scanned = buf_.size();
      if (!out_.valid() || !read_chunk(out_.get(), buf_)) {
        out_.close();
        if (buf_.empty()) return false;
        take_line(buf_.size(), buf_.size(), line);  // the last line had no line end
        return true;
      }
    }
  }

  std::string read_all() override {
    while (out_.valid() && read_chunk(out_.get(), buf_)) {
    }
    out_.close();
    return std::move(buf_);
  }

  int wait() override {
    out_.close();
    WaitForSingleObject(process_.get(), INFINITE);
    if (err_drain_) err_buf_ = err_drain_->take();
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return static_cast<int>(code);
  }

  // The process handle stays open until this object goes, so it always names this child.
  void kill() override { TerminateProcess(process_.get(), 1); }

  std::string take_err() { return std::move(err_buf_); }

 private:
  void take_line(std::size_t end, std::size_t consumed, std::string& line) {
    if (end > 0 && buf_[end - 1] == '\r') --end;
    line.assign(buf_, 0, end);
    buf_.erase(0, consumed);
  }

  Handle process_;
  Handle out_;
  Handle err_;
  std::unique_ptr<Drain> err_drain_;
  std::string buf_;
  std::string err_buf_;
};

}  // namespace

std::unique_ptr<Process> start_process(const ProcessOptions& options) {
  return std::make_unique<WindowsProcess>(
      create(options.argv, options.stderr_mode, options.utf8_io_env, false, true));
}

CapturedRun run_captured(const ProcessOptions& options,
                         std::optional<std::chrono::milliseconds> limit) {
  Started s = create(options.argv, options.stderr_mode, options.utf8_io_env, false, true);
  Drain out(s.out.get());
  std::unique_ptr<Drain> err;
  if (s.err.valid()) err = std::make_unique<Drain>(s.err.get());

  DWORD wait_ms = limit ? static_cast<DWORD>(limit->count()) : INFINITE;
  if (WaitForSingleObject(s.process.get(), wait_ms) == WAIT_TIMEOUT) {
    TerminateProcess(s.process.get(), 1);
    WaitForSingleObject(s.process.get(), INFINITE);
    out.cancel();
    if (err) err->cancel();
    throw ProcessError("timed out after " + std::to_string(limit->count()) +
                       " ms: " + options.argv[0]);
  }
  CapturedRun run;
  run.out = out.take();
  if (err) run.err = err->take();
  DWORD code = 0;
  GetExitCodeProcess(s.process.get(), &code);
  run.exit_code = static_cast<int>(code);
  return run;
}

void start_detached(const std::vector<std::string>& argv) {
  // Nothing to reap on Windows: closing the handle lets the process go its own way.
  create(argv, Stderr::inherit, false, true, false);
}

}  // namespace platform
