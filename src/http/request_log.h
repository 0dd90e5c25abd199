// The request log: one access line per status line and one error line per error answer that
// the server builds itself, in the common "host - - [time] message" form. Routine requests of
// the interface (scripts, style sheet, icon, heartbeats, status polls) are left out.
#pragma once

#include <string>
#include <string_view>

namespace http {

// True when a line whose first value is `first_value` (the request line of an access line, the
// status code of an error line) is left out of the log.
bool log_filtered(std::string_view first_value);

// Control characters (code points 0-31 and 127-159) as \xNN, a backslash as two. Bytes that are
// not UTF-8 are written as \xNN too, so that the log stays UTF-8.
std::string escape_log_message(std::string_view message);

// "15/Dec/2026 14:30:05" in local time.
std::string log_time_now();

// The whole line (without its line end).
std::string format_log_line(std::string_view client_ip, std::string_view time,
                            std::string_view message);

// Writes the access line '"<request line>" <code> -' unless filtered.
void log_access(std::string_view client_ip, std::string_view request_line, int code);
// Writes the error line "code <code>, message <message>" unless filtered.
void log_error(std::string_view client_ip, int code, std::string_view message);
// A failure that escaped a request: one line naming the client and the failure.
void log_failure(std::string_view client_ip, std::string_view request_line,
                 std::string_view what);

}  // namespace http
