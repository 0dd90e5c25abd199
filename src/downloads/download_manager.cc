/*
 * The process-wide job table and job queue link the request threads to one download worker.
 * start_download writes a job's record into the table and then queues its tuple; the worker takes
 * tuples in order, asks the table to open each run and hands it to process_download. Cancel and
 * clear act only on the table. A job cancelled while still queued is skipped when the worker
 * reaches it. start_download_manager creates both objects and the detached worker exactly once.
 */
#include "downloads/download_manager.h"

#include <mutex>
#include <thread>

#include "app/log.h"
#include "downloads/download_routes.h"
#include "downloads/job_names.h"
#include "downloads/job_run.h"

namespace downloads {

JobTable& active_downloads() {
  static JobTable* table = new JobTable;
  return *table;
}

JobQueue& download_queue() {
  static JobQueue* queue = new JobQueue;
  return *queue;
}

std::string start_download(const std::string& video_id_or_url, const std::string& category_name,
                           const std::string& channel_name, bool is_playlist,
                           const std::optional<std::string>& subfolder,
                           const std::optional<std::string>& file_prefix,
                           const std::optional<std::string>& requested_title,
                           const std::string& download_format) {
  JobRecord record;
  record.id = new_job_id();
  record.video_id = video_id_or_url;
  record.category = category_name;
  record.channel = channel_name;
  record.is_playlist = is_playlist;
  // Only a channel equal to this fixed name makes the job custom, and plan_target then files it
  // under the uploader's name instead of the channel's.
  record.is_custom = channel_name == "קישורים ידניים";
  record.subfolder = subfolder;
  record.file_prefix = file_prefix;
  record.format = download_format;
  // An empty title counts as not given, so the record falls back to the placeholder for its kind.
  if (requested_title && !requested_title->empty()) {
    record.title = *requested_title;
  } else {
    record.title = is_playlist ? "פלייליסט בהורדה..." : "סרטון בהורדה...";
  }
  std::string job_id = record.id;
  // The record goes in first, so the worker always finds the record of a tuple it takes.
  active_downloads().add(std::move(record));
  download_queue().put(JobTuple{job_id, video_id_or_url, category_name, channel_name, is_playlist,
                                subfolder, file_prefix, download_format});
  // Any format other than "audio" is labelled as video here, as in the command.
  const char* label = download_format == "audio" ? "שמע (MP3)" : "וידאו";
  app::log_line("\n  [תור] משימה " + short_id(job_id) + " (" + display_id(video_id_or_url) + ") [" +
                label + "] נוספה לתור.");
  return job_id;
}

json_form::Json get_status() { return active_downloads().snapshot(); }

bool cancel_download(const std::string& job_id) {
  if (!active_downloads().cancel(job_id)) return false;
  app::log_line("  [הורדה] משימה " + short_id(job_id) + " בוטלה על ידי המשתמש.");
  return true;
}

bool clear_completed(const std::string& job_id) { return active_downloads().clear(job_id); }

void download_worker() {
  for (;;) {
    JobTuple tuple = download_queue().take();
    bool is_custom = false;
    // is_custom is written only when the result is started. A cleared record gives missing, which
    // reaches process_download as record_found false.
    RunOpening opening = active_downloads().open_run(tuple.job_id, is_custom);
    if (opening == RunOpening::canceled) {
      app::log_line("  [תור] דילוג על משימה " + short_id(tuple.job_id) + " (בוטלה על ידי המשתמש)");
      continue;
    }
    // For missing, process_download goes straight to its failure path.
    process_download(tuple, opening == RunOpening::started, is_custom);
  }
}

void start_download_manager() {
  static std::once_flag started;
  // Touching both accessors before the thread exists creates the table and queue on this thread,
  // so the worker never races their first construction.
  std::call_once(started, [] {
    active_downloads();
    download_queue();
    std::thread(download_worker).detach();
  });
}

}  // namespace downloads
