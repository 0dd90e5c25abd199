// Any request target, normalised for the static-file responder, names a place inside the program
// folder: never the folder's parent, never a path that the system reads as absolute.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "http/static_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  const http::StaticPath where = http::normalise_target(target);
  for (const std::string& segment : where.segments) {
    if (segment.empty() || segment == "." || segment == "..") std::abort();
    if (segment.find('/') != std::string::npos) std::abort();
    if (where.valid && segment.find('\0') != std::string::npos) std::abort();
  }
  if (!where.valid) return 0;  // answered 404 before any file is looked at
  const fs::path base = "/program/folder";
  const fs::path file = http::static_file_path(base, where);
  const fs::path inside = file.lexically_normal().lexically_relative(base);
  if (inside.empty()) std::abort();
  if (!inside.empty() && *inside.begin() == "..") std::abort();
  if (inside.is_absolute() || inside.has_root_name()) std::abort();
  return 0;
}
