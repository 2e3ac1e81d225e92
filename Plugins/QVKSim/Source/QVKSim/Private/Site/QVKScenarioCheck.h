#pragma once
// The range of every number and enumeration of a scenario, checked before a run is built from it.
// Files and job overrides may hold any float (NaN and infinities included) and code any byte in an
// enumeration; none of that may reach the solver. Loading a file does not check: a run refuses a
// bad value with its reason, and the editor brings it into range and says which fields it moved.

#include "Site/QVKScenario.h"

#include <cstddef>
#include <string>
#include <vector>

// The longest run and the longest warm-up the run inputs are built for (a leap year). Scenario
// hours (storm, wind, surge and change times) lie within that many hours either side of the start.
inline constexpr float LongestScenarioHours = 8784.0f;
// More storms or timed changes than any real event list holds would only slow every forcing row.
inline constexpr size_t MostScenarioStorms = 1000;
inline constexpr size_t MostScenarioActions = 10000;

// True when every field lies within its range. Otherwise false, and `reason` (when given) is one
// whole sentence naming the first field out of range, its value and its range.
bool CheckScenario(const FQVKScenarioSpec& spec, std::string* reason);

// Brings every number and enumeration into the range CheckScenario holds it to, so the editor can
// show a scenario from a file without drawing or listing a value it cannot handle: a value beyond
// a bound becomes the bound, a NaN or an enumeration of no value the field's default.
// `outChanged` (when given) names the fields changed ("DurationHours", "Events[2].RainTotalMM").
// More storms or timed changes than a scenario may hold are refused rather than cut: false, with
// the reason, and the scenario untouched.
bool ClampScenario(FQVKScenarioSpec& inOutSpec, std::vector<std::string>* outChanged,
                   std::string* reason);
