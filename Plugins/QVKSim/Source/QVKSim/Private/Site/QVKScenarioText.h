#pragma once
// One-line texts of a scenario and its timed actions, and the folders and names of the land
// detail choices. Plain texts, not localised.

#include "Platform/Core/QVKDateTime.h"
#include "Site/QVKScenario.h"

#include <string>

// The site folder with the detail's suffix ("_south_bay"); unchanged for Standard.
std::string DetailFolderName(const std::string& siteFolder, EQVKDetail detail);
std::string DetailDisplayName(EQVKDetail detail);
// Whether the detail's map is installed: its resolved folder holds "header.json".
bool HasDetailMap(const std::string& siteFolder, EQVKDetail detail);

std::string DescribeFloodAction(const FQVKFloodAction& action);
// The run's summary, items joined by ", ". A start counts as past against the present on the
// Pacific clock; the second form takes that present for reproducible texts.
std::string DescribeScenario(const FQVKScenarioSpec& spec);
std::string DescribeScenario(const FQVKScenarioSpec& spec, qvk::FDateTime pacificNow);
