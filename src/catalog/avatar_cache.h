// The channel avatar cache: one image per channel in the channel image folder, served by the
// program's own server so that the interface shows it even where the image host is filtered.
// Safe on any thread; two fetches of one channel may download at once, and each writes its own
// temporary file and renames it into place, so a reader never sees half an image.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace catalog {

// The channel id with every character dropped that is not a letter or numeral (any script),
// "-" or "_".
std::string safe_id(std::string_view channel_id);

// Makes sure the avatar at `url` is cached for `channel_id`: a cached file larger than 1024
// bytes is kept, otherwise the image is downloaded and kept when its body is larger than 1024
// bytes. Returns the local path ("/channel-images/{file}"), or nullopt (failures are logged).
std::optional<std::string> download_channel_image(const std::string& url,
                                                  const std::string& channel_id);

}  // namespace catalog
