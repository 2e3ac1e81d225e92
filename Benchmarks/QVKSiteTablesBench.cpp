// Parse time and peak memory of a tide table of ten million rows: the values should cost about
// their own size on top of the text, not a string per field.

#include "Site/QVKSiteNetwork.h"
#include "Site/QVKSiteReader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <sys/resource.h>

namespace {

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

std::string TideText(int64_t rows) {
  std::string text = "time_s,bay_m\n";
  text.reserve(static_cast<size_t>(rows) * 16);
  char line[64];
  for (int64_t r = 0; r < rows; ++r) {
    const int n = std::snprintf(line, sizeof line, "%lld,%.3f\n", static_cast<long long>(r * 60),
                                static_cast<double>(r % 4000) * 0.001);
    text.append(line, static_cast<size_t>(n));
  }
  return text;
}

void BM_ParseTideTable(benchmark::State& state) {
  const std::string text = TideText(state.range(0));
  const double before = PeakResidentMegabytes();
  size_t values = 0;
  for (auto _ : state) {
    FQVKSiteNetwork site;
    std::string error;
    if (!ParseTideTable(text, site, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    values = site.Tide.size();
    benchmark::DoNotOptimize(site.Tide.data());
  }
  state.counters["text_MB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  state.counters["values_MB"] = static_cast<double>(values * sizeof(float)) / (1024.0 * 1024.0);
  state.counters["peak_rss_added_MB"] = PeakResidentMegabytes() - before;
}

BENCHMARK(BM_ParseTideTable)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
