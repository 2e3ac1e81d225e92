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

  // Where the per-compartment arrays (plan areas, starting levels, inflow columns), by far the
  // largest, are kept. From a load to the first run start nothing writes them, so until then the
  // site itself holds them as loaded and the copy is made only when a run is about to change
  // them; a run that no later run start follows gives them up instead.
  enum class ECompartments : uint8_t { Copied, InSite, GivenUp };
  ECompartments Compartments = ECompartments::Copied;
};

// Copies everything, the per-compartment arrays included.
void CopySiteSettings(const FQVKSiteNetwork& site, FQVKSiteSettings& backup);
// The same right after a load, leaving the per-compartment arrays in the site until the next
// restore. Nothing may write them in between.
void KeepLoadedSiteSettings(const FQVKSiteNetwork& site, FQVKSiteSettings& backup);
// Puts the loaded inputs back and clears what a run derives (wind columns, rain settings,
// observed rain, start clock, orography grid; OroCell keeps its value). Per-compartment arrays
// still in the site stay there; they are copied first when `bLaterRuns`, and given up otherwise.
// False when they were given up before: the site then keeps what the last run made of them, and
// the land must be read again.
bool RestoreSiteSettings(FQVKSiteSettings& backup, FQVKSiteNetwork& site, bool bLaterRuns = true);
// Whether a restore can put all of the loaded inputs back.
bool CanRestoreSiteSettings(const FQVKSiteSettings& backup);
