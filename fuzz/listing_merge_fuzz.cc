// Two listing runs' output (English, then Hebrew, split at the first NUL byte) merged into the
// channel info record as a channel fetch does it: whatever the tool printed, the merge gives an
// object that the one-line JSON writer can send.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog/listing_merge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view english_text = input.substr(0, split);
  const std::string_view hebrew_text =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const catalog::Json english = catalog::parse_listing(english_text);
  const catalog::Json hebrew = catalog::parse_listing(hebrew_text);
  if (!english.is_object() || !hebrew.is_object()) std::abort();
  const catalog::Json* main = catalog::main_listing(english, hebrew);
  if (main == nullptr) return 0;
  (void)catalog::entry_count(*main);
  (void)catalog::channel_id(*main);
  const std::string image = catalog::avatar_url(*main);
  const catalog::Json info =
      catalog::build_channel_info(*main, english, "https://www.youtube.com/@channel", image,
                                  catalog::Hosts{"i.ytimg.com", "www.youtube.com"});
  if (!info.is_object()) std::abort();
  (void)json_form::dump_line(info);
  return 0;
}
