// A POST body decoded as the library route decodes it, written in the library file's form and
// read back: the file must hold the very document that was posted, whatever the body was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  json_form::Json posted;
  try {
    posted = json_form::parse(body);
  } catch (const json_form::ParseError&) {
    return 0;  // answered 400; nothing is saved
  }
  for (std::string_view line_end : {"\n", "\r\n"}) {
    const std::string saved = json_form::dump_indented(posted, line_end);
    const json_form::Json loaded = json_form::parse(saved);  // must never throw
    if (loaded != posted) std::abort();
    if (json_form::dump_indented(loaded, line_end) != saved) std::abort();
    if (json_form::dump_line(loaded) != json_form::dump_line(posted)) std::abort();
  }
  return 0;
}
