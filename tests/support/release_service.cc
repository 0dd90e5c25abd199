/*
 * Builds a local HTTPS release service for tests. openssl commands make two independent
 * certificate sets in one shared temporary folder, and Server starts a Python script that serves a
 * folder over TLS. The script reports the port it chose through a file, which the constructor
 * polls for. After that, tests steer the server only through files in its folder: the release
 * record, downloadable files and per-file .how delivery instructions. They read requests.log back
 * to see what arrived, and the destructor kills and reaps the child.
 */
#include "release_service.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace release_service {

namespace fs = std::filesystem;
using json_form::Json;

namespace {

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts argv[0] from PATH with standard output (and, when `quiet`, standard error) on /dev/null.
pid_t spawn(const std::vector<std::string>& argv, bool quiet) {
  // The char* array points into argv's strings, so argv must stay alive through the call; the
  // final nullptr ends the list as exec expects.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only in the child is descriptor 1 reopened on /dev/null; standard error stays on the test's
  // own unless quiet.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

void run(const std::vector<std::string>& argv) {
  pid_t pid = spawn(argv, true);
  int status = 0;
  // The wait is retried when a signal interrupts it, so the status checked below is the child's
  // real one.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // argv[1] is read here, so every command passed to run() has at least two elements; the
    // message reads e.g. "failed: openssl req".
    throw std::runtime_error("failed: " + argv[0] + " " + argv[1]);
  }
}

// Marks the authority as a CA allowed to sign certificates; prompt = no lets openssl req run
// without questions.
constexpr std::string_view kAuthorityConfig =
    "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = Kestrova Test Authority\n"
    "[v3_ca]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
    "subjectKeyIdentifier = hash\n";
constexpr std::string_view kServerConfig =
    "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = 127.0.0.1\n"
    "[v3_server]\nbasicConstraints = critical, CA:FALSE\n"
    "keyUsage = critical, digitalSignature\nextendedKeyUsage = serverAuth\n"
    "subjectAltName = IP:127.0.0.1, DNS:localhost\nauthorityKeyIdentifier = keyid\n";

// Three openssl runs: a self-signed authority, then a key and signing request for the server, then
// the authority signing that request with v3_server. Each key is a new P-256 EC key written
// unencrypted (-nodes), and each certificate lasts 3 days.
Certificates make_certificates(const fs::path& dir) {
  fs::create_directories(dir);
  auto p = [&](const char* name) { return (dir / name).string(); };
  write_text(dir / "authority.cnf", kAuthorityConfig);
  write_text(dir / "server.cnf", kServerConfig);
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};
  std::vector<std::string> ca = {"openssl", "req", "-x509"};
  ca.insert(ca.end(), ec.begin(), ec.end());
  ca.insert(ca.end(), {"-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "3", "-config",
                       p("authority.cnf"), "-extensions", "v3_ca"});
  run(ca);
  std::vector<std::string> request = {"openssl", "req", "-new"};
  request.insert(request.end(), ec.begin(), ec.end());
  request.insert(request.end(),
                 {"-keyout", p("server.key"), "-out", p("server.csr"), "-config", p("server.cnf")});
  run(request);
  // -CAcreateserial makes the serial file that openssl x509 needs when signing with a CA.
  run({"openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
       "-CAcreateserial", "-out", p("server.pem"), "-days", "3", "-extfile", p("server.cnf"),
       "-extensions", "v3_server"});
  return {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

// Function-local static: made on first use and removed with all its contents when the test program
// exits.
const fs::path& certificate_folder() {
  static TempDir folder("kestrova-certs");
  return folder.path;
}

}  // namespace

const Certificates& trusted() {
  // Made only on the first call, so a test program that never calls trusted() or untrusted() runs
  // no openssl.
  static const Certificates certificates = make_certificates(certificate_folder() / "trusted");
  return certificates;
}

const Certificates& untrusted() {
  // A separate authority from trusted(), so its server certificate does not chain to
  // trusted().ca_file.
  static const Certificates certificates = make_certificates(certificate_folder() / "untrusted");
  return certificates;
}

fs::path make_temp_dir(std::string_view prefix) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  // The process id, a per-process counter and a random number together keep names apart across
  // concurrent test programs and repeated calls, e.g. prefix-4242-0-<random>.
  fs::path dir =
      fs::temp_directory_path() / (std::string(prefix) + "-" + std::to_string(getpid()) + "-" +
                                   std::to_string(counter++) + "-" + std::to_string(random()));
  fs::create_directories(dir);
  return dir;
}

TempDir::~TempDir() {
  // Errors are ignored so that the destructor never throws.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

Server::Server(fs::path dir, const Certificates& certificates) : dir_(std::move(dir)) {
  fs::create_directories(dir_);
  const fs::path port_file = dir_ / "port";
  // A stale port file from an earlier run is removed first; otherwise the loop below would read
  // the old port at once.
  fs::remove(port_file);
  // Port 0 lets the script pick a free port, which it writes to port_file; quiet is false so the
  // script's error output reaches the test log.
  pid_ = spawn({"python3", std::string(KESTROVA_FAKES_DIR) + "/release_server.py", "--port", "0",
                "--cert", certificates.cert_file.string(), "--key", certificates.key_file.string(),
                "--dir", dir_.string(), "--port-file", port_file.string()},
               false);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(port_file)) {
    int status = 0;
    // WNOHANG checks without blocking; a child that already ended is reaped here and reported.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("release_server.py ended before listening");
    }
    // After 20 s the child is killed and reaped, since the destructor does not run for a
    // constructor that throws.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      throw std::runtime_error("release_server.py did not start listening");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  port_ = std::stoi(read_text(port_file));
}

Server::~Server() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string Server::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
}

void Server::put_release(const Json& release) const {
  write_text(dir_ / "latest.json", json_form::dump_line(release));
}

void Server::put_file(std::string_view name, std::string_view bytes) const {
  write_text(dir_ / name, bytes);
}

void Server::shape(std::string_view name, const Json& how) const {
  // Delivery rules for a file sit beside it as "<name>.how", e.g. shape("a.zip", how) writes
  // a.zip.how.
  write_text(dir_ / (std::string(name) + ".how"), json_form::dump_line(how));
}

std::vector<Json> Server::requests() const {
  std::vector<Json> result;
  std::ifstream in(dir_ / "requests.log", std::ios::binary);
  // One JSON object per line; blank lines are skipped, and a missing log gives an empty list.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) result.push_back(json_form::parse(line));
  }
  return result;
}

Json release_record(std::string_view tag, std::string_view asset_name, std::string_view url,
                    std::optional<long long> size, std::optional<std::string> digest) {
  // size and digest are set only when given, so a test can build a record that lacks either.
  Json asset = {{"name", asset_name}, {"browser_download_url", url}};
  if (size) asset["size"] = *size;
  if (digest) asset["digest"] = *digest;
  return {{"tag_name", tag}, {"assets", Json::array({asset})}};
}

}  // namespace release_service
