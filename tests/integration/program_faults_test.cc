// Faults met by the real program: a disk that takes no more bytes in the middle of a save, and
// requests whose head or body has no end in sight.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "support/http_client.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Resident memory of a process in KiB, from /proc.
long resident_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(ProgramFaults, SaveOnAFullDiskAnswers500AndKeepsThePreviousLibrary) {
  program::Program p;
  // The program starts with a file-size limit (and the signal of a write beyond it ignored, as
  // for any program that meets a full disk it gets an error instead): saves up to the limit
  // work, a bigger one finds the disk full in the middle of writing.
  constexpr rlim_t kLimit = 256 * 1024;
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = kLimit;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  try {
    p.start();
  } catch (...) {
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    throw;
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  const fs::path library = p.dir() / "brindle_data.json";
  const std::string small = R"([{"name": "חדשות", "channels": [{"id": "UC1"}]}])";
  ASSERT_EQ(http_client::post(program::kPort, "/api/data", small).status, 200);
  const std::string saved = slurp(library);
  ASSERT_FALSE(saved.empty());

  const std::string big = "[\"" + std::string(kLimit * 2, 'x') + "\"]";
  const http_client::Response r = http_client::post(program::kPort, "/api/data", big);
  EXPECT_EQ(r.status, 500) << r.raw.substr(0, 300);
  EXPECT_NE(r.body.find("File too large"), std::string::npos) << r.body;
  EXPECT_EQ(slurp(library), saved);
  for (const auto& entry : fs::directory_iterator(p.dir())) {
    EXPECT_EQ(entry.path().filename().string().find("brindle_data.json."), std::string::npos)
        << "left behind: " << entry.path();
  }
  EXPECT_NE(p.log_text().find("  [שגיאה] שמירת נתונים נכשלה: "), std::string::npos);

  const http_client::Response loaded = http_client::get(program::kPort, "/api/data");
  EXPECT_EQ(loaded.status, 200);
  EXPECT_EQ(loaded.body, saved);
  EXPECT_FALSE(p.wait_exit(0ms).has_value());
}

// Sends `head` and then `filler` over and over (up to `filler_bytes`) on one connection, stopping
// when the server no longer takes them, and returns what the server answered.
std::string send_endless(std::string_view head, std::string_view filler, std::size_t filler_bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(program::kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "";
  }
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  bool open =
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
  for (std::size_t sent = 0; open && sent < filler_bytes; sent += filler.size()) {
    open = ::send(fd, filler.data(), filler.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(filler.size());
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

TEST(ProgramFaults, EndlessHeadOrBodyIsRefusedWithoutHoldingItInMemory) {
  program::Program p;
  p.start();
  const long resident_before = resident_kib(p.pid());
  ASSERT_GT(resident_before, 0);

  const std::string host = "Host: localhost:8900\r\n";
  const std::string line(1000, 'x');
  struct Case {
    const char* name;
    std::string head;
    std::string filler;
    const char* status_line;
  };
  const Case cases[] = {
      {"one endless header line", "GET / HTTP/1.1\r\n" + host + "X-Long: ", line, "HTTP/1.0 431 "},
      {"endless header lines", "GET / HTTP/1.1\r\n" + host, "X-Filler: " + line + "\r\n",
       "HTTP/1.0 431 "},
      {"endless request line", "GET /" + line, line, "HTTP/1.0 431 "},
      {"body longer than any library",
       "POST /api/data HTTP/1.1\r\n" + host + "Content-Length: 999999999999\r\n\r\n", line,
       "HTTP/1.0 413 "},
      {"chunk longer than any library",
       "POST /api/data HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n10000001\r\n",
       line, "HTTP/1.0 413 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = send_endless(c.head, c.filler, std::size_t(64) * 1024 * 1024);
    EXPECT_TRUE(answer.starts_with(c.status_line)) << answer.substr(0, 200);
    EXPECT_EQ(http_client::get(program::kPort, "/api/download/status").status, 200);
  }
  // What the refused requests brought was dropped, not kept: well below the 64 MB offered.
  const long growth = resident_kib(p.pid()) - resident_before;
  EXPECT_LT(growth, 32 * 1024) << "resident memory grew by " << growth << " KiB";
  EXPECT_FALSE(p.wait_exit(0ms).has_value());
}

}  // namespace
