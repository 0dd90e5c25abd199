// The job table: one record per download job, kept in the order the jobs were made, behind one
// mutex. Request threads and the download worker share it; every read or change of a record goes
// through one locked call here, and no call waits on a process, the queue or the log while it
// holds the lock.
#pragma once

#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/json_form.h"
#include "platform/process.h"

namespace downloads {

struct JobRecord {
  std::string id;
  std::string status = "queued";
  double progress = 0.0;
  std::string speed;
  std::string phase = "starting";
  std::string video_id;
  std::string category;
  std::string channel;
  bool is_playlist = false;
  bool is_custom = false;
  // Not owned: the run that started the process owns it and sets this back to null (under the
  // table's lock) before it lets the process go, so a cancel never reaches a released process.
  platform::Process* process = nullptr;
  std::optional<std::string> subfolder;
  std::optional<std::string> file_prefix;
  std::string format = "video";
  std::string title;
};

// A new random (version 4) UUID in its 36-character lower-case form.
std::string new_job_id();

// What the worker found when it opened a job's run.
enum class RunOpening { started, canceled, missing };

// What became of a process handed to store_process().
enum class StoredProcess { kept, killed_canceled, killed_missing };

class JobTable {
 public:
  // Appends `record` (its id must be new).
  void add(JobRecord record);

  // The status snapshot: one member per record, keyed by id, in table order.
  json_form::Json snapshot() const;

  // Ends the record's process if it has one and marks it "canceled"; false when there is no
  // such record.
  bool cancel(const std::string& id);

  // Removes the record. A process it still holds is ended first: nobody would see the download.
  bool clear(const std::string& id);

  // The worker's test for "canceled" and the change to "downloading", in one hold of the lock so
  // that a cancel cannot fall between them. `is_custom` receives the record's flag.
  RunOpening open_run(const std::string& id, bool& is_custom);

  // Records the run's freshly started process. A job cancelled or cleared before this point has
  // its process ended here at once, so no download runs on for a job the user gave up.
  StoredProcess store_process(const std::string& id, platform::Process* process);

  // The run's final step: forgets the process, if the record still exists.
  void release_process(const std::string& id);

  // Calls `change(record)` under the lock; false when the record is gone.
  template <class Change>
  bool with_record(const std::string& id, Change&& change) {
    std::lock_guard lock(mutex_);
    auto found = index_.find(id);
    if (found == index_.end()) return false;
    change(*found->second);
    return true;
  }

  bool contains(const std::string& id) const;

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_: the records in creation order, and each id's place in that list.
  std::list<JobRecord> records_;
  std::unordered_map<std::string, std::list<JobRecord>::iterator> index_;
};

}  // namespace downloads
