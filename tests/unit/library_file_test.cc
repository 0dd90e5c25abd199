/*
 * Tests the library data file and two small helpers. The fixture gives each test its own fresh
 * folder from mkdtemp, which fills in the XXXXXX in place, and removes it afterwards. save_file
 * goes through a temporary path and a rename, so the tests check that a failed save leaves the old
 * file and no temporary behind, and that concurrent savers and readers only ever see one whole
 * version.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "library/channel_images.h"
#include "library/data_file.h"

namespace {

namespace fs = std::filesystem;

class LibraryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrova-libfile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ / "brindle_data.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
  fs::path file_;
};

// Bytes over 1024 to one decimal, with exact halves going to the even digit: 256 is 0.25 and gives
// 0.2, 768 is 0.75 and gives 0.8, while 52 is just over 0.05 and gives 0.1.
TEST(KbText, OneDecimalWithTiesToEven) {
  const std::pair<std::uintmax_t, const char*> cases[] = {
      {0, "0.0"},     {50, "0.0"},    {51, "0.0"},    {52, "0.1"},       {100, "0.1"},
      {256, "0.2"},   {768, "0.8"},   {1024, "1.0"},  {1536, "1.5"},     {1075, "1.0"},
      {1076, "1.1"},  {1280, "1.2"},  {1792, "1.8"},  {10240, "10.0"},   {1048576, "1024.0"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(library::kb_text(bytes), text) << bytes;
}

// Names with no folder part pass: empty, . and .., any slash or backslash, and a drive-style colon
// are refused, while dots elsewhere, percent signs and question marks are allowed.
TEST(ChannelImageName, OnlyPlainFileNamesPass) {
  for (const char* good : {"UCabc.jpg", "a", "...", "a..b", "x%2f.jpg", "x.jpg?v=1"}) {
    EXPECT_TRUE(library::is_plain_image_name(good)) << good;
  }
  for (const char* bad : {"", ".", "..", "a/b", "../x", "a\\b", "C:x", "c:", "/"}) {
    EXPECT_FALSE(library::is_plain_image_name(bad)) << bad;
  }
}

TEST_F(LibraryFile, MissingFileLoadsAsNothingAndSavesRoundTrip) {
  EXPECT_FALSE(library::load_file(file_).has_value());
  const std::string bytes = "[\n  \"שלום\"\n]";
  // save_file returns the number of bytes written.
  EXPECT_EQ(library::save_file(file_, bytes), bytes.size());
  EXPECT_EQ(library::load_file(file_).value(), bytes);
  EXPECT_FALSE(fs::exists(library::temporary_path(file_)));
}

TEST_F(LibraryFile, FailedSaveKeepsThePreviousLibraryAndLeavesNoTemporaryFile) {
  library::save_file(file_, "{\"old\": 1}");
  // The rename over the library fails when the library's name is taken by a folder.
  const fs::path other = dir_ / "other.json";
  fs::create_directories(other / "occupied");
  EXPECT_THROW(library::save_file(other, "{}"), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(other / "occupied"));
  EXPECT_FALSE(fs::exists(library::temporary_path(other)));
  // The temporary file itself cannot be written.
  fs::create_directories(library::temporary_path(file_) / "blocker");
  EXPECT_THROW(library::save_file(file_, "{\"new\": 2}"), std::runtime_error);
  EXPECT_EQ(read(file_), "{\"old\": 1}");
}

TEST_F(LibraryFile, ConcurrentSavesAndLoadsSeeOnlyWholeVersions) {
  // Two versions large enough that a torn write would show.
  const std::string a = "[" + std::string(300000, 'a') + "]";
  const std::string b = "{" + std::string(500000, 'b') + "}";
  library::save_file(file_, a);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<int> loads{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      // Each writer alternates the two versions, the second starting one step later, so the file
      // keeps changing between them.
      for (int n = 0; n < 40; ++n) library::save_file(file_, (n + i) % 2 ? a : b);
    });
  }
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        const std::string got = library::load_file(file_).value();
        if (got != a && got != b) ++torn;
        ++loads;
      }
    });
  }
  // Readers that bypass the lock see whole versions too, thanks to the rename.
  threads.emplace_back([&] {
    while (!stop.load()) {
      const std::string got = read(file_);
      if (got != a && got != b) ++torn;
    }
  });
  threads[0].join();
  threads[1].join();
  // Readers stop only after both writers finish, and a load count above zero shows the locked
  // readers really ran.
  stop = true;
  for (std::size_t i = 2; i < threads.size(); ++i) threads[i].join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(loads.load(), 0);
}

}  // namespace
