// The library data file: whole reads and whole replacements, never a half-written file. A save
// writes a temporary file beside the library, flushes it to the disk and renames it over the
// library in one step; one lock keeps loads and saves of this process apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace library {

// The file's bytes, or nothing when it does not exist. Throws std::runtime_error when it
// exists but cannot be read.
std::optional<std::string> load_file(const std::filesystem::path& file);

// Replaces the file's content with `bytes`; returns the size on disk afterwards. On failure
// (std::runtime_error) the previous file is untouched and no temporary file is left.
std::uintmax_t save_file(const std::filesystem::path& file, std::string_view bytes);

// The temporary file that a save of `file` writes first.
std::filesystem::path temporary_path(const std::filesystem::path& file);

// Bytes as KB with one decimal, rounded to the nearest tenth, ties to the even digit.
std::string kb_text(std::uintmax_t bytes);

}  // namespace library
