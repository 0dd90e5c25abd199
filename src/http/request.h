// One parsed HTTP request as the routes see it. Read-only after parsing; owned by the
// connection's thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace http {

// Header names compare without regard to case.
struct HeaderLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
bool equals_ignoring_case(std::string_view a, std::string_view b);

struct Request {
  std::string method;        // "GET", "POST", ...
  std::string target;        // exactly as on the request line: query included, not decoded
  std::string request_line;  // the first line without its line end, for the request log
  std::string client_ip;     // "127.0.0.1"
  std::map<std::string, std::string, HeaderLess> headers;
  std::string body;          // raw body bytes (POST)

  // The header's value, or "" when absent.
  std::string header(const std::string& name) const;
};

}  // namespace http
