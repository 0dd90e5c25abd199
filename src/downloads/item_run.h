// The item run: downloads one video with the media tool into its target folder and follows the
// tool's output line by line. Worker thread only; the pure parts are declared for tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "downloads/job_queue.h"
#include "downloads/job_run.h"

namespace downloads {

// Where the user's downloads go: Downloads/Kestrova in the home folder.
std::filesystem::path download_root();

struct TargetPlan {
  std::filesystem::path download_dir;  // the folder the run makes
  std::string output_template;         // the tool's -o value
};

// The target folder and output template of a job. Every literal part of the template has its
// "%" doubled, so names taken from a request reach the disk as written and never expand into
// the tool's own fields.
TargetPlan plan_target(const JobTuple& tuple, bool is_custom, const std::filesystem::path& root);

// The item run's command line, tool path first.
std::vector<std::string> item_command(const std::filesystem::path& tool, const std::string& address,
                                      const std::string& download_format,
                                      const std::string& output_template);

// Text of a path as UTF-8, and a path from UTF-8 text, the same on every platform.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path text_path(const std::string& text);

void item_run(RunContext& run);

}  // namespace downloads
