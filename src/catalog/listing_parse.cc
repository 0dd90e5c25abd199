// Parsing of a listing run's output. A listing of 1,500 entries is megabytes of JSON of which the
// merge reads a few members; building only those keeps the fetch's own share of the time small.
#include <array>
#include <string_view>
#include <vector>

#include "catalog/fetch_request.h"
#include "catalog/listing_merge.h"

namespace catalog {
namespace {

constexpr std::size_t kMaxDepth = 512;  // as json_form::parse

constexpr std::array<std::string_view, 9> kListingMembers = {
    "entries",       "thumbnails",  "channel_id",  "uploader_id",
    "title",         "description", "webpage_url", "channel_follower_count",
    "playlist_count"};
constexpr std::array<std::string_view, 8> kEntryMembers = {"id",
                                                           "title",
                                                           "description",
                                                           "upload_date",
                                                           "approximate_date",
                                                           "timestamp",
                                                           "release_timestamp",
                                                           "duration"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view key) {
  for (auto name : names) {
    if (name == key) return true;
  }
  return false;
}

// A SAX handler that builds the listing like json_form::parse (integers beyond 64 bits kept as
// written, nesting bounded) but drops the members of the listing and of its entries that the
// merge never reads.
class ListingReader {
 public:
  using binary_t = Json::binary_t;
  using string_t = Json::string_t;

  Json result;

  bool null() { return value(Json(nullptr)); }
  bool boolean(bool b) { return value(Json(b)); }
  bool number_integer(Json::number_integer_t n) { return value(Json(n)); }
  bool number_unsigned(Json::number_unsigned_t n) { return value(Json(n)); }
  bool number_float(Json::number_float_t d, const string_t& literal) {
    if (skipping()) return skip_scalar();
    if (literal.find_first_of(".eE") == string_t::npos)
      return value(json_form::raw_number(literal));
    return value(Json(d));
  }
  bool string(string_t& s) {
    if (skipping()) return skip_scalar();
    return value(Json(std::move(s)));
  }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return open(Json::object(), false); }
  bool start_array(std::size_t) { return open(Json::array(), true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    if (skip_depth_ > 0) return true;
    Level& level = stack_.back();
    const bool keep = level.kind == Kind::listing ? listed(kListingMembers, k)
                      : level.kind == Kind::entry ? listed(kEntryMembers, k)
                                                  : true;
    if (!keep) {
      skip_next_ = true;
      return true;
    }
    next_is_entries_ = level.kind == Kind::listing && k == "entries";
    member_ = &(*level.container)[k];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // What an open container is, which decides the members it keeps.
  enum class Kind { listing, entries, entry, other };
  struct Level {
    Json* container;  // nullptr inside a dropped value
    Kind kind;
  };

  bool skipping() const { return skip_depth_ > 0 || skip_next_; }
  bool skip_scalar() {
    skip_next_ = false;
    return true;
  }

  // Where the next value goes: the root, the end of the open array, or the member just named.
  Json* place(Json v) {
    if (stack_.empty()) {
      result = std::move(v);
      return &result;
    }
    Json* parent = stack_.back().container;
    if (parent->is_array()) {
      parent->push_back(std::move(v));
      return &parent->back();
    }
    *member_ = std::move(v);
    return member_;
  }

  bool value(Json v) {
    if (skipping()) return skip_scalar();
    place(std::move(v));
    return true;
  }

  bool open(Json empty, bool is_array) {
    if (++depth_ > kMaxDepth) return false;
    if (skipping()) {
      skip_next_ = false;
      ++skip_depth_;
      return true;
    }
    Kind kind = Kind::other;
    if (stack_.empty()) {
      kind = is_array ? Kind::other : Kind::listing;
    } else if (stack_.back().kind == Kind::listing && next_is_entries_ && is_array) {
      kind = Kind::entries;
    } else if (stack_.back().kind == Kind::entries && !is_array) {
      kind = Kind::entry;
    }
    next_is_entries_ = false;
    stack_.push_back({place(std::move(empty)), kind});
    return true;
  }

  bool close() {
    --depth_;
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    stack_.pop_back();
    return true;
  }

  std::vector<Level> stack_;
  Json* member_ = nullptr;  // the member named by the latest kept key
  std::size_t depth_ = 0;
  std::size_t skip_depth_ = 0;    // open containers inside a dropped value
  bool skip_next_ = false;        // the next value belongs to a dropped member
  bool next_is_entries_ = false;  // the next value is the listing's `entries`
};

}  // namespace

Json parse_listing(std::string_view text) {
  text = trim_space(text);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.empty()) return Json::object();
  ListingReader reader;
  const bool ok = Json::sax_parse(text.begin(), text.end(), &reader,
                                  nlohmann::detail::input_format_t::json, true);
  if (!ok || !reader.result.is_object()) return Json::object();
  return std::move(reader.result);
}

}  // namespace catalog
