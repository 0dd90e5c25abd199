// Compiles PCRE2 patterns in UTF and Unicode-property mode, with JIT where it is available; the
// 8-bit code unit width has to be defined before pcre2.h is included. Each search runs through
// match_at, which does one match using this thread's own match data. It reduces the result to the
// bounds of the whole match and of the first group, and search and remove_all read only those
// bounds.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "common/pattern.h"

#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace common {
namespace {

pcre2_code* as_code(void* code) { return static_cast<pcre2_code*>(code); }

struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Room for the whole match and two groups; every pattern here has at most one group.
pcre2_match_data* thread_match_data() {
  // Being thread_local, each thread has one match data block of its own, so a shared Pattern can
  // be searched at the same time on several threads without a lock.
  thread_local std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create(3, nullptr));
  return data.get();
}

}  // namespace

Pattern::Pattern(std::string_view expression) {
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                    PCRE2_UTF | PCRE2_UCP, &error, &error_offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::invalid_argument("bad pattern " + std::string(expression) + ": " +
                                reinterpret_cast<const char*>(message));
  }
  // Without JIT support pcre2_match() falls back to the interpreter by itself.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  code_ = code;
}

Pattern::~Pattern() { pcre2_code_free(as_code(code_)); }

bool Pattern::match_at(std::string_view subject, std::size_t offset,
                       std::size_t (&bounds)[4]) const {
  pcre2_match_data* data = thread_match_data();
  int result = pcre2_match(as_code(code_), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                           subject.size(), offset, 0, data, nullptr);
  if (result < 0) return false;
  const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data);
  bounds[0] = vector[0];
  bounds[1] = vector[1];
  // A result of 1, or a group left PCRE2_UNSET, makes the group bounds fall back to those of the
  // whole match.
  if (result >= 2 && vector[2] != PCRE2_UNSET) {
    bounds[2] = vector[2];
    bounds[3] = vector[3];
  } else {
    bounds[2] = vector[0];
    bounds[3] = vector[1];
  }
  return true;
}

std::optional<std::string_view> Pattern::search(std::string_view subject) const {
  std::size_t bounds[4];
  if (!match_at(subject, 0, bounds)) return std::nullopt;
  return subject.substr(bounds[2], bounds[3] - bounds[2]);
}

std::string Pattern::remove_all(std::string_view subject) const {
  std::string result;
  std::size_t offset = 0;
  std::size_t bounds[4];
  // An empty match ends the walk; the patterns used here never match empty text.
  while (offset < subject.size() && match_at(subject, offset, bounds) && bounds[1] > bounds[0]) {
    result.append(subject.substr(offset, bounds[0] - offset));
    offset = bounds[1];
  }
  if (offset < subject.size()) result.append(subject.substr(offset));
  return result;
}

}  // namespace common
