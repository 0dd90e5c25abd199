// The server's own share of a channel fetch of two 1,500-entry listings: decoding both outputs,
// parsing them, merging them into the channel info record and writing the one-line answer.
// The listings imitate the tool's flat-playlist output (about 1 KiB per entry).
#include <benchmark/benchmark.h>

#include <string>

#include "catalog/listing_merge.h"
#include "common/json_form.h"
#include "platform/process.h"

namespace {

// Each listing holds 1,500 entries, the same number its header gives as "playlist_count".
constexpr int kEntries = 1500;

// Pads or cuts the id to 11 characters: for i = 42, "vid42" gets six underscores and becomes
// "vid42______"; every index below 1,500 gives at most seven characters before padding.
std::string video_id(int i) {
  std::string id = "vid" + std::to_string(i);
  id.resize(11, '_');
  return id;
}

// `hebrew` picks the Hebrew channel title, entry titles and description; only the English text
// carries each entry's upload dates.
std::string listing_text(bool hebrew) {
  const std::string title = hebrew ? "פרק מספר " : "Episode number ";
  const std::string description =
      hebrew ? "תיאור ארוך של הסרטון עם קישורים, שמות ותודות לכל מי שעזר בדרך. "
             : "A long description of the video with links, names and thanks to everyone. ";
  // The channel header fields come before the entries array, as in the tool's flat-playlist
  // output.
  std::string out =
      R"({"id": "UC0123456789abcdefghijk", "channel": "Channel", )"
      R"("channel_id": "UC0123456789abcdefghijk", "title": ")" +
      std::string(hebrew ? "ערוץ - סרטונים" : "Channel - Videos") +
      R"(", "availability": null, "channel_follower_count": 123456, )"
      R"("description": ")" +
      description +
      R"(", "tags": [], "thumbnails": [)"
      R"({"url": "https://yt3.example/banner", "height": 175, "width": 1060, "id": "0"}, )"
      R"({"url": "https://yt3.example/avatar", "height": 900, "width": 900, "id": "7"}, )"
      R"({"url": "https://yt3.example/avatar_uncropped", "id": "avatar_uncropped"}], )"
      R"("uploader_id": "@channel", "uploader_url": "https://www.youtube.com/@channel", )"
      R"("modified_date": null, "view_count": null, "playlist_count": 1500, )"
      R"("uploader": "Channel", "channel_url": "https://www.youtube.com/channel/UC0", )"
      R"("_type": "playlist", "entries": [)";
  // Each entry has two thumbnails, a duration of 60 + 7·i seconds (i = 10 gives 130.0) and a view
  // count of 1000 + i.
  for (int i = 0; i < kEntries; ++i) {
    const std::string id = video_id(i);
    // A separator goes before every entry but the first, so the array stays valid JSON.
    if (i > 0) out += ", ";
    out += R"({"_type": "url", "ie_key": "Youtube", "id": ")" + id +
           R"(", "url": "https://www.youtube.com/watch?v=)" + id + R"(", "title": ")" + title +
           std::to_string(i) + R"(", "description": ")" + description + R"(", "duration": )" +
           std::to_string(60 + i * 7) +
           R"(.0, "channel_id": null, "channel": null, )"
           R"("channel_url": null, "uploader": null, "uploader_id": null, "uploader_url": null, )"
           R"("thumbnails": [{"url": "https://i.ytimg.com/vi/)" +
           id +
           R"(/hqdefault.jpg?sqp=-oaymwEbCKgBEF5IVfKriqkDDggBFQAAiEIYAXABwAEG", "height": 94, )"
           R"("width": 168}, {"url": "https://i.ytimg.com/vi/)" +
           id +
           R"(/hqdefault.jpg?sqp=-oaymwEcCNACELwBSFXyq4qpAw4IARUAAIhCGAFwAcABBg", "height": 188, )"
           R"("width": 336}], "timestamp": null, "release_timestamp": null, )"
           R"("availability": null, "view_count": )" +
           std::to_string(1000 + i) +
           R"(, "live_status": null, "channel_is_verified": null, "__x_forwarded_for_ip": null)";
    // The English listing carries the dates the Hebrew one lacks.
    if (!hebrew) out += R"(, "upload_date": "20240115", "approximate_date": "20240115")";
    // Closes the entry object after the optional date fields.
    out += "}";
  }
  // Closes the entries array and the top object.
  out += R"(], "extractor_key": "YoutubeTab", "extractor": "youtube:tab", )"
         R"("webpage_url": "https://www.youtube.com/@channel/videos"})";
  // The trailing line end that ends the tool's printed output.
  out += "\n";
  return out;
}

// Both listings are built once outside the timed loop, so each iteration measures only decoding,
// parsing, choosing the main listing, reading the avatar and channel id, merging, and writing the
// answer.
void BM_FetchServerShare(benchmark::State& state) {
  const std::string raw_en = listing_text(false);
  const std::string raw_he = listing_text(true);
  // The same thumbnail and watch hosts as the program's default settings.
  const catalog::Hosts hosts{"i.ytimg.com", "www.youtube.com"};
  std::size_t answer_bytes = 0;
  for (auto _ : state) {
    const std::string out_en = platform::utf8_with_replacement(raw_en);
    const std::string out_he = platform::utf8_with_replacement(raw_he);
    const catalog::Json english = catalog::parse_listing(out_en);
    const catalog::Json hebrew = catalog::parse_listing(out_he);
    // The record is built from whichever listing main_listing returns; the English listing is also
    // passed separately to the merge.
    const catalog::Json* main = catalog::main_listing(english, hebrew);
    const std::string avatar = catalog::avatar_url(*main);
    // The channel id's value is unused; it is kept alive only so its cost is counted.
    benchmark::DoNotOptimize(catalog::channel_id(*main));
    const catalog::Json record = catalog::build_channel_info(
        *main, english, "https://www.youtube.com/@channel", avatar, hosts);
    const std::string answer = json_form::dump_line(record);
    // Holds the size from the last iteration, for the counter below.
    answer_bytes = answer.size();
    benchmark::DoNotOptimize(answer.data());
  }
  // Reports the input size of both listings beside the answer size, to compare how much text goes
  // in and comes out.
  state.counters["listing_bytes"] = static_cast<double>(raw_en.size() + raw_he.size());
  state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
}
BENCHMARK(BM_FetchServerShare)->Unit(benchmark::kMillisecond);

// Its parts, to see where the time goes.
void BM_ParseBothListings(benchmark::State& state) {
  const std::string raw_en = listing_text(false);
  const std::string raw_he = listing_text(true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(catalog::parse_listing(platform::utf8_with_replacement(raw_en)));
    benchmark::DoNotOptimize(catalog::parse_listing(platform::utf8_with_replacement(raw_he)));
  }
}
BENCHMARK(BM_ParseBothListings)->Unit(benchmark::kMillisecond);

void BM_MergeAndAnswer(benchmark::State& state) {
  // Parsed once, straight from the built text with no decoding step, so only the merge and the
  // writing are timed.
  const catalog::Json english = catalog::parse_listing(listing_text(false));
  const catalog::Json hebrew = catalog::parse_listing(listing_text(true));
  const catalog::Hosts hosts{"i.ytimg.com", "www.youtube.com"};
  for (auto _ : state) {
    const catalog::Json record =
        catalog::build_channel_info(hebrew, english, "https://www.youtube.com/@channel", "", hosts);
    benchmark::DoNotOptimize(json_form::dump_line(record));
  }
}
BENCHMARK(BM_MergeAndAnswer)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main(), which runs every benchmark registered in this file.
BENCHMARK_MAIN();
