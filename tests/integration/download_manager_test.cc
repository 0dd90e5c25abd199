// The download manager end to end in this process: the real HTTP routes, job table, queue,
// worker and runs, with the scripted yt-dlp stand-in in the program folder deciding what each
// run prints, how long it pauses and how it ends.
#include "downloads/download_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "common/json_form.h"
#include "downloads/download_routes.h"
#include "downloads/item_run.h"
#include "downloads/job_names.h"
#include "support/fake_ytdlp.h"
#include "support/http_client.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using json_form::Json;

// The program folder of the in-process test server; the scripted tool, its call record and the
// runs folder all live here.
fs::path program_dir() { return test_server::instance().dir; }
// A per-process folder for the fake opener, placed ahead of the rest of PATH.
fs::path fake_bin() {
  return fs::temp_directory_path() / ("kestrova-downloads-bin-" + std::to_string(::getpid()));
}

// Sets the program folder up once: the stand-in as the tool, a stand-in xdg-open first on PATH
// (changed before any thread starts), and the download worker.
class DownloadsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    fs::create_directories(fake_bin());
    {
      // The opener appends each of its arguments on its own line to "opened", which the
      // open-folder test reads back.
      std::ofstream opener(fake_bin() / "xdg-open");
      opener << "#!/bin/bash\nprintf '%s\\n' \"$@\" >> \"" << (fake_bin() / "opened").string()
             << "\"\n";
    }
    // owner_all includes execute permission; without it the opener could not be run from PATH.
    fs::permissions(fake_bin() / "xdg-open", fs::perms::owner_all);
    // Requires PATH to be set in the test's environment.
    std::string path = fake_bin().string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    // The server starts first so that program_dir() exists; the worker starts last, once the
    // scripted tool is in place.
    test_server::instance();
    fake_ytdlp::install(program_dir());
    downloads::start_download_manager();
  }
  void TearDown() override { fs::remove_all(fake_bin()); }
};

// Registering during static initialisation makes the test framework call SetUp once before the
// first test and TearDown after the last.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DownloadsEnvironment);

// Every run records its pid and its start and end, in the order they happen.
constexpr std::string_view kPrelude = R"(vid="${1##*v=}"; vid="${vid##*/}"
mkdir -p "$here/runs"; echo $$ > "$here/runs/$vid.pid"; echo "start $vid" >> "$here/runs/order"
finish() { echo "end $vid" >> "$here/runs/order"; exit "$1"; }
)";

// Every script begins with the prelude, so its body can use $vid and finish. $vid is the address
// with everything up to the last "v=" removed and then everything up to the last "/":
// ".../watch?v=abc" gives "abc", and ".../playlist?list=PL1" gives "playlist?list=PL1".
void script(std::string_view body) {
  fake_ytdlp::write_script(program_dir(), std::string(kPrelude) + std::string(body));
}

// A wrong status fails only as an expectation, and the body is still parsed; an empty body gives a
// null Json.
Json post(std::string_view path, std::string_view body, int want_status = 200) {
  http_client::Response response = http_client::post(test_server::instance().port, path, body);
  EXPECT_EQ(response.status, want_status) << path << " " << body << "\n" << response.raw;
  return response.body.empty() ? Json() : json_form::parse(response.body);
}

Json status() {
  http_client::Response response =
      http_client::get(test_server::instance().port, "/api/download/status");
  EXPECT_EQ(response.status, 200);
  return json_form::parse(response.body);
}

// Fails an expectation unless the answer reports success, and returns "" when there is no jobId.
std::string start(const Json& request) {
  Json answer = post("/api/download/start", json_form::dump_line(request));
  EXPECT_EQ(answer["success"], true);
  return answer.value("jobId", "");
}

// Polls every 20 ms until done() holds or the limit passes, then calls done() once more, so a
// condition met right at the deadline still counts.
bool wait_until(const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

bool log_has(std::string_view text) {
  return test_server::log_text().find(text) != std::string::npos;
}

// An ASSERT inside a void helper returns only from the helper, so the calling test goes on after a
// failure.
void wait_log(const std::string& text) {
  ASSERT_TRUE(wait_until([&] { return log_has(text); })) << "no log line: " << text << "\n"
                                                         << test_server::log_text();
}

// A null Json for an id that the table no longer holds.
Json job(const std::string& id) {
  Json all = status();
  return all.contains(id) ? all[id] : Json();
}

std::string file_text(const fs::path& path) { return test_server::read_file(path); }

// Waits up to the default 20 seconds for the prelude's pid file; 0 means the file never appeared.
pid_t stand_in_pid(const std::string& vid) {
  pid_t pid = 0;
  wait_until([&] {
    std::ifstream in(program_dir() / "runs" / (vid + ".pid"));
    return static_cast<bool>(in >> pid);
  });
  return pid;
}

// Signal 0 only checks: EPERM still means the process exists, so only ESRCH counts as gone, and a
// zombie that has not been reaped still counts as existing.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

fs::path root() { return program_dir() / "Downloads" / "Kestrova"; }

// The prefix of a job's end-of-run log line, built with the same display_id the program uses, so
// long addresses appear shortened as they are in the log.
std::string end_line(const std::string& video_id, const std::string& text) {
  return "  [הורדה - " + downloads::display_id(video_id) + "] " + text;
}

class Downloads : public ::testing::Test {
 protected:
  // Clears the shared log, the tool's call record and the runs folder, but not the job table,
  // which keeps jobs from earlier tests in this process.
  void SetUp() override {
    test_server::clear_log();
    fake_ytdlp::clear_calls(program_dir());
    fs::remove_all(program_dir() / "runs");
  }
  // Arguments of the run whose address ends in `vid`.
  std::vector<std::string> call_for(const std::string& vid) {
    // The first recorded call whose first argument ends in `vid` is returned, so within one test
    // these suffixes must tell the calls apart.
    for (auto& call : fake_ytdlp::calls(program_dir())) {
      if (!call.empty() && call[0].ends_with(vid)) return call;
    }
    return {};
  }
  // The value after the first occurrence of `option`; "" when the option is absent or comes last.
  std::string arg_after(const std::vector<std::string>& call, const std::string& option) {
    for (std::size_t i = 0; i + 1 < call.size(); ++i) {
      if (call[i] == option) return call[i + 1];
    }
    return "";
  }
};

TEST_F(Downloads, StartedJobRunsAndReportsItsProgress) {
  script(R"(echo "[youtube] abc: Downloading webpage"
echo "[download] Destination: /x/Clip.f137.mp4"
echo "[download]  45.3% of 10.00MiB at  1.20MiB/s ETA 00:07"
sleep 0.6
echo "[download] 100% of 10.00MiB in 00:03"
finish 0
)");
  // A request with only videoId takes the defaults that the log line below shows for category,
  // channel, playlist flag and format.
  Json answer = post("/api/download/start", R"({"videoId": "abc"})");
  ASSERT_EQ(answer["success"], true);
  const std::string id = answer["jobId"];
  // The job id has 36 characters, and the log shows only its first 8.
  EXPECT_EQ(id.size(), 36u);
  const std::string short_id = id.substr(0, 8);
  EXPECT_TRUE(log_has("\n  [תור] משימה " + short_id +
                      " (abc) [וידאו] נוספה לתור.\n"
                      "  [הורדה] התקבלה בקשה: abc -> כללי/לא ידוע (פלייליסט: False, סוג: וידאו)"));

  // The script's 0.6-second pause after the progress line keeps the job at 45.3 long enough for
  // polling to see it.
  ASSERT_TRUE(wait_until([&] { return job(id).value("progress", 0.0) == 45.3; }));
  Json running = job(id);
  EXPECT_EQ(running["status"], "downloading");
  EXPECT_EQ(running["speed"], "1.20MiB/s");
  EXPECT_EQ(running["phase"], "video");
  // Comparing the whole serialised entry pins the member order and the ", " and ": " separators.
  EXPECT_EQ(json_form::dump_line(running),
            "{\"status\": \"downloading\", \"progress\": 45.3, \"speed\": \"1.20MiB/s\", "
            "\"phase\": \"video\", \"video_id\": \"abc\", \"category\": \"כללי\", \"channel\": "
            "\"לא ידוע\", \"is_playlist\": false, \"format\": \"video\", \"title\": \"סרטון "
            "בהורדה...\"}");

  wait_log(end_line("abc", "הסתיימה בהצלחה!"));
  http_client::Response raw =
      http_client::get(test_server::instance().port, "/api/download/status");
  // On success the progress becomes 100.0 and the speed is emptied; the raw body is checked
  // because a parsed number would not show the ".0".
  EXPECT_NE(raw.body.find("\"progress\": 100.0, \"speed\": \"\""), std::string::npos) << raw.body;
  EXPECT_EQ(job(id)["status"], "done");

  const fs::path folder = root() / "כללי" / "לא ידוע";
  EXPECT_TRUE(fs::is_directory(folder));
  std::vector<std::string> call = call_for("v=abc");
  ASSERT_FALSE(call.empty());
  EXPECT_EQ(call[0], "https://www.youtube.com/watch?v=abc");
  // The output template puts title and extension under the category/channel folder, which exists
  // by the time the run ends.
  EXPECT_EQ(arg_after(call, "-o"), downloads::path_text(folder) + "/%(title)s.%(ext)s");
  EXPECT_TRUE(log_has("\n  [הורדה - abc] מתחיל משימת הורדה (video)\n  [הורדה - abc] יעד: " +
                      downloads::path_text(folder) + "\n"));
  EXPECT_TRUE(log_has("  [yt-dlp: abc] [youtube] abc: Downloading webpage"));
  EXPECT_FALSE(log_has("45.3%"));  // progress lines are not logged
}

TEST_F(Downloads, UnusableRequestsAreRefusedWithAnError) {
  script("finish 0\n");
  const std::size_t jobs_before = status().size();
  // Each refused body gets a 400 answer with exactly one error member, and none of them adds a job
  // or a request log line.
  const std::pair<std::string, std::string> refused[] = {
      {"[1, 2]", "גוף הבקשה חייב להיות אובייקט JSON"},
      {"\"abc\"", "גוף הבקשה חייב להיות אובייקט JSON"},
      {"{}", "חסר videoId או קישור"},
      {R"({"videoId": ""})", "חסר videoId או קישור"},
      {R"({"videoId": 5})", "חסר videoId או קישור"},
      {R"({"videoId": "a", "category": 3})", "השדה category חייב להיות מחרוזת"},
      {R"({"videoId": "a", "channel": {}})", "השדה channel חייב להיות מחרוזת"},
      {R"({"videoId": "a", "isPlaylist": "yes"})", "השדה isPlaylist חייב להיות true או false"},
      {R"({"videoId": "a", "format": 1})", "השדה format חייב להיות מחרוזת"},
      {R"({"videoId": "a", "title": ["t"]})", "השדה title חייב להיות מחרוזת"},
  };
  for (const auto& [body, error] : refused) {
    Json answer = post("/api/download/start", body, 400);
    EXPECT_EQ(answer, (Json{{"error", error}})) << body;
  }
  EXPECT_EQ(post("/api/download/cancel", "[]", 400).contains("error"), true);
  EXPECT_EQ(post("/api/download/clear", "\"x\"", 400).contains("error"), true);
  EXPECT_EQ(status().size(), jobs_before);
  EXPECT_FALSE(log_has("התקבלה בקשה"));

  // A job id that is missing or not text names no job.
  EXPECT_EQ(post("/api/download/cancel", "{}"), (Json{{"success", false}}));
  EXPECT_EQ(post("/api/download/cancel", R"({"jobId": 7})"), (Json{{"success", false}}));
  EXPECT_EQ(post("/api/download/clear", R"({"jobId": null})"), (Json{{"success", false}}));
  EXPECT_EQ(post("/api/download/cancel", R"({"jobId": "no-such-job"})"),
            (Json{{"success", false}}));
  // Cancel logs its outcome even for an unknown id, with the id cut to its first 8 characters:
  // "no-such-".
  EXPECT_TRUE(log_has("  [הורדה] משימה no-such- בוטלה: False"));
  EXPECT_EQ(post("/api/download/clear", R"({"jobId": "no-such-job"})"), (Json{{"success", false}}));
}

TEST_F(Downloads, RequestedMembersShapeTheJob) {
  script("finish 0\n");
  // An empty title falls back to the default, the audio format is kept, and the channel keeps its
  // leading blank.
  const std::string audio = start({{"videoId", "aud1"},
                                   {"format", "audio"},
                                   {"title", ""},
                                   {"category", "Music"},
                                   {"channel", " קישורים ידניים"}});
  // A null title on a playlist gets the playlist default, and the missing category becomes the
  // default category, as the log line shows.
  const std::string list = start({{"videoId", "https://example.test/list-1"},
                                  {"isPlaylist", true},
                                  {"title", nullptr},
                                  {"channel", "קישורים ידניים"}});
  Json first = job(audio);
  EXPECT_EQ(first["title"], "סרטון בהורדה...");
  EXPECT_EQ(first["format"], "audio");
  EXPECT_EQ(first["channel"], " קישורים ידניים");
  EXPECT_EQ(job(list)["title"], "פלייליסט בהורדה...");
  EXPECT_EQ(job(list)["is_playlist"], true);
  EXPECT_TRUE(log_has("(aud1) [שמע (MP3)] נוספה לתור."));
  EXPECT_TRUE(
      log_has("  [הורדה] התקבלה בקשה: aud1 -> Music/ קישורים ידניים (פלייליסט: False, סוג: שמע)"));
  EXPECT_TRUE(
      log_has("  [הורדה] התקבלה בקשה: https://example.test/list... -> כללי/קישורים ידניים "
              "(פלייליסט: True, סוג: וידאו)"));
  // The script prints nothing for the listing run, so the playlist ends as a failed extraction.
  wait_log(end_line("https://example.test/list-1",
                    "כשלון בחילוץ או פלייליסט ריק (ודא שהעמוד אושר בנטפרי בדפדפן פיירפוקס)"));
  // The blank before the name makes it an ordinary channel job: no uploader level.
  EXPECT_EQ(arg_after(call_for("v=aud1"), "-o"),
            downloads::path_text(root() / "Music" / "קישורים ידניים") + "/%(title)s.%(ext)s");
  EXPECT_EQ(arg_after(call_for("v=aud1"), "--audio-format"), "mp3");
}

TEST_F(Downloads, JobsRunOneAtATimeInQueueOrder) {
  // Each run shows progress and pauses 0.3 seconds, so any overlap between runs would show up in
  // the order file.
  script("echo \"[download]  50.0% of 1MiB\"; sleep 0.3; finish 0\n");
  std::vector<std::string> ids;
  for (const char* vid : {"q1", "q2", "q3"}) ids.push_back(start({{"videoId", vid}}));
  for (const char* vid : {"q1", "q2", "q3"}) wait_log(end_line(vid, "הסתיימה בהצלחה!"));
  // Each end comes before the next start, which shows that the worker runs one job at a time in
  // the order the jobs were queued.
  EXPECT_EQ(file_text(program_dir() / "runs" / "order"),
            "start q1\nend q1\nstart q2\nend q2\nstart q3\nend q3\n");
  for (const std::string& id : ids) EXPECT_EQ(job(id)["status"], "done");
}

TEST_F(Downloads, CanceledQueuedJobIsSkipped) {
  script("sleep 0.5; finish 0\n");
  const std::string first = start({{"videoId", "c1"}});
  const std::string second = start({{"videoId", "c2"}});
  // Canceling a queued job marks it at once; the worker later logs a skip for it and never runs
  // the tool for it.
  EXPECT_EQ(post("/api/download/cancel", json_form::dump_line({{"jobId", second}})),
            (Json{{"success", true}}));
  EXPECT_EQ(job(second)["status"], "canceled");
  EXPECT_TRUE(log_has("  [הורדה] משימה " + second.substr(0, 8) +
                      " בוטלה על ידי המשתמש.\n"
                      "  [הורדה] משימה " +
                      second.substr(0, 8) + " בוטלה: True"));
  wait_log("  [תור] דילוג על משימה " + second.substr(0, 8) + " (בוטלה על ידי המשתמש)");
  EXPECT_TRUE(call_for("v=c2").empty());
  EXPECT_EQ(job(second)["status"], "canceled");
  EXPECT_EQ(job(first)["status"], "done");
  // A finished job can still be marked canceled, and cleared.
  EXPECT_EQ(post("/api/download/cancel", json_form::dump_line({{"jobId", first}})),
            (Json{{"success", true}}));
  EXPECT_EQ(job(first)["status"], "canceled");
  EXPECT_EQ(post("/api/download/clear", json_form::dump_line({{"jobId", first}})),
            (Json{{"success", true}}));
  EXPECT_FALSE(status().contains(first));
}

// One progress line followed by about 30 seconds of sleep, so the job stays running until it is
// canceled or cleared.
constexpr std::string_view kLongRun = R"(echo "[download] Destination: /x/Long.mp4"
echo "[download]  10.0% of 50MiB at 1.00MiB/s"
for i in $(seq 300); do sleep 0.1; done
finish 0
)";

TEST_F(Downloads, CancelingARunningJobEndsItsProcess) {
  script(kLongRun);
  const std::string id = start({{"videoId", "long1"}});
  // Waiting for the progress line ensures that the process has started and written its pid before
  // the cancel.
  ASSERT_TRUE(wait_until([&] { return job(id).value("progress", 0.0) == 10.0; }));
  const pid_t pid = stand_in_pid("long1");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(post("/api/download/cancel", json_form::dump_line({{"jobId", id}})),
            (Json{{"success", true}}));
  // The run sees the end of the output; its progress counts as success, the status stays.
  wait_log(end_line("long1", "הסתיימה בהצלחה!"));
  // The process is gone by the time the end line is logged.
  EXPECT_FALSE(process_exists(pid));
  EXPECT_EQ(job(id)["status"], "canceled");
  // No end line in the order file: the process was ended before it reached its finish step.
  EXPECT_EQ(file_text(program_dir() / "runs" / "order"), "start long1\n");
}

TEST_F(Downloads, ClearingARunningJobEndsItsProcessQuietly) {
  // Only long2 runs long; any other id, after2 included, finishes at once with 0.
  script("[ \"$vid\" = long2 ] || finish 0\n" + std::string(kLongRun));
  const std::string id = start({{"videoId", "long2"}});
  ASSERT_TRUE(wait_until([&] { return job(id).value("progress", 0.0) == 10.0; }));
  const pid_t pid = stand_in_pid("long2");
  EXPECT_EQ(post("/api/download/clear", json_form::dump_line({{"jobId", id}})),
            (Json{{"success", true}}));
  // The process ends after the clear even though the job has already left the table.
  ASSERT_TRUE(wait_until([&] { return !process_exists(pid); }));
  // The next job runs only after the cleared one's run has ended.
  start({{"videoId", "after2"}});
  wait_log(end_line("after2", "הסתיימה בהצלחה!"));
  EXPECT_FALSE(status().contains(id));
  // A cleared running job gets no end-of-run log line at all, whether success, failure or internal
  // error.
  EXPECT_FALSE(log_has("  [הורדה - long2] הסתיימה"));
  EXPECT_FALSE(log_has("  [הורדה - long2] נכשלה"));
  EXPECT_FALSE(log_has("  [הורדה - long2] שגיאה פנימית"));
}

TEST_F(Downloads, JobClearedWhileQueuedFailsWithoutRunningTheTool) {
  // w1 sleeps 0.4 seconds, so w2 is still queued when it is cleared; the worker then logs an
  // internal error for it and does not call the tool.
  script("sleep 0.4; finish 0\n");
  start({{"videoId", "w1"}});
  const std::string cleared = start({{"videoId", "w2"}});
  EXPECT_EQ(post("/api/download/clear", json_form::dump_line({{"jobId", cleared}})),
            (Json{{"success", true}}));
  wait_log(end_line("w2", "שגיאה פנימית: "));
  EXPECT_TRUE(call_for("v=w2").empty());
}

// One scripted run: its script body, the status and progress it must end with, and the text of its
// end line.
struct ScriptedEnd {
  const char* name;
  const char* vid;
  std::string body;
  std::string status;
  double progress;
  std::string end_text;
  std::string seen_status;  // a status the job must show while its tool pauses, or ""
};

TEST_F(Downloads, RunsEndByTheirOutputAndExitCode) {
  // A nonzero exit after progress still counts as done at 100, while a block notice holds the
  // blocked status unless later download lines follow it.
  const ScriptedEnd cases[] = {
      {"failure exit without progress", "e1", "echo 'ERROR: no such video'\nfinish 2\n", "error",
       0.0, "נכשלה עם קוד שגיאה 2", ""},
      {"failure exit after progress", "e2", "echo '[download]  12.5% of 3MiB'\nfinish 1\n", "done",
       100.0, "הסתיימה בהצלחה!", ""},
      {"block kept", "e3", "echo 'ERROR: HTTP Error 418: blocked'\nsleep 0.5\nfinish 1\n",
       "netfree_blocked", 0.0, "בוטלה עקב חסימת נטפרי.", "netfree_blocked"},
      {"block cleared", "e4",
       "echo 'Blocked by NetFree'\nsleep 0.5\necho '[download] Destination: /x/a.mp4'\n"
       "sleep 0.5\necho '[download]  30.0% of 3MiB'\nfinish 0\n",
       "done", 100.0, "הסתיימה בהצלחה!", "netfree_blocked"},
      {"already downloaded", "e5",
       "echo '[download] /x/a.mp4 has already been downloaded'\nfinish 0\n", "done", 100.0,
       "הסתיימה בהצלחה!", ""},
  };
  for (const ScriptedEnd& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case puts its body in a branch on $vid, so only that id's run follows it and any other
    // run finishes at once with 0.
    script("case \"$vid\" in " + std::string(c.vid) + ")\n" + c.body + ";;\nesac\nfinish 0\n");
    const std::string id = start({{"videoId", c.vid}});
    if (!c.seen_status.empty()) {
      EXPECT_TRUE(wait_until([&] { return job(id)["status"] == c.seen_status; }));
    }
    wait_log(end_line(c.vid, c.end_text));
    Json ended = job(id);
    EXPECT_EQ(ended["status"], c.status);
    EXPECT_EQ(ended["progress"], c.progress);
  }
  // An HTTP 418 error is logged as a block line and is not echoed as tool output.
  EXPECT_TRUE(log_has("  [חסימה - e3] חסום בנטפרי (418)"));
  EXPECT_FALSE(log_has("[yt-dlp: e3] ERROR: HTTP Error 418"));
  EXPECT_TRUE(log_has("  [yt-dlp: e5] [download] /x/a.mp4 has already been downloaded"));
}

TEST_F(Downloads, CustomLinkJobTakesUploaderAndTitleFromTheFilePath) {
  // The destination line names the uploader folder; for c-unknown it is "Unknown", which leaves
  // the requested channel in place.
  const fs::path links = root() / "Links";
  script(
      "echo \"[download] Destination: " + downloads::path_text(links) +
      "/$( [ \"$vid\" = c-unknown ] && echo Unknown || echo 'Some Uploader')/My Clip.f137.mp4\"\n"
      "finish 0\n");
  const std::string known = start({{"videoId", "https://media.test/c-known"},
                                   {"category", "Links"},
                                   {"channel", "קישורים ידניים"}});
  const std::string unknown = start({{"videoId", "https://media.test/c-unknown"},
                                     {"category", "Links"},
                                     {"channel", "קישורים ידניים"}});
  wait_log(end_line("https://media.test/c-unknown", "הסתיימה בהצלחה!"));
  EXPECT_EQ(job(known)["channel"], "Some Uploader");
  EXPECT_EQ(job(known)["title"], "My Clip");
  EXPECT_EQ(job(unknown)["channel"], "קישורים ידניים");
  EXPECT_EQ(job(unknown)["title"], "My Clip");
  std::vector<std::string> call = call_for("c-known");
  ASSERT_FALSE(call.empty());
  EXPECT_EQ(call[0], "https://media.test/c-known");
  // The Links category adds an uploader folder level with Unknown as its fallback before the
  // title.
  EXPECT_EQ(arg_after(call, "-o"),
            downloads::path_text(links) + "/%(uploader|Unknown)s/%(title)s.%(ext)s");
  EXPECT_TRUE(fs::is_directory(links));
}

TEST_F(Downloads, FolderNamesFromTheRequestAreKeptLiterally) {
  script("finish 0\n");
  // "a/b:c" loses its slash and colon; the folder keeps "%" as written, while the -o template
  // doubles every "%" so the tool writes it literally.
  start({{"videoId", "pct"}, {"category", "100% %(id)s"}, {"channel", "a/b:c %(title)s"}});
  wait_log(end_line("pct", "הסתיימה בהצלחה!"));
  const fs::path folder = root() / "100% %(id)s" / "abc %(title)s";
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(arg_after(call_for("v=pct"), "-o"),
            downloads::path_text(root()) + "/100%% %%(id)s/abc %%(title)s/%(title)s.%(ext)s");
}

TEST_F(Downloads, MissingToolFailsTheRun) {
  // Removed before the start so the run fails to launch; reinstalled afterwards so later tests
  // have the tool.
  fs::remove(program_dir() / "yt-dlp");
  const std::string id = start({{"videoId", "notool"}});
  wait_log(end_line("notool", "שגיאה פנימית: "));
  fake_ytdlp::install(program_dir());
  // The status is polled because the error status is checked only after the log line has been
  // seen.
  ASSERT_TRUE(wait_until([&] { return job(id)["status"] == "error"; }));
}

TEST_F(Downloads, UnreadablePercentageFailsTheRunAndEndsTheTool) {
  // A malformed percentage fails the run as an internal error, and the still-sleeping tool is
  // ended within 5 seconds.
  script("echo '[download] 1.2.3% of 5MiB'\nfor i in $(seq 300); do sleep 0.1; done\nfinish 0\n");
  const std::string id = start({{"videoId", "badnum"}});
  wait_log(end_line("badnum", "שגיאה פנימית: progress is not a number: 1.2.3"));
  EXPECT_EQ(job(id)["status"], "error");
  const pid_t pid = stand_in_pid("badnum");
  EXPECT_TRUE(wait_until([&] { return !process_exists(pid); }, std::chrono::seconds(5)));
}

TEST_F(Downloads, PlaylistQueuesNumberedChildJobsBehindItself) {
  // Listing lines are "index|*|id|*|title|*|list name" pieces; the three-piece line is dropped,
  // extra pieces are ignored and fields are trimmed, so "A |*| B" gives title "A" and folder "B",
  // while "NA" gives index "01" and folder "Playlist".
  script(R"(case "$1" in
  *list=PL1)
    echo "NA|*|e1|*|First|*|NA"
    echo "1|*|x|*|three pieces"
    echo "3|*|e3|*|Third: Part|*|My List"
    echo "ERROR: HTTP Error 418"
    echo "4|*|e4|*|A |*| B|*|Real List"
    echo "WARNING: something else"
    finish 1;;
esac
echo "[download]  100% of 1MiB"
finish 0
)");
  const std::string list = start({{"videoId", "https://www.youtube.com/playlist?list=PL1"},
                                  {"isPlaylist", true},
                                  {"category", "Shows"},
                                  {"channel", "Chan"},
                                  {"format", "audio"}});
  const std::string shown = downloads::display_id("https://www.youtube.com/playlist?list=PL1");
  wait_log(end_line("e4", "הסתיימה בהצלחה!"));
  Json all = status();
  EXPECT_EQ(all[list]["status"], "done");
  EXPECT_EQ(all[list]["progress"], 100.0);
  EXPECT_EQ(all[list]["title"], "שולף סרטונים מהפלייליסט...");
  EXPECT_EQ(all[list]["phase"], "starting");

  // Jobs after the playlist in the status object are its children, in the order they were queued.
  std::vector<std::pair<std::string, std::string>> children;  // video id, title after the list
  bool after = false;
  for (const auto& [id, entry] : all.items()) {
    if (after) children.emplace_back(entry["video_id"], entry["title"]);
    if (id == list) after = true;
    if (after && id != list) {
      EXPECT_EQ(entry["format"], "audio");
      EXPECT_EQ(entry["status"], "done");
    }
  }
  EXPECT_EQ(children, (std::vector<std::pair<std::string, std::string>>{
                          {"e1", "01 - First"}, {"e3", "3 - Third: Part"}, {"e4", "4 - A"}}));
  EXPECT_EQ(file_text(program_dir() / "runs" / "order"),
            "start playlist?list=PL1\nend playlist?list=PL1\nstart e1\nend e1\nstart e3\nend "
            "e3\nstart e4\nend e4\n");
  // Each child's -o template carries its numbered title prefix and the folder named after its
  // list.
  EXPECT_EQ(arg_after(call_for("v=e1"), "-o"),
            downloads::path_text(root() / "Shows" / "Playlist") + "/01 - %(title)s.%(ext)s");
  EXPECT_EQ(arg_after(call_for("v=e3"), "-o"),
            downloads::path_text(root() / "Shows" / "My List") + "/3 - %(title)s.%(ext)s");
  EXPECT_EQ(arg_after(call_for("v=e4"), "-o"),
            downloads::path_text(root() / "Shows" / "B") + "/4 - %(title)s.%(ext)s");
  std::vector<std::string> listing = call_for("list=PL1");
  ASSERT_GE(listing.size(), 4u);
  // The listing call passes --flat-playlist right after the address.
  EXPECT_EQ(listing[1], "--flat-playlist");
  EXPECT_TRUE(log_has(
      "\n" + end_line("https://www.youtube.com/playlist?list=PL1", "מתחיל חילוץ פלייליסט")));
  EXPECT_TRUE(log_has("  [פלייליסט] התווסף לתור: 01 - First\n"));
  EXPECT_TRUE(log_has("  [פלייליסט] התווסף לתור: 3 - Third: Part\n"));
  // The 418 line during listing is logged as a partial block and does not end the listing.
  EXPECT_TRUE(log_has("  [חסימה - " + shown + "] חסימה חלקית בנטפרי בשלב הקריאה"));
  EXPECT_TRUE(log_has("  [yt-dlp: " + shown + "] WARNING: something else"));
  // The three-piece line is dropped silently and not logged as tool output.
  EXPECT_FALSE(log_has("three pieces"));
  EXPECT_TRUE(log_has(
      end_line("https://www.youtube.com/playlist?list=PL1", "סהכ 3 סרטונים חולצו והוכנסו לתור!")));
}

TEST_F(Downloads, PlaylistProgressFollowsItsEntriesUpTo99) {
  // The list's progress rises 2 points per entry and stops at 99 until the end: 25 entries show 50
  // and 49 show 98, while 50 would give 100 but shows 99; the pauses let each value be seen.
  script(R"(case "$1" in
  *list=PL60)
    for i in $(seq 1 25); do echo "$i|*|p$i|*|Video $i|*|Sixty"; done; sleep 0.6
    for i in $(seq 26 49); do echo "$i|*|p$i|*|Video $i|*|Sixty"; done; sleep 0.6
    echo "50|*|p50|*|Video 50|*|Sixty"; sleep 0.6
    for i in $(seq 51 60); do echo "$i|*|p$i|*|Video $i|*|Sixty"; done
    finish 0;;
esac
finish 0
)");
  const std::string list =
      start({{"videoId", "https://www.youtube.com/playlist?list=PL60"}, {"isPlaylist", true}});
  for (double expected : {50.0, 98.0, 99.0}) {
    EXPECT_TRUE(wait_until([&] { return job(list).value("progress", 0.0) == expected; }))
        << "progress never showed " << expected;
  }
  wait_log(end_line("p60", "הסתיימה בהצלחה!"));
  EXPECT_EQ(job(list)["progress"], 100.0);
  EXPECT_TRUE(log_has("סהכ 60 סרטונים חולצו והוכנסו לתור!"));
  // 61 calls: one listing run plus one run for each of the 60 entries.
  EXPECT_EQ(fake_ytdlp::calls(program_dir()).size(), 61u);
}

TEST_F(Downloads, PlaylistWithOnlyBlockNoticesFails) {
  // Block notices alone give no entries, so the list fails with progress left at 0.
  script("echo 'Blocked by NetFree'\necho 'ERROR: HTTP Error 418'\nfinish 0\n");
  const std::string list =
      start({{"videoId", "https://www.youtube.com/playlist?list=PLB"}, {"isPlaylist", true}});
  wait_log(end_line("https://www.youtube.com/playlist?list=PLB",
                    "כשלון בחילוץ או פלייליסט ריק (ודא שהעמוד אושר בנטפרי בדפדפן פיירפוקס)"));
  EXPECT_EQ(job(list)["status"], "error");
  EXPECT_EQ(job(list)["progress"], 0.0);
}

TEST_F(Downloads, OpenFolderOpensTheProgramsDownloadsFolder) {
  const fs::path opened = fake_bin() / "opened";
  fs::remove(opened);
  fs::remove_all(program_dir() / "downloads");
  // Without a downloads folder the program folder is opened; once that folder exists, the
  // downloads folder is opened instead.
  EXPECT_EQ(post("/api/download/open-folder", "{}"), (Json{{"success", true}}));
  EXPECT_TRUE(log_has("  [מערכת] פותח תיקייה: " + downloads::path_text(program_dir()) + "\n"));
  // The opener is not waited for: let the first one finish before starting the second.
  const std::string first = program_dir().string() + "\n";
  ASSERT_TRUE(wait_until([&] { return file_text(opened) == first; })) << file_text(opened);

  // Created only after the first opener has finished, so the two paths reach the "opened" file in
  // order.
  fs::create_directories(program_dir() / "downloads");
  EXPECT_EQ(post("/api/download/open-folder", ""), (Json{{"success", true}}));
  EXPECT_TRUE(
      log_has("  [מערכת] פותח תיקייה: " + downloads::path_text(program_dir() / "downloads")));
  const std::string both = first + (program_dir() / "downloads").string() + "\n";
  ASSERT_TRUE(wait_until([&] { return file_text(opened) == both; })) << file_text(opened);
}

TEST_F(Downloads, EmptyTableAnswersAnEmptyObject) {
  // Jobs of earlier tests in this process are cleared first.
  const Json all = status();
  for (const auto& [id, entry] : all.items()) {
    // Clearing every id empties the table, and the check below expects an answer of exactly "{}",
    // not null or an array.
    post("/api/download/clear", json_form::dump_line({{"jobId", id}}));
  }
  http_client::Response raw =
      http_client::get(test_server::instance().port, "/api/download/status");
  EXPECT_EQ(raw.body, "{}");
}

}  // namespace
