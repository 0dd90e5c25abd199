/*
 * put appends and wakes one waiting taker after it unlocks; take waits on the predicate, so a
 * spurious wakeup never pops from an empty queue.
 */
#include "downloads/job_queue.h"

namespace downloads {

void JobQueue::put(JobTuple tuple) {
  {
    std::lock_guard lock(mutex_);
    tuples_.push_back(std::move(tuple));
  }
  ready_.notify_one();
}

JobTuple JobQueue::take() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !tuples_.empty(); });
  JobTuple tuple = std::move(tuples_.front());
  tuples_.pop_front();
  return tuple;
}

}  // namespace downloads
