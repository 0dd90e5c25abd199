/*
 * Reads JSON into the library's ordered value and writes it back in the program's two text forms.
 * Parsing goes through Builder, a SAX handler derived from the library's DOM builder; integer
 * literals too wide for 64 bits become binary values tagged with kRawNumberSubtype, which
 * raw_number also makes and is_raw_number recognises. Writing does not use the library's dump:
 * append_value walks containers and hands each scalar to append_scalar, which writes such binary
 * values byte for byte, so a raw number comes back with every digit.
 */
#include "common/json_form.h"

#include <charconv>
#include <cstdio>

namespace json_form {

namespace {

// Binary values never come out of JSON text, so a tagged binary value can carry an integer
// literal that no 64-bit type holds without loss.
constexpr std::uint8_t kRawNumberSubtype = 'N';
// The 513th container open at once makes the parse fail.
constexpr std::size_t kMaxDepth = 512;

using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

// The library's own DOM builder, with two changes: integer literals that do not fit 64 bits are
// kept as written, and nesting is bounded so that neither
// parsing nor writing can exhaust the stack.
class Builder : public DomParser {
 public:
  // The false turns off the library's exceptions, so a failed parse shows only through the false
  // return and is_errored(), which parse() checks.
  explicit Builder(Json& root) : DomParser(root, false) {}

  bool number_float(Json::number_float_t value, const Json::string_t& literal) {
    // The library hands an integer literal that overflows 64 bits to number_float along with its
    // text; a literal without '.', 'e' or 'E' is such an integer, so its exact digits are stored
    // instead of the rounded double.
    if (literal.find_first_of(".eE") == std::string::npos) {
      Json::binary_t raw(std::vector<std::uint8_t>(literal.begin(), literal.end()),
                         kRawNumberSubtype);
      return DomParser::binary(raw);
    }
    return DomParser::number_float(value, literal);
  }
  // The depth is counted before delegating, so a container that is too deep is refused before it
  // is built, and the false ends sax_parse at once.
  bool start_object(std::size_t n) { return ++depth_ <= kMaxDepth && DomParser::start_object(n); }
  bool start_array(std::size_t n) { return ++depth_ <= kMaxDepth && DomParser::start_array(n); }
  bool end_object() {
    --depth_;
    return DomParser::end_object();
  }
  bool end_array() {
    --depth_;
    return DomParser::end_array();
  }
  bool binary(Json::binary_t&) { return false; }

 private:
  std::size_t depth_ = 0;
};

void append_string(std::string& out, const std::string& s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain_from = 0;  // runs without anything to escape are copied whole
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto u = static_cast<unsigned char>(s[i]);
    // Bytes from 0x20 up, apart from the quote and the backslash, stay as they are, so UTF-8
    // sequences and 0x7F are written unchanged.
    if (u >= 0x20 && u != '"' && u != '\\') continue;
    out.append(s, plain_from, i - plain_from);
    plain_from = i + 1;
    switch (u) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[u >> 4];
        out += kHex[u & 15];
    }
  }
  out.append(s, plain_from, s.size() - plain_from);
  out += '"';
}

// The shortest text that reads back as the same double, written the way the library file has
// always written doubles: fixed notation with at least one decimal for decimal exponents from
// -4 to 15, otherwise d.ddde+XX.
void append_double(std::string& out, double d) {
  char buf[64];
  // With no precision given, to_chars writes the shortest scientific text that reads back as d,
  // such as "1.2345e+03"; its digits and exponent are then laid out again below.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = !sci.empty() && sci[0] == '-';
  if (negative) sci.remove_prefix(1);
  auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = std::stoi(std::string(sci.substr(e_pos + 1)));
  if (negative) out += '-';
  // Example: 1234.5 has digits 12345 and exponent 3, so four integer digits give "1234.5"; 100.0
  // has digits 1 and exponent 2, padded to "100.0"; 0.00012 has exponent -4 and gives "0.00012";
  // 1e16 goes on below as "1e+16".
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      auto int_len = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len);
      }
    }
    return;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  char exp_buf[16];
  // The exponent always has a sign and at least two digits, so 1.5e-5 comes out as "1.5e-05".
  std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  out += exp_buf;
}

void append_scalar(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: append_double(out, v.get<double>()); break;
    case Json::value_t::string: append_string(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::binary: {
      const auto& bytes = v.get_binary();
      // A raw number's bytes are its digits as written, so they go out unquoted.
      out.append(bytes.begin(), bytes.end());
      break;
    }
    default: out += "null"; break;
  }
}

// `indent` < 0: the one-line form.
void append_value(std::string& out, const Json& v, int indent, int level,
                  std::string_view line_end) {
  bool is_object = v.is_object();
  if (!is_object && !v.is_array()) {
    append_scalar(out, v);
    return;
  }
  const char* open = is_object ? "{" : "[";
  const char* close = is_object ? "}" : "]";
  if (v.empty()) {
    out += open;
    out += close;
    return;
  }
  auto newline = [&](int lvl) {
    out += line_end;
    out.append(static_cast<std::size_t>(indent * lvl), ' ');
  };
  out += open;
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    // Example: with indent 2 and line_end "\n", {"a": [1]} comes out as five lines: "{", then two
    // blanks and "a": [, then four blanks and 1, then two blanks and ], then "}".
    if (!first) out += indent < 0 ? ", " : ",";
    first = false;
    if (indent >= 0) newline(level + 1);
    if (is_object) {
      append_string(out, it.key());
      out += ": ";
    }
    append_value(out, it.value(), indent, level + 1, line_end);
  }
  if (indent >= 0) newline(level);
  out += close;
}

}  // namespace

Json parse(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Json result;
  Builder builder(result);
  // Passing true makes anything other than white space after the first value an error, so "1 2" is
  // rejected.
  bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                            true);
  if (!ok || builder.is_errored()) throw ParseError("invalid JSON");
  return result;
}

std::string dump_line(const Json& value) {
  std::string out;
  append_value(out, value, -1, 0, "");
  return out;
}

std::string dump_indented(const Json& value, std::string_view line_end) {
  std::string out;
  append_value(out, value, 2, 0, line_end);
  return out;
}

Json raw_number(std::string_view digits) {
  return Json::binary(std::vector<std::uint8_t>(digits.begin(), digits.end()), kRawNumberSubtype);
}

bool is_raw_number(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == kRawNumberSubtype;
}

}  // namespace json_form
