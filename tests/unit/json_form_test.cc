/*
 * Tests json_form's reader and two writers: parse builds a Json value from text, dump_line writes
 * it on one line with ", " and ": " separators, and dump_indented uses two-space indents and a
 * line break the caller chooses. Expected text is compared byte for byte, so member order, number
 * form and escaping are all pinned down.
 */
#include "common/json_form.h"

#include <gtest/gtest.h>

namespace {

using json_form::Json;

struct RoundTrip {
  const char* input;
  const char* line;
};

// Text in, one-line form out: member order, number kinds and escapes survive.
TEST(JsonForm, OneLineFormKeepsOrderKindsAndText) {
  const RoundTrip cases[] = {
      {R"({"b":1,"a":2})", R"({"b": 1, "a": 2})"},
      {R"([1,"x",null,true,false])", R"([1, "x", null, true, false])"},
      {R"({})", "{}"},
      {R"([])", "[]"},
      {R"({"a":[],"b":{}})", R"({"a": [], "b": {}})"},
      {R"("שלום")", R"("שלום")"},
      {R"("\u05e9")", R"("ש")"},
      {R"("a\"b\\c\/d")", R"("a\"b\\c/d")"},
      {R"("\b\f\n\r\t\u0001\u001f\u007f")", "\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-123456789012345678901234567890", "-123456789012345678901234567890"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1.0", "1.0"},
      {"1.5", "1.5"},
      {"100.0", "100.0"},
      {"0.1", "0.1"},
      {"45.3", "45.3"},
      {"-0.0", "-0.0"},
      {"1e16", "1e+16"},
      {"1.5e16", "1.5e+16"},
      {"1e15", "1000000000000000.0"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"1.2345e-7", "1.2345e-07"},
      {"123456789012345678.0", "1.2345678901234568e+17"},
      {"2.5E3", "2500.0"},
      {R"({"a":1,"a":2})", R"({"a": 2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(json_form::dump_line(json_form::parse(c.input)), c.line);
  }
}

// Empty containers stay {} or [] even in indented form, and no line break follows the final
// closing brace.
TEST(JsonForm, IndentedFormOfTheLibraryFile) {
  Json v = json_form::parse(R"({"v":2,"cats":[{"name":"חדשות","ids":[1,2]},{}],"e":[],"n":null})");
  EXPECT_EQ(json_form::dump_indented(v, "\r\n"),
            "{\r\n"
            "  \"v\": 2,\r\n"
            "  \"cats\": [\r\n"
            "    {\r\n"
            "      \"name\": \"חדשות\",\r\n"
            "      \"ids\": [\r\n"
            "        1,\r\n"
            "        2\r\n"
            "      ]\r\n"
            "    },\r\n"
            "    {}\r\n"
            "  ],\r\n"
            "  \"e\": [],\r\n"
            "  \"n\": null\r\n"
            "}");
  EXPECT_EQ(json_form::dump_indented(json_form::parse("{}"), "\n"), "{}");
  EXPECT_EQ(json_form::dump_indented(json_form::parse("\"x\""), "\n"), "\"x\"");
}

TEST(JsonForm, ParseSkipsByteOrderMarkAndRejectsBadText) {
  EXPECT_EQ(json_form::dump_line(json_form::parse("\xEF\xBB\xBF{\"a\": 1}")), R"({"a": 1})");
  // Rejected here: empty text, a lone byte order mark, unfinished or trailing text, single quotes,
  // an invalid byte inside a string, a lone surrogate escape, and a number too large for a double.
  const char* bad[] = {"", "{", "{\"a\":}", "[1,]", "nul", "{} x", "\xEF\xBB\xBF", "'a'",
                       "\"\xff\"", "\"\\ud800\"", "1e400"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(json_form::parse(text), json_form::ParseError);
  }
}

// The reader's depth limit lies between 200 and 100000 levels, and going past it is reported as a
// ParseError.
TEST(JsonForm, DeepNestingIsRefusedNotACrash) {
  std::string deep(100000, '[');
  EXPECT_THROW(json_form::parse(deep + std::string(100000, ']')), json_form::ParseError);
  std::string ok(200, '[');
  EXPECT_NO_THROW(json_form::parse(ok + std::string(200, ']')));
}

TEST(JsonForm, RawNumbersAreNumbersToTheWriters) {
  Json v = Json::object();
  v["big"] = json_form::raw_number("99999999999999999999");
  EXPECT_TRUE(json_form::is_raw_number(v["big"]));
  EXPECT_FALSE(json_form::is_raw_number(Json(5)));
  EXPECT_EQ(json_form::dump_line(v), R"({"big": 99999999999999999999})");
}

}  // namespace
