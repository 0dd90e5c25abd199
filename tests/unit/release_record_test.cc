/*
 * Tests how a release record is read. release_version strips leading lower-case v's from tag_name.
 * find_asset takes the first asset whose name matches exactly and reads its url, size and a
 * lower-cased sha256 digest. sha256_from_sums finds a file's digest in a checksum list. Malformed
 * records throw ReleaseError, while a missing match gives an empty result.
 */
#include "tool/release_record.h"

#include <gtest/gtest.h>

namespace {

using json_form::Json;
using tool::find_asset;
using tool::release_version;
using tool::ReleaseError;
using tool::sha256_from_sums;

// kHex is a valid lower-case digest; kUpperHex shows that digests come back lower-cased.
const std::string kHex(64, 'a');
const std::string kUpperHex = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

// Every leading lower-case v goes, so "vvv" becomes "", "V2024" stays and "very-new v2" loses its
// first letter. A missing tag gives "".
TEST(ReleaseVersion, StripsEveryLeadingLowerCaseV) {
  struct Case {
    Json release;
    std::string version;
  };
  const Case cases[] = {
      {{{"tag_name", "2024.12.13"}}, "2024.12.13"},
      {{{"tag_name", "v2024.12.13"}}, "2024.12.13"},
      {{{"tag_name", "vv1.0v"}}, "1.0v"},
      {{{"tag_name", "V2024"}}, "V2024"},
      {{{"tag_name", "very-new v2"}}, "ery-new v2"},
      {{{"tag_name", "vvv"}}, ""},
      {{{"tag_name", ""}}, ""},
      {Json::object(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(release_version(c.release), c.version) << c.release;
}

// A tag that is present but not text throws rather than giving "".
TEST(ReleaseVersion, TagThatIsNotTextFails) {
  EXPECT_THROW(release_version({{"tag_name", 2024}}), ReleaseError);
  EXPECT_THROW(release_version({{"tag_name", nullptr}}), ReleaseError);
}

// The upper-case name and the ".zip" name do not match. The first exact match wins over the later
// duplicate, and the nameless entry after it is never checked, so nothing throws.
TEST(FindAsset, TakesTheFirstExactNameAndItsMembers) {
  Json release = {{"assets", Json::array({
                                 {{"name", "YT-DLP_LINUX"}, {"browser_download_url", "u0"}},
                                 {{"name", "yt-dlp_linux.zip"}, {"browser_download_url", "u1"}},
                                 {{"name", "yt-dlp_linux"},
                                  {"browser_download_url", "https://h/a?x=1"},
                                  {"size", 3215},
                                  {"digest", "sha256:" + kUpperHex}},
                                 {{"name", "yt-dlp_linux"}, {"browser_download_url", "second"}},
                                 {{"browser_download_url", "no name after the match"}},
                             })}};
  auto asset = find_asset(release, "yt-dlp_linux");
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->url, "https://h/a?x=1");
  EXPECT_EQ(asset->size, 3215);
  EXPECT_EQ(asset->sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
}

// A name that is a number counts as no match here, not as a malformed record.
TEST(FindAsset, AbsentOrUnmatchedGivesNothing) {
  EXPECT_FALSE(find_asset(Json::object(), "yt-dlp_linux"));
  EXPECT_FALSE(find_asset({{"assets", Json::array()}}, "yt-dlp_linux"));
  EXPECT_FALSE(find_asset({{"assets", {{{"name", 7}}}}}, "yt-dlp_linux"));
}

// Size defaults to 0. The digest is kept only as "sha256:" followed by 64 hex digits, so a null
// digest, sha512 or a short "abc" gives "".
TEST(FindAsset, OptionalMembersDefault) {
  struct Case {
    Json asset;
    std::int64_t size;
    std::string sha256;
  };
  const Case cases[] = {
      {{{"name", "f"}, {"browser_download_url", "u"}}, 0, ""},
      {{{"name", "f"}, {"browser_download_url", "u"}, {"digest", nullptr}}, 0, ""},
      {{{"name", "f"}, {"browser_download_url", "u"}, {"digest", "sha512:" + kHex}}, 0, ""},
      {{{"name", "f"}, {"browser_download_url", "u"}, {"digest", "sha256:abc"}}, 0, ""},
      {{{"name", "f"}, {"browser_download_url", "u"}, {"digest", "sha256:" + kHex}}, 0, kHex},
  };
  for (const auto& c : cases) {
    auto asset = find_asset({{"assets", {c.asset}}}, "f");
    ASSERT_TRUE(asset) << c.asset;
    EXPECT_EQ(asset->size, c.size);
    EXPECT_EQ(asset->sha256, c.sha256) << c.asset;
  }
}

// Assets that are not an array, an element that is not an object, a nameless entry before the
// match, a missing or non-text url, and a text or null size all throw.
TEST(FindAsset, MalformedRecordsFail) {
  const Json cases[] = {
      {{"assets", "none"}},
      {{"assets", {"f"}}},
      {{"assets",
        {{{"browser_download_url", "u"}}, {{"name", "f"}, {"browser_download_url", "u"}}}}},
      {{"assets", {{{"name", "f"}}}}},
      {{"assets", {{{"name", "f"}, {"browser_download_url", 5}}}}},
      {{"assets", {{{"name", "f"}, {"browser_download_url", "u"}, {"size", "12"}}}}},
      {{"assets", {{{"name", "f"}, {"browser_download_url", "u"}, {"size", nullptr}}}}},
  };
  for (const auto& release : cases) EXPECT_THROW(find_asset(release, "f"), ReleaseError) << release;
}

// The name must match the whole field after the "  " or " *" separator, so "yt-dlp_" finds
// nothing. CRLF endings are handled.
TEST(ChecksumList, FindsTheLineOfTheFile) {
  const std::string other(64, 'b');
  const std::string sums =
      other + "  yt-dlp\r\n" + kUpperHex + " *yt-dlp_linux\r\n" + kHex + "  yt-dlp_linux_aarch64\n";
  EXPECT_EQ(sha256_from_sums(sums, "yt-dlp"), other);
  EXPECT_EQ(sha256_from_sums(sums, "yt-dlp_linux"),
            "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  EXPECT_EQ(sha256_from_sums(sums, "yt-dlp_linux_aarch64"), kHex);
  EXPECT_FALSE(sha256_from_sums(sums, "yt-dlp_macos"));
  EXPECT_FALSE(sha256_from_sums(sums, "yt-dlp_"));
}

TEST(ChecksumList, IgnoresLinesThatAreNoChecksum) {
  EXPECT_FALSE(sha256_from_sums("", "f"));
  EXPECT_FALSE(sha256_from_sums("f\n", "f"));
  EXPECT_FALSE(sha256_from_sums("abc  f\n", "f"));
  EXPECT_FALSE(sha256_from_sums(std::string(64, 'g') + "  f\n", "f"));
  // The 63-digit line is skipped, and the last line is read even without a final newline.
  EXPECT_EQ(sha256_from_sums(std::string(63, 'a') + "  f\n" + kHex + "  f", "f"), kHex);
}

}  // namespace
