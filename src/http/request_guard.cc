/*
 * Decides whether a request comes from this server's own pages: Host is checked for every request,
 * and for API targets the fetch-site and Origin headers are checked too.
 */
#include "http/request_guard.h"

#include <string>

namespace http {

namespace {

bool is_own_host(const std::string& host, const std::string& port) {
  return host == "localhost:" + port || host == "127.0.0.1:" + port;
}

bool is_own_origin(const std::string& origin, const std::string& port) {
  return origin == "http://localhost:" + port || origin == "http://127.0.0.1:" + port;
}

}  // namespace

GuardVerdict check_request(const Request& request, int port) {
  const std::string port_text = std::to_string(port);
  // A missing Host counts as foreign: every browser and every client of ours sends one.
  if (!is_own_host(request.header("Host"), port_text)) return GuardVerdict::foreign_host;
  // Preflights and non-API targets need only the Host check.
  if (request.method == "OPTIONS" || !request.target.starts_with("/api/")) {
    return GuardVerdict::pass;
  }
  // An absent header passes; when present, "same-site" and "cross-site" are refused and only
  // "same-origin" and "none" are accepted.
  if (auto it = request.headers.find("Sec-Fetch-Site"); it != request.headers.end()) {
    if (it->second != "same-origin" && it->second != "none") return GuardVerdict::foreign_origin;
  }
  if (auto it = request.headers.find("Origin"); it != request.headers.end()) {
    if (!is_own_origin(it->second, port_text)) return GuardVerdict::foreign_origin;
  }
  return GuardVerdict::pass;
}

std::string_view refusal_text(GuardVerdict verdict) {
  switch (verdict) {
    case GuardVerdict::foreign_host:
      return "הבקשה נדחתה: כתובת שרת לא מוכרת";  // refused: unknown server address
    case GuardVerdict::foreign_origin:
      return "הבקשה נדחתה: מקור חיצוני";  // refused: request from another origin
    // pass has no refusal text and falls through to the empty string.
    case GuardVerdict::pass:
      break;
  }
  return "";
}

}  // namespace http
