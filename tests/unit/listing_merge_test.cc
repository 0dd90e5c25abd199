// The merge of the English and Hebrew listings into the channel info record, as tables of cases.
#include "catalog/listing_merge.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using catalog::Json;

// Short helpers so rows can be written as JSON text and compared as one-line text.
Json J(const std::string& text) { return json_form::parse(text); }
std::string line(const Json& v) { return json_form::dump_line(v); }

// Thumbnail host first, watch host second, as the custom hosts in the last test show.
const catalog::Hosts kHosts{"i.ytimg.com", "www.youtube.com"};

// The episode record the merge builds for one video, for the expected side of the table.
std::string episode(const std::string& id, const std::string& title, const std::string& pub,
                    const std::string& duration, const std::string& description = "\"\"") {
  // Title and description go in as raw JSON so a row can expect null, while date and duration go
  // inside quotes; members must follow the merge's order because records are compared as one-line
  // text.
  return R"({"title": )" + title + R"(, "description": )" + description + R"(, "pubDate": ")" +
         pub + R"(", "image": "https://i.ytimg.com/vi/)" + id +
         R"(/mqdefault.jpg", "audioUrl": "https://www.youtube.com/watch?v=)" + id +
         R"(", "guid": ")" + id + R"(", "duration": ")" + duration + R"("})";
}

struct MergeCase {
  const char* name;
  const char* english;
  const char* hebrew;
  std::string expected;  // the whole record, one-line form
};

// The rows show the channel members: the title loses its tab suffix and falls back to the posted
// address when missing or null; description and link are copied when present, null included, and a
// missing link becomes the posted address; totalVideoCount is the playlist count when present,
// else the number of episode records. Episode titles and descriptions come from the main listing
// only.
TEST(ListingMerge, RecordsFromBothListings) {
  const MergeCase cases[] = {
      {"hebrew main, english fills dates and durations, never titles",
       R"({"title": "Chan - Videos", "entries": [
            {"id": "a1", "title": "A", "upload_date": "20240115", "duration": 59},
            {"id": "b2", "title": "B", "timestamp": 1700000000, "duration": 3725}]})",
       R"({"title": "ערוץ - סרטונים", "description": "על הערוץ", "webpage_url": "https://x/@c",
           "channel_follower_count": 1200, "playlist_count": 99, "entries": [
            {"id": "a1", "title": "א", "description": "תיאור"},
            {"id": "b2", "title": "ב", "duration": 61}]})",
       R"({"title": "ערוץ", "description": "על הערוץ", "image": "", "link": "https://x/@c", )"
       R"("subscribers": 1200, "totalVideoCount": 99, "episodes": [)" +
           episode("a1", "\"א\"", "2024-01-15T00:00:00Z", "0:59", "\"תיאור\"") + ", " +
           episode("b2", "\"ב\"", "2023-11-14T22:13:20Z", "1:01") + "]}"},
      {"hebrew without entries: the english listing alone, english titles",
       R"({"title": "Chan", "entries": [{"id": "e1", "title": "English", "duration": 3600}]})",
       R"({"title": "ערוץ", "entries": []})",
       R"({"title": "Chan", "description": "", "image": "", "link": "https://posted/@c", )"
       R"("subscribers": null, "totalVideoCount": 1, "episodes": [)" +
           episode("e1", "\"English\"", "", "1:00:00") + "]}"},
      {"english failed: hebrew alone, no fallbacks", R"({})",
       R"({"entries": [{"id": "h1", "title": "כותרת"}]})",
       R"({"title": "https://posted/@c", "description": "", "image": "", )"
       R"("link": "https://posted/@c", "subscribers": null, "totalVideoCount": 1, "episodes": [)" +
           episode("h1", "\"כותרת\"", "", "") + "]}"},
      {"null, empty and id-less entries skipped; count only the records",
       R"({"entries": [null, {"id": "x"}]})",
       R"({"title": null, "entries": [null, {}, {"title": "no id"}, {"id": ""},
            {"id": "x", "title": null, "description": null}]})",
       R"({"title": "https://posted/@c", "description": "", "image": "", )"
       R"("link": "https://posted/@c", "subscribers": null, "totalVideoCount": 1, "episodes": [)" +
           episode("x", "null", "", "", "null") + "]}"},
      {"two english entries with one id: the later one is the counterpart",
       R"({"entries": [{"id": "d", "upload_date": "20200101", "duration": 10},
                       {"id": "d", "upload_date": "20210202", "duration": 20}]})",
       R"({"title": "T", "entries": [{"id": "d", "title": "D"}]})",
       R"({"title": "T", "description": "", "image": "", "link": "https://posted/@c", )"
       R"("subscribers": null, "totalVideoCount": 1, "episodes": [)" +
           episode("d", "\"D\"", "2021-02-02T00:00:00Z", "0:20") + "]}"},
      {"present members are copied as they are, nulls and big numbers included", R"({})",
       R"({"title": "T", "description": null, "webpage_url": null,
           "channel_follower_count": 123456789012345678901234567890, "playlist_count": null,
           "entries": [{"id": "v", "title": "V"}]})",
       R"({"title": "T", "description": null, "image": "", "link": null, )"
       R"("subscribers": 123456789012345678901234567890, "totalVideoCount": null, "episodes": [)" +
           episode("v", "\"V\"", "", "") + "]}"},
  };
  // The English listing is always passed as the counterpart, even when it is also the main one.
  for (const auto& c : cases) {
    const Json english = catalog::parse_listing(c.english);
    const Json hebrew = catalog::parse_listing(c.hebrew);
    // main_listing returns a pointer into one of its arguments, so both listings must outlive
    // main.
    const Json* main = catalog::main_listing(english, hebrew);
    ASSERT_NE(main, nullptr) << c.name;
    EXPECT_EQ(line(catalog::build_channel_info(*main, english, "https://posted/@c", "", kHosts)),
              c.expected)
        << c.name;
  }
}

// The Hebrew listing is chosen whenever its entries array is non-empty, even when the English one
// is too, as the copy shows by identity; otherwise the English one if its array is non-empty, else
// null; an entries member that is not an array counts as none.
TEST(ListingMerge, MainListingNeedsEntries) {
  const Json with = J(R"({"entries": [null]})");
  const Json without = J(R"({"entries": []})");
  const Json absent = J(R"({"title": "x"})");
  const Json not_array = J(R"({"entries": {"id": "x"}})");
  EXPECT_EQ(catalog::main_listing(with, with), &with);
  const Json hebrew = with;
  EXPECT_EQ(catalog::main_listing(with, hebrew), &hebrew);
  EXPECT_EQ(catalog::main_listing(with, without), &with);
  EXPECT_EQ(catalog::main_listing(without, absent), nullptr);
  EXPECT_EQ(catalog::main_listing(absent, not_array), nullptr);
  EXPECT_EQ(catalog::entry_count(with), 1u);  // null elements count
  // With no entries member at all, entry_count gives zero.
  EXPECT_EQ(catalog::entry_count(absent), 0u);
}

// Anything other than exactly one JSON object, after surrounding whitespace and a byte order mark
// are skipped, becomes an empty object rather than an error.
TEST(ListingMerge, ParseListingGivesAnObjectOrNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "{}"},
      {" \n\t ", "{}"},
      {"WARNING: not json", "{}"},
      {"[1, 2]", "{}"},
      {"\"text\"", "{}"},
      {"{\"a\": 1", "{}"},
      {"{\"title\": [}", "{}"},
      {"{\"title\": 1} x", "{}"},
      {"\n  {\"title\": 1}\n", "{\"title\": 1}"},
      {"\xEF\xBB\xBF{\"title\": \"\xEF\xBF\xBD\"}", "{\"title\": \"\xEF\xBF\xBD\"}"},
      // Members the merge never reads are left out, also inside dropped values.
      {R"({"_type": "playlist", "tags": [{"entries": [1]}], "title": "T", "uploader": null})",
       R"({"title": "T"})"},
      // What is kept is kept whole: thumbnails with every member, big numbers with every digit,
      // the last of two equal keys.
      {R"({"channel_follower_count": 123456789012345678901234567890, "title": "a", "title": "b",
           "thumbnails": [{"url": "u", "width": 1.5, "x": [null, true]}]})",
       R"({"channel_follower_count": 123456789012345678901234567890, "title": "b", )"
       R"("thumbnails": [{"url": "u", "width": 1.5, "x": [null, true]}]})"},
      // Entries keep their own eight members; null and odd elements stay in place.
      {R"({"entries": [null, 3, [1], {"_type": "url", "id": "v", "thumbnails": [{"url": "t"}],
           "title": "T", "description": "D", "upload_date": "20240101", "approximate_date": "x",
           "timestamp": 17, "release_timestamp": 18.5, "duration": 12.0, "view_count": 9}]})",
       R"({"entries": [null, 3, [1], {"id": "v", "title": "T", "description": "D", )"
       R"("upload_date": "20240101", "approximate_date": "x", "timestamp": 17, )"
       R"("release_timestamp": 18.5, "duration": 12.0}]})"},
      // Only the listing's own entries are filtered as entries.
      {R"({"thumbnails": [{"entries": [{"view_count": 1}]}], "entries": {"view_count": 2}})",
       R"({"thumbnails": [{"entries": [{"view_count": 1}]}], "entries": {"view_count": 2}})"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(line(catalog::parse_listing(in)), out) << in;

  // Nesting deeper than the JSON reader allows is no listing.
  const std::string deep = "{\"title\": " + std::string(600, '[') + std::string(600, ']') + "}";
  // 600 levels is past the reader's limit and gives an empty object, while 100 levels is kept
  // exactly as json_form::parse reads it.
  EXPECT_EQ(line(catalog::parse_listing(deep)), "{}");
  const std::string fine = "{\"title\": " + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_EQ(line(catalog::parse_listing(fine)), line(json_form::parse(fine)));
}

// Each member is read from the entry unless missing, empty, null or zero there, then from the
// counterpart; date texts of exactly eight characters come before time stamps, timestamp before
// release_timestamp, and time stamps lose their fraction. So an entry's non-empty seven-character
// approximate_date hides the counterpart's valid one and the result is empty.
TEST(ListingMerge, PublicationDate) {
  struct Case {
    const char* entry;
    const char* counterpart;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"upload_date": "20240115"})", "{}", "2024-01-15T00:00:00Z"},
      {R"({"timestamp": 1700000000})", "{}", "2023-11-14T22:13:20Z"},
      {R"({"timestamp": 1700000000.9})", "{}", "2023-11-14T22:13:20Z"},
      {R"({"approximate_date": "20231231"})", "{}", "2023-12-31T00:00:00Z"},
      {"{}", "{}", ""},
      // The entry's own date text comes before every time stamp.
      {R"({"upload_date": "20240115", "timestamp": 1700000000})", "{}", "2024-01-15T00:00:00Z"},
      // The counterpart's date text comes before the entry's time stamp.
      {R"({"timestamp": 1700000000})", R"({"upload_date": "20200101"})", "2020-01-01T00:00:00Z"},
      // Date texts of 7 or 9 characters are passed over for the time stamp.
      {R"({"upload_date": "2024011", "timestamp": 0, "release_timestamp": 86400})", "{}",
       "1970-01-02T00:00:00Z"},
      {R"({"upload_date": "202401150"})", R"({"timestamp": 1700000000})", "2023-11-14T22:13:20Z"},
      // Zero and null time stamps count as missing; the counterpart's is taken.
      {R"({"timestamp": null, "release_timestamp": 5})", R"({"timestamp": 1700000000})",
       "2023-11-14T22:13:20Z"},
      {R"({"release_timestamp": 0})", R"({"release_timestamp": 60})", "1970-01-01T00:01:00Z"},
      // An empty date text falls back to the counterpart's.
      {R"({"upload_date": ""})", R"({"upload_date": "20190704"})", "2019-07-04T00:00:00Z"},
      {R"({"approximate_date": "2023123"})", R"({"approximate_date": "20231230"})", ""},
      {"{}", R"({"approximate_date": "20231230"})", "2023-12-30T00:00:00Z"},
      // Characters, not bytes, and not validated.
      {R"({"upload_date": "abcdefgh"})", "{}", "abcd-ef-ghT00:00:00Z"},
      {R"({"upload_date": "٢٠٢٤٠١١٥"})", "{}", "٢٠٢٤-٠١-١٥T00:00:00Z"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(catalog::pub_date(J(c.entry), J(c.counterpart)), c.expected) << c.entry;
}

// Seconds come from a number or a whole-number string and are truncated, so 45296.7 gives
// 12:34:56; zero, null or missing falls back to the counterpart, and other text gives empty here.
// Under an hour the form is M:SS, otherwise H:MM:SS with hours unbounded, so 360000 gives
// 100:00:00.
TEST(ListingMerge, Duration) {
  struct Case {
    const char* entry;
    const char* counterpart;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"duration": 59})", "{}", "0:59"},
      {R"({"duration": 61})", "{}", "1:01"},
      {R"({"duration": 3600})", "{}", "1:00:00"},
      {R"({"duration": 3725})", "{}", "1:02:05"},
      {R"({"duration": 45296.7})", "{}", "12:34:56"},
      {R"({"duration": 600})", "{}", "10:00"},
      {R"({"duration": 0})", "{}", ""},
      {R"({"duration": null})", "{}", ""},
      {"{}", "{}", ""},
      {R"({"duration": 0})", R"({"duration": 125})", "2:05"},
      {"{}", R"({"duration": 7.9})", "0:07"},
      {R"({"duration": "61"})", "{}", "1:01"},
      {R"({"duration": "1.5"})", "{}", ""},
      {R"({"duration": "soon"})", "{}", ""},
      {R"({"duration": 360000})", "{}", "100:00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(catalog::duration_text(J(c.entry), J(c.counterpart)), c.expected) << c.entry;
}

// At most one final " - " segment is removed, and only when it is one of the listed tab names in
// exactly that letter case.
TEST(ListingMerge, TitleSuffix) {
  const std::pair<const char*, const char*> cases[] = {
      {"Chan - Videos", "Chan"},
      {"Chan - Shorts", "Chan"},
      {"Chan - Streams", "Chan"},
      {"Chan - Playlists", "Chan"},
      {"ערוץ - סרטונים", "ערוץ"},
      {"ערוץ - שידורים חיים", "ערוץ"},
      {"ערוץ - פלייליסטים", "ערוץ"},
      {"Chan - Videos - Shorts", "Chan - Videos"},  // only the last one, once
      {"Chan - Shorts - Videos", "Chan - Shorts"},
      {"Chan - Videos of cats", "Chan - Videos of cats"},
      {"Chan - videos", "Chan - videos"},
      {" - Videos", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(catalog::strip_title_suffix(in), out) << in;
}

// A thumbnail whose id marks the uncropped avatar wins, matched despite its mixed case; next the
// first square thumbnail with non-zero sides; next the first thumbnail, giving empty when it has
// no url.
TEST(ListingMerge, AvatarChoiceAndChannelId) {
  const std::pair<const char*, const char*> avatars[] = {
      {R"({"thumbnails": [{"url": "sq", "width": 88, "height": 88},
                          {"id": "Banner_UNCROPPED", "url": "b"},
                          {"id": "AVATAR_uncropped", "url": "av"}]})",
       "av"},
      {R"({"thumbnails": [{"url": "wide", "width": 1060, "height": 175},
                          {"url": "zero", "width": 0, "height": 0},
                          {"url": "sq", "width": 900, "height": 900}]})",
       "sq"},
      {R"({"thumbnails": [{"url": "first", "width": 10, "height": 20}, {"url": "second"}]})",
       "first"},
      {R"({"thumbnails": [{"id": "7", "width": 5, "height": 6}]})", ""},
      {R"({"thumbnails": []})", ""},
      {R"({"thumbnails": null})", ""},
      {"{}", ""},
  };
  for (const auto& [in, out] : avatars) EXPECT_EQ(catalog::avatar_url(J(in)), out) << in;

  // channel_id prefers a non-empty channel_id, then uploader_id, then the fixed text ch.
  const std::pair<const char*, const char*> ids[] = {
      {R"({"channel_id": "UC1", "uploader_id": "@u"})", "UC1"},
      {R"({"channel_id": "", "uploader_id": "@u"})", "@u"},
      {R"({"channel_id": null})", "ch"},
      {"{}", "ch"},
  };
  for (const auto& [in, out] : ids) EXPECT_EQ(catalog::channel_id(J(in)), out) << in;
}

// The image argument becomes the record's image, episode addresses put the id as it is into the
// given hosts, and an entry with no title in either listing gets a fixed default title.
TEST(ListingMerge, EpisodeAddressesUseTheConfiguredHosts) {
  const Json main = J(R"({"entries": [{"id": "vid-_9"}]})");
  const Json record = catalog::build_channel_info(
      main, Json::object(), "u", "/channel-images/c.jpg", {"thumbs.example", "watch.example"});
  EXPECT_EQ(record["image"], "/channel-images/c.jpg");
  EXPECT_EQ(record["episodes"][0]["image"], "https://thumbs.example/vi/vid-_9/mqdefault.jpg");
  EXPECT_EQ(record["episodes"][0]["audioUrl"], "https://watch.example/watch?v=vid-_9");
  EXPECT_EQ(record["episodes"][0]["title"], "ללא כותרת");
}

}  // namespace
