/*
 * Turns requests and error answers into single lines in the "host - - [time] message" form and
 * hands them to the application log. log_access and log_error build a message, drop it if the
 * quiet list matches, then pass it through format_log_line, which escapes the message with
 * escape_log_message. log_failure writes no time prefix and escapes only the request line and the
 * failure text. escape_log_message walks the bytes and uses utf8_sequence to tell whole UTF-8
 * sequences from stray bytes.
 */
#include "http/request_log.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "app/log.h"
#include "platform/desktop.h"

namespace http {

namespace {

// Matched as substrings anywhere in the first value, so "GET /js/app.js HTTP/1.1" is quiet because
// it holds "/js/".
constexpr std::array<std::string_view, 5> kQuietPaths = {
    "/js/", "/styles.css", "/favicon.ico", "/api/heartbeat", "/api/download/status"};

// Indexed by tm_mon, which runs 0 to 11.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Writes only the low eight bits as two lowercase digits, so 0x1b becomes "\x1b".
void append_hex_escape(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[(value >> 4) & 0xf];
  out += kHex[value & 0xf];
}

// Length of the valid UTF-8 sequence at the start of `s` (0 when it is not one) and its code
// point.
std::size_t utf8_sequence(std::string_view s, unsigned& code_point) {
  // The caller passes a non-empty view, since s[0] is read unchecked. Lead bytes 0xc0, 0xc1 and
  // 0xf5 to 0xff can only start overlong or out-of-range sequences, so they are refused here.
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len = 0;
  unsigned min = 0;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    len = 2, code_point = b0 & 0x1f, min = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    len = 3, code_point = b0 & 0x0f, min = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    len = 4, code_point = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the message counts as invalid.
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xc0) != 0x80) return 0;
    code_point = (code_point << 6) | (b & 0x3f);
  }
  // Rejects overlong forms, values above U+10FFFF and UTF-16 surrogates. For example, e0 80 80
  // decodes to 0, below the minimum of 0x800 for three bytes, so it returns 0.
  if (code_point < min || code_point > 0x10ffff ||
      (code_point >= 0xd800 && code_point <= 0xdfff)) {
    return 0;
  }
  return len;
}

}  // namespace

bool log_filtered(std::string_view first_value) {
  for (std::string_view quiet : kQuietPaths) {
    if (first_value.find(quiet) != std::string_view::npos) return true;
  }
  return false;
}

std::string escape_log_message(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  std::size_t i = 0;
  while (i < message.size()) {
    const auto b = static_cast<unsigned char>(message[i]);
    if (b < 0x80) {
      // C0 controls and DEL are escaped, so a CR or LF in a request line cannot start a forged log
      // line.
      if (b < 0x20 || b == 0x7f) {
        append_hex_escape(out, b);
      } else if (b == '\\') {
        out += "\\\\";
      } else {
        out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    unsigned code_point = 0;
    // A byte at or above 0x80 either begins a valid sequence (len > 0) or is escaped alone and the
    // walk moves on by one byte.
    const std::size_t len = utf8_sequence(message.substr(i), code_point);
    if (len == 0) {
      append_hex_escape(out, b);
      ++i;
    } else if (code_point <= 0x9f) {
      append_hex_escape(out, code_point);
      i += len;
    } else {
      out.append(message.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string log_time_now() {
  const std::tm tm = platform::local_tm(std::time(nullptr));
  char buf[40];
  // Example: "05/Mar/2026 09:07:03". Forty bytes are ample for this fixed form.
  std::snprintf(buf, sizeof buf, "%02d/%s/%04d %02d:%02d:%02d", tm.tm_mday, kMonths[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string format_log_line(std::string_view client_ip, std::string_view time,
                            std::string_view message) {
  std::string line;
  // The 8 extra bytes are " - - [" (6) and "] " (2).
  line.reserve(client_ip.size() + time.size() + message.size() + 8);
  line.append(client_ip).append(" - - [").append(time).append("] ");
  line += escape_log_message(message);
  return line;
}

void log_access(std::string_view client_ip, std::string_view request_line, int code) {
  // Filters on the raw request line, before the quotes and status code are added.
  if (log_filtered(request_line)) return;
  std::string message = "\"";
  message.append(request_line).append("\" ").append(std::to_string(code)).append(" -");
  app::log_line(format_log_line(client_ip, log_time_now(), message));
}

void log_error(std::string_view client_ip, int code, std::string_view message) {
  const std::string code_text = std::to_string(code);
  if (log_filtered(code_text)) return;
  std::string text = "code ";
  text.append(code_text).append(", message ").append(message);
  app::log_line(format_log_line(client_ip, log_time_now(), text));
}

void log_failure(std::string_view client_ip, std::string_view request_line,
                 std::string_view what) {
  // Written without format_log_line, so the line carries no time and the client address is not
  // escaped.
  std::string text = "  [שגיאה] בקשה מ-";
  text.append(client_ip).append(" (").append(escape_log_message(request_line));
  text.append(") נכשלה: ").append(escape_log_message(what));
  app::log_line(text);
}

}  // namespace http
