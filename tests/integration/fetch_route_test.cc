// POST /api/youtube/fetch-all in-process, with the scripted yt-dlp stand-in as the media tool and
// a loopback HTTP server for the avatar.
#include "catalog/fetch_route.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/settings.h"
#include "platform/process.h"
#include "support/fake_ytdlp.h"
#include "support/tiny_http_server.h"

namespace {

namespace fs = std::filesystem;
using json_form::Json;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, so a log
// that was never written reads as no lines.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits on '\n' with getline, so a final newline adds no empty entry but a leading one does: the
// fetch log starts with a newline, which is why the expected log vectors begin with "".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The stand-in prints the listing file of the run's language; each run first waits (up to 10 s)
// until the other one has started, so runs taken one after the other leave the English one
// without output.
constexpr const char* kTwoListings = R"(lang=en; other=he
case "$*" in *lang=iw*) lang=he; other=en ;; esac
echo "[youtube:tab] progress of $lang" >&2
touch "$here/started-$lang"
i=0
while [ ! -f "$here/started-$other" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done
[ -f "$here/started-$other" ] && [ -f "$here/listing-$lang.json" ] && cat "$here/listing-$lang.json"
)";

// Builds the exact argument list the route is expected to pass for one language; any lang other
// than "en" gets the Hebrew values, with "iw" as the language code in the extractor arguments.
// Position 7 holds the "youtube:lang=" argument, and the last four are "--playlist-end", the
// limit, "--" and the address; the tests below index these positions directly.
std::vector<std::string> expected_args(const std::string& lang, const std::string& limit,
                                       const std::string& url) {
  const bool en = lang == "en";
  return {"-J",
          "--flat-playlist",
          "--ignore-errors",
          "--prefer-free-formats",
          "--extractor-args",
          "youtubetab:approximate_date",
          "--extractor-args",
          "youtube:lang=" + std::string(en ? "en" : "iw"),
          "--extractor-args",
          "youtube:player_client=android,web;lang=" + std::string(en ? "en" : "iw"),
          "--add-header",
          en ? "Accept-Language: en-US,en;q=0.9"
             : "Accept-Language: he-IL,he;q=0.9,iw-IL;q=0.8,iw;q=0.7",
          "--playlist-end",
          limit,
          "--",
          url};
}

// Joins the tool's path and the arguments with single spaces and no quoting, the form the log's
// [EXEC] lines take.
std::string command_line(const fs::path& dir, const std::vector<std::string>& args) {
  std::string text = (dir / "yt-dlp").string();
  for (const auto& a : args) text += " " + a;
  return text;
}

// status comes from the reply's status callback; head is the raw text before the first blank line,
// and body is the rest parsed as JSON.
struct Answer {
  int status = 0;
  std::string head;
  Json body;
};

class FetchRoute : public ::testing::Test {
 protected:
  // Each run gets a folder named after the process id, emptied first so leftovers of an earlier
  // run with the same id cannot leak in. Settings, the log and the scripted tool all live there.
  // The two-listing script is the default, and a test may overwrite it. MissingToolRunsNothing
  // relies on removing the tool from this folder.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kestrova-fetch-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    app::set_settings(app::make_settings(dir_));
    ASSERT_TRUE(app::attach_log_file((dir_ / "kestrova.log").c_str()));
    fake_ytdlp::install(dir_);
    fake_ytdlp::write_script(dir_, kTwoListings);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the file the script prints for that language; when a language has no file, its run
  // prints nothing.
  void listing(const std::string& lang, const std::string& text) {
    std::ofstream(dir_ / ("listing-" + lang + ".json"), std::ios::binary) << text;
  }

  // Calls the route directly rather than through a server, handing it both the raw request and the
  // body already parsed, and collects every byte it writes. The answer is then split at the first
  // CRLFCRLF into head and JSON body.
  Answer post(const std::string& body) {
    std::string wire;
    Answer answer;
    http::Reply reply([&](std::string_view bytes) { wire += bytes; },
                      [&](int code) { answer.status = code; });
    http::Request request;
    request.method = "POST";
    request.target = "/api/youtube/fetch-all";
    request.body = body;
    catalog::post_fetch_all(request, json_form::parse(body), reply);
    auto split = wire.find("\r\n\r\n");
    EXPECT_NE(split, std::string::npos) << wire;
    answer.head = wire.substr(0, split);
    answer.body = json_form::parse(wire.substr(split + 4));
    return answer;
  }

  std::vector<std::string> log() const { return lines_of(slurp(dir_ / "kestrova.log")); }

  fs::path dir_;
};

// Worked values traced by the expected answer: upload_date 20240115 becomes "2024-01-15T00:00:00Z"
// and timestamp 1700000000 becomes "2023-11-14T22:13:20Z". 3725 seconds is 1 h 2 min 5 s, so
// "1:02:05", and 59.5 drops its fraction to "0:59". The Hebrew listing's titles and descriptions
// are the ones answered. The null entry yields no episode, though it is counted among the 3
// processed entries.
TEST_F(FetchRoute, MergesBothListingsAndCachesTheAvatar) {
  test_http::TinyHttpServer images;
  // The avatar is served from a loopback server, so the route's download can be checked byte for
  // byte against the cached file.
  images.set("/avatar.jpg", {200, std::string(4096, 'a')});
  listing("en", R"({"title": "Chan - Videos", "channel_id": "UC_chan", "entries": [
      {"id": "v1", "title": "First", "upload_date": "20240115", "duration": 3725},
      {"id": "v2", "title": "Second", "timestamp": 1700000000, "duration": 59.5}]})");
  // The channel title loses everything from " - " on. Only the thumbnail with id
  // "avatar_uncropped" is taken as the avatar, not the first one in the list, and it is cached
  // under the channel_id.
  listing("he", R"({"title": "ערוץ - סרטונים", "description": "הכול על הערוץ",
      "channel_id": "UC_chan", "webpage_url": "https://www.youtube.com/@chan/videos",
      "channel_follower_count": 5400, "playlist_count": 320,
      "thumbnails": [{"url": "https://elsewhere/banner", "width": 1060, "height": 175},
                     {"id": "avatar_uncropped", "url": ")" +
                    images.url("/avatar.jpg") + R"("}],
      "entries": [{"id": "v1", "title": "ראשון", "description": "תיאור"}, null,
                  {"id": "v2", "title": "שני"}]})");

  // The route trims the spaces around the address; since it contains "@", "/videos" is appended
  // before it reaches the tool, as address below shows.
  Answer answer = post(R"({"url": "  https://www.youtube.com/@chan ", "maxEpisodes": 2})");

  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.head.find("Content-Type: application/json"), std::string::npos);
  EXPECT_EQ(json_form::dump_line(answer.body),
            R"({"title": "ערוץ", "description": "הכול על הערוץ", )"
            R"("image": "/channel-images/UC_chan.jpg", )"
            R"("link": "https://www.youtube.com/@chan/videos", "subscribers": 5400, )"
            R"("totalVideoCount": 320, "episodes": [)"
            R"({"title": "ראשון", "description": "תיאור", "pubDate": "2024-01-15T00:00:00Z", )"
            R"("image": "https://i.ytimg.com/vi/v1/mqdefault.jpg", )"
            R"("audioUrl": "https://www.youtube.com/watch?v=v1", "guid": "v1", )"
            R"("duration": "1:02:05"}, )"
            R"({"title": "שני", "description": "", "pubDate": "2023-11-14T22:13:20Z", )"
            R"("image": "https://i.ytimg.com/vi/v2/mqdefault.jpg", )"
            R"("audioUrl": "https://www.youtube.com/watch?v=v2", "guid": "v2", )"
            R"("duration": "0:59"}]})");
  EXPECT_EQ(slurp(dir_ / "channel-images" / "UC_chan.jpg"), std::string(4096, 'a'));

  const std::string address = "https://www.youtube.com/@chan/videos";
  // The EN command is logged before the HE one even though the two runs overlap, and the success
  // line reports the 2 episodes kept.
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "",
                       "[שליפה] https://www.youtube.com/@chan",
                       "         מביא עד 2 סרטונים אחרונים...",
                       "  [EXEC EN] " + command_line(dir_, expected_args("en", "2", address)),
                       "  [EXEC HE] " + command_line(dir_, expected_args("he", "2", address)),
                       "  [*] מתחיל לשאוב נתונים... ההתקדמות תוצג מטה בזמן אמת:",
                       "  [*] מסיים ומרכיב את הנתונים...",
                       "  [IMG] Saved: UC_chan.jpg",
                       "  [INFO] Processing 3 entries...",
                       "  [הצלחה] 'ערוץ' — נמצאו 2 סרטונים",
                   }));

  // On the wire: one run per language, with exactly these arguments.
  auto calls = fake_ytdlp::calls(dir_);
  ASSERT_EQ(calls.size(), 2u);
  // The two runs are concurrent, so their recorded order is not fixed; index 7 tells which run is
  // English before comparing.
  if (calls[0][7] != "youtube:lang=en") std::swap(calls[0], calls[1]);
  EXPECT_EQ(calls[0], expected_args("en", "2", address));
  EXPECT_EQ(calls[1], expected_args("he", "2", address));
}

// Replaces the default script, so the English run prints at once without waiting for a Hebrew run,
// and the Hebrew run prints nothing.
TEST_F(FetchRoute, EnglishListingAloneAndUndecodableBytes) {
  // Only the English run prints, with a byte that is not UTF-8 in its title.
  fake_ytdlp::write_script(dir_, R"(case "$*" in *lang=en*)
  printf '{"title": "Bad \377 byte - Shorts", "entries": [{"id": "e1", "title": "One"}]}' ;;
esac)");
  Answer answer = post(R"({"url": "https://www.youtube.com/channel/UC9"})");
  EXPECT_EQ(answer.status, 200);
  // The byte \377 comes back as U+FFFD (bytes EF BF BD), and the " - Shorts" tail is dropped from
  // the title.
  EXPECT_EQ(answer.body["title"], "Bad \xEF\xBF\xBD byte");
  EXPECT_EQ(answer.body["link"], "https://www.youtube.com/channel/UC9");
  // With no thumbnails there is no avatar, so image is empty; with no playlist_count the total
  // comes out as 1, the single entry.
  EXPECT_EQ(answer.body["image"], "");
  EXPECT_EQ(answer.body["totalVideoCount"], 1);
  EXPECT_EQ(answer.body["episodes"][0]["title"], "One");
  // An address without "@" goes to the tool as it is.
  for (const auto& call : fake_ytdlp::calls(dir_))
    EXPECT_EQ(call.back(), "https://www.youtube.com/channel/UC9");
}

TEST_F(FetchRoute, NoEntriesFails) {
  // No listing files: both runs print nothing.
  Answer answer = post(R"({"maxEpisodes": 0})");
  // An empty merged result is answered with 400 and the Hebrew error, not with an empty episode
  // list.
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(json_form::dump_line(answer.body),
            R"({"error": "לא נמצאו סרטונים. וודא שהקישור תקין."})");
  auto lines = log();
  // Nine lines: the leading empty one, the address, the limit, two [EXEC] lines, the start and
  // finish lines, the error and the failure report.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[1], "[שליפה] ");
  // maxEpisodes 0 is logged as given, yet the tool gets the default limit of 1500, as checked
  // below.
  EXPECT_EQ(lines[2], "         מביא עד 0 סרטונים אחרונים...");
  EXPECT_EQ(lines[7], "  [ERROR] לא נמצאו נתונים בפלט.");
  EXPECT_EQ(lines[8], "  [שגיאה] שליפה נכשלה: לא נמצאו סרטונים. וודא שהקישור תקין.");
  // Both runs went ahead with an empty address and the default limit.
  auto calls = fake_ytdlp::calls(dir_);
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    EXPECT_EQ(call[call.size() - 4], "--playlist-end");
    EXPECT_EQ(call[call.size() - 3], "1500");
    // A missing url is passed on as an empty last argument after "--" rather than refused.
    EXPECT_EQ(call.back(), "");
  }
}

// Without the executable in the folder, the route answers 400 before starting any run, so the log
// holds no [EXEC] lines. maxEpisodes given as the string "25" is accepted and logged as 25.
TEST_F(FetchRoute, MissingToolRunsNothing) {
  fs::remove(dir_ / "yt-dlp");
  Answer answer = post(R"({"url": "https://www.youtube.com/@chan", "maxEpisodes": "25"})");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(json_form::dump_line(answer.body),
            R"({"error": "הקובץ 'yt-dlp' לא נמצא בתיקיית התוכנה."})");
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "",
                       "[שליפה] https://www.youtube.com/@chan",
                       "         מביא עד 25 סרטונים אחרונים...",
                       "  [שגיאה] שליפה נכשלה: הקובץ 'yt-dlp' לא נמצא בתיקיית התוכנה.",
                   }));
}

// The route refuses each of these with the same 400 before anything is logged or run: a body that
// is not an object, a url that is not a string, and a maxEpisodes string that is not a number. The
// numeric string "25" above is accepted.
TEST_F(FetchRoute, UnusableBodyIsRefusedBeforeAnyRun) {
  for (const char* body : {"[1]", R"({"url": 7})", R"({"maxEpisodes": "many"})"}) {
    Answer answer = post(body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(json_form::dump_line(answer.body), R"({"error": "הבקשה אינה תקינה."})") << body;
  }
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(fake_ytdlp::calls(dir_).empty());
}

// With read and write but no execute permission, the tool is not reported as missing but cannot
// start. The start failure leaves the route as platform::ProcessError instead of becoming a 400,
// and no byte has reached the reply by then.
TEST_F(FetchRoute, ToolThatCannotStartEndsTheRequest) {
  fs::permissions(dir_ / "yt-dlp", fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  std::string wire;
  http::Reply reply([&](std::string_view bytes) { wire += bytes; }, [](int) {});
  EXPECT_THROW(
      catalog::post_fetch_all(http::Request{}, json_form::parse(R"({"url": "@c"})"), reply),
      platform::ProcessError);
  EXPECT_EQ(wire, "");
}

}  // namespace
