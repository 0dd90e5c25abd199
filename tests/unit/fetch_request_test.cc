// The fetch route's input and the listing runs' argument lists.
#include "catalog/fetch_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/listing_command.h"

namespace {

// normalize_channel_url trims surrounding whitespace and appends /videos unless the text already
// ends exactly in /videos; that check is made on the text as given and is case-sensitive, so
// /videos/ and /Videos still get the suffix while a bare trailing slash is replaced. The
// channel-id and playlist addresses come back unchanged, and empty input stays empty.
TEST(FetchRequest, AddressNormalisation) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://www.youtube.com/@chan", "https://www.youtube.com/@chan/videos"},
      {"https://www.youtube.com/@chan/", "https://www.youtube.com/@chan/videos"},
      {"https://www.youtube.com/@chan/videos", "https://www.youtube.com/@chan/videos"},
      {"https://www.youtube.com/@chan/streams", "https://www.youtube.com/@chan/streams/videos"},
      {"https://www.youtube.com/@chan/videos/", "https://www.youtube.com/@chan/videos/videos"},
      {"https://www.youtube.com/@chan/Videos", "https://www.youtube.com/@chan/Videos/videos"},
      {"https://www.youtube.com/channel/UC123", "https://www.youtube.com/channel/UC123"},
      {"https://www.youtube.com/playlist?list=PL1", "https://www.youtube.com/playlist?list=PL1"},
      {"  @chan \n", "@chan/videos"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(catalog::normalize_channel_url(in), out) << in;
}

TEST(FetchRequest, BodyMembers) {
  struct Case {
    const char* body;
    const char* url;
    const char* max_episodes;
  };
  const Case cases[] = {
      {"{}", "", "1500"},
      {R"({"url": "  https://x/@c\t", "maxEpisodes": 50})", "https://x/@c", "50"},
      {"{\"url\": \"\xC2\xA0https://x/@c\xE2\x80\x83\"}", "https://x/@c", "1500"},
      {R"({"maxEpisodes": 0})", "", "0"},
      {R"({"maxEpisodes": -3})", "", "-3"},
      {R"({"maxEpisodes": 12.9})", "", "12"},
      {R"({"maxEpisodes": -0.5})", "", "0"},
      {R"({"maxEpisodes": 1e20})", "", "100000000000000000000"},
      {R"({"maxEpisodes": " 42 "})", "", "42"},
      {R"({"maxEpisodes": "+007"})", "", "7"},
      {R"({"maxEpisodes": "-12"})", "", "-12"},
      {R"({"maxEpisodes": 123456789012345678901234567890})", "", "123456789012345678901234567890"},
      {R"({"url": "", "maxEpisodes": 18446744073709551615})", "", "18446744073709551615"},
  };
  for (const auto& c : cases) {
    auto request = catalog::read_fetch_request(json_form::parse(c.body));
    EXPECT_EQ(request.url, c.url) << c.body;
    EXPECT_EQ(request.max_episodes, c.max_episodes) << c.body;
  }

  // Each throws BadRequest: a body that is not an object, a url that is not a string, and a
  // maxEpisodes that is null, boolean, an array, or text that is not an optionally signed whole
  // number.
  const char* bad[] = {
      "[]",
      "\"text\"",
      "null",
      R"({"url": 5})",
      R"({"url": null})",
      R"({"url": ["x"]})",
      R"({"maxEpisodes": "12.5"})",
      R"({"maxEpisodes": "abc"})",
      R"({"maxEpisodes": ""})",
      R"({"maxEpisodes": "-"})",
      R"({"maxEpisodes": null})",
      R"({"maxEpisodes": true})",
      R"({"maxEpisodes": [1]})",
  };
  for (const char* body : bad) {
    EXPECT_THROW(catalog::read_fetch_request(json_form::parse(body)), catalog::BadRequest) << body;
  }
}

// listing_limit turns zero and negative limits into 1500 and passes positive ones through as text,
// however large.
TEST(ListingCommand, LimitAndArgumentLists) {
  EXPECT_EQ(catalog::listing_limit("50"), "50");
  EXPECT_EQ(catalog::listing_limit("0"), "1500");
  EXPECT_EQ(catalog::listing_limit("-3"), "1500");
  EXPECT_EQ(catalog::listing_limit("100000000000000000000"), "100000000000000000000");

  // The address follows --, so an address beginning with a dash, as here, reaches the tool as one
  // address argument rather than an option.
  const std::vector<std::string> en = {"/p/yt-dlp",
                                       "-J",
                                       "--flat-playlist",
                                       "--ignore-errors",
                                       "--prefer-free-formats",
                                       "--extractor-args",
                                       "youtubetab:approximate_date",
                                       "--extractor-args",
                                       "youtube:lang=en",
                                       "--extractor-args",
                                       "youtube:player_client=android,web;lang=en",
                                       "--add-header",
                                       "Accept-Language: en-US,en;q=0.9",
                                       "--playlist-end",
                                       "50",
                                       "--",
                                       "-x @c/videos"};
  // Only the language parts differ from the English list: the lang value inside two extractor
  // arguments and the Accept-Language header.
  const std::vector<std::string> he = {"/p/yt-dlp",
                                       "-J",
                                       "--flat-playlist",
                                       "--ignore-errors",
                                       "--prefer-free-formats",
                                       "--extractor-args",
                                       "youtubetab:approximate_date",
                                       "--extractor-args",
                                       "youtube:lang=iw",
                                       "--extractor-args",
                                       "youtube:player_client=android,web;lang=iw",
                                       "--add-header",
                                       "Accept-Language: he-IL,he;q=0.9,iw-IL;q=0.8,iw;q=0.7",
                                       "--playlist-end",
                                       "50",
                                       "--",
                                       "-x @c/videos"};
  EXPECT_EQ(catalog::listing_command("/p/yt-dlp", catalog::Language::english, "-x @c/videos", "50"),
            en);
  EXPECT_EQ(catalog::listing_command("/p/yt-dlp", catalog::Language::hebrew, "-x @c/videos", "50"),
            he);
  // command_text joins arguments with single spaces and adds no quoting, so a b and c give a b c,
  // and an empty last argument leaves a trailing space.
  EXPECT_EQ(catalog::command_text({"/p/yt-dlp", "-J", "--", ""}), "/p/yt-dlp -J -- ");
  EXPECT_EQ(catalog::command_text({"a b", "c"}), "a b c");
}

}  // namespace
