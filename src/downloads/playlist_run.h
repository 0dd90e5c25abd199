// The playlist run: lists a playlist's entries with the media tool and queues one numbered child
// job per entry, filed in a folder named after the playlist. Worker thread only; the entry-line
// reading is pure and declared for tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/job_run.h"

namespace downloads {

// One entry of the listing, ready to become a child job.
struct PlaylistEntry {
  std::string index;  // as the tool gave it, or the running number when it gave "NA"
  std::string video_id;
  std::string video_title;
  std::string subfolder;
  std::string file_prefix;
  std::string requested_title;
};

// Reads an entry line ("index|*|id|*|title|*|playlist title"); nullopt when it has fewer than
// four pieces. `extracted_count` is the number of entries queued before this one.
std::optional<PlaylistEntry> read_entry_line(std::string_view line, int extracted_count,
                                             const std::optional<std::string>& parent_subfolder);

// The playlist run's command line, tool path first.
std::vector<std::string> playlist_command(const std::filesystem::path& tool,
                                          const std::string& address);

void playlist_run(RunContext& run);

}  // namespace downloads
