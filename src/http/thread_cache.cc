#include "http/thread_cache.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace http {

namespace {

struct Cache {
  std::mutex mutex;
  std::condition_variable work_ready;
  std::deque<std::function<void()>> work;  // GUARDED_BY(mutex); never longer than `idle`
  std::size_t idle = 0;                    // GUARDED_BY(mutex): threads waiting for work
};

// Never destroyed: detached threads may still use it while the process ends.
Cache& cache() {
  static Cache* instance = new Cache;
  return *instance;
}

void thread_body(std::function<void()> first) {
  Cache& c = cache();
  std::function<void()> work = std::move(first);
  for (;;) {
    work();
    work = nullptr;
    std::unique_lock<std::mutex> lock(c.mutex);
    ++c.idle;
    bool woken = c.work_ready.wait_for(lock, kIdleThreadLinger, [&] { return !c.work.empty(); });
    --c.idle;
    if (!woken) return;
    work = std::move(c.work.front());
    c.work.pop_front();
  }
}

}  // namespace

void run_on_own_thread(std::function<void()> work) {
  Cache& c = cache();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    // Hand over only what idle threads can take at once: work is never left waiting.
    if (c.work.size() < c.idle) {
      c.work.push_back(std::move(work));
      c.work_ready.notify_one();
      return;
    }
  }
  std::thread(thread_body, std::move(work)).detach();
}

}  // namespace http
