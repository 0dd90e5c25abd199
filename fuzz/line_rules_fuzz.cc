// Output lines of the media tool, as the item run reads them: decoded, trimmed, non-empty. A
// line may only change the job (or fail the run with std::invalid_argument); the record stays
// sound and the end rules still apply.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "downloads/line_rules.h"
#include "platform/process.h"

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte shapes the job, the rest is the output line.
  const std::uint8_t traits = data[0];
  downloads::JobShape job;
  job.display_id = "abcdefghijk";
  job.is_custom = traits & 1;
  if (traits & 2) job.subfolder = "ערוץ/פלייליסט";
  if (traits & 4) job.file_prefix = "01 - ";
  const std::string line =
      platform::decode_line(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  const std::string_view text = trimmed(line);
  if (text.empty()) return 0;

  downloads::JobRecord record;
  record.status = (traits & 8) ? "canceled" : "downloading";
  const std::string status_before = record.status;
  try {
    const downloads::LineOutcome outcome = downloads::read_tool_line(text, job);
    if (outcome.progress && !std::isfinite(*outcome.progress)) std::abort();
    downloads::apply_line_outcome(outcome, record);
    if (status_before == "canceled" && record.status != "canceled") std::abort();
  } catch (const std::invalid_argument&) {
  }
  (void)downloads::apply_end_rules(record, (traits >> 4) - 8, job.display_id);
  (void)downloads::title_from_file_name(text);
  return 0;
}
