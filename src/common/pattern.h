// A regular expression with Unicode-aware classes (\d, \s, \w as Unicode defines them), compiled
// once and searched anywhere in a UTF-8 line. One Pattern may be searched from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

class Pattern {
 public:
  explicit Pattern(std::string_view expression);  // throws std::invalid_argument
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The first match's first capture group (the whole match when there is none); nullopt when
  // nothing matches or `subject` is not valid UTF-8.
  std::optional<std::string_view> search(std::string_view subject) const;

  // `subject` with every match removed.
  std::string remove_all(std::string_view subject) const;

 private:
  // Start and end of the first match at or after `offset`, and of its first group.
  bool match_at(std::string_view subject, std::size_t offset, std::size_t (&bounds)[4]) const;

  void* code_;  // pcre2_code_8
};

}  // namespace common
