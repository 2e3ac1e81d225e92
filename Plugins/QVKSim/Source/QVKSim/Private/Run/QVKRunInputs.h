#pragma once
// The run inputs that every launch writes into the shared site network before the solver is made
// from it: the forcing and tide tables, levees, deepened channels, reservoir start levels,
// hydrology and roughness, and the timed flood actions. Each is a function of what it needs, so
// the site actor only hands its members over; each first undoes what an earlier run changed, so
// runs never accumulate changes in the network.

#include "Site/QVKFetchRecords.h"
#include "Site/QVKGauges.h"
#include "Site/QVKScenario.h"
#include "Site/QVKSiteExtras.h"
#include "Site/QVKSiteNetwork.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

// Link -> its crest heights before a change, so that the change can be undone.
using FQVKCrestProfiles = std::map<int32_t, std::vector<float>>;

inline constexpr float MillimetresPerHourToMetresPerSecond = 2.777778e-7f;
inline constexpr float ForcingRowSeconds = 600.0f;
inline constexpr double CubicMetresPerKaf = 1233480.0;

// Longest run the inputs are built for (a leap year): the forcing table, the gauge series and the
// solver's records all grow with the run length.
inline constexpr double MaxRunHours = 8784.0;

// ----- run lengths -----

// The scenario's duration and warm-up lie within MaxRunHours; false with the reason otherwise.
bool CheckScenarioLengths(const FQVKScenarioSpec& scenario, std::string& reason);
// The site's run length lies above 0 and within MaxRunHours.
bool CheckSiteRunLength(const FQVKSiteNetwork& site, std::string& reason);
// A run on the site's own tables that is to last `hours` ends there: TEnd becomes that length
// when it is shorter. Longer than the site's run length (its tables end there), or ending before
// the site's start clock, is refused with the reason.
bool ShortenSiteRun(FQVKSiteNetwork& site, double hours, std::string& reason);
// Records the solver keeps for a run of the site: max(64, reference records, 2 + TEnd / interval).
int64_t SolverRecordCount(const FQVKSiteNetwork& site);
// The records fit the memory a run may use; false with the reason otherwise.
bool CheckSolverRecords(const FQVKSiteNetwork& site, int64_t& records, std::string& reason);

// ----- forcing and tide tables -----

// Rebuilds the forcing table in 600 s rows over the run (read by the kernels' ForcingAt) (with the
// design rain and the wind), the rain shares, the rain band's settings, the tide offsets and the
// starting levels of the bay. `scenarioOffset` is the simulated time of scenario hour 0.
void BuildForcingTables(FQVKSiteNetwork& site, const FQVKScenarioSpec& scenario,
                        float scenarioOffset, bool bTideFromStations);

// ----- crest changes: levees, channels -----

// Puts back every profile of `profiles` and empties it; true when one was put back.
bool RestoreCrestProfiles(FQVKSiteNetwork& site, FQVKCrestProfiles& profiles);

// Undoes the crest changes of a run newest first: timed actions, then deepened channels, then
// raised levees. Each map holds the profiles from before its own change, which already carry the
// earlier changes, so any other order would leave an older change in place.
bool UndoCrestChanges(FQVKSiteNetwork& site, FQVKCrestProfiles& actionSavedCrests,
                      FQVKCrestProfiles& deepenedLinks, FQVKCrestProfiles& savedCrestProfiles);

// The levee set that a choice raises: 0 for Built2025, 1 for FullPhase1, -1 for AsSurveyed.
int32_t LeveeSetShown(EQVKLevees levees);

// Puts back the profiles the previous raise saved, then raises every crest of the chosen set to
// at least `leveeCrest`. Returns the set shown (-1 none), for the view's levee lines.
int32_t ApplyLevees(FQVKSiteNetwork& site, EQVKLevees levees, std::span<const FQVKLeveeSet> sets,
                    float leveeCrest, FQVKCrestProfiles& savedCrestProfiles);

// Puts back the previously deepened links, then lowers the channel links that the scenario's
// channel file lists (in `siteFolder`).
void DeepenChannels(FQVKSiteNetwork& site, const FQVKScenarioSpec& scenario,
                    const std::string& siteFolder, FQVKCrestProfiles& deepenedLinks);

// ----- hydrology and roughness -----

// The land-cover arrays of the site's extras, one value per compartment (or empty).
struct FQVKLandCoverArrays {
  std::span<const float> RunoffFactor;
  std::span<const float> BuiltShare;
  std::span<const float> ManningN;
};

// The fetched soil-moisture grid: Rows x Cols values (mm of water in the top 40 cm, below 0 for
// no data), row-major from its origin, 8 cells per degree.
struct FQVKSoilGridView {
  std::span<const float> Values;
  double OriginLat = 0.0;
  double OriginLon = 0.0;
  int32_t Rows = 0;
  int32_t Cols = 0;
};

// What the timed drain actions need of the run's storm drains, per compartment.
struct FQVKStormDrainBase {
  std::vector<float> DrainedArea;  // m^2, negative for pumped drains, 0 for none
  std::vector<float> BaseCapacity; // the capacities the run started with, m^3/s
};

// Soil constants, initial losses, paved shares, hill routing, storm drains, recharge and the
// roughness of every link, in that order. Files are looked up by their last name in `siteFolder`.
void ApplyHydrology(FQVKSiteNetwork& site, const FQVKScenarioSpec& scenario,
                    const std::string& siteFolder, const FQVKLandCoverArrays& land,
                    const FQVKSoilGridView& soil, FQVKStormDrainBase& drains);

// ----- reservoirs -----

// The state station id of a reservoir: that of the first table row whose name part occurs in the
// name, ignoring case; empty when none does.
std::string ReservoirStationId(const std::string& reservoirName);

// FullReservoirs split at commas, trimmed, empty names dropped.
std::vector<std::string> FullReservoirNames(const std::string& fullReservoirs);

// How full each reservoir starts: full, at its fetched storage, at its level gauge, at the
// storage of the site file or at an estimate. Raises the starting levels of its pool.
void ReservoirStartLevels(FQVKSiteNetwork& site, const FQVKScenarioSpec& scenario,
                          std::span<const FQVKReservoir> reservoirs,
                          const TQVKTextMap<float>& reservoirStorage, bool bReservoirStorageApplied,
                          std::span<const FQVKTideGauge> levelGauges);

// ----- timed flood actions -----

// The clock time of a timed action: its hour counts from the end of the warm-up.
float FloodActionClockTime(const FQVKFloodAction& action, float warmupHours);

// Sorts in place by Hour, keeping the order of equal hours. A count below 2 changes nothing.
void SortFloodActionsByHour(FQVKFloodAction* first, int32_t count);

// What a timed change altered, so that the caller sends it to the solver.
struct FQVKNetworkChange {
  bool bCrests = false;
  bool bDrains = false;
};

// Puts back the crests the timed actions changed and the drain capacities the run started with.
FQVKNetworkChange UndoTimedChanges(FQVKSiteNetwork& site, FQVKCrestProfiles& actionSavedCrests,
                                   std::span<const float> baseDrainCapacity);

// Carries out one action: a breach lowers and a berm raises the crests of the links around its
// point; a drains action sets the capacity of the drained compartments around it.
FQVKNetworkChange ApplyFloodAction(FQVKSiteNetwork& site, const FQVKFloodAction& action,
                                   FQVKCrestProfiles& actionSavedCrests,
                                   std::span<const float> drainedArea);
