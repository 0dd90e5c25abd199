// A local HTTPS stand-in for the release service and its file downloads
// (tests/fakes/release_server.py), with certificates made by a test certificate authority.
// A test puts the release record and the files in the server's folder, points the settings'
// release_url and ca_file at it, and reads back the requests that reached it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_form.h"

namespace release_service {

// A certificate authority and a server certificate it signed for 127.0.0.1 and localhost.
struct Certificates {
  std::filesystem::path ca_file;
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};

// Made with the openssl command once per test program, in a temporary folder.
const Certificates& trusted();
// From a second, unrelated authority: no client that trusts trusted().ca_file accepts it.
const Certificates& untrusted();

class Server {
 public:
  // Serves `dir` (made if missing) until destroyed.
  explicit Server(std::filesystem::path dir, const Certificates& certificates = trusted());
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_; }
  // "https://127.0.0.1:{port}/{path}"
  std::string url(std::string_view path) const;
  // The latest-release address under the service's own path.
  std::string release_url() const { return url("repos/yt-dlp/yt-dlp/releases/latest"); }

  void put_release(const json_form::Json& release) const;
  void put_file(std::string_view name, std::string_view bytes) const;
  // How the file `name` is delivered: status, pieces, stalls, early close (see the script).
  void shape(std::string_view name, const json_form::Json& how) const;
  // The requests so far: {"path", "headers"} each.
  std::vector<json_form::Json> requests() const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A release record with one asset; size and digest members only when given.
json_form::Json release_record(std::string_view tag, std::string_view asset_name,
                               std::string_view url, std::optional<long long> size,
                               std::optional<std::string> digest);

// A fresh empty folder under the system's temporary folder.
std::filesystem::path make_temp_dir(std::string_view prefix);

// A fresh temporary folder, removed with everything in it when the object goes.
struct TempDir {
  explicit TempDir(std::string_view prefix) : path(make_temp_dir(prefix)) {}
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
};

}  // namespace release_service
