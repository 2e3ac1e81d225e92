#pragma once
// Named scenarios, one JSON file each: the user's own under Saved/QVK/Scenarios, and those that
// ship with the program under Data/scenarios. A user scenario hides a shipped one of the same name.

#include "Site/QVKScenario.h"

#include <string>
#include <vector>

std::string ScenariosDataDir();
std::string ScenariosUserDir();
// The file name a scenario of that name is saved under: the name without the characters that
// file names cannot hold, "Unnamed" when nothing is left, then ".json".
std::string ScenarioFileName(const std::string& scenarioName);

// Names of the user's and the shipped scenario files, each once (letter case ignored), sorted
// without regard to case.
std::vector<std::string> ListScenarioFiles();
// Reads the scenario file at `path` over the defaults. On failure `inOutSpec` is untouched and
// `reason` names the file and the problem: for text that is not JSON the line and column where it
// goes wrong (a file cut short ends there), for a value the key that does not convert.
bool ReadScenarioFile(const std::string& path, FQVKScenarioSpec& inOutSpec,
                      std::string* reason = nullptr);
// Reads the scenario listed under `name` over the defaults. On failure `inOutSpec` is untouched
// and `reason` names the file and the problem.
bool LoadScenarioFile(const std::string& name, FQVKScenarioSpec& inOutSpec,
                      std::string* reason = nullptr);
// Writes the scenario into the user folder, replacing its own earlier file. Refuses when the file
// name belongs to another scenario (another name that reduces to the same file).
bool SaveScenarioFile(const FQVKScenarioSpec& spec, std::string* reason = nullptr);
// Deletes the user's file listed under `name` (every letter-case twin of it). Shipped scenarios
// are never deleted: a name found only in the shipped folder is refused with the reason, as is a
// name that no file is listed under.
bool DeleteScenarioFile(const std::string& name, std::string* reason = nullptr);
