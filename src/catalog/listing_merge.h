// The merge of the two channel listings (English and Hebrew interface language) into the channel
// info record that the fetch route answers. Pure functions over JSON values, safe on any thread.
//
// The Hebrew listing supplies titles and descriptions whenever it has entries; the English one
// fills in dates and durations that the main listing's entries lack. In every fallback a value
// that is absent, null, empty, false or zero counts as missing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/json_form.h"

namespace catalog {

using json_form::Json;

// One listing run's output as an object: {} for blank text, text that is not JSON, or JSON that
// is not an object. Members of the listing and of its entries that the merge never reads are
// left out; everything kept is as json_form::parse would give it.
Json parse_listing(std::string_view text);

// The listing whose entries make the record: the Hebrew one when its `entries` is a non-empty
// array, else the English one; nullptr when that has no entries either.
const Json* main_listing(const Json& english, const Json& hebrew);

// The number of elements of the listing's `entries`, null elements included.
std::size_t entry_count(const Json& listing);

// `channel_id`, else `uploader_id`, else "ch".
std::string channel_id(const Json& listing);

// The avatar's address among the listing's `thumbnails`: the first whose id mentions "avatar",
// else the first square one, else the first one; "" when there is none.
std::string avatar_url(const Json& listing);

// The episode's publication time in UTC ("2024-01-15T00:00:00Z"), or "": the date text, else the
// time stamp, else the approximate date, each from the entry or else its English counterpart.
std::string pub_date(const Json& entry, const Json& counterpart);

// "m:ss" or "h:mm:ss" from a duration in seconds (number, or text holding a whole number); ""
// when it is missing or does not convert.
std::string duration_text(const Json& entry, const Json& counterpart);

// The channel title without the first of the tab suffixes (" - Videos", " - סרטונים", ...)
// that ends it.
std::string strip_title_suffix(std::string title);

struct Hosts {
  std::string thumbnail;  // host of the episode images
  std::string watch;      // host of the watch pages
};

// The channel info record from the main listing, with the English listing for fallbacks.
// `posted_url` is the address as posted (trimmed), `image` the record's image.
Json build_channel_info(const Json& main, const Json& english, std::string_view posted_url,
                        std::string_view image, const Hosts& hosts);

}  // namespace catalog
