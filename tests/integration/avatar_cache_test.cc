// The avatar cache against a real HTTP server on loopback and real files.
#include "catalog/avatar_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/settings.h"
#include "support/tiny_http_server.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing file gives "".
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, const std::string& bytes) {
  // Writes through a temporary stream that closes at the end of the statement, so the bytes are on
  // disk before the next line runs.
  std::ofstream(path, std::ios::binary) << bytes;
}

class AvatarCache : public ::testing::Test {
 protected:
  // Each test gets a fresh folder named after the process id, made the program folder through the
  // settings, with the log written to test.log inside it, so log() sees only this test's lines.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kestrova-avatar-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    app::set_settings(app::make_settings(dir_));
    ASSERT_TRUE(app::attach_log_file((dir_ / "test.log").c_str()));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string log() const { return slurp(dir_ / "test.log"); }
  fs::path image(const std::string& file) const { return dir_ / "channel-images" / file; }

  fs::path dir_;
  test_http::TinyHttpServer server_;
};

TEST(SafeId, KeepsLettersNumeralsDashAndUnderscore) {
  // safe_id keeps letters and digits of any script plus '-' and '_' and drops everything else,
  // dots, slashes, colons and spaces included, so "../../etc/passwd" becomes the plain name
  // "etcpasswd".
  const std::pair<const char*, const char*> cases[] = {
      {"UCabc-_123", "UCabc-_123"},
      {"@chan.name", "channame"},
      {"ערוץ_1", "ערוץ_1"},
      {"٣ كانال 三", "٣كانال三"},
      {"../../etc/passwd", "etcpasswd"},
      {"a b\\c/d:e*f", "abcdef"},
      {"@.!", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(catalog::safe_id(in), out) << in;
}

TEST_F(AvatarCache, SavesLargeBodiesAndKeepsThem) {
  const std::string picture(2000, 'p');
  server_.set("/a.jpg", {200, picture});
  // Removed so that the first call has to create the folder itself.
  fs::remove_all(dir_ / "channel-images");

  auto local = catalog::download_channel_image(server_.url("/a.jpg"), "@chan.1");
  ASSERT_TRUE(local.has_value());
  // The answer is a path under the served image folder, not a file-system path; "@chan.1" maps to
  // "chan1.jpg".
  EXPECT_EQ(*local, "/channel-images/chan1.jpg");
  EXPECT_EQ(slurp(image("chan1.jpg")), picture);
  EXPECT_EQ(server_.user_agent("/a.jpg"), "Mozilla/5.0");
  EXPECT_EQ(log(), "  [IMG] Saved: chan1.jpg\n");
  // Nothing but the image is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "channel-images"), {}), 1);

  // A cached file over 1024 bytes is used without a request and without a log line.
  server_.set("/a.jpg", {200, std::string(3000, 'n')});
  EXPECT_EQ(catalog::download_channel_image(server_.url("/a.jpg"), "@chan.1"), local);
  EXPECT_EQ(server_.hits("/a.jpg"), 1);
  EXPECT_EQ(slurp(image("chan1.jpg")), picture);
  EXPECT_EQ(log(), "  [IMG] Saved: chan1.jpg\n");
}

TEST_F(AvatarCache, SmallFilesAreReplacedSmallBodiesNotSaved) {
  fs::create_directories(dir_ / "channel-images");
  const std::string placeholder(1024, 's');
  write(image("UC1.jpg"), placeholder);

  // A body of exactly 1024 bytes is not taken: the cached placeholder stays, nothing logged.
  server_.set("/small", {200, std::string(1024, 'x')});
  EXPECT_EQ(catalog::download_channel_image(server_.url("/small"), "UC1"), std::nullopt);
  // The server is still asked: a cached file of 1024 bytes is not large enough to skip the
  // request.
  EXPECT_EQ(server_.hits("/small"), 1);
  EXPECT_EQ(slurp(image("UC1.jpg")), placeholder);
  EXPECT_EQ(log(), "");

  // A cached file of exactly 1024 bytes is downloaded again and replaced.
  const std::string picture(1025, 'p');
  server_.set("/big", {200, picture});
  // 1025 bytes is one over the limit, so the body is saved and the log gains one line.
  EXPECT_EQ(catalog::download_channel_image(server_.url("/big"), "UC1"), "/channel-images/UC1.jpg");
  EXPECT_EQ(slurp(image("UC1.jpg")), picture);
  EXPECT_EQ(log(), "  [IMG] Saved: UC1.jpg\n");
}

TEST_F(AvatarCache, FailuresAreLoggedAndGiveNothing) {
  EXPECT_EQ(catalog::download_channel_image(server_.url("/missing"), "UC2"), std::nullopt);
  EXPECT_FALSE(fs::exists(image("UC2.jpg")));
  std::string text = log();
  // rfind with position 0 only checks that the log starts with the failure prefix.
  EXPECT_EQ(text.rfind("  [IMG] Failed: ", 0), 0u) << text;
  EXPECT_NE(text.find("404"), std::string::npos) << text;

  // A folder that cannot be made (a file stands in its way).
  fs::remove_all(dir_ / "channel-images");
  // A plain file at the folder's path makes creating the folder fail, and zero hits shows that
  // this happens before any request.
  write(dir_ / "channel-images", "not a folder");
  server_.set("/a.jpg", {200, std::string(2000, 'p')});
  ASSERT_TRUE(app::attach_log_file((dir_ / "test.log").c_str()));
  EXPECT_EQ(catalog::download_channel_image(server_.url("/a.jpg"), "UC2"), std::nullopt);
  EXPECT_EQ(log().rfind("  [IMG] Failed: ", 0), 0u) << log();
  EXPECT_EQ(server_.hits("/a.jpg"), 0);
}

TEST_F(AvatarCache, EmptyAddressOrIdAsksNothing) {
  server_.set("/a.jpg", {200, std::string(2000, 'p')});
  EXPECT_EQ(catalog::download_channel_image("", "UC3"), std::nullopt);
  EXPECT_EQ(catalog::download_channel_image(server_.url("/a.jpg"), ""), std::nullopt);
  // Neither an empty address nor an empty id reaches the server or the log.
  EXPECT_EQ(server_.hits("/a.jpg"), 0);
  EXPECT_EQ(log(), "");

  // An id without one allowed character still caches, as ".jpg".
  EXPECT_EQ(catalog::download_channel_image(server_.url("/a.jpg"), "@.@"), "/channel-images/.jpg");
  EXPECT_TRUE(fs::exists(image(".jpg")));
}

}  // namespace
