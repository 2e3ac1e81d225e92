#pragma once
// What a finished fetch job gives a date or Right Now run: the missing sources that stop it, the
// tide boundary built from the fetched stations, the measured creek flows and observed levels
// sampled into the gauges' 600 s slots, and the forcing of a Right Now run's live gauges.

#include "Site/QVKGauges.h"
#include "Site/QVKSiteExtras.h"
#include "Site/QVKSiteNetwork.h"

#include <cstdint>
#include <string>
#include <vector>

struct FQVKRightNowFetch;

// A source a run needs that got no data, and the cache keys that came back empty.
struct FQVKMissingSource {
  std::string Name;              // "NOAA tides", "USGS creek flows", ...
  std::vector<std::string> Keys; // empty for a source without keys (no rain station at all)
};

// The sources of a finished job that a run cannot do without, in a fixed order, each once.
std::vector<FQVKMissingSource> MissingRunSources(const FQVKRightNowFetch& job, bool bRightNow);

// "a", "a and b", "a, b and c".
std::string JoinAsSentence(const std::vector<std::string>& items);

// Appends a note to a run's notes after "; ", so that no note replaces another.
void AppendRunNote(std::string& notes, const std::string& note);

// Replaces the site's tide table by one sample a minute over `runSeconds` (plus two), taken from
// the job's boundary levels where it has them and from the site's own tide plus the job's ocean
// anomaly where it does not. Sets TEnd and TideDt; the note on any fallback is appended to
// `notes`.
void BuildTideBoundary(FQVKSiteNetwork& site, const FQVKRightNowFetch& job, float runSeconds,
                       std::string& notes);

// Samples the job's measured flows into the creek gauges' slots; the number of gauges that got
// a series.
int32_t FillMeasuredFlows(const FQVKRightNowFetch& job, float runSeconds,
                          std::vector<FQVKCreekGauge>& gauges);

// Samples the job's observed levels into the tide gauges' slots, which start at `runStartTicks`.
void FillObservedTide(const FQVKRightNowFetch& job, int64_t runStartTicks,
                      std::vector<FQVKTideGauge>& gauges);

// A Right Now run's forcing: one zero rain column, then one column per live gauge holding its
// latest flow through the warm-up and receding afterwards. The number of live gauges.
int32_t BuildLiveGaugeForcing(FQVKSiteNetwork& site, const FQVKRightNowFetch& job,
                              float runSeconds, float warmupSeconds);

// The site flag, a latest flow and a compartment on the site.
int32_t CountLiveGauges(const FQVKSiteNetwork& site, const FQVKRightNowFetch& job);

// One zero rain column two rows long, no inflow anywhere: the forcing a date run starts from.
void ResetForcingToRain(FQVKSiteNetwork& site);

// The targets and every compartment that drains to one of them, as a flag per compartment, over
// a drainage tree from a priority flood out of the open water. `downstream` gets, per
// compartment, the one it drains into (-1 for none).
std::vector<uint8_t> TraceUpstream(const FQVKSiteNetwork& site, const std::vector<int32_t>& targets,
                                   std::vector<int32_t>& downstream);

// A date run's measured creek flows as inflow columns: with `bMeasuredInflow` the measured flow
// at each fed gauge's compartment (and no rain on the land it drains), else a receding base flow
// from the first reading. With `bAndersonOutflow` the flow measured below Anderson's dam is taken
// out of its pool and put in at that gauge, unless the site cannot hold it (said in the notes).
// Notes go to the front of `notes`.
void ApplyMeasuredInflow(FQVKSiteNetwork& site, bool bMeasuredInflow, bool bAndersonOutflow,
                         const std::vector<FQVKReservoir>& reservoirs, const FQVKRightNowFetch& job,
                         std::vector<FQVKCreekGauge>& gauges, std::string& notes);

// The fetched rain of a run (station records of a past date, or forecast grid points): a
// map-average rain column and one timing column per hourly station in the forcing table, and
// per compartment its storm total and the two timing columns nearest to it. False (with a note)
// when there are too few stations; `usedIds` gets the sources that joined the distribution.
bool DistributeRain(FQVKSiteNetwork& site, const FQVKRightNowFetch& job, float wetnessFactor,
                    std::string& notes, std::vector<std::string>& usedIds);
