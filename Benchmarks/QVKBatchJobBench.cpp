// Whole batch jobs as the program runs them, and where their wall time goes: in the solver's
// step passes, in the start-up before the first step (reading and checking the site, the
// upload) and in the rest (frames, records, the end). The demo job runs on the default site; the
// valley job is an hour of rain on the 1.44 million-compartment valley, written as a site folder
// by a child process (so that its making counts in neither the time nor the memory). One run a
// benchmark: a job takes seconds to minutes. The start-up is reported in its parts too: reading
// the site (site_s), the run start up to the upload (runstart_s) and the upload (upload_s).
//   build/release/Benchmarks/QVKBatchJobBench --benchmark_filter=BM_ValleyJob
// QVK_VALLEY_DIR=<folder> keeps the valley's site folder there.

#include "Programs/qvksim/Batch/QVKBatchProgram.h"
#include "Programs/qvksim/Batch/QVKLaunchOptions.h"

#include "Site/QVKSiteReader.h"

#include "Fixtures/QVKFixtureSites.h"

#include "Platform/Core/QVKCommandLine.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace qvk;

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

test::FScopedFolder& BenchFolder() {
  static test::FScopedFolder folder("batch_job_bench");
  return folder;
}

// The valley's site folder, written once by a child process; empty when it could not be. With
// QVK_VALLEY_DIR set it is that folder, kept afterwards (and taken as it is when it holds a
// header already), so the program itself can run jobs on it.
const std::string& ValleyFolder() {
  static const std::string path = [] {
    const char* kept = std::getenv("QVK_VALLEY_DIR");
    const std::string site = kept && *kept ? std::string(kept) : BenchFolder() / "valley";
    if (kept && *kept && FileExists(site + "/header.json")) {
      return site;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      std::string error;
      const test::FFixtureSite made = test::BuildRainValley(site);
      const bool bOk = made.Ok && test::WriteFixtureSite(made, error);
      if (!bOk) {
        std::fprintf(stderr, "Could not write the valley: %s\n",
                     made.Ok ? error.c_str() : made.Error.c_str());
      }
      std::_Exit(bOk ? 0 : 1);
    }
    int status = 1;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      return std::string();
    }
    std::fprintf(stderr, "Wrote the valley in %.1f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return site;
  }();
  return path;
}

// Runs the job `job` of the saved scenario `scenario` on `site`, as the program would with
// QVKSite=, QVKJob= and -QVKSavedDir=, and reports its times.
void RunJob(benchmark::State& bench, const std::string& name, const std::string& site,
            const FJson& scenario, FJson job) {
  const std::string folder = BenchFolder() / name;
  const std::string saved = folder + "/Saved";
  const std::string scenarios = saved + "/QVK/Scenarios";
  const std::string jobPath = folder + "/" + name + "_job.json";
  job["max_hours"] = 6;
  if (!MakeDirectories(scenarios) ||
      !WriteTextFile(scenarios + "/" + scenario["name"].get<std::string>() + ".json",
                     DumpJson(scenario, true)) ||
      !WriteTextFile(jobPath, DumpJson(job, true))) {
    bench.SkipWithError("The job's files could not be written.");
    return;
  }
  CommandLine::SetFromArgs({"QVKSite=" + site, "QVKJob=" + jobPath, "-QVKSavedDir=" + saved});
  const FQVKLaunchOptions options = ReadLaunchOptions();
  ApplyLaunchFolders(options);
  std::string reason;
  ApplyLaunchThreads(options, &reason);
  FQVKJobTimes times;
  int exitCode = 1;
  for (auto _ : bench) {
    // The result of an earlier run would make this one fail its lock-free start.
    std::remove((folder + "/" + name + "_job.result.json").c_str());
    exitCode = RunBatchJob(options, &times);
  }
  CommandLine::SetFromArgs({});
  if (exitCode != 0) {
    bench.SkipWithError("The job did not end as done.");
    return;
  }
  const double outside = times.WallSeconds - times.StepSeconds;
  bench.counters["wall_s"] = times.WallSeconds;
  bench.counters["steps_s"] = times.StepSeconds;
  bench.counters["startup_s"] = times.StartSeconds;
  bench.counters["site_s"] = times.SiteSeconds;
  bench.counters["runstart_s"] = times.RunStartSeconds;
  bench.counters["upload_s"] = times.UploadSeconds;
  bench.counters["rest_s"] = outside - times.StartSeconds;
  bench.counters["outside_pct"] =
      times.WallSeconds > 0.0 ? 100.0 * outside / times.WallSeconds : 0.0;
  bench.counters["peak_rss_MB"] = PeakResidentMegabytes();
}

// The default site's demo job (its scenario and job file as scripts/demo runs them).
void BM_DemoJob(benchmark::State& bench) {
  const std::string data = std::string(QVK_SOURCE_DIR) + "/Data";
  std::string scenarioText;
  std::string jobText;
  FJson scenario;
  FJson job;
  if (!ReadTextFile(data + "/scenarios/Demo bay storm and levee breach.json", scenarioText) ||
      !ParseJson(scenarioText, scenario) ||
      !ReadTextFile(data + "/DefaultBay_demo_job.json", jobText) || !ParseJson(jobText, job)) {
    bench.SkipWithError("The demo job's files could not be read from Data.");
    return;
  }
  RunJob(bench, "demo", data + "/DefaultBay", scenario, job);
}

// An hour of rain on the valley, recorded every 600 simulated seconds.
void BM_ValleyJob(benchmark::State& bench) {
  const std::string& site = ValleyFolder();
  if (site.empty()) {
    bench.SkipWithError("The valley could not be written.");
    return;
  }
  const FJson scenario = {{"name", "Valley rain"}, {"base", "SiteFiles"}};
  RunJob(bench, "valley", site, scenario, {{"scenario", "Valley rain"}});
}

// Reading and checking the valley's site folder alone, the largest part of its start-up.
void BM_ReadValleySite(benchmark::State& bench) {
  const std::string& folder = ValleyFolder();
  if (folder.empty()) {
    bench.SkipWithError("The valley could not be written.");
    return;
  }
  for (auto _ : bench) {
    FQVKSiteNetwork network;
    std::string error;
    if (!ReadSiteFolder(network, folder, error)) {
      bench.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(network.NodeLinks.data());
  }
}

BENCHMARK(BM_DemoJob)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ValleyJob)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ReadValleySite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
