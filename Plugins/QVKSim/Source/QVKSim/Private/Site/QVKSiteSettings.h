#pragma once
// The site's own run inputs as loaded, kept after every load and put back before every run so
// that runs never inherit what an earlier run wrote into the shared network.

#include "Site/QVKSiteNetwork.h"

#include <cstdint>
#include <string>
#include <vector>

struct FQVKSiteSettings {
  std::vector<float> Tide;
  std::vector<float> Forcing;
  std::vector<float> NodePlan;
  std::vector<float> NodeEta0;
  std::vector<uint32_t> NodeInflow;
  std::vector<std::string> ForceNames;
  float TideDt = 60.0f;
  float TEnd = 0.0f;
  float ForceDt = 3600.0f;
  int32_t NumForce = 1;
  int32_t NumForceT = 2;
  // The tide table's shape travels with it: a continued run reads its own column count into the
  // network, and a later run must not keep that count with the site's own table.
  int32_t NumTideCols = 1;
  std::vector<std::string> TideNames;
};

void CopySiteSettings(const FQVKSiteNetwork& site, FQVKSiteSettings& backup);
// Puts the loaded inputs back and clears what a run derives (wind columns, rain settings,
// observed rain, start clock, orography grid; OroCell keeps its value).
void RestoreSiteSettings(const FQVKSiteSettings& backup, FQVKSiteNetwork& site);
