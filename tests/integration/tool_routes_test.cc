// The media tool's status, version and installation routes, on the wire of the real HTTP server
// running in this process, against the yt-dlp stand-in and a local HTTPS release service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "app/log.h"
#include "app/settings.h"
#include "common/sha256.h"
#include "http/server.h"
#include "platform/desktop.h"
#include "support/fake_ytdlp.h"
#include "support/raw_http.h"
#include "support/release_service.h"

namespace {

namespace fs = std::filesystem;
using json_form::Json;
using namespace std::chrono_literals;

using Events = std::vector<std::pair<int, std::string>>;

// A missing file reads as an empty string.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates, so the file holds exactly the given bytes.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Makes repeatable content from the index and the seed, for example i = 1 with seed 1 gives (131 +
// 1) & 0xFF = 132. A different seed gives different bytes, which the mismatch test uses to get a
// wrong digest.
std::string asset_bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed + i / 977) & 0xFF);
  return s;
}

// The program folder, the release service and the HTTP server, shared by every test of this
// program: the settings are fixed before the server's first thread starts and never change.
struct World {
  // Members are built in the order they are declared and destroyed in reverse. temp is built
  // first, so its folder is removed only after the release service has stopped.
  release_service::TempDir temp{"kestrova-tool-routes"};  // goes last, after the release service
  fs::path root = temp.path;
  fs::path program = root / "program";
  // The release service serves files from root/release.
  release_service::Server release{root / "release"};
  http::Server* server = nullptr;

  // The settings are set and the log attached before the server starts its threads. If attaching
  // fails, the throw happens on world()'s first call.
  World() {
    fs::create_directories(program);
    server = new http::Server(0);  // lives as long as the process, like its detached threads
    app::Settings settings = app::make_settings(program);
    settings.port = server->port();
    settings.home_dir = program;
    settings.release_url = release.release_url();
    settings.ca_file = release_service::trusted().ca_file.string();
    app::set_settings(settings);
    if (!app::attach_log_file(settings.log_file.c_str())) throw std::runtime_error("log file");
    platform::ignore_broken_pipe();
    server->serve_in_background();
  }
};

// A function-local static: it is built once, on the first call, and lives until the process exits.
World& world() {
  static World w;
  return w;
}

class ToolRoutes : public ::testing::Test {
  // Public: the case tables below reach the fixture through lambdas.
 public:
  // Empties the program folder but keeps the attached log, and empties the release folder but
  // keeps its "port" file. It then records the log's size so that new_log shows only what comes
  // after. Tests that loop over cases call it again to reset between cases.
  void SetUp() override {
    World& w = world();
    for (const auto& entry : fs::directory_iterator(w.program)) {
      if (entry.path().filename() != "kestrova.log") fs::remove_all(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(w.release.dir())) {
      if (entry.path().filename() != "port") fs::remove_all(entry.path());
    }
    log_offset_ = fs::file_size(app::settings().log_file);
  }

  fs::path program() const { return world().program; }
  fs::path tool() const { return program() / platform::kToolFileName; }
  release_service::Server& release() const { return world().release; }
  int port() const { return world().server->port(); }

  // The log only grows while the tests run, so the part past the recorded offset is what this test
  // caused.
  std::string new_log() const { return slurp(app::settings().log_file).substr(log_offset_); }

  bool log_gets(std::string_view text, std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Checks for the text before checking the deadline, so it returns false only once the deadline
    // has passed without the text.
    while (new_log().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // The status line is checked as a non-fatal expectation, so a wrong status still goes on to
  // parse and return the body.
  Json get_json(std::string_view target) const {
    auto answer = raw_http::request(port(), "GET", target);
    EXPECT_EQ(answer.status_line, "HTTP/1.0 200 OK") << target;
    return json_form::parse(answer.body);
  }

  Json post_update() const {
    // The body is not JSON, and the update answers below still show results, so the route does not
    // depend on it.
    auto answer = raw_http::request(port(), "POST", "/api/ytdlp/update", "{not json");
    EXPECT_EQ(answer.status_line, "HTTP/1.0 200 OK");
    return json_form::parse(answer.body);
  }

  void tool_prints(std::string_view snippet) const {
    // Installs the tool and sets the shell snippet it runs when called.
    fake_ytdlp::install(program());
    fake_ytdlp::write_script(program(), snippet);
  }

  // Publishes `bytes` as the platform's tool asset of release `tag`, sent in 65536-byte pieces.
  // The record's digest is the right one, a given one, or (empty optional) absent.
  void publish(std::string_view tag, const std::string& bytes, std::optional<long long> size,
               std::optional<std::string> digest) const {
    // Pieces of 65536 bytes with a 0.05 s pause between them give the server a chance to report
    // progress after each piece.
    const std::string name = platform::tool_asset_name();
    release().put_file(name, bytes);
    release().shape(name, {{"piece", 65536}, {"pause", 0.05}});
    // A size given as nullopt leaves the size out of the record.
    release().put_release(
        release_service::release_record(tag, name, release().url(name), size, digest));
  }
  std::string right_digest(const std::string& bytes) const {
    // The record's digest has the form "sha256:" followed by the hex SHA-256 of the bytes.
    return "sha256:" + sha256::hex_digest(bytes);
  }

  // True once the last event received is the final one (pct 100 or -1).
  static bool stream_ended(const std::string& received) {
    // Needs the end of the headers, a received text ending in "\n\n", and a last "data: " that
    // lies after the headers. Searching from size - 2 skips the final blank line. For example,
    // headers followed by "data: {\"pct\": 100, ...}\n\n" counts as ended.
    auto body = received.find("\r\n\r\n");
    if (body == std::string::npos || !received.ends_with("\n\n")) return false;
    auto last = received.rfind("data: ", received.size() - 2);
    if (last == std::string::npos || last < body) return false;
    std::string_view event = std::string_view(received).substr(last);
    return event.starts_with("data: {\"pct\": 100, ") || event.starts_with("data: {\"pct\": -1, ");
  }

  // Splits the body on "\n\n" into (pct, msg) pairs. Each event must start with "data: " and hold
  // JSON in exactly the one-line dump form. An unterminated tail is reported and ends the loop.
  static Events events_of(const std::string& body) {
    Events events;
    std::size_t at = 0;
    while (at < body.size()) {
      auto end = body.find("\n\n", at);
      EXPECT_NE(end, std::string::npos) << "unterminated event";
      if (end == std::string::npos) break;
      std::string event = body.substr(at, end - at);
      EXPECT_TRUE(event.starts_with("data: ")) << event;
      Json json = json_form::parse(event.substr(6));
      EXPECT_EQ(json_form::dump_line(json), event.substr(6)) << "not in the one-line form";
      events.emplace_back(json["pct"].get<int>(), json["msg"].get<std::string>());
      at = end + 2;
    }
    return events;
  }

  // One download stream's answer, its events in order, and whether the server kept the connection
  // open after the last event.
  struct Stream {
    raw_http::Answer answer;
    Events events;
    bool open_after_last_event = false;
  };

  Stream stream() const {
    raw_http::Connection connection(port());
    connection.send(raw_http::request_text("GET", "/api/ytdlp/download", port()));
    Stream result;
    // Waits up to 60 s for a final event, either pct 100 or pct -1.
    bool ended = connection.read_until(stream_ended, 60s);
    EXPECT_TRUE(ended) << connection.received();
    result.answer = raw_http::parse_answer(connection.received());
    result.events = events_of(result.answer.body);
    // The stream counts as open after its last event if the server has not closed the connection
    // within 500 ms.
    result.open_after_last_event = !connection.closed_within(500ms);
    // The headers, the blank line and the body must make up everything received, so no bytes may
    // follow the last event.
    EXPECT_EQ(connection.received().size(),
              connection.received().find("\r\n\r\n") + 4 + result.answer.body.size())
        << "bytes after the last event";
    return result;
  }

  std::size_t log_offset_ = 0;
};

// ---- status routes ----

TEST_F(ToolRoutes, ToolStatusFollowsWhatLiesAtTheToolPath) {
  // Each case prepares what lies at the tool path and states the status JSON it expects.
  struct Case {
    const char* what;
    std::function<void(ToolRoutes&)> prepare;
    Json expected;
  };
  const Case cases[] = {
      {"nothing", [](ToolRoutes&) {}, {{"exists", false}, {"version", nullptr}}},
      {"a folder",
       [](ToolRoutes& t) { fs::create_directory(t.tool()); },
       {{"exists", true}, {"version", nullptr}}},
      {"a tool that prints nothing",
       [](ToolRoutes& t) { t.tool_prints(""); },
       {{"exists", true}, {"version", ""}}},
      {"a tool that prints its version among blanks and fails",
       [](ToolRoutes& t) {
         // Blanks and blank lines around the version are trimmed, and stderr output and exit code
         // 3 are ignored, giving "2025.01.15".
         t.tool_prints("printf ' \\t2025.01.15 \\n\\n'; echo 'warning' >&2; exit 3");
       },
       {{"exists", true}, {"version", "2025.01.15"}}},
      {"a tool whose output is not UTF-8",
       [](ToolRoutes& t) { t.tool_prints("printf '2025\\xff\\n'"); },
       {{"exists", true}, {"version", nullptr}}},
      {"a file that cannot run",
       [](ToolRoutes& t) { write_file(t.tool(), "not a program"); },
       {{"exists", true}, {"version", nullptr}}},
  };
  // SetUp clears the folder before each case. No case logs a release check, because the status
  // route never contacts the release service.
  for (const auto& c : cases) {
    SetUp();
    c.prepare(*this);
    EXPECT_EQ(get_json("/api/ytdlp/status"), c.expected) << c.what;
  }
  EXPECT_EQ(new_log().find("[YTDLP]"), std::string::npos);
}

// The tool is run exactly once, with "--version" as its only argument.
TEST_F(ToolRoutes, VersionQueryRunsTheToolWithVersionAlone) {
  tool_prints("echo 2025.01.15");
  get_json("/api/ytdlp/status");
  EXPECT_EQ(fake_ytdlp::calls(program()), (std::vector<std::vector<std::string>>{{"--version"}}));
}

// A folder at the ffmpeg path does not count. A symlink to a regular file does count, because the
// status check follows the link.
TEST_F(ToolRoutes, FfmpegCountsOnlyAsARegularFile) {
  const fs::path ffmpeg = program() / platform::kFfmpegFileName;
  EXPECT_EQ(get_json("/api/ffmpeg/status"), Json({{"exists", false}}));
  fs::create_directory(ffmpeg);
  EXPECT_EQ(get_json("/api/ffmpeg/status"), Json({{"exists", false}}));
  fs::remove(ffmpeg);
  write_file(program() / "real-ffmpeg", "x");
  fs::create_symlink(program() / "real-ffmpeg", ffmpeg);
  EXPECT_EQ(get_json("/api/ffmpeg/status"), Json({{"exists", true}}));
}

// One hanging tool blocks both routes at once. Status gives a null version, and the version route
// gives an error without contacting the release service.
TEST_F(ToolRoutes, ToolThatNeverEndsIsGivenUpOnAtTheTimeLimits) {
  tool_prints("exec sleep 60");
  // Both limits run at once, so the test waits for the longer one only.
  auto status = std::async(std::launch::async, [&] { return get_json("/api/ytdlp/status"); });
  auto version = std::async(std::launch::async, [&] { return get_json("/api/ytdlp/version"); });
  EXPECT_EQ(status.get(), Json({{"exists", true}, {"version", nullptr}}));
  Json answer = version.get();
  ASSERT_TRUE(answer.contains("error")) << answer;
  EXPECT_TRUE(answer["error"].get<std::string>().starts_with("לא ניתן להריץ yt-dlp: ")) << answer;
  EXPECT_TRUE(release().requests().empty());
}

// ---- version route ----

TEST_F(ToolRoutes, VersionRouteReportsBothVersionsSideBySide) {
  // The tag's leading "v" is dropped, so "v2025.02.02" is reported as 2025.02.02.
  tool_prints("echo 2024.01.01");
  release().put_release({{"tag_name", "v2025.02.02"}});
  EXPECT_EQ(get_json("/api/ytdlp/version"),
            Json({{"current", "2024.01.01"}, {"latest", "2025.02.02"}}));
  EXPECT_NE(new_log().find("  [גרסה] yt-dlp מקומי: 2024.01.01 | עדכנית: 2025.02.02\n"),
            std::string::npos)
      << new_log();

  // Exactly one request reaches the release service. It asks for JSON and names no
  // Accept-Encoding.
  auto requests = release().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/repos/yt-dlp/yt-dlp/releases/latest");
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], "Mozilla/5.0");
  EXPECT_EQ(requests[0]["headers"]["Accept"], "application/json");
  EXPECT_FALSE(requests[0]["headers"].contains("Accept-Encoding"));
}

// With no tool to run, the route answers with only an error and never contacts the release
// service.
TEST_F(ToolRoutes, VersionRouteWithoutAToolAsksNoRelease) {
  release().put_release({{"tag_name", "v2025.02.02"}});
  Json answer = get_json("/api/ytdlp/version");
  ASSERT_EQ(answer.size(), 1u) << answer;
  EXPECT_TRUE(answer["error"].get<std::string>().starts_with("לא ניתן להריץ yt-dlp: ")) << answer;
  EXPECT_NE(new_log().find("  [שגיאה] לא ניתן לקרוא גרסת yt-dlp: "), std::string::npos);
  EXPECT_TRUE(release().requests().empty());
}

TEST_F(ToolRoutes, UnusableReleaseAnswerLeavesLatestNull) {
  tool_prints("echo 2024.01.01");
  struct Case {
    std::function<void(ToolRoutes&)> prepare;
    const char* log;
  };
  // A 500 status, an array, text that is not JSON, and a tag_name that is not a string each leave
  // latest as null.
  const Case cases[] = {
      {[](ToolRoutes& t) {
         t.release().put_release({{"message", "down"}});
         t.release().shape("latest.json", {{"status", 500}});
       },
       "  [YTDLP] GitHub check failed: HTTP Error 500: Internal Server Error\n"},
      {[](ToolRoutes& t) {
         t.release().put_release(Json::array({1, 2}));
       },
       "  [YTDLP] GitHub check failed: "},
      {[](ToolRoutes& t) { t.release().put_file("latest.json", "<html>"); },
       "  [YTDLP] GitHub check failed: "},
      {[](ToolRoutes& t) {
         t.release().put_release({{"tag_name", 5}});
       },
       "  [YTDLP] GitHub check failed: "},
  };
  for (const auto& c : cases) {
    SetUp();
    // SetUp removed the tool, so it is installed again for each case.
    tool_prints("echo 2024.01.01");
    c.prepare(*this);
    EXPECT_EQ(get_json("/api/ytdlp/version"),
              Json({{"current", "2024.01.01"}, {"latest", nullptr}}));
    EXPECT_NE(new_log().find(c.log), std::string::npos) << new_log();
  }
}

// ---- installation with progress ----

TEST_F(ToolRoutes, StreamCarriesEveryStepOfAnInstallation) {
  // 131072 bytes make two pieces. The pct values fit 10 + 85 × received / size, rounded down:
  // after 65536 bytes that is 10 + 42.5, shown as 52, and at the full size it is 95. Both sizes
  // show as 0.1 MB.
  const std::string bytes = asset_bytes(131072, 1);
  write_file(tool(), "the old tool");
  publish("v2025.02.02", bytes, 131072, right_digest(bytes));

  Stream s = stream();
  EXPECT_EQ(s.answer.status_line, "HTTP/1.0 200 OK");
  std::vector<std::string> names;
  for (const auto& [name, value] : s.answer.headers) names.push_back(name);
  // Header order is fixed: Server, Date, content type, no-cache, keep-alive, then the allowed
  // origin, and there is no Content-Length.
  ASSERT_GE(names.size(), 6u);
  EXPECT_EQ(names[0], "Server");
  EXPECT_EQ(names[1], "Date");
  EXPECT_EQ(s.answer.headers[2], std::make_pair(std::string("Content-Type"),
                                                std::string("text/event-stream; charset=utf-8")));
  EXPECT_EQ(s.answer.headers[3],
            std::make_pair(std::string("Cache-Control"), std::string("no-cache")));
  EXPECT_EQ(s.answer.headers[4],
            std::make_pair(std::string("Connection"), std::string("keep-alive")));
  EXPECT_EQ(names[5], "Access-Control-Allow-Origin");
  EXPECT_EQ(std::count(names.begin(), names.end(), "Content-Length"), 0);

  EXPECT_EQ(s.events, (Events{{5, "מתחבר ל-GitHub..."},
                              {10, "מוריד yt-dlp 2025.02.02..."},
                              {52, "מוריד... 0.1 MB"},
                              {95, "מוריד... 0.1 MB"},
                              {97, "מתקין..."},
                              {100, "✓ yt-dlp 2025.02.02 הותקן בהצלחה"}}));
  // The stream stays open after its last event, and the client decides when to close it.
  EXPECT_TRUE(s.open_after_last_event);

  EXPECT_EQ(slurp(tool()), bytes);
  // The installed tool gets mode 0755.
  EXPECT_EQ(fs::status(tool()).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  EXPECT_FALSE(fs::exists(program() / (std::string(platform::kToolFileName) + ".tmp")));

  const std::string log = new_log();
  auto start = log.find("\n\n[הורדה] מתחיל הורדת yt-dlp...\n");
  auto done = log.find("  [הורדה] הצלחה — גרסה: 2025.02.02\n");
  EXPECT_NE(start, std::string::npos) << log;
  EXPECT_NE(done, std::string::npos) << log;
  EXPECT_LT(start, done);

  // Two requests reach the release service: the release record first, then the asset, and the
  // asset request does not ask for JSON.
  auto requests = release().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["path"], "/" + std::string(platform::tool_asset_name()));
  EXPECT_EQ(requests[1]["headers"]["User-Agent"], "Mozilla/5.0");
  EXPECT_NE(requests[1]["headers"].value("Accept", ""), "application/json");
}

// With no size in the record, no download progress events are sent, and the stream goes from 10
// straight to 97.
TEST_F(ToolRoutes, StreamWithoutSizeGoesFromTenToNinetySeven) {
  const std::string bytes = asset_bytes(200000, 2);
  publish("2025.03.03", bytes, std::nullopt, right_digest(bytes));
  Stream s = stream();
  EXPECT_EQ(s.events, (Events{{5, "מתחבר ל-GitHub..."},
                              {10, "מוריד yt-dlp 2025.03.03..."},
                              {97, "מתקין..."},
                              {100, "✓ yt-dlp 2025.03.03 הותקן בהצלחה"}}));
  EXPECT_EQ(slurp(tool()), bytes);
}

// The size says 65536 but three pieces arrive, so pct stays at its 95 cap while the MB count grows
// to 0.2. An empty tag leaves the version empty in every message.
TEST_F(ToolRoutes, BodyLongerThanAnnouncedStaysAtNinetyFive) {
  const std::string bytes = asset_bytes(3 * 65536, 3);
  publish("", bytes, 65536, right_digest(bytes));
  Stream s = stream();
  EXPECT_EQ(s.events, (Events{{5, "מתחבר ל-GitHub..."},
                              {10, "מוריד yt-dlp ..."},
                              {95, "מוריד... 0.1 MB"},
                              {95, "מוריד... 0.1 MB"},
                              {95, "מוריד... 0.2 MB"},
                              {97, "מתקין..."},
                              {100, "✓ yt-dlp  הותקן בהצלחה"}}));
}

// The record gives no digest, so the digest comes from the SHA2-256SUMS list, read from the line
// naming this asset. The all-zero line for another file name is skipped.
TEST_F(ToolRoutes, ChecksumListServesWhenTheAssetHasNoDigest) {
  const std::string bytes = asset_bytes(70000, 4);
  const std::string name = platform::tool_asset_name();
  publish("v1", bytes, 70000, std::nullopt);
  Json record = json_form::parse(slurp(release().dir() / "latest.json"));
  record["assets"].push_back(
      {{"name", "SHA2-256SUMS"}, {"browser_download_url", release().url("SHA2-256SUMS")}});
  release().put_release(record);

  // List lines have the form "hex, two spaces, name".
  release().put_file("SHA2-256SUMS", std::string(64, '0') + "  yt-dlp.exe\n" +
                                         sha256::hex_digest(bytes) + "  " + name + "\n");
  EXPECT_EQ(stream().events.back(), std::make_pair(100, std::string("✓ yt-dlp 1 הותקן בהצלחה")));
  EXPECT_EQ(slurp(tool()), bytes);

  // A list without the asset's line: nothing to check against, nothing installed.
  write_file(tool(), "the old tool");
  release().put_file("SHA2-256SUMS", sha256::hex_digest(bytes) + "  yt-dlp.exe\n");
  Stream s = stream();
  ASSERT_FALSE(s.events.empty());
  EXPECT_EQ(s.events.back(), std::make_pair(-1, "שגיאה: לא נמצא סכום ביקורת לקובץ " + name));
  EXPECT_EQ(slurp(tool()), "the old tool");
}

// The download runs to the end (52, 95) before the digest check fails. The old tool stays and no
// temporary file is left. The update route reports the same text with no prefix.
TEST_F(ToolRoutes, ChecksumMismatchLeavesTheOldToolInPlace) {
  const std::string bytes = asset_bytes(131072, 5);
  write_file(tool(), "the old tool");
  publish("v2", bytes, 131072, right_digest(asset_bytes(131072, 6)));
  Stream s = stream();
  EXPECT_EQ(s.events, (Events{{5, "מתחבר ל-GitHub..."},
                              {10, "מוריד yt-dlp 2..."},
                              {52, "מוריד... 0.1 MB"},
                              {95, "מוריד... 0.1 MB"},
                              {-1, "שגיאה: בדיקת התקינות של הקובץ שהורד נכשלה"}}));
  EXPECT_TRUE(s.open_after_last_event);
  EXPECT_EQ(slurp(tool()), "the old tool");
  EXPECT_FALSE(fs::exists(program() / (std::string(platform::kToolFileName) + ".tmp")));
  EXPECT_NE(new_log().find("  [שגיאה] הורדת yt-dlp נכשלה: בדיקת התקינות של הקובץ שהורד נכשלה\n"),
            std::string::npos);

  EXPECT_EQ(post_update(), Json({{"error", "בדיקת התקינות של הקובץ שהורד נכשלה"}}));
  EXPECT_EQ(slurp(tool()), "the old tool");
  EXPECT_FALSE(fs::exists(program() / (std::string(platform::kToolFileName) + ".tmp")));
}

// Asset names match only exactly: an upper-cased copy of the name does not count. The stream ends
// after its first event, the update route gives its own shorter message, and no tool file appears.
TEST_F(ToolRoutes, ReleaseWithoutThePlatformsAsset) {
  const std::string name = platform::tool_asset_name();
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  release().put_release({{"tag_name", "v3"},
                         {"assets",
                          {{{"name", upper}, {"browser_download_url", "https://x/"}},
                           {{"name", "yt-dlp.exe"}, {"browser_download_url", "https://x/"}}}}});
  Stream s = stream();
  EXPECT_EQ(
      s.events,
      (Events{{5, "מתחבר ל-GitHub..."},
              {-1, std::string("שגיאה: לא נמצא קובץ ") + platform::kToolFileName + " ב-GitHub"}}));
  EXPECT_EQ(post_update(), Json({{"error", "לא נמצא קובץ להורדה"}}));
  EXPECT_NE(new_log().find("  [שגיאה] עדכון yt-dlp נכשל: לא נמצא קובץ להורדה\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(tool()));
}

// The connection is cut at 140000 of 200000 bytes. By the formula above the events are 5, 10, 37
// and 65, then the error. A 404 on the asset is reported the same way by both routes.
TEST_F(ToolRoutes, FailedDownloadEndsTheStreamAndKeepsTheTool) {
  const std::string bytes = asset_bytes(200000, 7);
  write_file(tool(), "the old tool");
  publish("v4", bytes, 200000, right_digest(bytes));
  release().shape(platform::tool_asset_name(), {{"close_after", 140000}, {"piece", 65536}});
  Stream s = stream();
  ASSERT_EQ(s.events.size(), 5u);
  EXPECT_EQ(s.events[3].first, 65);
  EXPECT_EQ(s.events[4].first, -1);
  EXPECT_TRUE(s.events[4].second.starts_with("שגיאה: ")) << s.events[4].second;
  EXPECT_EQ(slurp(tool()), "the old tool");

  release().shape(platform::tool_asset_name(), {{"status", 404}});
  s = stream();
  EXPECT_EQ(s.events.back(), std::make_pair(-1, std::string("שגיאה: HTTP Error 404: Not Found")));
  EXPECT_EQ(post_update(), Json({{"error", "HTTP Error 404: Not Found"}}));
  EXPECT_EQ(slurp(tool()), "the old tool");
}

TEST_F(ToolRoutes, DownloadFromAServerOfAnotherAuthorityFails) {
  // This server's certificate does not come from the trusted authority in ca_file.
  release_service::Server stranger(world().root / "stranger", release_service::untrusted());
  const std::string bytes = asset_bytes(1000, 8);
  const std::string name = platform::tool_asset_name();
  stranger.put_file(name, bytes);
  release().put_release(
      release_service::release_record("v5", name, stranger.url(name), 1000, right_digest(bytes)));
  Stream s = stream();
  // The events are 5, 10 and then the error; no progress event comes between them.
  ASSERT_EQ(s.events.size(), 3u);
  EXPECT_EQ(s.events[2].first, -1);
  EXPECT_FALSE(fs::exists(tool()));
  EXPECT_TRUE(stranger.requests().empty());  // refused in the handshake
}

TEST_F(ToolRoutes, ClientThatLeavesDoesNotStopTheInstallation) {
  // Ten pieces with a 0.2 s pause each keep the download running well after the client has left.
  const std::string bytes = asset_bytes(10 * 65536, 9);
  write_file(tool(), "the old tool");
  publish("v6", bytes, 10 * 65536, right_digest(bytes));
  release().shape(platform::tool_asset_name(), {{"piece", 65536}, {"pause", 0.2}});
  {
    raw_http::Connection connection(port());
    connection.send(raw_http::request_text("GET", "/api/ytdlp/download", port()));
    // Once pct 10 has arrived, leaving the scope closes the client's connection while the download
    // is still running.
    ASSERT_TRUE(connection.read_until(
        [](const std::string& r) { return r.find("\"pct\": 10,") != std::string::npos; }, 30s));
  }
  EXPECT_TRUE(log_gets("  [הורדה] הצלחה — גרסה: 6\n", 60s)) << new_log();
  EXPECT_NE(new_log().find("[הורדה] מתחיל הורדת yt-dlp..."), std::string::npos);
  EXPECT_EQ(slurp(tool()), bytes);
}

// ---- the update route ----

TEST_F(ToolRoutes, UpdateRouteInstallsAndAnswersOnce) {
  const std::string bytes = asset_bytes(150000, 10);
  // Only one leading "v" is dropped, so "vv2025.04.04" becomes 2025.04.04.
  publish("vv2025.04.04", bytes, 150000, right_digest(bytes));
  EXPECT_EQ(post_update(), Json({{"success", true}, {"version", "2025.04.04"}}));
  EXPECT_EQ(slurp(tool()), bytes);
  EXPECT_TRUE(fs::status(tool()).permissions() ==
              (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
               fs::perms::others_read | fs::perms::others_exec));

  const std::string log = new_log();
  // An empty line comes before the first; the test's log starts right at it.
  const char* lines[] = {"\n[עדכון] מתחיל הורדת גרסה עדכנית של yt-dlp...\n",
                         "  [UPDATE] Downloading yt-dlp 2025.04.04...\n",
                         "  [UPDATE] Done: 2025.04.04\n",
                         "  [עדכון] הצלחה — גרסה חדשה: 2025.04.04\n"};
  EXPECT_TRUE(log.starts_with(lines[0])) << log;
  // Each search starts where the previous line was found, so the lines must appear in this order.
  std::size_t at = 0;
  for (const char* line : lines) {
    auto found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found;
  }
}

// Slow pieces hold the first installation mid-download. A second installation started meanwhile is
// refused with an error, while the first still finishes.
TEST_F(ToolRoutes, SecondInstallationMeanwhileIsRefused) {
  const std::string bytes = asset_bytes(8 * 65536, 11);
  publish("v7", bytes, 8 * 65536, right_digest(bytes));
  release().shape(platform::tool_asset_name(), {{"piece", 65536}, {"pause", 0.25}});
  auto first = std::async(std::launch::async, [&] { return stream(); });
  ASSERT_TRUE(log_gets("[הורדה] מתחיל הורדת yt-dlp...", 30s));
  // The first holds its place from its start; the pause only puts the second mid-download.
  std::this_thread::sleep_for(500ms);
  Json second = post_update();
  ASSERT_TRUE(second.contains("error")) << second;
  EXPECT_NE(second["error"].get<std::string>().find("כבר מתבצעת"), std::string::npos);
  // The first installation still ends at 100 and writes its bytes.
  EXPECT_EQ(first.get().events.back().first, 100);
  EXPECT_EQ(slurp(tool()), bytes);
  // Once the first has ended, installing works again.
  EXPECT_EQ(post_update(), Json({{"success", true}, {"version", "7"}}));
}

}  // namespace
