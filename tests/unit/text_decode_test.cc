// Decoding of tool output: valid UTF-8 kept, every invalid byte one U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"

namespace {

// U+FFFD in UTF-8; each invalid input byte becomes one copy of it.
const std::string kR = "\xEF\xBF\xBD";

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

// Replacement is per byte, not per bad sequence. A truncated three-byte prefix before A gives two
// replacements. Overlong, surrogate and above-U+10FFFF forms give one per byte. U+10FFFF itself is
// kept.
TEST(TextDecode, Utf8WithReplacement) {
  const Case cases[] = {
      {"ascii", "plain text", "plain text"},
      {"hebrew and emoji", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x98\x80",
       "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x98\x80"},
      {"lone high byte",
       "a\xFF"
       "b",
       "a" + kR + "b"},
      {"lone continuation", "\x80", kR},
      {"truncated three-byte",
       "\xE2\x82"
       "A",
       kR + kR + "A"},
      {"truncated at end", "x\xF0\x9F\x98", "x" + kR + kR + kR},
      {"overlong slash", "\xC0\xAF", kR + kR},
      {"overlong three-byte", "\xE0\x80\xAF", kR + kR + kR},
      {"surrogate", "\xED\xA0\x80", kR + kR + kR},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kR + kR + kR + kR},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"embedded NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", "", ""},
  };
  // utf8_with_replacement and decode_line must agree on every row, including keeping an embedded
  // NUL and returning empty for empty input.
  for (const auto& c : cases) {
    EXPECT_EQ(platform::utf8_with_replacement(c.in), c.out) << c.name;
    EXPECT_EQ(platform::decode_line(c.in), c.out) << c.name;
  }
}

}  // namespace
