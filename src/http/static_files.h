// The static-file responder: serves the files below the program folder (the web interface's
// page, scripts, style sheet and icons) for GET and HEAD, and the error pages that the server
// builds itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "http/reply.h"
#include "http/request.h"

namespace http {

// Where a request target points below the program folder. Pure: no file is looked at.
struct StaticPath {
  std::vector<std::string> segments;  // never "", ".", ".." nor anything with a drive/separator
  bool trailing_slash = false;        // the target's path ended in "/"
  bool valid = true;                  // false: a segment held a NUL byte
};

// Drops the query and fragment, decodes percent-escapes and normalises the segments: ".."
// removes the segment before it and never climbs above the folder; ".", empty segments and
// segments holding a drive or a path separator of the system are dropped.
StaticPath normalise_target(std::string_view target);

// The file-system path of `target` below `base` (see normalise_target).
std::filesystem::path static_file_path(const std::filesystem::path& base,
                                       const StaticPath& path);

// Content-Type by file extension.
std::string_view content_type_for(const std::filesystem::path& file);

// GET and HEAD of any target that no route takes (HEAD: the same headers, no body).
void serve_static(const Request& request, Reply& reply);

// An error answer built by the server: the error line, then the status line with its access
// line, and a small HTML page (no body for HEAD).
void send_error(const Request& request, Reply& reply, int code, std::string_view message);

}  // namespace http
