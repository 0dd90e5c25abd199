// The library file and the channel images over real HTTP, served in this process.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "support/http_client.h"
#include "library/data_file.h"
#include "platform/desktop.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using http_client::Response;

// Each test starts with no library file, no image folder and an emptied server log, so what it
// checks on disk and in the log comes from its own requests alone. The port is taken from the one
// server that runs in this process.
class LibraryRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = test_server::instance().port;
    // remove_all clears the path whether it holds a file or a folder; the failure test below
    // leaves a folder there.
    fs::remove_all(app::settings().data_file);
    fs::remove_all(app::settings().img_dir);
    test_server::clear_log();
  }
  // Reads the library file's bytes as they lie on disk, with no parsing, so line ends and spacing
  // are compared exactly.
  std::string stored() const { return test_server::read_file(app::settings().data_file); }
  int port_ = 0;
};

// Joins the parts with the platform's line end and adds none after the last part, so {"[", "]"}
// becomes "[", kLineEnd, "]". The expected on-disk forms below are built this way.
std::string lines(std::initializer_list<const char*> parts) {
  std::string out;
  for (const char* p : parts) {
    if (!out.empty()) out += platform::kLineEnd;
    out += p;
  }
  return out;
}

// With no file, the answer is the two bytes "[]" and carries a Content-Length, unlike the answer
// for a stored file checked below.
TEST_F(LibraryRoutes, MissingFileLoadsAsAnEmptyList) {
  const Response r = http_client::get(port_, "/api/data");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "[]");
  EXPECT_EQ(r.header("Content-Length"), "2");
  EXPECT_NE(test_server::log_text().find("  [נתונים] קובץ נתונים לא נמצא — מחזיר רשימה ריקה\n"),
            std::string::npos);
}

TEST_F(LibraryRoutes, SaveWritesTheIndentedFormAndLoadReturnsItByteForByte) {
  // The body tests how values survive a save: escaped quotes inside non-ASCII text, an integer far
  // beyond 64 bits, 0.1, 1e300, a tab and a control character, and an empty object and an empty
  // array.
  const std::string body =
      R"({"channels": [{"name": "ערוץ \"ראשי\"", "id": 123456789012345678901234567890,)"
      R"( "ratio": 0.1, "big": 1e300, "t": "a\tb\u0001"}], "empty": {}, "list": []})";
  Response r = http_client::post(port_, "/api/data", body);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"success": true})");
  // The saved form indents by two spaces and puts each member on its own line. The long integer
  // and 0.1 keep their digits, 1e300 is written as 1e+300, the escapes stay escaped, and the empty
  // {} and [] stay on one line.
  const std::string expected = lines({
      "{",
      R"(  "channels": [)",
      "    {",
      R"(      "name": "ערוץ \"ראשי\"",)",
      R"(      "id": 123456789012345678901234567890,)",
      R"(      "ratio": 0.1,)",
      R"(      "big": 1e+300,)",
      R"(      "t": "a\tb\u0001")",
      "    }",
      "  ],",
      R"(  "empty": {},)",
      R"(  "list": [])",
      "}",
  });
  EXPECT_EQ(stored(), expected);

  r = http_client::get(port_, "/api/data");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, expected);
  // A stored library goes out with no Content-Length, so the client reads the body until the
  // connection closes.
  EXPECT_FALSE(r.header("Content-Length").has_value());
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  // The allowed origin is localhost on the server's own port.
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "http://localhost:" + std::to_string(port_));

  const std::string log = test_server::log_text();
  // The save line and the load line show the same size, because a load sends back exactly the
  // bytes that were saved.
  const std::string kb = library::kb_text(expected.size());
  EXPECT_NE(log.find("  [שמירה] ספרייה נשמרה לדיסק — " + kb + " KB\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  [נתונים] טעינת ספרייה מהדיסק — " + kb + " KB\n"), std::string::npos);
}

TEST_F(LibraryRoutes, LoadPassesStoredBytesThroughUnparsed) {
  // Whatever is on disk goes out as it is: CR LF, odd spacing, even a zero-byte file.
  test_server::write_file("brindle_data.json", "[1,\r\n 2 ]");
  // A load neither parses nor reindents the file, so CR LF and odd spacing come back unchanged.
  EXPECT_EQ(http_client::get(port_, "/api/data").body, "[1,\r\n 2 ]");
  test_server::write_file("brindle_data.json", "");
  const Response r = http_client::get(port_, "/api/data");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  // A zero-byte file is logged with one decimal place, as "0.0 KB".
  EXPECT_NE(test_server::log_text().find("— 0.0 KB"), std::string::npos);
}

TEST_F(LibraryRoutes, EmptyBodySavesAnEmptyObjectAndBadJsonLeavesTheFileAlone) {
  http_client::post(port_, "/api/data", "");
  // An empty POST body is stored as "{}".
  EXPECT_EQ(stored(), "{}");
  const Response r = http_client::post(port_, "/api/data", "[1, 2");
  // Text that is not JSON gets a 400 and leaves the file from the earlier save unchanged.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(stored(), "{}");
}

TEST_F(LibraryRoutes, FailuresAnswer500WithTheirText) {
  // A folder at the file's path makes both reading and writing fail.
  fs::create_directories(app::settings().data_file / "x");  // a folder where the file belongs
  Response r = http_client::get(port_, "/api/data");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("\"error\": "), std::string::npos);
  r = http_client::post(port_, "/api/data", "[]");
  EXPECT_EQ(r.status, 500);
  // The error answer still carries the CORS methods header.
  EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
  const std::string log = test_server::log_text();
  EXPECT_NE(log.find("  [שגיאה] קריאת קובץ נתונים נכשלה: "), std::string::npos);
  EXPECT_NE(log.find("  [שגיאה] שמירת נתונים נכשלה: "), std::string::npos);
  // Frees the path again, so it does not hold a folder after the test.
  fs::remove_all(app::settings().data_file);
}

// Two writer threads and two reader threads run 15 requests each. Every read must return one whole
// indented document, a or b, and never a mix or a partly written file.
TEST_F(LibraryRoutes, ConcurrentSavesAndLoadsOverHttpSeeWholeDocuments) {
  const std::string a = "[\"" + std::string(200000, 'a') + "\"]";
  const std::string b = "{\"b\": \"" + std::string(300000, 'b') + "\"}";
  const std::string a_disk = lines({"[", ("  \"" + std::string(200000, 'a') + "\"").c_str(), "]"});
  const std::string b_disk = lines({"{", ("  \"b\": \"" + std::string(300000, 'b') + "\"").c_str(), "}"});
  // Saves a first, so no reader meets a missing file and gets "[]".
  http_client::post(port_, "/api/data", a);
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        // The t offset puts the two writers out of step: at i = 0, writer 0 sends b and writer 1
        // sends a.
        if (http_client::post(port_, "/api/data", (i + t) % 2 ? a : b).status != 200) ++bad;
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 15; ++i) {
        const std::string got = http_client::get(port_, "/api/data").body;
        if (got != a_disk && got != b_disk) ++bad;
      }
    });
  }
  for (auto& t : threads) t.join();
  // bad counts both failed saves and reads that matched neither document.
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(LibraryRoutes, ChannelImagesByPlainNameOnly) {
  // The binary content, CR LF included, must come back byte for byte.
  test_server::write_file("channel-images/UCx.jpg", std::string("\x89PNG\r\n\x1a\n", 8));
  test_server::write_file("secret.txt", "not an image");
  // A folder whose name looks like an image file, used for the 500 case below.
  fs::create_directories(app::settings().img_dir / "folder.jpg");

  Response r = http_client::get(port_, "/channel-images/UCx.jpg");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(r.header("Content-Type"), "image/jpeg");
  EXPECT_EQ(r.header("Cache-Control"), "public, max-age=86400");
  EXPECT_FALSE(r.header("Content-Length").has_value());
  EXPECT_TRUE(r.header("Access-Control-Allow-Origin").has_value());

  // All of these get a 404: an empty name, dot names, subpaths, a backslash, a colon, a query
  // string, a missing file, a percent-encoded dot that is not decoded, and a literal "..".
  for (const char* target :
       {"/channel-images/", "/channel-images/..", "/channel-images/.", "/channel-images/a/b",
        "/channel-images/..\\secret.txt", "/channel-images/C:x", "/channel-images/UCx.jpg?v=1",
        "/channel-images/missing.jpg", "/channel-images/UCx%2ejpg", "/channel-images/../secret.txt"}) {
    r = http_client::get(port_, target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "") << target;
    std::vector<std::string> names;
    for (const auto& h : r.headers) names.push_back(h.first);
    // These 404s carry only Server and Date, with no CORS or content headers.
    EXPECT_EQ(names, (std::vector<std::string>{"Server", "Date"})) << target;
  }

  // The name is plain but the path is a folder, so reading fails and the answer is 500, with the
  // name in the error log.
  r = http_client::get(port_, "/channel-images/folder.jpg");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(test_server::log_text().find("  [שגיאה] טעינת תמונת ערוץ נכשלה (folder.jpg): "),
            std::string::npos);
  // Every image request has its access line.
  EXPECT_NE(test_server::log_text().find("\"GET /channel-images/UCx.jpg HTTP/1.1\" 200 -"),
            std::string::npos);
}

}  // namespace
