#include "downloads/job_table.h"

#include <array>
#include <random>
#include <vector>

namespace downloads {

std::string new_job_id() {
  // random_device draws from the kernel's generator; one device per thread avoids sharing it.
  thread_local std::random_device device;
  std::array<unsigned char, 16> bytes;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    unsigned int word = device();
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kHex[bytes[i] >> 4]);
    id.push_back(kHex[bytes[i] & 0x0f]);
  }
  return id;
}

void JobTable::add(JobRecord record) {
  std::lock_guard lock(mutex_);
  std::string id = record.id;
  records_.push_back(std::move(record));
  index_.emplace(std::move(id), std::prev(records_.end()));
}

namespace {

using Json = json_form::Json;
using Members = std::vector<std::pair<const std::string, Json>>;

// The members of an ordered object, filled directly: keys here are unique, and the object's own
// insert would compare each new key with all earlier ones.
Members& members_of(Json& object) {
  return static_cast<Members&>(object.get_ref<Json::object_t&>());
}

// What the snapshot reports of one record, copied out under the lock.
struct ReportedJob {
  std::string id, status;
  double progress;
  std::string speed, phase, video_id, category, channel;
  bool is_playlist;
  std::string format, title;
};

}  // namespace

json_form::Json JobTable::snapshot() const {
  std::vector<ReportedJob> jobs;
  {
    // The copy is consistent as of one moment; the JSON is built after the lock is let go, so
    // the worker's updates do not wait for a large answer to be assembled.
    std::lock_guard lock(mutex_);
    jobs.reserve(records_.size());
    for (const JobRecord& r : records_) {
      jobs.push_back({r.id, r.status, r.progress, r.speed, r.phase, r.video_id, r.category,
                      r.channel, r.is_playlist, r.format, r.title});
    }
  }
  Json result = Json::object();
  Members& all = members_of(result);
  all.reserve(jobs.size());
  for (ReportedJob& job : jobs) {
    Json reported = Json::object();
    Members& members = members_of(reported);
    members.reserve(10);
    members.emplace_back("status", std::move(job.status));
    members.emplace_back("progress", job.progress);
    members.emplace_back("speed", std::move(job.speed));
    members.emplace_back("phase", std::move(job.phase));
    members.emplace_back("video_id", std::move(job.video_id));
    members.emplace_back("category", std::move(job.category));
    members.emplace_back("channel", std::move(job.channel));
    members.emplace_back("is_playlist", job.is_playlist);
    members.emplace_back("format", std::move(job.format));
    members.emplace_back("title", std::move(job.title));
    all.emplace_back(std::move(job.id), std::move(reported));
  }
  return result;
}

bool JobTable::cancel(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(id);
  if (found == index_.end()) return false;
  JobRecord& record = *found->second;
  if (record.process != nullptr) {
    try {
      record.process->kill();
    } catch (...) {
      // A process that cannot be ended still leaves the job cancelled.
    }
  }
  record.status = "canceled";
  return true;
}

bool JobTable::clear(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(id);
  if (found == index_.end()) return false;
  if (found->second->process != nullptr) {
    try {
      found->second->process->kill();
    } catch (...) {
    }
  }
  records_.erase(found->second);
  index_.erase(found);
  return true;
}

RunOpening JobTable::open_run(const std::string& id, bool& is_custom) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(id);
  if (found == index_.end()) return RunOpening::missing;
  JobRecord& record = *found->second;
  if (record.status == "canceled") return RunOpening::canceled;
  record.status = "downloading";
  is_custom = record.is_custom;
  return RunOpening::started;
}

StoredProcess JobTable::store_process(const std::string& id, platform::Process* process) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(id);
  if (found == index_.end()) {
    process->kill();
    return StoredProcess::killed_missing;
  }
  JobRecord& record = *found->second;
  record.process = process;
  if (record.status == "canceled") {
    process->kill();
    return StoredProcess::killed_canceled;
  }
  return StoredProcess::kept;
}

void JobTable::release_process(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(id);
  if (found != index_.end()) found->second->process = nullptr;
}

bool JobTable::contains(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return index_.count(id) != 0;
}

}  // namespace downloads
