// The server and its dispatch on the wire, served in this process.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "http/server.h"
#include "support/http_client.h"
#include "support/test_server.h"

namespace {

using http_client::Headers;
using http_client::Response;
using namespace std::chrono_literals;

// All tests share one server from test_server::instance(). SetUp rewrites the served files and
// clears the log, so each test's log checks see only its own requests.
class HttpDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = test_server::instance().port;
    test_server::write_file("index.html", "<!doctype html><title>Kestrova</title>");
    test_server::write_file("js/app.js", "export {};\n");
    test_server::write_file("docs/index.htm", "htm index");
    test_server::write_file("empty/.keep", "");
    test_server::clear_log();
  }
  // Only builds the request text for the given method, headers and body; nothing is sent until it
  // is passed to http_client::exchange.
  std::string raw(std::string_view method, std::string_view target, const Headers& extra = {},
                  std::optional<std::string_view> body = {}) const {
    return http_client::request_text(port_, method, target, extra, body);
  }
  int port_ = 0;
};

// Header names in the order they arrived, for checks on order rather than just presence.
std::vector<std::string> names(const Response& r) {
  std::vector<std::string> out;
  for (const auto& h : r.headers) out.push_back(h.first);
  return out;
}

TEST_F(HttpDispatch, StatusLineIsHttp10WithServerAndDateFirst) {
  // Whatever version the client sends, the status line says HTTP/1.0, Server and Date come first,
  // and the connection is closed after one answer.
  for (const char* version : {"HTTP/1.1", "HTTP/1.0"}) {
    const Response r = http_client::exchange(
        port_, std::string("GET / ") + version + "\r\nHost: localhost:" + std::to_string(port_) +
                   "\r\n\r\n");
    EXPECT_EQ(r.status_line, "HTTP/1.0 200 OK");
    ASSERT_GE(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[0].first, "Server");
    EXPECT_EQ(r.headers[1].first, "Date");
    EXPECT_TRUE(std::regex_match(r.headers[1].second,
                                 std::regex(R"(\w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d GMT)")));
    EXPECT_EQ(r.body, "<!doctype html><title>Kestrova</title>");
    EXPECT_TRUE(r.closed);
  }
  // The access line repeats the request line as the client sent it, followed by the status and
  // "-".
  EXPECT_NE(test_server::log_text().find("\"GET / HTTP/1.0\" 200 -"), std::string::npos);
}

TEST_F(HttpDispatch, GetRoutesMatchTheWholeTargetOnly) {
  // Exact: the library route answers JSON with the cross-origin headers.
  Response r = http_client::get(port_, "/api/data");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"),
            "http://localhost:" + std::to_string(port_));
  // A query string or a trailing slash makes it a static file, which does not exist.
  for (const char* target : {"/api/data?x=1", "/api/data/", "/API/DATA"}) {
    r = http_client::get(port_, target);
    // The match is case-sensitive as well: "/API/DATA" is just a missing file, and none of these
    // answers carries the cross-origin header.
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_FALSE(r.header("Access-Control-Allow-Origin").has_value()) << target;
  }
}

TEST_F(HttpDispatch, StaticFilesFoldersAndErrors) {
  Response r = http_client::get(port_, "/js/app.js");
  EXPECT_EQ(r.status, 200);
  // The type follows from the .js extension, and 11 is the byte count of "export {};\n".
  EXPECT_EQ(r.header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(r.header("Content-Length"), "11");
  EXPECT_EQ(r.body, "export {};\n");

  // Dot segments cannot climb above the served folder; the path is answered 404, not with a file
  // from outside.
  r = http_client::get(port_, "/js/../../../../etc/passwd");
  EXPECT_EQ(r.status, 404);
  // Encoded slashes do not lead outside the folder either.
  r = http_client::get(port_, "/..%2f..%2f..%2fetc%2fpasswd");
  EXPECT_EQ(r.status, 404);
  // Percent-decoding happens before dot segments are resolved: "%2e%2e" cancels "/x", so the file
  // under js is served.
  r = http_client::get(port_, "/x/%2e%2e/js/app.js");
  EXPECT_EQ(r.body, "export {};\n");

  // A folder named without a trailing slash is redirected with 301, and the query string is kept
  // after the added slash.
  r = http_client::get(port_, "/docs?tab=1");
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.header("Location"), "/docs/?tab=1");
  r = http_client::get(port_, "//docs");
  EXPECT_EQ(r.header("Location"), "/docs/");  // never "//docs/", another host to a browser
  // index.htm is served as the folder's index.
  r = http_client::get(port_, "/docs/");
  EXPECT_EQ(r.body, "htm index");
  r = http_client::get(port_, "/empty/");
  EXPECT_EQ(r.status, 404);  // no listing of a folder
  // A trailing slash after a file name finds nothing.
  r = http_client::get(port_, "/index.html/");
  EXPECT_EQ(r.status, 404);

  // HEAD gets the same Content-Length as GET but no body bytes.
  r = http_client::exchange(port_, raw("HEAD", "/js/app.js"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Length"), "11");
  EXPECT_EQ(r.body, "");

  r = http_client::get(port_, "/favicon.ico");
  EXPECT_EQ(r.status, 404);
  // The 404 body is text containing "File not found".
  EXPECT_NE(r.body.find("File not found"), std::string::npos);
  const std::string log = test_server::log_text();
  // The missing icon's error line is kept, its access line dropped.
  EXPECT_NE(log.find("] code 404, message File not found\n"), std::string::npos);
  EXPECT_EQ(log.find("favicon"), std::string::npos);
  // Unlike the icon, other 404s keep their access line.
  EXPECT_NE(log.find("\"GET /empty/ HTTP/1.1\" 404 -"), std::string::npos);
}

TEST_F(HttpDispatch, PostDecodingAndRoutes) {
  // Rows 1-3 never decode the body.
  Response r = http_client::post(port_, "/api/heartbeat", "not json");
  // "not json" still gets 200, so the heartbeat route answers without decoding; 12 is the byte
  // length of {"ok": true}.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok": true})");
  EXPECT_EQ(r.header("Content-Length"), "12");

  // Bad JSON anywhere behind the decoding step, also where no route is.
  for (const char* target : {"/api/data", "/no/such/route", "/api/heartbeat?x=1"}) {
    // Decoding comes before the route lookup, so broken JSON gets 400 even for a target with no
    // route. A query string turns the heartbeat target into one that is decoded.
    r = http_client::post(port_, target, "{broken");
    EXPECT_EQ(r.status, 400) << target;
    EXPECT_EQ(r.body, R"({"error": "JSON לא תקין"})") << target;
    // The error text is Hebrew, so Content-Length must count UTF-8 bytes rather than characters;
    // comparing it with body.size() checks that.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size())) << target;
  }
  // Valid JSON to a target without a route: the connection closes without a word.
  test_server::clear_log();
  r = http_client::post(port_, "/no/such/route", "{}");
  // Neither an answer nor an access line is produced.
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.raw, "");
  // An empty body decodes to {}, so it passes decoding and then finds no route.
  r = http_client::post(port_, "/api/heartbeat?x=1", "");
  EXPECT_EQ(r.raw, "");
  EXPECT_EQ(test_server::log_text().find("/no/such/route HTTP/1.1\" "), std::string::npos);

  // A byte-order mark is skipped; an empty or missing body is {}.
  r = http_client::post(port_, "/api/data", "\xEF\xBB\xBF[1]");
  EXPECT_EQ(r.body, R"({"success": true})");
  EXPECT_EQ(http_client::get(port_, "/api/data").body, "[\n  1\n]");
  // With no Content-Length the body is empty, decodes to {}, and is stored as such.
  r = http_client::exchange(port_, raw("POST", "/api/data"));  // no Content-Length at all
  EXPECT_EQ(r.body, R"({"success": true})");
  EXPECT_EQ(http_client::get(port_, "/api/data").body, "{}");
}

TEST_F(HttpDispatch, OptionsAnswersThePreflightForAnyTarget) {
  // Every target, even "*", gets the same 204 preflight answer. Its header names come in exactly
  // the listed order, Server and Date first.
  for (const char* target : {"/api/data", "/nowhere", "*"}) {
    const Response r = http_client::exchange(port_, raw("OPTIONS", target));
    EXPECT_EQ(r.status_line, "HTTP/1.0 204 No Content") << target;
    const std::vector<std::string> expected = {
        "Server", "Date", "Access-Control-Allow-Origin", "Access-Control-Allow-Methods",
        "Access-Control-Allow-Headers"};
    EXPECT_EQ(names(r), expected) << target;
    EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    EXPECT_EQ(r.header("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(r.body, "");
  }
}

TEST_F(HttpDispatch, OtherMethodsAndMalformedRequestsAreRefused) {
  // PUT has no handling at all; the answer is 501, still with HTTP/1.0 in the status line.
  Response r = http_client::exchange(port_, raw("PUT", "/api/data", {}, "{}"));
  EXPECT_EQ(r.status_line, "HTTP/1.0 501 Not Implemented");
  // A request line without method, target and version gets 400, as does a header line without a
  // colon below.
  r = http_client::exchange(port_, "GARBAGE\r\n\r\n");
  EXPECT_EQ(r.status, 400);
  r = http_client::exchange(port_, "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) +
                                       "\r\nBad Header\r\n\r\n");
  EXPECT_EQ(r.status, 400);
  // Each refusal writes two lines, the "code N, message" error line and the access line; for the
  // unparsable request, the access line quotes the raw request line.
  const std::string log = test_server::log_text();
  EXPECT_NE(log.find("] code 501, message Unsupported method ('PUT')\n"), std::string::npos);
  EXPECT_NE(log.find("\"PUT /api/data HTTP/1.1\" 501 -"), std::string::npos);
  EXPECT_NE(log.find("] code 400, message Bad request syntax\n"), std::string::npos);
  EXPECT_NE(log.find("\"GARBAGE\" 400 -"), std::string::npos);
}

TEST_F(HttpDispatch, UnusableContentLengthEndsThePostWithoutAnswer) {
  // Text, a negative number and a fraction are all unusable lengths. The server closes without any
  // answer, and only the log records why.
  for (const char* length : {"abc", "-1", "1.5"}) {
    const Response r = http_client::exchange(
        port_, "POST /api/data HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) +
                   "\r\nContent-Length: " + length + "\r\n\r\n{}");
    EXPECT_TRUE(r.closed) << length;
    EXPECT_EQ(r.raw, "") << length;
  }
  EXPECT_NE(test_server::log_text().find("bad Content-Length"), std::string::npos);
}

TEST_F(HttpDispatch, RequestGuardOnTheWire) {
  const std::string ours = "http://localhost:" + std::to_string(port_);
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const std::string p = std::to_string(port_);
  // Four requests are refused: one whose Host names another name with our port, one with no Host
  // even on HTTP/1.0, and a cross-site POST. An Origin that merely begins with ours is refused
  // too, so the whole origin is compared. Only the interface's own same-origin POST passes.
  const Case cases[] = {
      {"rebound host", "GET /api/data HTTP/1.1\r\nHost: evil.example:" + p + "\r\n\r\n", 403},
      {"missing host", "GET / HTTP/1.0\r\n\r\n", 403},
      {"cross-site post",
       raw("POST", "/api/shutdown", {{"Origin", "https://evil.example"}, {"Sec-Fetch-Site", "cross-site"}}, ""),
       403},
      {"origin that only starts like ours",
       raw("POST", "/api/heartbeat", {{"Origin", ours + ".evil.com"}}, ""), 403},
      {"the interface's own request",
       raw("POST", "/api/heartbeat", {{"Origin", ours}, {"Sec-Fetch-Site", "same-origin"}}, ""),
       200},
  };
  for (const Case& c : cases) {
    const Response r = http_client::exchange(port_, c.request);
    EXPECT_EQ(r.status, c.status) << c.name;
    // Refusals still answer in JSON with an "error" member.
    if (c.status == 403) {
      EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8") << c.name;
      EXPECT_NE(r.body.find("\"error\": "), std::string::npos) << c.name;
    }
  }
}

TEST_F(HttpDispatch, BoundsOnHeadBodyAndTime) {
  // Each filler line is 10 + 100 + 2 = 112 bytes, added until the head exceeds kMaxHeadBytes by at
  // least 1024 bytes, so it is over the limit with room to spare.
  std::string huge_head = "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n";
  while (huge_head.size() < http::kMaxHeadBytes + 1024) huge_head += "X-Filler: " + std::string(100, 'x') + "\r\n";
  Response r = http_client::exchange(port_, huge_head + "\r\n");
  EXPECT_EQ(r.status, 431);

  // Only the declared Content-Length is one byte over kMaxBodyBytes; just "{" follows, so the 413
  // comes from the declared length, not from bytes received.
  r = http_client::exchange(port_, "POST /api/data HTTP/1.1\r\nHost: localhost:" +
                                       std::to_string(port_) + "\r\nContent-Length: " +
                                       std::to_string(http::kMaxBodyBytes + 1) + "\r\n\r\n{");
  EXPECT_EQ(r.status, 413);

  // A server of its own with a short read time-out: a stalled request gets 408, an idle
  // connection is closed without a word.
  static http::Server* quick = [] {
    // Port 0 leaves the choice of port to the system, read back with port(), and 300 ms is the
    // read time-out. The static pointer builds this server once per process and never frees it, so
    // it keeps serving after the test ends.
    auto* s = new http::Server(0, {}, 300ms);
    s->serve_in_background();
    return s;
  }();
  // The head stops mid-header, and after 300 ms the server gives up with 408, well inside the 3 s
  // passed to exchange.
  r = http_client::exchange(quick->port(), "GET / HTTP/1.1\r\nHost: loc", false, 3s);
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.status, 408);
  // A connection that never sends a byte is closed with no answer at all.
  r = http_client::exchange(quick->port(), "", false, 3s);
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.raw, "");
  // The separate server's 408 error line lands in the same log as the shared server's 431 and 413
  // lines.
  const std::string log = test_server::log_text();
  EXPECT_NE(log.find("code 431, message"), std::string::npos);
  EXPECT_NE(log.find("code 413, message"), std::string::npos);
  EXPECT_NE(log.find("code 408, message"), std::string::npos);
}

TEST(HttpServer, KeepsTheConnectionOnlyAfterAKeepAliveAnswer) {
  // The shared server is set up first, so the log this test reads exists before the private server
  // starts.
  test_server::instance();
  static http::Server* server = [] {
    // "/fails" sends headers and "part", then throws; "/keep" asks for keep-alive; any other
    // target gets a 2-byte "ok" without keep-alive.
    auto* s = new http::Server(0, [](const http::Request& request, http::Reply& reply) {
      if (request.target == "/fails") {
        reply.status(200);
        reply.end_headers();
        reply.write("part");
        throw std::runtime_error("the route broke");
      }
      reply.status(200);
      if (request.target == "/keep") reply.header("Connection", "keep-alive");
      reply.header("Content-Length", "2");
      reply.end_headers();
      reply.write("ok");
    });
    s->serve_in_background();
    return s;
  }();
  // Two requests go in one write. The first answer keeps the connection open, so a second status
  // line follows; searching from offset 10 skips the first one.
  const std::string two = "GET /keep HTTP/1.1\r\n\r\nGET /other HTTP/1.1\r\n\r\n";
  Response r = http_client::exchange(server->port(), two, true);
  EXPECT_EQ(r.raw.find("HTTP/1.0 200 OK"), 0u);
  EXPECT_NE(r.raw.find("HTTP/1.0 200 OK", 10), std::string::npos) << r.raw;
  // In reverse order, the first answer closes the connection, and the pipelined /keep is never
  // answered.
  const std::string closes = "GET /other HTTP/1.1\r\n\r\nGET /keep HTTP/1.1\r\n\r\n";
  r = http_client::exchange(server->port(), closes, true);
  EXPECT_EQ(r.raw.find("HTTP/1.0 200 OK", 10), std::string::npos) << r.raw;

  // A failure that escapes the route ends only its request: what was sent stays sent, the
  // connection closes, the log has the report, and the server goes on.
  test_server::clear_log();
  r = http_client::exchange(server->port(), "GET /fails HTTP/1.1\r\n\r\nGET /keep HTTP/1.1\r\n\r\n", true);
  EXPECT_TRUE(r.closed);
  // Bytes written before the throw still reach the client as the body.
  EXPECT_EQ(r.body, "part");
  // The report names the request line and the exception's message.
  EXPECT_NE(test_server::log_text().find("(GET /fails HTTP/1.1) נכשלה: the route broke\n"),
            std::string::npos)
      << test_server::log_text();
  // A new connection is still served after the failure.
  EXPECT_EQ(http_client::exchange(server->port(), "GET /x HTTP/1.1\r\n\r\n").status, 200);
}

}  // namespace
