#include "http/request_guard.h"

#include <gtest/gtest.h>

namespace {

using http::GuardVerdict;

// One row of the table; name is streamed into the failure message, so a broken expectation says
// which row it came from.
struct Case {
  const char* name;
  const char* method;
  const char* target;
  std::vector<std::pair<std::string, std::string>> headers;
  GuardVerdict verdict;
};

TEST(RequestGuard, LetsOnlyOurOwnNamesAndOriginsThrough) {
  // Short aliases keep the verdict column of each row brief.
  const GuardVerdict pass = GuardVerdict::pass, host = GuardVerdict::foreign_host,
                     origin = GuardVerdict::foreign_origin;
  const Case cases[] = {
      {"interface page load", "GET", "/", {{"Host", "localhost:8900"}}, pass},
      {"numeric host", "GET", "/", {{"Host", "127.0.0.1:8900"}}, pass},
      {"interface's own fetch", "POST", "/api/data",
       {{"Host", "localhost:8900"}, {"Origin", "http://localhost:8900"},
        {"Sec-Fetch-Site", "same-origin"}}, pass},
      {"typed into the address bar", "GET", "/api/data",
       {{"Host", "localhost:8900"}, {"Sec-Fetch-Site", "none"}}, pass},
      {"numeric origin", "POST", "/api/heartbeat",
       {{"Host", "127.0.0.1:8900"}, {"Origin", "http://127.0.0.1:8900"}}, pass},
      {"header names in any case", "POST", "/api/data",
       {{"host", "localhost:8900"}, {"origin", "http://localhost:8900"}}, pass},
      {"missing Host", "GET", "/", {}, host},
      {"rebound name", "GET", "/api/data", {{"Host", "evil.example:8900"}}, host},
      {"rebound name, static file", "GET", "/index.html", {{"Host", "evil.example"}}, host},
      {"other port", "GET", "/", {{"Host", "localhost:8901"}}, host},
      {"no port", "GET", "/", {{"Host", "localhost"}}, host},
      {"longer port", "GET", "/", {{"Host", "localhost:89000"}}, host},
      {"rebound host on preflight", "OPTIONS", "/api/data", {{"Host", "evil.example"}}, host},
      {"cross-site POST", "POST", "/api/download/start",
       {{"Host", "localhost:8900"}, {"Origin", "https://evil.example"},
        {"Sec-Fetch-Site", "cross-site"}}, origin},
      {"cross-site GET of the installer", "GET", "/api/ytdlp/download",
       {{"Host", "localhost:8900"}, {"Sec-Fetch-Site", "cross-site"}}, origin},
      {"same-site is another origin", "POST", "/api/shutdown",
       {{"Host", "localhost:8900"}, {"Sec-Fetch-Site", "same-site"}}, origin},
      {"origin with a longer port", "POST", "/api/data",
       {{"Host", "localhost:8900"}, {"Origin", "http://localhost:89000"}}, origin},
      {"origin that only starts like ours", "POST", "/api/data",
       {{"Host", "localhost:8900"}, {"Origin", "http://localhost:8900.evil.com"}}, origin},
      {"https origin", "POST", "/api/data",
       {{"Host", "localhost:8900"}, {"Origin", "https://localhost:8900"}}, origin},
      {"null origin", "POST", "/api/data",
       {{"Host", "localhost:8900"}, {"Origin", "null"}}, origin},
      {"cross-site request for a static file", "GET", "/index.html",
       {{"Host", "localhost:8900"}, {"Sec-Fetch-Site", "cross-site"}}, pass},
      {"preflight from another origin", "OPTIONS", "/api/data",
       {{"Host", "localhost:8900"}, {"Origin", "https://evil.example"}}, pass},
  };
  for (const Case& c : cases) {
    http::Request request;
    request.method = c.method;
    request.target = c.target;
    // The row with lowercase header names expects pass, so finding Host and Origin must not depend
    // on letter case.
    for (const auto& [name, value] : c.headers) request.headers.emplace(name, value);
    // 8900 is the port the Host and Origin must name; c.name tags any failing row.
    EXPECT_EQ(http::check_request(request, 8900), c.verdict) << c.name;
  }
}

}  // namespace
