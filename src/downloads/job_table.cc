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

json_form::Json JobTable::snapshot() const {
  using Json = json_form::Json;
  Json result = Json::object();
  // Members go straight into the ordered map's vector: ids are unique, and its own insert would
  // search all earlier members for each new one.
  auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(
      result.get_ref<Json::object_t&>());
  std::lock_guard lock(mutex_);
  members.reserve(records_.size());
  for (const JobRecord& record : records_) {
    Json job = {{"status", record.status},   {"progress", record.progress},
                {"speed", record.speed},     {"phase", record.phase},
                {"video_id", record.video_id}, {"category", record.category},
                {"channel", record.channel}, {"is_playlist", record.is_playlist},
                {"format", record.format},   {"title", record.title}};
    members.emplace_back(record.id, std::move(job));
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
