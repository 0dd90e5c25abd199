/*
 * Turns the two parsed listings into the channel record the route sends. The main listing is the
 * Hebrew one when it has entries, else the English one. Each main entry is paired by video id with
 * its English entry, which fills in dates and durations the main entry lacks. Values are chosen by
 * a truthiness rule, so null, false, zero and empty values count as missing, and each field falls
 * back through a fixed order of candidates.
 */
#include "catalog/listing_merge.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <vector>

#include "catalog/fetch_request.h"

namespace catalog {
namespace {

// Stands in for a missing counterpart, so member lookups on it return nullptr.
const Json kEmptyObject = Json::object();

// The member `key` of `object`, or nullptr when `object` is no object or lacks it.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Missing, null, false, zero and empty values are false, e.g. 0.0 and "" are false while "0" is
// true.
bool truthy(const Json* v) {
  if (v == nullptr) return false;
  switch (v->type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return v->get<bool>();
    case Json::value_t::number_integer:
      return v->get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return v->get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return v->get<double>() != 0.0;
    case Json::value_t::string:
      return !v->get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !v->empty();
    default:
      return true;  // a raw number beyond 64 bits is never zero
  }
}

// Returns the first truthy candidate, or nullptr; later candidates are not looked at even when the
// chosen one later proves unusable.
const Json* first_truthy(std::initializer_list<const Json*> candidates) {
  for (const Json* v : candidates) {
    if (truthy(v)) return v;
  }
  return nullptr;
}

// A value used inside text: strings as themselves, anything else in its JSON form.
std::string text_of(const Json& v) {
  return v.is_string() ? v.get<std::string>() : json_form::dump_line(v);
}

const Json* entries_of(const Json& listing) {
  const Json* entries = member(listing, "entries");
  return entries != nullptr && entries->is_array() ? entries : nullptr;
}

// "YYYYMMDD" as "YYYY-MM-DDT00:00:00Z", counted in characters (not validated); nullopt for
// anything but text of exactly eight characters.
std::optional<std::string> from_date_text(const Json* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const std::string& s = v->get_ref<const std::string&>();
  std::vector<std::size_t> starts;  // byte offset of each character
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Counts UTF-8 lead bytes, so a multi-byte character counts once; e.g. "20240131" gives
    // "2024-01-31T00:00:00Z" and a nine-character text gives nullopt.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  if (starts.size() != 8) return std::nullopt;
  starts.push_back(s.size());
  auto chars = [&](std::size_t from, std::size_t to) {
    return s.substr(starts[from], starts[to] - starts[from]);
  };
  return chars(0, 4) + "-" + chars(4, 6) + "-" + chars(6, 8) + "T00:00:00Z";
}

// A JSON number as whole seconds, the fraction dropped; nullopt when it does not fit.
std::optional<std::int64_t> whole_seconds(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_integer:
      return v.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      // Values above the signed range do not fit.
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float: {
      double d = std::trunc(v.get<double>());
      // The bounds stay inside the signed 64-bit range so the cast is defined; NaN fails both
      // comparisons and gives nullopt.
      if (!(d > -9.2e18 && d < 9.2e18)) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    default:
      return std::nullopt;
  }
}

// Whole seconds from a number, or from text holding a whole decimal number.
std::optional<std::int64_t> duration_seconds(const Json& v) {
  if (!v.is_string()) return whole_seconds(v);
  std::string_view text = trim_space(v.get_ref<const std::string&>());
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // At most 18 digits keeps stoll from overflowing, e.g. " -90 " gives -90 and "1.5" gives
  // nullopt.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != text.npos)
    return std::nullopt;
  std::int64_t n = std::stoll(std::string(text));
  return negative ? -n : n;
}

std::optional<std::string> utc_text(std::int64_t seconds) {
  using namespace std::chrono;
  constexpr std::int64_t kLimit = 253402300799;                         // 9999-12-31T23:59:59Z
  // Limited to years 1 through 9999 so the year prints as four digits, e.g. 0 gives
  // "1970-01-01T00:00:00Z" and 86399 gives "1970-01-01T23:59:59Z".
  if (seconds < -62135596800 || seconds > kLimit) return std::nullopt;  // from year 1
  const sys_seconds at{std::chrono::seconds{seconds}};
  const auto day = floor<days>(at);
  const year_month_day ymd{day};
  const hh_mm_ss hms{at - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return std::string(buf);
}

Json episode_record(const Json& entry, const Json& id, const std::string& id_text,
                    const Json& counterpart, const Hosts& hosts) {
  Json episode = Json::object();
  const Json* title = member(entry, "title");
  const Json* description = member(entry, "description");
  // A missing title or description gets a fallback; a present one, even null, is copied as is.
  episode["title"] = title != nullptr ? *title : Json("ללא כותרת");
  episode["description"] = description != nullptr ? *description : Json("");
  episode["pubDate"] = pub_date(entry, counterpart);
  // Thumbnail and watch addresses are built from the id's text on the configured hosts, while guid
  // keeps the id's original JSON value.
  episode["image"] = "https://" + hosts.thumbnail + "/vi/" + id_text + "/mqdefault.jpg";
  episode["audioUrl"] = "https://" + hosts.watch + "/watch?v=" + id_text;
  episode["guid"] = id;
  episode["duration"] = duration_text(entry, counterpart);
  return episode;
}

}  // namespace

const Json* main_listing(const Json& english, const Json& hebrew) {
  // Hebrew is tried first; a listing with no entries array, or an empty one, is passed over.
  for (const Json* listing : {&hebrew, &english}) {
    const Json* entries = entries_of(*listing);
    if (entries != nullptr && !entries->empty()) return listing;
  }
  return nullptr;
}

std::size_t entry_count(const Json& listing) {
  const Json* entries = entries_of(listing);
  return entries != nullptr ? entries->size() : 0;
}

std::string channel_id(const Json& listing) {
  const Json* id = first_truthy({member(listing, "channel_id"), member(listing, "uploader_id")});
  // Gives "ch" when neither id is truthy; a non-text id is used in its JSON form.
  return id != nullptr ? text_of(*id) : "ch";
}

std::string avatar_url(const Json& listing) {
  const Json* thumbnails = member(listing, "thumbnails");
  // A falsy thumbnails member, such as an empty array, yields no address, so front() below always
  // has an element.
  if (!truthy(thumbnails) || !thumbnails->is_array()) return "";
  const Json* chosen = nullptr;
  for (const Json& t : *thumbnails) {
    const Json* id = member(t, "id");
    if (truthy(id) && id->is_string()) {
      std::string lower = id->get<std::string>();
      for (char& c : lower) {
        // Lowers ASCII letters only, so an id like "Avatar_Uncropped" matches "avatar".
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      if (lower.find("avatar") != std::string::npos) {
        chosen = &t;
        break;
      }
    }
  }
  if (chosen == nullptr) {
    for (const Json& t : *thumbnails) {
      const Json* width = member(t, "width");
      const Json* height = member(t, "height");
      // Second choice is the first square thumbnail with nonzero sizes, e.g. 176 by 176.
      if (truthy(width) && truthy(height) && *width == *height) {
        chosen = &t;
        break;
      }
    }
  }
  // The last resort is the first thumbnail, whatever its shape.
  if (chosen == nullptr) chosen = &thumbnails->front();
  const Json* url = member(*chosen, "url");
  return truthy(url) && url->is_string() ? url->get<std::string>() : "";
}

std::string pub_date(const Json& entry, const Json& counterpart) {
  // Tries upload_date of the entry, then the counterpart, then the four timestamps, then
  // approximate_date. Since first_truthy stops at the first truthy value, a malformed entry date
  // skips the counterpart's date and goes on to the timestamps.
  if (auto date = from_date_text(
          first_truthy({member(entry, "upload_date"), member(counterpart, "upload_date")})))
    return *date;
  const Json* stamp =
      first_truthy({member(entry, "timestamp"), member(counterpart, "timestamp"),
                    member(entry, "release_timestamp"), member(counterpart, "release_timestamp")});
  if (stamp != nullptr) {
    if (auto seconds = whole_seconds(*stamp)) {
      if (auto text = utc_text(*seconds)) return *text;
    }
  }
  if (auto date = from_date_text(first_truthy(
          {member(entry, "approximate_date"), member(counterpart, "approximate_date")})))
    return *date;
  return "";
}

std::string duration_text(const Json& entry, const Json& counterpart) {
  const Json* duration = first_truthy({member(entry, "duration"), member(counterpart, "duration")});
  if (duration == nullptr) return "";
  auto seconds = duration_seconds(*duration);
  if (!seconds) return "";
  // Floor division, so that minutes and seconds are never negative.
  std::int64_t s = *seconds;
  // E.g. 3725 gives hours 1 and rest 125, printed as "1:02:05"; 125 gives "2:05" with no hour
  // field.
  std::int64_t hours = s >= 0 ? s / 3600 : -((-s + 3599) / 3600);
  std::int64_t rest = s - hours * 3600;
  char buf[64];
  if (hours > 0) {
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(rest / 60), static_cast<long long>(rest % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(rest / 60),
                  static_cast<long long>(rest % 60));
  }
  return buf;
}

std::string strip_title_suffix(std::string title) {
  static constexpr std::string_view kSuffixes[] = {" - Videos",    " - Shorts",  " - Streams",
                                                   " - Playlists", " - סרטונים", " - שידורים חיים",
                                                   " - פלייליסטים"};
  for (auto suffix : kSuffixes) {
    // Only the first matching suffix is removed, and only once, e.g. "Talks - Videos" gives
    // "Talks".
    if (std::string_view(title).ends_with(suffix)) {
      title.resize(title.size() - suffix.size());
      break;
    }
  }
  return title;
}

Json build_channel_info(const Json& main, const Json& english, std::string_view posted_url,
                        std::string_view image, const Hosts& hosts) {
  // English entries by video id; a later duplicate replaces an earlier one.
  std::unordered_map<std::string_view, const Json*> counterparts;
  // The map holds views into english's strings, so it stays valid only while english lives, which
  // covers this call.
  if (const Json* entries = entries_of(english)) {
    counterparts.reserve(entries->size());
    for (const Json& e : *entries) {
      const Json* id = member(e, "id");
      if (truthy(id) && id->is_string()) counterparts[id->get_ref<const std::string&>()] = &e;
    }
  }

  Json episodes = Json::array();
  if (const Json* entries = entries_of(main)) {
    episodes.get_ref<Json::array_t&>().reserve(entries->size());
    for (const Json& entry : *entries) {
      // Falsy entries and entries without a truthy id are skipped; an entry whose id has no
      // English match is paired with the empty object.
      if (!truthy(&entry)) continue;
      const Json* id = member(entry, "id");
      if (!truthy(id)) continue;
      const std::string id_text = text_of(*id);
      auto found = counterparts.find(id_text);
      const Json& counterpart = found != counterparts.end() ? *found->second : kEmptyObject;
      episodes.push_back(episode_record(entry, *id, id_text, counterpart, hosts));
    }
  }

  Json record = Json::object();
  const Json* title = member(main, "title");
  // A missing or null title falls back to the posted address; only text titles lose a tab suffix.
  Json title_value = title != nullptr && !title->is_null() ? *title : Json(std::string(posted_url));
  if (title_value.is_string()) title_value = strip_title_suffix(title_value.get<std::string>());
  record["title"] = std::move(title_value);
  const Json* description = member(main, "description");
  record["description"] = description != nullptr ? *description : Json("");
  record["image"] = std::string(image);
  const Json* link = member(main, "webpage_url");
  record["link"] = link != nullptr ? *link : Json(std::string(posted_url));
  const Json* subscribers = member(main, "channel_follower_count");
  // Subscribers is null when the listing lacks the count.
  record["subscribers"] = subscribers != nullptr ? *subscribers : Json(nullptr);
  const Json* total = member(main, "playlist_count");
  // Without playlist_count, the total is the number of episodes actually built.
  record["totalVideoCount"] = total != nullptr ? *total : Json(episodes.size());
  record["episodes"] = std::move(episodes);
  return record;
}

}  // namespace catalog
