// The HTTPS client against a local HTTPS server whose certificate a test authority signed.
#include "common/https_client.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/release_service.h"

namespace {

using json_form::Json;

// One temporary folder and one HTTPS server serve the whole suite. The server serves files from
// "site" under the folder, so it is deleted before the folder.
class HttpsClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new release_service::TempDir("kestrova-https");
    server_ = new release_service::Server(dir_->path / "site");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }

  // Trusts only the test authority's certificate file; the time-out defaults to 10 s and is
  // shortened for the stall case.
  static https::Options options(long timeout = 10) {
    https::Options o;
    o.ca_file = release_service::trusted().ca_file.string();
    o.timeout_seconds = timeout;
    return o;
  }
  // Deterministic bytes whose pattern shifts with i/251, so it does not repeat every 256 bytes.
  // For example, i = 251 gives (1757 + 1) & 0xFF = 222, so pieces joined in the wrong order would
  // not compare equal.
  static std::string bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
  }

  static release_service::TempDir* dir_;
  static release_service::Server* server_;
};

release_service::TempDir* HttpsClient::dir_ = nullptr;
release_service::Server* HttpsClient::server_ = nullptr;

TEST_F(HttpsClient, GetsTheWholeBodyWithTheGivenHeadersAndNoCompression) {
  server_->put_file("whole", "body of the answer");
  auto o = options();
  o.headers = {"User-Agent: Mozilla/5.0", "Accept: application/json"};
  EXPECT_EQ(https::get(server_->url("whole"), o), "body of the answer");

  // The server records each request, and back() is this one. The headers were given as "Name:
  // value" strings, and no Accept-Encoding was sent, so the body comes back uncompressed.
  Json headers = server_->requests().back()["headers"];
  EXPECT_EQ(headers["User-Agent"], "Mozilla/5.0");
  EXPECT_EQ(headers["Accept"], "application/json");
  EXPECT_FALSE(headers.contains("Accept-Encoding"));
}

TEST_F(HttpsClient, PiecesHaveTheRequestedSizeWhateverTheNetworkDelivers) {
  // 131072 + 18928 = 150000 bytes: two full 65536-byte pieces and a final 18928-byte one.
  const std::string body = bytes(2 * 65536 + 18928);
  server_->put_file("pieces", body);
  // The server first writes 1000-byte chunks with a length, then 70000-byte chunks without one.
  // Either way the client regroups the data into pieces of the requested size and calls start once
  // before any piece.
  for (Json how : {Json{{"piece", 1000}}, Json{{"piece", 70000}, {"omit_length", true}}}) {
    server_->shape("pieces", how);
    std::vector<std::string> events;
    https::get_pieces(
        server_->url("pieces"), options(), 65536, [&] { events.push_back("start"); },
        [&](std::string_view piece) { events.emplace_back(piece); });
    ASSERT_EQ(events.size(), 4u) << how;
    EXPECT_EQ(events[0], "start");
    EXPECT_EQ(events[1].size(), 65536u);
    EXPECT_EQ(events[2].size(), 65536u);
    EXPECT_EQ(events[1] + events[2] + events[3], body);
  }
}

// An empty body still calls start once and hands on no piece.
TEST_F(HttpsClient, EmptyBodyStillStarts) {
  server_->put_file("empty", "");
  int starts = 0, pieces = 0;
  https::get_pieces(
      server_->url("empty"), options(), 65536, [&] { ++starts; },
      [&](std::string_view) { ++pieces; });
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(pieces, 0);
}

// A 503 fails with the status and reason in the message, and it fails before start is called, so
// start is only reached with a successful status.
TEST_F(HttpsClient, StatusOutsideSuccessFailsWithoutStarting) {
  server_->put_file("broken", "an error page");
  server_->shape("broken", {{"status", 503}});
  bool started = false;
  try {
    https::get_pieces(
        server_->url("broken"), options(), 65536, [&] { started = true; }, [](std::string_view) {});
    FAIL() << "no failure";
  } catch (const https::Error& e) {
    EXPECT_STREQ(e.what(), "HTTP Error 503: Service Unavailable");
  }
  EXPECT_FALSE(started);
  try {
    https::get(server_->url("no-such-file"), options());
    FAIL() << "no failure";
  } catch (const https::Error& e) {
    EXPECT_STREQ(e.what(), "HTTP Error 404: Not Found");
  }
}

// A 302 to an https address is followed. Three cases fail rather than being read or looping
// forever: a redirect to a file: address, a file: address given directly, and a redirect to
// itself.
TEST_F(HttpsClient, FollowsRedirectsOverHttpsOnly) {
  server_->put_file("target", "arrived");
  server_->shape("hop", {{"status", 302}, {"location", server_->url("target")}});
  EXPECT_EQ(https::get(server_->url("hop"), options()), "arrived");

  server_->shape("to-file", {{"status", 302}, {"location", "file:///etc/hostname"}});
  EXPECT_THROW(https::get(server_->url("to-file"), options()), https::Error);
  EXPECT_THROW(https::get("file:///etc/hostname", options()), https::Error);

  server_->shape("loop", {{"status", 302}, {"location", server_->url("loop")}});
  EXPECT_THROW(https::get(server_->url("loop"), options()), https::Error);
}

TEST_F(HttpsClient, CertificateOfAnotherAuthorityIsRefused) {
  // A server signed by the other authority is refused.
  release_service::Server stranger(dir_->path / "stranger", release_service::untrusted());
  stranger.put_file("f", "secret");
  server_->put_file("whole", "known");
  EXPECT_THROW(https::get(stranger.url("f"), options()), https::Error);
  // Nor does the system's own trust store know the test authorities.
  EXPECT_THROW(https::get(server_->url("whole"), https::Options{}), https::Error);
  // The certificate names 127.0.0.1 and localhost only.
  EXPECT_NO_THROW(
      https::get("https://localhost:" + std::to_string(server_->port()) + "/whole", options()));
}

TEST_F(HttpsClient, StalledOrBrokenTransfersFail) {
  server_->put_file("stall", bytes(1000));
  // The stall outlasts the time-out; were the wait for data unbounded, the body would arrive.
  server_->shape("stall", {{"stall", 6}, {"stall_after", 100}});
  // With a 1 s limit, the 6 s pause after 100 bytes ends the request.
  EXPECT_THROW(https::get(server_->url("stall"), options(1)), https::Error);

  server_->put_file("cut", bytes(100000));
  // The connection closes after 70000 of 100000 bytes. One full 65536-byte piece is handed on, the
  // remaining 4464 bytes are not, and the request fails.
  server_->shape("cut", {{"close_after", 70000}});
  std::size_t received = 0;
  EXPECT_THROW(https::get_pieces(
                   server_->url("cut"), options(), 65536, [] {},
                   [&](std::string_view piece) { received += piece.size(); }),
               https::Error);
  EXPECT_EQ(received, 65536u);  // the short remainder is not handed on as if complete

  // Port 1 on loopback refuses the connection, which also surfaces as https::Error.
  EXPECT_THROW(https::get("https://127.0.0.1:1/", options()), https::Error);
}

TEST_F(HttpsClient, BodyCapFailsTheRequest) {
  // A 5000-byte body under a 4096-byte cap fails both with a declared length and without one. A
  // cap equal to the size passes, so a body at the cap is allowed.
  server_->put_file("big", bytes(5000));
  auto o = options();
  o.max_body = 4096;
  EXPECT_THROW(https::get(server_->url("big"), o), https::Error);
  server_->shape("big", {{"omit_length", true}});
  EXPECT_THROW(https::get(server_->url("big"), o), https::Error);
  o.max_body = 5000;
  EXPECT_EQ(https::get(server_->url("big"), o).size(), 5000u);
}

// An exception thrown by a callback comes out as its own type, not wrapped in https::Error, and no
// further piece is delivered after it. The same holds for an exception from start.
TEST_F(HttpsClient, CallbackExceptionsComeOutUnchanged) {
  struct Stop {
    int at;
  };
  server_->put_file("throw", bytes(200000));
  int pieces = 0;
  try {
    https::get_pieces(
        server_->url("throw"), options(), 65536, [] {},
        [&](std::string_view) {
          if (++pieces == 2) throw Stop{2};
        });
    FAIL() << "no exception";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.at, 2);
  }
  EXPECT_EQ(pieces, 2);
  EXPECT_THROW(https::get_pieces(
                   server_->url("throw"), options(), 65536,
                   [] { throw std::logic_error("from start"); }, [](std::string_view) {}),
               std::logic_error);
}

}  // namespace
