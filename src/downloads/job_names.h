// How jobs and their names are written: the folder-name cleaner, the short forms that stand for a
// job in log lines, and the white-space trimming that tool lines and names share. Pure functions,
// safe on any thread; text is UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace downloads {

// Removes \ / * ? : " < > | and trims Unicode white space at both ends. An absent or empty name,
// and a result of "." or "..", give "Unknown"; any other result (even "") is returned as it is.
std::string sanitize_filename(const std::optional<std::string>& name);

// The video id or address as log lines show it: whole up to 25 code points, else the first 25
// and "...".
std::string display_id(std::string_view video_id);

// The first eight characters of a job id.
std::string short_id(std::string_view job_id);

// `text` without Unicode white space at both ends (the characters that Python's str.isspace
// accepts, so that names and tool lines are trimmed the way the tool's own users expect).
std::string_view trim(std::string_view text);

// The first `count` code points of `text` (all of it when shorter).
std::string_view first_code_points(std::string_view text, std::size_t count);

// "True" or "False", the way log lines write a boolean.
const char* bool_text(bool value);

}  // namespace downloads
