// Fuzz target of the job files: the input is a job's text, read as a batch job reads it and its
// settings put over a scenario of defaults.

#include "Run/QVKJobFile.h"

#include "Site/QVKScenario.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FQVKJobFile job;
  std::string reason;
  if (!ReadJobFile(text, "fuzz.json", job, &reason)) {
    if (reason.empty()) {
      Fail("A job file was refused without a reason.");
    }
    return 0;
  }
  if (job.Scenario.empty() || !std::isfinite(job.MaxHours) || !std::isfinite(job.LevelsEveryH)) {
    Fail("A job file was read with no scenario or with hours that are not numbers.");
  }
  FQVKScenarioSpec spec;
  reason.clear();
  if (!ApplyJobSettings(job, spec, &reason) && reason.empty()) {
    Fail("A job's settings were refused without a reason.");
  }
  return 0;
}
