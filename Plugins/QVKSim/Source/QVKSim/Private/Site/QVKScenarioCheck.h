#pragma once
// The range of every number and enumeration of a scenario, checked before a run is built from it.
// Files and job overrides may hold any float (NaN and infinities included) and code any byte in an
// enumeration; none of that may reach the solver. Loading a file does not check, so the editor
// can still show a scenario with a bad value and let the user mend it.

#include "Site/QVKScenario.h"

#include <cstddef>
#include <string>

// The longest run and the longest warm-up the run inputs are built for (a leap year). Scenario
// hours (storm, wind, surge and change times) lie within that many hours either side of the start.
inline constexpr float LongestScenarioHours = 8784.0f;
// More storms or timed changes than any real event list holds would only slow every forcing row.
inline constexpr size_t MostScenarioStorms = 1000;
inline constexpr size_t MostScenarioActions = 10000;

// True when every field lies within its range. Otherwise false, and `reason` (when given) is one
// whole sentence naming the first field out of range, its value and its range.
bool CheckScenario(const FQVKScenarioSpec& spec, std::string* reason);
