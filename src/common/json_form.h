// The JSON forms of the program: the one-line form of every JSON answer and event, and the
// indented form of the library file. Both keep member order and write non-ASCII text as itself.
// Pure functions, safe on any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace json_form {

using Json = nlohmann::ordered_json;

// Thrown by parse() for text that is not one JSON value.
struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses UTF-8 JSON text into one value of any kind; a leading byte-order mark is skipped.
// Integers too large for 64 bits keep every digit (held as a raw number literal, see below).
Json parse(std::string_view text);

// One line: ", " between members and elements, ": " after a key, non-ASCII as itself.
std::string dump_line(const Json& value);

// The library file's form: two blanks per level, one member or element per line, `line_end`
// between lines and none after the last one; "{}" and "[]" for empty containers.
std::string dump_indented(const Json& value, std::string_view line_end);

// A number literal kept as written (integers beyond 64 bits). parse() makes them; both dumps
// write them back unchanged.
Json raw_number(std::string_view digits);
bool is_raw_number(const Json& value);

}  // namespace json_form
