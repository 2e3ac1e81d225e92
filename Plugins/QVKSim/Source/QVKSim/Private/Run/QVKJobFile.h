#pragma once
// The job file of a batch job: one JSON object naming a saved scenario, the settings put over it,
// the wall-clock limit and the interval of level snapshots. Reading it touches no file, so every
// way a job text can be wrong is told apart here, before anything runs.

#include "Site/QVKScenario.h"

#include "Platform/Json/QVKReflect.h"

#include <string>
#include <string_view>

struct FQVKJobFile {
  std::string Scenario;      // name of a saved scenario of the user's scenario folder
  double MaxHours = 6.0;     // wall-clock limit of the job
  double LevelsEveryH = 0.0; // simulated hours between level snapshots; 0 or less: none
  std::string Id;            // appended to the scenario's name (" job " + id) when not empty
  // The settings put over the saved scenario, each key as written, in the file's order.
  qvk::FJson Set = qvk::FJson::object();
  // "set" gives the run's length ("durationHours").
  bool bSetsDuration = false;
};

// Reads a job's text; keys match without regard to case and unknown keys are ignored. False with
// a whole-sentence reason for text that is not a JSON object, a key given twice, a missing
// scenario name, hours out of range, and settings that the scenario does not have or that are of
// the wrong type. `path` only names the file in the reasons.
bool ReadJobFile(std::string_view text, const std::string& path, FQVKJobFile& out,
                 std::string* reason);

// Puts the job's settings over `inOutSpec`; on failure it is left as it was.
bool ApplyJobSettings(const FQVKJobFile& job, FQVKScenarioSpec& inOutSpec, std::string* reason);
