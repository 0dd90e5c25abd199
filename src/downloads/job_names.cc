/*
 * UTF-8 text helpers that use no decoding library: text is walked by the length its lead byte
 * gives, and is decoded only to test for white space. sanitize_filename removes path-unsafe
 * characters and then trims; display_id and short_id shorten ids for log lines.
 */
#include "downloads/job_names.h"

#include <cstdint>

namespace downloads {
namespace {

// All removed characters are ASCII bytes, which never occur inside a multibyte sequence, so
// removing them byte by byte never splits a character.
constexpr std::string_view kRemovedCharacters = "\\/*?:\"<>|";

bool is_white_space(char32_t c) {
  // Below 0x80, white space is tab through carriage return and 0x1c through space.
  if (c < 0x80) return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20);
  return c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 ||
         c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte, so that text that
// is not valid UTF-8 is still walked byte by byte instead of skipped).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xf0 && lead < 0xf8) return 4;
  // Lead bytes 0xf8 and above fall here and count as a single stray byte.
  if (lead >= 0xe0) return lead < 0xf0 ? 3 : 1;
  if (lead >= 0xc0) return 2;
  return 1;
}

bool is_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// Continuation bytes are not checked; their low six bits are taken as they stand.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  switch (length) {
    case 2:
      return (char32_t(byte(0) & 0x1f) << 6) | (byte(1) & 0x3f);
    case 3:
      return (char32_t(byte(0) & 0x0f) << 12) | (char32_t(byte(1) & 0x3f) << 6) | (byte(2) & 0x3f);
    case 4:
      return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3f) << 12) |
             (char32_t(byte(2) & 0x3f) << 6) | (byte(3) & 0x3f);
    default:
      return byte(0);
  }
}

// Length of the white-space code point at `pos`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
  std::size_t length = sequence_length(static_cast<unsigned char>(text[pos]));
  // A sequence cut off by the end of the text is not white space.
  if (pos + length > text.size()) return 0;
  return is_white_space(decode_at(text, pos, length)) ? length : 0;
}

}  // namespace

// The back end is trimmed by stepping back over continuation bytes to a lead byte. Its sequence
// must end exactly at `end`: for "ab" followed by the two bytes c2 a0, start lands on c2, the
// length is 2 and the pair is trimmed.
std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = white_space_at(text, begin);
    if (length == 0) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    std::size_t length = white_space_at(text, start);
    if (length == 0 || start + length != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Lead bytes are counted, and the walk stops at the (count+1)-th one, so the last code point keeps
// all its continuation bytes; a count of 0 gives "".
std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t seen = 0; pos < text.size(); ++pos) {
    if (is_continuation(static_cast<unsigned char>(text[pos]))) continue;
    if (seen == count) break;
    ++seen;
  }
  return text.substr(0, pos);
}

std::string sanitize_filename(const std::optional<std::string>& name) {
  if (!name || name->empty()) return "Unknown";
  std::string kept;
  kept.reserve(name->size());
  for (char c : *name) {
    if (kRemovedCharacters.find(c) == std::string_view::npos) kept.push_back(c);
  }
  // Trimming follows removal, so "  x? " becomes "x".
  std::string cleaned(trim(kept));
  // These two names would point at the current or the parent folder.
  if (cleaned == "." || cleaned == "..") return "Unknown";
  return cleaned;
}

std::string display_id(std::string_view video_id) {
  std::string_view head = first_code_points(video_id, 25);
  // A 30-code-point id shows as its first 25 code points followed by "...".
  if (head.size() == video_id.size()) return std::string(video_id);
  return std::string(head) + "...";
}

// Counts bytes; job ids are ASCII hex, so that matches eight characters.
std::string short_id(std::string_view job_id) { return std::string(job_id.substr(0, 8)); }

const char* bool_text(bool value) { return value ? "True" : "False"; }

}  // namespace downloads
