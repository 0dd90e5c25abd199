/*
 * Reads the fetch route's JSON body. The address is trimmed of ASCII and Unicode white space. The
 * episode count, given as a number or as text, becomes canonical decimal text of any size.
 * Anything unreadable raises BadRequest with one fixed message.
 */
#include "catalog/fetch_request.h"

#include <cmath>
#include <cstdio>

namespace catalog {
namespace {

constexpr const char* kBadRequest = "הבקשה אינה תקינה.";

// Length of the Unicode space character that begins `text` (UTF-8), or 0.
std::size_t space_length(std::string_view text) {
  static constexpr std::string_view kSpaces[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  if (text.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(text[0]);
  // ASCII white space is one byte: blank, tab through carriage return, and the control codes 0x1C
  // to 0x1F.
  if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F)) return 1;
  for (auto s : kSpaces) {
    if (text.starts_with(s)) return s.size();
  }
  return 0;
}

bool ends_with_space(std::string_view text, std::size_t& length) {
  // Tries tails of one, two and three bytes, the lengths of the space characters. A tail counts
  // only when it is one whole space character, so a two-byte space fails at n = 1 on its lone
  // continuation byte and is found at n = 2.
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    std::string_view tail = text.substr(text.size() - n);
    if (space_length(tail) == n) {
      length = n;
      return true;
    }
  }
  return false;
}

// "+007" -> "7", "-0" -> "0"; `digits` holds only decimal digits and is not empty.
std::string canonical(bool negative, std::string_view digits) {
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return "0";
  std::string out = negative ? "-" : "";
  out += digits.substr(first);
  return out;
}

std::string whole_number_text(const json_form::Json& value) {
  using Json = json_form::Json;
  switch (value.type()) {
    case Json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
      // Floats are truncated toward zero, e.g. 3.9 gives "3" and -2.5 gives "-2".
      double d = std::trunc(value.get<double>());
      // Infinity and NaN have no whole value and are refused.
      if (!std::isfinite(d)) throw BadRequest(kBadRequest);
      // Every double that holds a whole number prints exactly with "%.0f".
      char buf[400];
      // The largest finite double has 309 digits, which fits the buffer.
      std::snprintf(buf, sizeof buf, "%.0f", std::fabs(d));
      return canonical(d < 0, buf);
    }
    case Json::value_t::string: {
      // Text may carry surrounding white space and one sign, e.g. " +007 " gives "7"; a fraction
      // such as "1.5" is refused.
      std::string_view text = trim_space(value.get_ref<const std::string&>());
      bool negative = false;
      if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
      }
      if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        throw BadRequest(kBadRequest);
      return canonical(negative, text);
    }
    default:
      // A raw number's stored text is returned unchanged, without canonical form; every other
      // value is refused.
      if (json_form::is_raw_number(value)) {
        const auto& bytes = value.get_binary();
        return std::string(bytes.begin(), bytes.end());
      }
      throw BadRequest(kBadRequest);
  }
}

}  // namespace

std::string_view trim_space(std::string_view text) {
  while (std::size_t n = space_length(text)) text.remove_prefix(n);
  std::size_t n = 0;
  while (ends_with_space(text, n)) text.remove_suffix(n);
  return text;
}

FetchRequest read_fetch_request(const json_form::Json& body) {
  if (!body.is_object()) throw BadRequest(kBadRequest);
  FetchRequest request;
  if (auto it = body.find("url"); it != body.end()) {
    if (!it->is_string()) throw BadRequest(kBadRequest);
    request.url = trim_space(it->get_ref<const std::string&>());
  }
  auto it = body.find("maxEpisodes");
  // A missing count defaults to "1500"; a present one must convert, or the whole request is
  // refused.
  request.max_episodes = it == body.end() ? "1500" : whole_number_text(*it);
  return request;
}

std::string normalize_channel_url(std::string_view url) {
  std::string out(trim_space(url));
  if (out.find('@') != std::string::npos && !out.ends_with("/videos"))
    out += out.ends_with('/') ? "videos" : "/videos";
  return out;
}

}  // namespace catalog
