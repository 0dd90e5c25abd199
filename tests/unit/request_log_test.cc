/*
 * Tests the request log. log_filtered decides from a line's first value whether a routine request
 * is left out of the log. escape_log_message makes control bytes and backslashes visible.
 * log_access and log_error write lines in common log form. The last test sets up the shared test
 * server and clears its captured log before writing. It then matches the whole log text against
 * one regular expression, so every line written in between must be accounted for.
 */
#include "http/request_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/log.h"
#include "support/test_server.h"

namespace {

// A line is dropped when its first value contains one of the routine paths anywhere, query
// included. Near misses such as /js, /style.css or /api/download/statu are kept. An error line's
// first value is a status code, and none of these rows drops it.
TEST(RequestLogFilter, DropsRoutineRequestsByTheirFirstValue) {
  struct Case {
    const char* first_value;
    bool dropped;
  };
  const Case cases[] = {
      {"GET /js/app.js HTTP/1.1", true},
      {"GET /x/js/y HTTP/1.1", true},
      {"GET /styles.css HTTP/1.1", true},
      {"GET /styles.css.map HTTP/1.1", true},
      {"GET /favicon.ico HTTP/1.1", true},
      {"POST /api/heartbeat HTTP/1.1", true},
      {"POST /api/heartbeat?x=1 HTTP/1.1", true},
      {"GET /api/download/status HTTP/1.1", true},
      {"GET /?q=/js/ HTTP/1.1", true},  // anywhere in the line, the query too
      {"GET / HTTP/1.1", false},
      {"GET /js HTTP/1.1", false},
      {"GET /style.css HTTP/1.1", false},
      {"POST /api/shutdown HTTP/1.1", false},
      {"GET /api/download/statu HTTP/1.1", false},
      {"GET /channel-images/a.jpg HTTP/1.1", false},
      {"404", false},  // error lines: the first value is the status code
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(http::log_filtered(c.first_value), c.dropped) << c.first_value;
  }
}

// Bytes below 0x20 and 0x7f become \xNN. A two-byte C1 control becomes a single \xNN of its code
// point. Other valid UTF-8 is kept whole. Bytes that are not valid UTF-8, an encoded surrogate
// included, are escaped one by one. A literal backslash is doubled, so it cannot be read as the
// start of an escape.
TEST(RequestLogEscape, ControlCharactersAsHexAndBackslashDoubled) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1", "GET / HTTP/1.1"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"a\tb\r\n", "a\\x09b\\x0d\\x0a"},
      {"\x1f\x7f", "\\x1f\\x7f"},
      {"C:\\dir", "C:\\\\dir"},
      {"\xc2\x80\xc2\x9f", "\\x80\\x9f"},       // U+0080 and U+009F: C1 controls
      {"\xc2\xa0", "\xc2\xa0"},                 // U+00A0 is no control
      {"שלום", "שלום"},
      {"\xff\xd7", "\\xff\\xd7"},               // not UTF-8: byte by byte
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},     // an encoded surrogate is not UTF-8 either
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // four-byte sequence kept
  };
  for (const Case& c : cases) EXPECT_EQ(http::escape_log_message(c.in), c.out) << c.in;
}

TEST(RequestLogLines, HaveTheCommonFormAndRespectTheFilter) {
  // The shared server is set up before the log is cleared and read. Clearing keeps lines from
  // earlier tests out of the match below.
  test_server::instance();
  test_server::clear_log();
  http::log_access("127.0.0.1", "GET /api/data HTTP/1.1", 200);
  // The filter drops this line, so the expected text has nothing for it.
  http::log_access("127.0.0.1", "GET /js/app.js HTTP/1.1", 200);
  http::log_error("127.0.0.1", 404, "File not found");
  // The \x01 byte and the backslash must appear in the log as \x01 and a doubled backslash.
  http::log_access("127.0.0.1", "GET /a\x01\\b HTTP/1.1", 404);

  const std::string log = test_server::log_text();
  // Bracketed time stamp with a two-digit day, a three-letter month, a four-digit year and
  // hh:mm:ss.
  const std::string stamp = R"(\[\d\d/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/\d{4} \d\d:\d\d:\d\d\])";
  // regex_match must cover the whole text, so an extra or missing line fails. Access lines end
  // with the status and a dash; error lines read code N, message text.
  const std::regex expected("127\\.0\\.0\\.1 - - " + stamp + R"( "GET /api/data HTTP/1\.1" 200 -\n)" +
                            "127\\.0\\.0\\.1 - - " + stamp + R"( code 404, message File not found\n)" +
                            "127\\.0\\.0\\.1 - - " + stamp +
                            R"( "GET /a\\x01\\\\b HTTP/1\.1" 404 -\n)");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

}  // namespace
