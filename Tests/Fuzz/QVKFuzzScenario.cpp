// Fuzz target of the scenario files: the input is the text of a saved scenario, loaded as the
// program loads one (from the user's scenario folder, over the defaults) and then described and
// evaluated the way the editor's preview and the run's forcing use it.

#include "Site/QVKPacificTime.h"
#include "Site/QVKScenario.h"
#include "Site/QVKScenarioCheck.h"
#include "Site/QVKScenarioFiles.h"
#include "Site/QVKScenarioText.h"
#include "Site/QVKStormProfiles.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Json/QVKJsonConverter.h"

#include "Fixtures/QVKFixtureSites.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

namespace {

std::unique_ptr<qvk::test::FScopedFolder> Root;
std::string ScenarioPath;

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void Evaluate(const FQVKScenarioSpec& spec) {
  static_cast<void>(DescribeScenario(spec, qvk::FDateTime(2026, 1, 15, 12, 0, 0)));
  for (const FQVKFloodAction& action : spec.Actions) {
    static_cast<void>(DescribeFloodAction(action));
  }
  static_cast<void>(FormatDateText(spec.StartLocal, true, true, true));
  static_cast<void>(PacificToUtc(spec.StartLocal));
  static_cast<void>(ScenarioStorms(spec));
  float earliest = 0.0f;
  float latest = 0.0f;
  StormSpan(spec, earliest, latest);
  for (const float hour : {-1.0f, 0.0f, 0.5f, 6.0f, 23.9f, spec.DurationHours, 1.0e6f}) {
    static_cast<void>(RainRateAt(spec, hour));
    FQVKStormEvent storm;
    static_cast<void>(FindStormAt(spec, hour, storm));
    float speed = 0.0f;
    float from = 0.0f;
    static_cast<void>(WindAt(spec, hour, speed, from));
    static_cast<void>(KelvinWaveAt(spec, hour, false));
    static_cast<void>(KelvinWaveAt(spec, hour, true));
  }
  static_cast<void>(EffectiveWarmupHours(spec));
  static_cast<void>(LtsLevelsFromRatio(spec));
  static_cast<void>(DetailFolderName("site", spec.Detail));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Root = std::make_unique<qvk::test::FScopedFolder>("fuzz_scenario");
  qvk::Paths::SetSavedDir(*Root / "Saved");
  std::string reason;
  if (!qvk::MakeDirectories(ScenariosUserDir(), &reason)) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::abort();
  }
  ScenarioPath = qvk::JoinPath(ScenariosUserDir(), "Fuzz.json");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string reason;
  if (!qvk::WriteBinaryFile(ScenarioPath, std::span(data, size), &reason)) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::abort();
  }
  FQVKScenarioSpec spec;
  if (!LoadScenarioFile("Fuzz", spec, &reason)) {
    if (reason.empty()) {
      Fail("A scenario file was refused without a reason.");
    }
    return 0;
  }
  Evaluate(spec);
  // What the editor brings into range, a run accepts.
  FQVKScenarioSpec clamped = spec;
  if (ClampScenario(clamped, nullptr, &reason) && !CheckScenario(clamped, &reason)) {
    Fail("A scenario brought into range is still refused.");
  }
  // What loads must save and load again.
  std::string text;
  FQVKScenarioSpec again;
  if (!qvk::RecordToJsonText(spec, text, true) || !qvk::JsonTextToRecord(text, again, &reason)) {
    Fail("A loaded scenario does not read back from its own JSON.");
  }
  return 0;
}
