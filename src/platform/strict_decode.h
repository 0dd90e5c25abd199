// Strict decoding of a tool's console output: the system's ANSI code page on Windows, UTF-8
// elsewhere. Unlike the line decoding of process.h nothing is replaced: undecodable bytes fail.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The bytes as UTF-8 text; throws DecodeError when they are not valid in the system's encoding.
std::string decode_strict(std::string_view bytes);

}  // namespace platform
