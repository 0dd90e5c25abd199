/*
 * Checks image names sent by a client and reads one image file whole into memory. The route runs
 * the name check before it builds a path from the name.
 */
#include "library/channel_images.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace library {

bool is_plain_image_name(std::string_view name) {
  // Refusing separators and the dot names keeps img_dir / name pointing at a file directly inside
  // the image folder: "a/b", ".." and "c:x" all fail.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos;
}

std::string read_image(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    throw std::runtime_error(file.string() + " is a folder");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  return bytes;
}

}  // namespace library
