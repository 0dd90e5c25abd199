// The download manager's hot paths: the line rules over a million tool lines (the worker reads
// every progress line the tool prints), and the status answer for 10,000 jobs (the interface
// polls it while downloads run).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "downloads/download_manager.h"
#include "downloads/download_routes.h"
#include "downloads/job_table.h"
#include "downloads/line_rules.h"
#include "http/reply.h"
#include "http/request.h"

namespace {

// A download's output as the tool prints it with --newline: mostly progress lines, with the
// destination, merge and chatter lines of a two-stream video now and then.
std::vector<std::string> tool_lines(std::size_t count) {
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; lines.size() < count; ++i) {
    switch (i % 100) {
      case 0:
        lines.push_back("[youtube] dQw4w9WgXcQ: Downloading webpage");
        break;
      case 1:
        lines.push_back("[info] dQw4w9WgXcQ: Downloading 1 format(s): 137+140");
        break;
      case 2:
        lines.push_back(
            "[download] Destination: /home/u/Downloads/Kestrova/Music/Chan/Clip.f137.mp4");
        break;
      case 98:
        lines.push_back(
            "[Merger] Merging formats into \"/home/u/Downloads/Kestrova/Music/Chan/Clip.mp4\"");
        break;
      case 99:
        lines.push_back(
            "Deleting original file /home/u/Downloads/Kestrova/Music/Chan/Clip.f137.mp4");
        break;
      default: {
        const double percent = static_cast<double>(i % 100);
        char line[128];
        std::snprintf(line, sizeof line,
                      "[download] %5.1f%% of  48.37MiB at  %.2fMiB/s ETA 00:%02zu", percent,
                      1.0 + static_cast<double>(i % 7) / 3.0, i % 60);
        lines.push_back(line);
      }
    }
  }
  return lines;
}

void BM_LineRules(benchmark::State& state) {
  const std::vector<std::string> lines = tool_lines(1'000'000);
  const downloads::JobShape job{"dQw4w9WgXcQ", true, std::nullopt, std::nullopt};
  downloads::JobRecord record;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      downloads::apply_line_outcome(downloads::read_tool_line(line, job), record);
    }
    benchmark::DoNotOptimize(record.progress);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_LineRules)->Unit(benchmark::kMillisecond);

// GET /api/download/status with 10,000 jobs: the snapshot under the lock and the one-line JSON
// answer, written into memory instead of a socket.
void fill_table() {
  static const bool filled = [] {
    for (int i = 0; i < 10'000; ++i) {
      downloads::JobRecord record;
      record.id = downloads::new_job_id();
      record.status = i % 3 == 0 ? "done" : "queued";
      record.progress = i % 3 == 0 ? 100.0 : 0.0;
      record.video_id = "vid" + std::to_string(i);
      record.category = "מוזיקה";
      record.channel = "ערוץ לדוגמה";
      record.title = std::to_string(i) + " - שם הסרטון בהורדה";
      downloads::active_downloads().add(std::move(record));
    }
    return true;
  }();
  benchmark::DoNotOptimize(filled);
}

void BM_StatusAnswer(benchmark::State& state) {
  fill_table();
  http::Request request;
  request.method = "GET";
  request.target = "/api/download/status";
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    http::Reply reply([&out](std::string_view data) { out.append(data); }, [](int) {});
    downloads::get_status(request, reply);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StatusAnswer)->Unit(benchmark::kMillisecond);

// The snapshot alone, to tell its share of the answer from the JSON text's.
void BM_SnapshotOnly(benchmark::State& state) {
  fill_table();
  for (auto _ : state) benchmark::DoNotOptimize(downloads::get_status());
}
BENCHMARK(BM_SnapshotOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
