// The channel image folder as the image route reads it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace library {

// A name that stays a plain file in the image folder: not empty, no "/", "\" or ":", and
// neither "." nor "..". The name is taken as sent, without percent-decoding.
bool is_plain_image_name(std::string_view name);

// The whole file; throws std::runtime_error when it cannot be opened or read (a folder, say).
std::string read_image(const std::filesystem::path& file);

}  // namespace library
