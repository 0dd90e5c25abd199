// The download manager's public operations over the process-wide job table and queue. Any
// thread may call them; the jobs themselves run one at a time on the single download worker
// that start_download_manager() starts.
#pragma once

#include <optional>
#include <string>

#include "common/json_form.h"
#include "downloads/job_queue.h"
#include "downloads/job_table.h"

namespace downloads {

// The process-wide table and queue (made on first use, never destroyed: the detached worker
// may still be waiting on them while the process exits).
JobTable& active_downloads();
JobQueue& download_queue();

// Makes a job record, queues its tuple and returns the new job id.
std::string start_download(const std::string& video_id_or_url, const std::string& category_name,
                           const std::string& channel_name, bool is_playlist = false,
                           const std::optional<std::string>& subfolder = std::nullopt,
                           const std::optional<std::string>& file_prefix = std::nullopt,
                           const std::optional<std::string>& requested_title = std::nullopt,
                           const std::string& download_format = "video");

json_form::Json get_status();
bool cancel_download(const std::string& job_id);
bool clear_completed(const std::string& job_id);

// The body of the download worker thread: takes tuples for ever and runs them in turn.
[[noreturn]] void download_worker();

}  // namespace downloads
