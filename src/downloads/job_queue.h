// The download queue: an unbounded first-in first-out queue of job tuples. Putting never waits;
// taking waits while the queue is empty. Safe on any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace downloads {

// The eight values queued for one job, in the order the run takes them.
struct JobTuple {
  std::string job_id;
  std::string video_id;
  std::string category_name;
  std::string channel_name;
  bool is_playlist = false;
  std::optional<std::string> subfolder;
  std::optional<std::string> file_prefix;
  std::string download_format = "video";
};

class JobQueue {
 public:
  void put(JobTuple tuple);
  JobTuple take();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<JobTuple> tuples_;  // guarded by mutex_
};

}  // namespace downloads
