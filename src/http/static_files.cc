/*
 * Maps request targets onto files below the configured base folder, streams them, and builds the
 * HTML error pages. serve_static runs normalise_target and joins the result onto the base with
 * static_file_path. It then redirects a folder reached without a slash, picks the folder's index
 * page, or refuses with 404 through send_error. Files go out with a Content-Length taken before
 * reading, in 64 KiB chunks written through the Reply.
 */
#include "http/static_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <system_error>
#include <utility>

#include "app/settings.h"
#include "http/request_log.h"

namespace http {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileChunkBytes = 64 * 1024;

// Returns -1 for a non-hex character, which percent_decode takes as a malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Malformed escapes stay as they are.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the '%'. "%zz" and a trailing "%4" are copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Decoding happens before the path is split, so "%2f" acts as a separator and "%2e%2e" as
        // "..".
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// A segment that the system would read as more than one plain name.
bool holds_drive_or_separator(const std::string& segment) {
  // After splitting on '/', a segment holds no '/'. This test catches a drive prefix or another
  // separator that the system's path type recognises within one name.
  const fs::path p(segment);
  return p.has_root_name() || p.has_root_directory() || p.has_parent_path();
}

std::string_view path_part(std::string_view target) {
  // Cuts at the first '?' or '#'. With neither, the whole target is the path.
  return target.substr(0, target.find_first_of("?#"));
}

// Escapes the characters that could end an element or attribute, so an error message cannot inject
// markup into the page.
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void send_not_found(const Request& request, Reply& reply) {
  send_error(request, reply, 404, "File not found");
}

// 301 to the same target with the slash added. Leading slashes are collapsed so that the
// Location can never read as another host ("//host/...").
void redirect_to_folder(const Request& request, Reply& reply) {
  const std::string_view target = request.target;
  const std::string_view path = path_part(target);
  std::string location = "/";
  // Skips all leading slashes. If the path is only slashes, find_first_not_of gives npos and
  // std::min clamps it to size, so nothing is appended. Example: "//a?x=1" gives "/a/?x=1".
  location.append(path.substr(std::min(path.find_first_not_of('/'), path.size())));
  location += '/';
  // The query and fragment are kept as received, after the new slash.
  location.append(target.substr(path.size()));
  reply.status(301);
  reply.header("Location", location);
  reply.header("Content-Length", "0");
  reply.end_headers();
}

}  // namespace

StaticPath normalise_target(std::string_view target) {
  StaticPath result;
  const std::string_view raw_path = path_part(target);
  // Taken from the raw path before decoding, so an encoded "%2f" at the end does not count as a
  // trailing slash.
  result.trailing_slash = !raw_path.empty() && raw_path.back() == '/';
  const std::string decoded = percent_decode(raw_path);

  std::vector<std::string> stack;
  std::size_t start = 0;
  // The test uses "<=" so that the last segment after the final '/' (possibly empty) is also
  // visited.
  while (start <= decoded.size()) {
    std::size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    std::string segment = decoded.substr(start, end - start);
    start = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A ".." on an empty stack is ignored, so "/a/../../b/" yields just ["b"].
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    stack.push_back(std::move(segment));
  }
  for (std::string& segment : stack) {
    // A NUL (from "%00") marks the whole path invalid, but the segment is still kept. Callers
    // check valid before using segments.
    if (segment.find('\0') != std::string::npos) result.valid = false;
    // Dropped only after ".." has been resolved, so such a segment can still be removed by a
    // following "..".
    if (holds_drive_or_separator(segment)) continue;
    result.segments.push_back(std::move(segment));
  }
  return result;
}

fs::path static_file_path(const fs::path& base, const StaticPath& path) {
  fs::path out = base;
  for (const std::string& segment : path.segments) out /= fs::path(segment);
  return out;
}

std::string_view content_type_for(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".log", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
  }};
  std::string ext = file.extension().string();
  // Lower-cased first, so ".PNG" maps to image/png. A file with no extension falls through to
  // application/octet-stream.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return type;
  }
  return "application/octet-stream";
}

void serve_static(const Request& request, Reply& reply) {
  const StaticPath where = normalise_target(request.target);
  if (!where.valid) return send_not_found(request, reply);
  fs::path file = static_file_path(app::settings().base_dir, where);

  std::error_code ec;
  if (fs::is_directory(file, ec)) {
    // A folder reached without its slash is redirected, so that relative links in its index page
    // resolve inside it.
    if (!where.trailing_slash) return redirect_to_folder(request, reply);
    bool found = false;
    for (const char* index : {"index.html", "index.htm"}) {
      if (fs::is_regular_file(file / index, ec)) {
        file /= index;
        found = true;
        break;
      }
    }
    // No listing of a folder's content: it is not the interface's business.
    if (!found) return send_not_found(request, reply);
  } else if (where.trailing_slash) {
    // A trailing slash on something that is not a folder is refused rather than served as a file.
    return send_not_found(request, reply);
  }

  std::ifstream in(file, std::ios::binary);
  const auto size = fs::file_size(file, ec);
  // If is_directory failed, ec was set and the path was treated as a file. Any failure to open,
  // size or confirm a regular file ends in 404.
  if (!in || ec || !fs::is_regular_file(file, ec)) return send_not_found(request, reply);

  reply.status(200);
  reply.header("Content-Type", content_type_for(file));
  reply.header("Content-Length", std::to_string(size));
  reply.end_headers();
  // HEAD gets the same headers, including the real Content-Length, but no body.
  if (request.method == "HEAD") return;

  std::string chunk(kFileChunkBytes, '\0');
  std::uintmax_t left = size;
  while (left > 0) {
    const auto want = static_cast<std::streamsize>(std::min<std::uintmax_t>(left, chunk.size()));
    in.read(chunk.data(), want);
    const auto got = in.gcount();
    // The headers have already promised `size` bytes, so a file that shrinks mid-read cannot be
    // answered cleanly. The exception ends the request instead.
    if (got <= 0) throw std::runtime_error("reading " + file.string() + " failed");
    reply.write(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    left -= static_cast<std::uintmax_t>(got);
  }
}

void send_error(const Request& request, Reply& reply, int code, std::string_view message) {
  // The error line is logged before the status line is sent.
  log_error(request.client_ip, code, message);
  const std::string title = std::to_string(code) + " " + std::string(reason_phrase(code));
  const std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
                           "<title>" + html_escape(title) + "</title></head>\n<body><h1>" +
                           html_escape(title) + "</h1><p>" + html_escape(message) +
                           "</p></body>\n</html>\n";
  reply.status(code);
  reply.header("Content-Type", "text/html; charset=utf-8");
  reply.header("Content-Length", std::to_string(page.size()));
  // Every server-built error closes the connection, whatever the client asked for.
  reply.header("Connection", "close");
  reply.end_headers();
  if (request.method != "HEAD") reply.write(page);
}

}  // namespace http
