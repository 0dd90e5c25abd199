/*
 * Tests how http::normalise_target turns a request target into a StaticPath of plain segments and
 * a trailing-slash flag. It also tests how static_file_path joins that path under a folder, and
 * content_type_for. Query and fragment are cut off and percent escapes are decoded. Dot segments
 * are resolved but never climb above the root, and empty segments vanish. A seeded fuzz loop
 * builds targets from risky pieces and checks that the joined path stays inside the base folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "http/static_files.h"

namespace {

namespace fs = std::filesystem;

// Renders a StaticPath as /seg/seg, plus " (slash)" when the trailing flag is set, so each
// expectation is one string. The root "/" renders as just " (slash)".
std::string joined(const http::StaticPath& p) {
  std::string out;
  for (const std::string& s : p.segments) out += "/" + s;
  return out + (p.trailing_slash ? " (slash)" : "");
}

TEST(StaticPath, NormalisesTargetsBelowTheFolder) {
  struct Case {
    const char* target;
    const char* expected;
  };
  // Malformed escapes such as %zz or a lone %4 stay as written. A decoded %2f splits segments like
  // a slash, but a trailing %2f does not set the folder flag.
  const Case cases[] = {
      {"/", " (slash)"},
      {"", ""},
      {"/index.html", "/index.html"},
      {"/js/app.js?v=3#top", "/js/app.js"},
      {"/js/?v=3", "/js (slash)"},
      {"/a/b/../c", "/a/c"},
      {"/../../etc/passwd", "/etc/passwd"},
      {"/a/../../../b", "/b"},
      {"/%2e%2e/%2E%2E/x", "/x"},
      {"/..%2f..%2fsecret", "/secret"},   // an encoded slash separates like a slash
      {"/a%2f..%2f..%2fb", "/b"},
      {"/./a/./b/.", "/a/b"},
      {"//a///b//", "/a/b (slash)"},
      {"/caf%C3%A9.txt", "/café.txt"},
      {"/100%25", "/100%"},
      {"/bad%zzescape%4", "/bad%zzescape%4"},
      {"/js%2f", "/js"},                   // the slash that marks a folder must be literal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joined(http::normalise_target(c.target)), c.expected) << c.target;
  }
}

TEST(StaticPath, SegmentsThatTheSystemReadsAsPathsAreDroppedOrKeptPlain) {
  // A backslash or a drive is a separator only where the system says so; either way each
  // kept segment is one plain name.
  for (const char* target : {"/..%5c..%5cwin.ini", "/C:/x", "/c%3a%5cx", "/a/..\\..\\b"}) {
    const http::StaticPath p = http::normalise_target(target);
    for (const std::string& s : p.segments) {
      const fs::path as_path(s);
      EXPECT_FALSE(as_path.has_root_path()) << target;
      EXPECT_FALSE(as_path.has_parent_path()) << target;
      EXPECT_EQ(as_path.filename(), as_path) << target;
      EXPECT_NE(s, "..");
    }
  }
  // A decoded NUL byte makes the whole target invalid instead of leaving a shortened name.
  EXPECT_FALSE(http::normalise_target("/index.html%00.png").valid);
}

TEST(StaticPath, NoTargetLeavesTheFolder) {
  const char* pieces[] = {"..", ".", "", "%2e%2e", "%2E.", "%2f", "%5c", "a", "b", "C:",
                          "..%2f", "%2f..", "?", "#", "%00", "\\..", "%", "%2", "a..", "..."};
  // The check below is purely lexical, so this folder need not exist.
  const fs::path base = "/srv/program";
  // A fixed seed makes the 20000 rounds identical on every run, so a failure can be reproduced.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(1, 8);
  for (int round = 0; round < 20000; ++round) {
    std::string target;
    // Each target is 1 to 8 random pieces, each after a slash, for example /..%2f/C:/%.
    for (int i = length(random); i > 0; --i) target += std::string("/") + pieces[pick(random)];
    const http::StaticPath p = http::normalise_target(target);
    const fs::path resolved = http::static_file_path(base, p).lexically_normal();
    const fs::path relative = resolved.lexically_relative(base);
    // After lexical normalisation, the path relative to base must be empty, ".", or begin with
    // something other than ".."; a leading ".." would mean it left the folder. ASSERT stops at the
    // first bad round.
    ASSERT_TRUE(relative.empty() || relative == "." || *relative.begin() != "..")
        << target << " -> " << resolved;
    for (const std::string& s : p.segments) ASSERT_TRUE(s != ".." && s != "." && !s.empty());
  }
}

// The type follows the extension regardless of letter case (.JS). A name with no extension falls
// back to application/octet-stream.
TEST(StaticContentType, FollowsTheExtension) {
  EXPECT_EQ(http::content_type_for("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(http::content_type_for("js/app.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(http::content_type_for("styles.css"), "text/css; charset=utf-8");
  EXPECT_EQ(http::content_type_for("favicon.ico"), "image/x-icon");
  EXPECT_EQ(http::content_type_for("brindle_data.json"), "application/json");
  EXPECT_EQ(http::content_type_for("kestrova"), "application/octet-stream");
}

}  // namespace
