// Load time and peak memory of a site the size of the standard map (about 1.4 million
// compartments), generated once into a temporary folder.

#include "Site/QVKSiteReader.h"

#include "Fixtures/QVKFixtureSites.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// The site is written by a child process, so its generation does not count in this process's
// peak memory.
const std::string& LargeSiteFolder() {
  static const std::unique_ptr<qvk::test::FScopedFolder> folder =
      std::make_unique<qvk::test::FScopedFolder>("site_load_bench");
  static const std::string path = [] {
    const std::string site = *folder / "large";
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      const qvk::test::FFixtureSite made = qvk::test::MakeLargeSite(site, 1'400'000);
      if (!made.Ok) {
        std::fprintf(stderr, "Could not write the benchmark site: %s\n", made.Error.c_str());
      }
      std::_Exit(made.Ok ? 0 : 1);
    }
    int status = 1;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      std::exit(1);
    }
    std::fprintf(stderr, "Generated the benchmark site in %.1f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return site;
  }();
  return path;
}

void BM_ReadLargeSite(benchmark::State& state) {
  const std::string& folder = LargeSiteFolder();
  const double before = PeakResidentMegabytes();
  int32_t nodes = 0;
  int32_t links = 0;
  for (auto _ : state) {
    FQVKSiteNetwork network;
    std::string error;
    if (!ReadSiteFolder(network, folder, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    nodes = network.NumNodes;
    links = network.NumLinks;
    benchmark::DoNotOptimize(network.NodeLinks.data());
  }
  state.counters["compartments"] = nodes;
  state.counters["links"] = links;
  state.counters["peak_rss_MB"] = PeakResidentMegabytes();
  state.counters["peak_rss_before_MB"] = before;
}

BENCHMARK(BM_ReadLargeSite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
