// Job records and their names: the folder-name cleaner, the short forms of log lines, job ids,
// the job table's snapshot, cancel and clear, and the folders and command lines a job runs with.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>

#include "common/json_form.h"
#include "downloads/item_run.h"
#include "downloads/job_names.h"
#include "downloads/job_run.h"
#include "downloads/job_table.h"
#include "downloads/playlist_run.h"

namespace downloads {
namespace {

TEST(JobNames, SanitizeFilename) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "Unknown"},
      {"", "Unknown"},
      {" a/b:c? ", "abc"},
      {".", "Unknown"},
      {"..", "Unknown"},
      {"...", "..."},
      {"???", ""},
      {"Best: Part 1", "Best Part 1"},
      {"\\/*?:\"<>|x", "x"},
      {"\u3000\u00a0ערוץ שלי\u2003\n", "ערוץ שלי"},  // Unicode blanks at both ends
      {" . ", "Unknown"},
      {"100% %(id)s", "100% %(id)s"},
  };
  for (const auto& [name, cleaned] : cases) {
    EXPECT_EQ(sanitize_filename(name), cleaned) << (name ? *name : "(none)");
  }
}

TEST(JobNames, DisplayIdCountsLetters) {
  // Length counts letters, not bytes: 25 "a" stay whole and 26 become the first 25 plus "...". The
  // Hebrew string is 25 letters but 50 bytes in UTF-8, and it is still not cut.
  EXPECT_EQ(display_id(std::string(25, 'a')), std::string(25, 'a'));
  EXPECT_EQ(display_id(std::string(26, 'a')), std::string(25, 'a') + "...");
  std::string hebrew;
  for (int i = 0; i < 25; ++i) hebrew += "ש";
  EXPECT_EQ(display_id(hebrew), hebrew);
  EXPECT_EQ(display_id(hebrew + "ש"), hebrew + "...");
  // short_id keeps the first eight characters.
  EXPECT_EQ(short_id("0123456789abcdef"), "01234567");
}

TEST(JobTable, JobIdsAreRandomVersion4Uuids) {
  // The pattern fixes the version digit at 4 and the variant digit at 8, 9, a or b; all 1000 draws
  // must match and all must differ.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = new_job_id();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// Every field gets a value, so the snapshot below shows which fields are left out; video_id
// carries the id, e.g. "v-aa".
JobRecord record_named(const std::string& id) {
  JobRecord record;
  record.id = id;
  record.video_id = "v-" + id;
  record.category = "כללי";
  record.channel = "ch";
  record.title = "סרטון בהורדה...";
  record.subfolder = "sub";
  record.file_prefix = "01 - ";
  record.is_custom = true;
  return record;
}

TEST(JobTable, SnapshotListsRecordsInCreationOrderWithoutPrivateMembers) {
  JobTable table;
  EXPECT_EQ(json_form::dump_line(table.snapshot()), "{}");
  for (const char* id : {"zz", "aa", "mm"}) table.add(record_named(id));
  table.with_record("aa", [](JobRecord& record) {
    record.progress = 45.3;
    record.status = "downloading";
  });
  // The public view is status, progress, speed, phase, video_id, category, channel, is_playlist,
  // format and title in that order, without id, subfolder, file_prefix or is_custom. Speed
  // defaults to empty, phase to starting and format to video.
  EXPECT_EQ(json_form::dump_line(table.snapshot()["aa"]),
            "{\"status\": \"downloading\", \"progress\": 45.3, \"speed\": \"\", \"phase\": "
            "\"starting\", \"video_id\": \"v-aa\", \"category\": \"כללי\", \"channel\": \"ch\", "
            "\"is_playlist\": false, \"format\": \"video\", \"title\": \"סרטון בהורדה...\"}");
  auto ids = [&table] {
    const json_form::Json all = table.snapshot();
    std::vector<std::string> order;
    for (const auto& [id, job] : all.items()) order.push_back(id);
    return order;
  };
  std::vector<std::string> order = ids();
  // Order follows add(), zz before aa, not sorted by id.
  EXPECT_EQ(order, (std::vector<std::string>{"zz", "aa", "mm"}));
  // An untouched progress still prints with a decimal point, as 0.0.
  EXPECT_EQ(json_form::dump_line(table.snapshot()["zz"]["progress"]), "0.0");

  // clear() succeeds once; after that, both clear and cancel of the same id report false.
  EXPECT_TRUE(table.clear("aa"));
  EXPECT_FALSE(table.clear("aa"));
  EXPECT_FALSE(table.cancel("aa"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"zz", "mm"}));

  table.with_record("mm", [](JobRecord& record) { record.status = "done"; });
  // Cancelling a record whose status is done still succeeds and turns its status to canceled.
  EXPECT_TRUE(table.cancel("mm"));
  EXPECT_EQ(table.snapshot()["mm"]["status"], "canceled");
}

TEST(JobTable, WorkerSkipsCanceledJobsAndOpensOthers) {
  JobTable table;
  table.add(record_named("a"));
  table.add(record_named("b"));
  table.cancel("b");
  bool is_custom = false;
  // open_run passes the record's is_custom back through the out parameter and marks the job
  // downloading.
  EXPECT_EQ(table.open_run("a", is_custom), RunOpening::started);
  EXPECT_TRUE(is_custom);
  EXPECT_EQ(table.snapshot()["a"]["status"], "downloading");
  // A job cancelled before its turn stays canceled and is not started; an unknown id gives
  // missing.
  EXPECT_EQ(table.open_run("b", is_custom), RunOpening::canceled);
  EXPECT_EQ(table.snapshot()["b"]["status"], "canceled");
  EXPECT_EQ(table.open_run("gone", is_custom), RunOpening::missing);
}

// Sleeps 30 s, longer than the 20 s bound checked at the end of the test below.
std::unique_ptr<platform::Process> long_sleeper() {
  platform::ProcessOptions options;
  options.argv = {"/bin/sleep", "30"};
  return platform::start_process(options);
}

// A process handed over after the user gave the job up must not run on. wait() returning at
// all shows it was ended: the sleeper would otherwise run for 30 s.
TEST(JobTable, ProcessOfAJobGivenUpIsEndedAtOnce) {
  JobTable table;
  table.add(record_named("canceled"));
  table.add(record_named("running"));
  table.add(record_named("cleared"));
  table.cancel("canceled");
  const auto started = std::chrono::steady_clock::now();

  auto first = long_sleeper();
  // Storing a process for a job that is already cancelled kills the process at once.
  EXPECT_EQ(table.store_process("canceled", first.get()), StoredProcess::killed_canceled);
  EXPECT_NE(first->wait(), 0);
  table.release_process("canceled");

  auto second = long_sleeper();
  // An id the table never held also gets its process killed.
  EXPECT_EQ(table.store_process("never-made", second.get()), StoredProcess::killed_missing);
  EXPECT_NE(second->wait(), 0);

  auto third = long_sleeper();
  // A live job keeps its process, and a later cancel ends it.
  EXPECT_EQ(table.store_process("running", third.get()), StoredProcess::kept);
  EXPECT_TRUE(table.cancel("running"));
  EXPECT_NE(third->wait(), 0);
  table.release_process("running");

  auto fourth = long_sleeper();
  // clear() on a job that holds a process ends the process as well as dropping the record.
  EXPECT_EQ(table.store_process("cleared", fourth.get()), StoredProcess::kept);
  EXPECT_TRUE(table.clear("cleared"));
  EXPECT_NE(fourth->wait(), 0);

  // All four waits together must finish well under a single 30 s sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// Fills a JobTuple in field order with the fixed id "id", video id "vid" and format "video";
// subfolder and prefix default to none.
JobTuple tuple_for(std::string category, std::string channel,
                   std::optional<std::string> subfolder = std::nullopt,
                   std::optional<std::string> prefix = std::nullopt) {
  return JobTuple{"id",
                  "vid",
                  std::move(category),
                  std::move(channel),
                  false,
                  std::move(subfolder),
                  std::move(prefix),
                  "video"};
}

// template_ is compared after the root's text and a slash.
struct TargetCase {
  const char* name;
  JobTuple tuple;
  bool is_custom;
  std::string folder;     // below the root
  std::string template_;  // below the root's own text
};

TEST(TargetFolders, ThreeKindsOfJobAndNamesAsWritten) {
  const std::filesystem::path root = "/home/u/Downloads/Kestrova";
  const TargetCase cases[] = {
      {"channel job", tuple_for("Music", "Chan"), false, "Music/Chan",
       "Music/Chan/%(title)s.%(ext)s"},
      {"subfolder with slash", tuple_for("Music", "Chan", "A/B", "07 - "), false, "Music/A - B",
       "Music/A - B/07 - %(title)s.%(ext)s"},
      {"custom link without subfolder", tuple_for("Links", "קישורים ידניים"), true, "Links",
       "Links/%(uploader|Unknown)s/%(title)s.%(ext)s"},
      {"custom link child of a playlist", tuple_for("Links", "קישורים ידניים", "My List", "01 - "),
       true, "Links/My List", "Links/My List/01 - %(title)s.%(ext)s"},
      {"percent signs stay literal", tuple_for("100% %(id)s", "50%", std::nullopt), false,
       "100% %(id)s/50%", "100%% %%(id)s/50%%/%(title)s.%(ext)s"},
      {"percent in prefix and subfolder", tuple_for("c", "ch", "%(uploader)s", "%(id)s "), false,
       "c/%(uploader)s", "c/%%(uploader)s/%%(id)s %(title)s.%(ext)s"},
      {"colon and slash are cleaned", tuple_for("Best: Of/All", "a:b"), false, "Best OfAll/ab",
       "Best OfAll/ab/%(title)s.%(ext)s"},
      {"category that cleans to nothing", tuple_for("???", "Chan"), false, "Chan",
       "Chan/%(title)s.%(ext)s"},
      {"empty subfolder counts as none", tuple_for("c", "Chan", "", ""), false, "c/Chan",
       "c/Chan/%(title)s.%(ext)s"},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.name);
    TargetPlan plan = plan_target(c.tuple, c.is_custom, root);
    EXPECT_EQ(plan.download_dir, root / text_path(c.folder));
    EXPECT_EQ(plan.output_template, path_text(root) + "/" + c.template_);
  }
  // The root itself is literal text too.
  TargetPlan odd_home = plan_target(tuple_for("c", "ch"), false, "/home/50%/Downloads/Kestrova");
  // The root's "50%" is doubled in the template the same way.
  EXPECT_EQ(odd_home.output_template, "/home/50%%/Downloads/Kestrova/c/ch/%(title)s.%(ext)s");
}

TEST(CommandLines, ItemAndPlaylistRunsInOrder) {
  const std::string agent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/133.0.0.0 Safari/537.36";
  // The video format falls back from separate mp4 and m4a streams to a single mp4, then to format
  // 18, then to best; --no-playlist limits the run to one item.
  EXPECT_EQ(item_command("/p/yt-dlp", "https://w/watch?v=a", "video", "/t/%(title)s.%(ext)s"),
            (std::vector<std::string>{"/p/yt-dlp", "https://w/watch?v=a", "-f",
                                      "bestvideo[ext=mp4]+bestaudio[ext=m4a]/best[ext=mp4]/18/best",
                                      "--newline", "--ignore-errors", "--extractor-args",
                                      "youtube:player_client=android,web", "--user-agent", agent,
                                      "--no-playlist", "-o", "/t/%(title)s.%(ext)s"}));
  // For audio, only arguments 2 to 8 are checked: the format and the mp3 extraction flags take the
  // place of the video format.
  std::vector<std::string> audio = item_command("/p/yt-dlp", "u", "audio", "o");
  EXPECT_EQ(std::vector<std::string>(audio.begin() + 2, audio.begin() + 9),
            (std::vector<std::string>{"-f", "bestaudio/18/best", "--extract-audio",
                                      "--audio-format", "mp3", "--audio-quality", "0"}));
  // The playlist run only lists entries, printing index, id, title and playlist title separated by
  // "|*|", with the same user agent as item runs.
  EXPECT_EQ(playlist_command("/p/yt-dlp", "https://w/playlist?list=L"),
            (std::vector<std::string>{
                "/p/yt-dlp", "https://w/playlist?list=L", "--flat-playlist", "--print",
                "%(playlist_index)s|*|%(id)s|*|%(title)s|*|%(playlist_title)s",
                "--cookies-from-browser", "firefox", "--sleep-requests", "1", "--retries", "10",
                "--fragment-retries", "10", "--ignore-errors", "--user-agent", agent}));
}

TEST(CommandLines, AddressOfAJob) {
  EXPECT_EQ(job_address("abc", "www.youtube.com"), "https://www.youtube.com/watch?v=abc");
  EXPECT_EQ(job_address("https://x.test/v/1", "h"), "https://x.test/v/1");
  EXPECT_EQ(job_address("http://x.test/v/1", "h"), "http://x.test/v/1");
  EXPECT_EQ(job_address("HTTP://x.test/v", "h"), "https://h/watch?v=HTTP://x.test/v");
}

}  // namespace
}  // namespace downloads
