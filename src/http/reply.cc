/*
 * Builds an answer's status line and headers in one string, hands them to the send callback as a
 * single piece, then passes body bytes straight through. status() comes first; header() calls add
 * to the pending block until end_headers() or the first write() sends it. A "Connection:
 * keep-alive" header is noted so the server can keep the connection.
 */
#include "http/reply.h"

#include <array>
#include <boost/beast/http/status.hpp>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "app/settings.h"
#include "http/request.h"
#include "platform/desktop.h"

namespace http {

namespace {

constexpr std::string_view kServerName = "Kestrova/1.0";

// RFC 9110's IMF-fixdate, always in English and GMT.
std::string http_date_now() {
  // Indexed by tm_wday (0 is Sunday) and tm_mon (0 is January); tm_year counts from 1900.
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm tm = platform::utc_tm(std::time(nullptr));
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

}  // namespace

Reply::Reply(std::function<void(std::string_view)> send, std::function<void(int)> access_log)
    : send_(std::move(send)), access_log_(std::move(access_log)) {}

void Reply::status(int code) {
  // Set before the callback runs, so started() is true even if the access log throws.
  started_ = true;
  // The access line goes out before anything reaches the client, like the status line itself.
  if (access_log_) access_log_(code);
  head_ += "HTTP/1.0 ";
  head_ += std::to_string(code);
  head_ += ' ';
  head_ += reason_phrase(code);
  head_ += "\r\n";
  // Server and Date go through header(), so they join the same pending block.
  header("Server", kServerName);
  header("Date", http_date_now());
}

void Reply::header(std::string_view name, std::string_view value) {
  // Only an exact "keep-alive" value, in any letter case, counts; a list such as "keep-alive,
  // Upgrade" does not.
  if (equals_ignoring_case(name, "Connection") && equals_ignoring_case(value, "keep-alive")) {
    keep_alive_ = true;
  }
  head_.append(name).append(": ").append(value).append("\r\n");
}

void Reply::end_headers() {
  head_ += "\r\n";
  std::string head;
  // Swapping empties head_, so a later write() does not send the block again.
  head.swap(head_);
  send_(head);
}

void Reply::write(std::string_view bytes) {
  if (!head_.empty()) {
    // A route that writes a body without ending its headers still sends them first.
    std::string head;
    head.swap(head_);
    send_(head);
  }
  // An empty write sends nothing beyond a pending head.
  if (!bytes.empty()) send_(bytes);
}

std::string_view reason_phrase(int code) {
  namespace bh = boost::beast::http;
  const auto text = bh::obsolete_reason(bh::int_to_status(static_cast<unsigned>(code)));
  return {text.data(), text.size()};
}

void cors_headers(Reply& reply) {
  reply.header("Access-Control-Allow-Origin",
               "http://localhost:" + std::to_string(app::settings().port));
  reply.header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  reply.header("Access-Control-Allow-Headers", "Content-Type");
}

void send_json(Reply& reply, const json_form::Json& value, int status) {
  // The body is serialized first so Content-Length is its size in bytes; a non-ASCII character
  // counts as several bytes.
  const std::string body = json_form::dump_line(value);
  reply.status(status);
  reply.header("Content-Type", "application/json; charset=utf-8");
  reply.header("Content-Length", std::to_string(body.size()));
  cors_headers(reply);
  reply.end_headers();
  reply.write(body);
}

}  // namespace http
