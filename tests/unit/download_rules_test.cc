// The rules that turn the media tool's output into job changes: one line at a time, the end of
// an item run, and the entry lines of a playlist listing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "downloads/line_rules.h"
#include "downloads/playlist_run.h"

namespace downloads {
namespace {

// The log line expected for every blocked row, whichever block text triggered it, so both block
// rows share this one constant.
const std::string kBlockLine = "  [חסימה - vid] חסום בנטפרי (418)";

// Builds long inputs from a multi-byte letter so the cut-at-150 row can check that the limit
// counts letters, not bytes; a count of zero or less gives an empty string.
std::string repeat(std::string_view text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// Both shapes use the job id vid, which reappears in every expected log line; the two optional
// members stay empty, and only the flag differs between the shapes.
JobShape plain_job() { return JobShape{"vid", false, std::nullopt, std::nullopt}; }
JobShape custom_job() { return JobShape{"vid", true, std::nullopt, std::nullopt}; }

// One row per tool line: an empty optional means the rule must leave that field alone, and an
// empty log means the line is not written to the job log at all.
struct LineCase {
  const char* name;
  std::string line;
  JobShape job;
  StatusChange status;
  std::optional<double> progress;
  std::optional<std::string> speed;
  std::optional<std::string> phase;
  std::optional<std::string> channel;
  std::optional<std::string> title;
  std::string log;
};

// Across the rows: progress lines give a percentage and maybe a speed but no log; destination
// lines clear a block and set the stream phase; merge, conversion and already-downloaded lines are
// logged with the job prefix; a percentage is read before any block text, so the 7.0% row is not
// blocked; other lines are logged, cut to 150 letters after the prefix.
TEST(LineRules, EachLineGivesItsChangesAndLogText) {
  // clang-format off
  const LineCase cases[] = {
      {"progress and speed", "[download]  45.3% of 10.00MiB at  1.20MiB/s ETA 00:07", plain_job(),
       StatusChange::none, 45.3, "1.20MiB/s", {}, {}, {}, ""},
      {"progress without a speed", "[download]  12.5% of ~10.00MiB at Unknown speed ETA Unknown",
       plain_job(), StatusChange::none, 12.5, {}, {}, {}, {}, ""},
      {"whole percentage", "[download] 100% of 3.10MiB in 00:02", plain_job(), StatusChange::none,
       100.0, {}, {}, {}, {}, ""},
      {"video stream destination", "[download] Destination: /d/K/c/Clip.f137.mp4", plain_job(),
       StatusChange::unblock, {}, {}, "video", {}, {}, ""},
      {"sound stream destination", "[download] Destination: /d/K/c/Clip.f140.m4a", plain_job(),
       StatusChange::unblock, {}, {}, "audio", {}, {}, ""},
      {"audio named in capitals", "[download] Destination: /d/K/c/AUDIO track.webm", plain_job(),
       StatusChange::unblock, {}, {}, "audio", {}, {}, ""},
      {"merge", "[Merger] Merging formats into \"/d/K/c/Clip.mp4\"", plain_job(),
       StatusChange::none, {}, {}, "merge", {}, {},
       "  [yt-dlp: vid] [Merger] Merging formats into \"/d/K/c/Clip.mp4\""},
      {"mp3 conversion", "[ExtractAudio] Destination: /d/K/c/Clip.mp3", plain_job(),
       StatusChange::none, 99.0, "ממיר ל-MP3...", "merge", {}, {},
       "  [yt-dlp: vid] [ExtractAudio] Destination: /d/K/c/Clip.mp3"},
      {"already downloaded", "[download] /d/K/c/Clip.mp4 has already been downloaded", plain_job(),
       StatusChange::unblock, 100.0, {}, "video", {}, {},
       "  [yt-dlp: vid] [download] /d/K/c/Clip.mp4 has already been downloaded"},
      {"block notice", "ERROR: unable to download video data: HTTP Error 418: I'm a teapot",
       plain_job(), StatusChange::block, {}, {}, {}, {}, {}, kBlockLine},
      {"block page", "Blocked by NetFree", plain_job(), StatusChange::block, {}, {}, {}, {}, {},
       kBlockLine},
      {"percentage wins over a block", "[download]  7.0% HTTP Error 418", plain_job(),
       StatusChange::none, 7.0, {}, {}, {}, {}, ""},
      {"other tool line", "[youtube] abc: Downloading webpage", plain_job(), StatusChange::none, {},
       {}, {}, {}, {}, "  [yt-dlp: vid] [youtube] abc: Downloading webpage"},
      {"download line without percentage", "[download] Downloading item 1 of 1", plain_job(),
       StatusChange::none, {}, {}, {}, {}, {}, ""},
      {"long line cut at 150", std::string(200, 'x'), plain_job(), StatusChange::none, {}, {}, {}, {}, {},
       "  [yt-dlp: vid] " + std::string(150, 'x')},
      {"long line cut by letters, not bytes", repeat("א", 200), plain_job(), StatusChange::none,
       {}, {}, {}, {}, {}, "  [yt-dlp: vid] " + repeat("א", 150)},
      {"custom job learns uploader and title",
       "[download] Destination: /h/Downloads/Kestrova/c/Some Uploader/My Clip.f137.mp4",
       custom_job(), StatusChange::unblock, {}, {}, "video", "Some Uploader", "My Clip", ""},
      {"custom job with backslashes",
       "[download] Destination: C:\\Users\\u\\Downloads\\Kestrova\\c\\Some Uploader\\My Clip.f140.m4a",
       custom_job(), StatusChange::unblock, {}, {}, "audio", "Some Uploader", "My Clip", ""},
      {"custom job, unknown uploader keeps the channel",
       "[download] Destination: /k/c/Unknown/Clip.mp4", custom_job(), StatusChange::unblock, {}, {},
       "video", {}, "Clip", ""},
      {"custom job, already downloaded",
       "[download] /k/c/Up/Old Clip.mp4 has already been downloaded", custom_job(),
       StatusChange::unblock, 100.0, {}, "video", "Up", "Old Clip",
       "  [yt-dlp: vid] [download] /k/c/Up/Old Clip.mp4 has already been downloaded"},
      {"custom playlist child keeps its names",
       "[download] Destination: /k/c/My List/07 - Clip.mp4",
       JobShape{"vid", true, std::string("My List"), std::string("07 - ")}, StatusChange::unblock,
       {}, {}, "video", {}, {}, ""},
      {"custom job, path without folders", "[download] Destination: Clip.mp4", custom_job(),
       StatusChange::unblock, {}, {}, "video", {}, {}, ""},
  };
  // clang-format on
  for (const LineCase& c : cases) {
    // Labels any failure with the row name, since all rows share one loop body.
    SCOPED_TRACE(c.name);
    LineOutcome got = read_tool_line(c.line, c.job);
    EXPECT_EQ(got.status, c.status);
    // Optionals are compared whole, so a row expecting no progress also fails if the rule produces
    // one.
    EXPECT_EQ(got.progress, c.progress);
    EXPECT_EQ(got.speed, c.speed);
    EXPECT_EQ(got.phase, c.phase);
    // Channel and title come only for the flagged shape: the folder above the file gives the
    // channel unless it is named Unknown, and the file name gives the title; a job already holding
    // both optional names, or a path with no folder, gets neither.
    EXPECT_EQ(got.channel, c.channel);
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(got.log, c.log);
  }
}

// A percentage token that does not parse as a number throws std::invalid_argument out of
// read_tool_line rather than being skipped; a trailing dot is still accepted, so 45.% reads as 45.
TEST(LineRules, PercentageThatIsNotANumberFailsTheRun) {
  EXPECT_THROW(read_tool_line("[download] 1.2.3% done", plain_job()), std::invalid_argument);
  EXPECT_THROW(read_tool_line("[download] .% done", plain_job()), std::invalid_argument);
  EXPECT_EQ(read_tool_line("[download] 45.% done", plain_job()).progress, 45.0);
}

// apply_line_outcome turns the change into the record's status: a block moves a downloading job to
// the blocked status, and the next destination line moves it back to downloading.
TEST(LineRules, StatusChangesRespectBlocksAndCancels) {
  JobRecord record;
  record.status = "downloading";
  apply_line_outcome(read_tool_line("HTTP Error 418", plain_job()), record);
  EXPECT_EQ(record.status, "netfree_blocked");
  apply_line_outcome(read_tool_line("[download] Destination: /a/b.f137.mp4", plain_job()), record);
  EXPECT_EQ(record.status, "downloading");
  EXPECT_EQ(record.phase, "video");

  // Once a job is canceled, neither block nor unblock changes its status, but the phase still
  // follows the lines, here moving to audio.
  record.status = "canceled";
  apply_line_outcome(read_tool_line("Blocked by NetFree", plain_job()), record);
  apply_line_outcome(read_tool_line("[download] Destination: /a/b.f140.m4a", plain_job()), record);
  EXPECT_EQ(record.status, "canceled");
  EXPECT_EQ(record.phase, "audio");
}

// The title loses its extension and a format part before it such as .f137; a name with no dot,
// only a leading dot, or only dots comes back unchanged.
TEST(LineRules, TitleLosesFormatSuffixAndExtension) {
  EXPECT_EQ(title_from_file_name("My Clip.f137.mp4"), "My Clip");
  EXPECT_EQ(title_from_file_name("My Clip.mp4"), "My Clip");
  EXPECT_EQ(title_from_file_name("No extension"), "No extension");
  EXPECT_EQ(title_from_file_name(".hidden"), ".hidden");
  EXPECT_EQ(title_from_file_name("..."), "...");
  EXPECT_EQ(title_from_file_name("שיר.fפורמט.webm"), "שיר");  // \w covers Hebrew letters
}

// One row per finished run: exit code, progress and status at the end, then the status, progress,
// speed and log line the end rules must leave.
struct EndCase {
  const char* name;
  int exit_code;
  double progress;
  std::string status;
  std::string want_status;
  double want_progress;
  std::string want_speed;
  std::string log;
};

// Rules are tried in order: exit code 0 or any progress above zero counts as success, setting
// progress to 100 and clearing the speed even for a blocked or canceled job; a blocked job with no
// progress stays blocked; anything else is an error whose message carries the exit code, negative
// ones included; a canceled status is never replaced.
TEST(EndRules, FirstRuleThatFitsDecides) {
  // apply_end_rules returns the whole log line, this prefix included.
  const std::string p = "  [הורדה - vid] ";
  // clang-format off
  const EndCase cases[] = {
      {"clean exit", 0, 0.0, "downloading", "done", 100.0, "", p + "הסתיימה בהצלחה!"},
      {"error exit after progress", 1, 12.5, "downloading", "done", 100.0, "",
       p + "הסתיימה בהצלחה!"},
      {"blocked with progress still done", 1, 3.0, "netfree_blocked", "done", 100.0, "",
       p + "הסתיימה בהצלחה!"},
      {"blocked without progress", 1, 0.0, "netfree_blocked", "netfree_blocked", 0.0, "1MiB/s",
       p + "בוטלה עקב חסימת נטפרי."},
      {"failure", 2, 0.0, "downloading", "error", 0.0, "1MiB/s", p + "נכשלה עם קוד שגיאה 2"},
      {"killed", -9, 0.0, "downloading", "error", 0.0, "1MiB/s", p + "נכשלה עם קוד שגיאה -9"},
      {"canceled stays after success", 0, 50.0, "canceled", "canceled", 100.0, "",
       p + "הסתיימה בהצלחה!"},
      {"canceled stays after failure", -9, 0.0, "canceled", "canceled", 0.0, "1MiB/s",
       p + "נכשלה עם קוד שגיאה -9"},
  };
  // clang-format on
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    JobRecord record;
    record.status = c.status;
    record.progress = c.progress;
    // Every row starts with a speed so the expectations show which outcomes clear it and which
    // keep it.
    record.speed = "1MiB/s";
    EXPECT_EQ(apply_end_rules(record, c.exit_code, "vid"), c.log);
    EXPECT_EQ(record.status, c.want_status);
    EXPECT_EQ(record.progress, c.want_progress);
    EXPECT_EQ(record.speed, c.want_speed);
  }
}

// A playlist entry line and what should be queued for it; when queued is false, read_entry_line
// must give no entry and the remaining fields are not checked.
struct EntryCase {
  const char* name;
  std::string line;
  int count;
  std::optional<std::string> parent_subfolder;
  bool queued;
  std::string index, video_id, video_title, subfolder, file_prefix, requested_title;
};

// Lines hold index, video id, title and playlist name separated by |*|; pieces are trimmed, pieces
// after the fourth are ignored, and fewer than four queue nothing. An index of NA becomes count
// plus one padded to two digits, so 0 gives 01 and 99 gives 100, while a given index stays
// unpadded. A playlist name of NA becomes Playlist, the colon in the trimming row is removed, and
// a parent subfolder is joined in front with a slash.
TEST(PlaylistEntries, LinesBecomeNumberedChildJobs) {
  // clang-format off
  const EntryCase cases[] = {
      {"given index is kept", "3|*|abc123|*|My Video|*|My List", 0, std::nullopt, true, "3",
       "abc123", "My Video", "My List", "3 - ", "3 - My Video"},
      {"missing index and title", "NA|*|abc123|*|My Video|*|NA", 0, std::nullopt, true, "01",
       "abc123", "My Video", "Playlist", "01 - ", "01 - My Video"},
      {"running number past 99", "NA|*|x|*|T|*|L", 99, std::nullopt, true, "100", "x", "T", "L",
       "100 - ", "100 - T"},
      {"three pieces are dropped", "1|*|abc|*|Only Title", 0, std::nullopt, false, "", "", "", "",
       "", ""},
      {"separator inside a title", "4|*|id4|*|A |*| B|*|Real List", 0, std::nullopt, true, "4",
       "id4", "A", "B", "4 - ", "4 - A"},
      {"pieces are trimmed, title cleaned", " 5 |*| id5 |*| Song |*| Best: Part 1 ", 0,
       std::nullopt, true, "5", "id5", "Song", "Best Part 1", "5 - ", "5 - Song"},
      {"under the parent's subfolder", "6|*|id6|*|S|*|L", 0, std::string("Shows"), true, "6", "id6",
       "S", "Shows/L", "6 - ", "6 - S"},
  };
  // clang-format on
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PlaylistEntry> entry = read_entry_line(c.line, c.count, c.parent_subfolder);
    // ASSERT ends the whole test on a presence mismatch, so entry is never dereferenced when
    // absent; rows expecting nothing then skip to the next.
    ASSERT_EQ(entry.has_value(), c.queued);
    if (!entry) continue;
    EXPECT_EQ(entry->index, c.index);
    EXPECT_EQ(entry->video_id, c.video_id);
    EXPECT_EQ(entry->video_title, c.video_title);
    EXPECT_EQ(entry->subfolder, c.subfolder);
    // The prefix is the index plus " - ", and the requested title is that prefix followed by the
    // video title.
    EXPECT_EQ(entry->file_prefix, c.file_prefix);
    EXPECT_EQ(entry->requested_title, c.requested_title);
  }
}

}  // namespace
}  // namespace downloads
