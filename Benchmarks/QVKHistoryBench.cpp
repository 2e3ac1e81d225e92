// The recorder's cost per frame on a site of 1.4 million compartments: what the game thread
// pays to hand a frame over (it must stay far below a solver frame), what the recorder's pipe
// spends encoding, compressing and appending it, and what replay pays to read one back.

#include "Run/QVKHistory.h"

#include "Platform/Core/QVKFiles.h"

#include "Fixtures/QVKFixtureSites.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t Compartments = 1'400'000;

// Bottoms and levels shaped like a flood: most land dry, the bay and the creeks wet, levels
// changing smoothly between neighbours.
struct FSiteLevels {
  std::vector<float> Bottoms;
  std::vector<float> Levels;
};

const FSiteLevels& SiteLevels() {
  static const FSiteLevels site = [] {
    FSiteLevels s;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    s.Bottoms.resize(Compartments);
    s.Levels.resize(Compartments);
    for (size_t n = 0; n < Compartments; ++n) {
      const float x = static_cast<float>(n % 1400) / 1400.0f;
      s.Bottoms[n] = -4.0f + 60.0f * x * x + jitter(random);
      const float water = 1.2f + 0.4f * std::sin(static_cast<float>(n) * 1e-4f);
      s.Levels[n] = std::max(s.Bottoms[n], water);
    }
    return s;
  }();
  return site;
}

struct FBenchFolder {
  std::string Path = qvk::test::NewTestFolder("history_bench") + "/run";
  ~FBenchFolder() { qvk::DeleteDirectoryTree(qvk::ParentPath(Path)); }
};

// Game thread: the move of the level array, the copy of the gauge values, the launch.
void BM_HistoryAddFrameGameThread(benchmark::State& state) {
  const FSiteLevels& site = SiteLevels();
  const FBenchFolder folder;
  FQVKHistory history;
  if (!history.Begin(folder.Path, site.Bottoms, 12)) {
    state.SkipWithError("The recording could not begin.");
    return;
  }
  const std::vector<float> gauges(12, 3.5f);
  float time = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<float> levels = site.Levels;
    state.ResumeTiming();
    history.AddFrame(time, std::move(levels), gauges);
    state.PauseTiming();
    history.Flush();
    time += 600.0f;
    state.ResumeTiming();
  }
  state.counters["compartments"] = static_cast<double>(Compartments);
}
BENCHMARK(BM_HistoryAddFrameGameThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The pipe: encode, compress, append the block and the index row.
void BM_HistoryWriteFrame(benchmark::State& state) {
  const FSiteLevels& site = SiteLevels();
  const FBenchFolder folder;
  FQVKHistory history;
  if (!history.Begin(folder.Path, site.Bottoms, 12)) {
    state.SkipWithError("The recording could not begin.");
    return;
  }
  const std::vector<float> gauges(12, 3.5f);
  float time = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<float> levels = site.Levels;
    state.ResumeTiming();
    history.AddFrame(time, std::move(levels), gauges);
    history.Flush();
    time += 600.0f;
  }
  const int64_t bytes = qvk::FileSize(folder.Path + "/history.bin");
  state.counters["block_bytes"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
  state.counters["raw_bytes"] = static_cast<double>(2 * Compartments);
}
BENCHMARK(BM_HistoryWriteFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Replay and the newly-flooded scan: read and decode one frame.
void BM_HistoryReadFrame(benchmark::State& state) {
  const FSiteLevels& site = SiteLevels();
  const FBenchFolder folder;
  FQVKHistory history;
  if (!history.Begin(folder.Path, site.Bottoms, 0)) {
    state.SkipWithError("The recording could not begin.");
    return;
  }
  history.AddFrame(0.0f, std::vector<float>(site.Levels), {});
  history.Flush();
  std::vector<float> levels;
  for (auto _ : state) {
    if (!history.ReadFrame(0, levels)) {
      state.SkipWithError("The frame could not be read.");
      return;
    }
    benchmark::DoNotOptimize(levels.data());
  }
}
BENCHMARK(BM_HistoryReadFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryEncodeLevels(benchmark::State& state) {
  const FSiteLevels& site = SiteLevels();
  std::vector<uint8_t> planes;
  for (auto _ : state) {
    EncodeLevels(site.Levels, site.Bottoms, planes);
    benchmark::DoNotOptimize(planes.data());
  }
}
BENCHMARK(BM_HistoryEncodeLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
