/*
 * Turns fetched tide, creek flow and rain data into the tables of the site network, and notes for
 * the user where data was missing or replaced. The forcing table is the shared state: column 0 is
 * rain, later columns are flows, and NodeInflow holds a node's column number, with 0 for none. The
 * flow functions rebuild that table from scratch, while DistributeRain keeps its columns and
 * appends rain timing columns, so it has to run after them. ApplyMeasuredInflow and DistributeRain
 * take the run length from site.TEnd, which BuildTideBoundary sets.
 */
#include "Run/QVKFetchedInputs.h"

#include "Web/QVKRightNowFetch.h"

#include "Site/QVKFetchRecords.h"
#include "Site/QVKProjection.h"
#include "Site/QVKSiteGauges.h"

#include "Platform/Core/QVKText.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace {

// Ticks between two gauge slots: ten minutes, the same spacing as the rows of the flow forcing
// tables.
constexpr int64_t SlotTicks = 600 * qvk::FDateTime::TicksPerSecond;

// Negative durations count as zero. Callers add 2, so the table starts at time 0 and reaches
// beyond the end of the run: 3700 s in steps of 600 s gives 7, so 9 rows, the last at 4800 s.
int32_t CeilRows(float seconds, float step) {
  return static_cast<int32_t>(std::ceil(std::max(seconds, 0.0f) / step));
}

// Callers read the first and last time of a series that passes, so this also guards against empty
// ones.
bool HasTwoSamples(const FQVKTimeSeries& s) {
  return s.Times.size() >= 2 && s.Values.size() == s.Times.size();
}

// Keeps one entry per source name and collects distinct keys under it. An empty key still records
// the source, just without a key.
void AddMissing(std::vector<FQVKMissingSource>& out, const std::string& name,
                const std::string& key) {
  for (FQVKMissingSource& m : out) {
    if (m.Name == name) {
      if (!key.empty() && std::find(m.Keys.begin(), m.Keys.end(), key) == m.Keys.end()) {
        m.Keys.push_back(key);
      }
      return;
    }
  }
  out.push_back({name, key.empty() ? std::vector<std::string>{} : std::vector<std::string>{key}});
}

// A negative latest flow means there is no reading. The node bounds matter because
// BuildLiveGaugeForcing indexes NodeInflow with the node unchecked.
bool IsLiveGauge(const FQVKSiteNetwork& site, const FQVKSiteGauge& g) {
  return g.bInflow && g.LatestFlow >= 0.0f && g.Node >= 0 && g.Node < site.NumNodes;
}

} // namespace

// A run for right now depends on one shared request for the latest flows, while a dated run has
// one request per gauge, of which only inflow gauges count. Rain is judged by its result instead
// of by keys: it is missing when it was wanted and no source came back.
std::vector<FQVKMissingSource> MissingRunSources(const FQVKRightNowFetch& job, bool bRightNow) {
  std::vector<FQVKMissingSource> out;
  for (const auto& [boundary, station] : job.TideStationOfBoundary) {
    const std::string key = job.PredictionKey(station);
    if (job.IsMissing(key)) {
      AddMissing(out, "NOAA tides", key);
    }
  }
  if (bRightNow) {
    const std::string key = job.LatestFlowsKey();
    if (job.IsMissing(key)) {
      AddMissing(out, "USGS creek flows", key);
    }
  } else {
    for (const FQVKSiteGauge& g : job.SiteGauges) {
      const std::string key = job.MeasuredFlowsKey(g.Id);
      if (g.bInflow && job.IsMissing(key)) {
        AddMissing(out, "USGS creek flow records", key);
      }
    }
  }
  if (job.bWantRainRecords && job.RainSources.empty()) {
    AddMissing(out, "NOAA rain gauge records", "");
  }
  if (job.bWantForecast && job.RainSources.empty()) {
    AddMissing(out, "the NWS rain forecast", "");
  }
  return out;
}

// Three items give "a, b and c", two give "a and b", and an empty list gives an empty string.
std::string JoinAsSentence(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += i + 1 == items.size() ? " and " : ", ";
    }
    out += items[i];
  }
  return out;
}

void AppendRunNote(std::string& notes, const std::string& note) {
  if (note.empty()) {
    return;
  }
  if (!notes.empty()) {
    notes += "; ";
  }
  notes += note;
}

// Builds a table with one row a minute, filling each cell from the fetched station level or,
// failing that, from the site's own tide. The ocean anomaly is added here only to the site's own
// values; fetched levels are stored as TideLevelAt returns them.
void BuildTideBoundary(FQVKSiteNetwork& site, const FQVKRightNowFetch& job, float runSeconds,
                       std::string& notes) {
  const int32_t cols = std::max(site.NumTideCols, 1);
  const int32_t rows = CeilRows(runSeconds, 60.0f) + 2;
  const size_t oldRows = site.NumTideCols > 0 ? site.Tide.size() / site.NumTideCols : 0;
  const float oldDt = site.TideDt > 0.0f ? site.TideDt : 60.0f;
  std::vector<float> table(static_cast<size_t>(rows) * cols, 0.0f);
  int64_t fallbacks = 0;
  for (int32_t j = 0; j < rows; ++j) {
    const qvk::FDateTime time = job.StartTime + int64_t(j) * 60 * qvk::FDateTime::TicksPerSecond;
    for (int32_t k = 0; k < cols; ++k) {
      float v = -9999.0f;
      if (k < static_cast<int32_t>(site.TideNames.size())) {
        v = job.TideLevelAt(site.TideNames[k], time);
      }
      // Negated so that a NaN level falls back too, along with the -9999 marker.
      if (!(v > -9998.0f)) {
        float own = 0.0f;
        if (oldRows > 0 && k < site.NumTideCols) {
          // Takes the old row at or before this minute without interpolating: minute 90 in an
          // hourly table is 1.5, so row 1. Past its end the old table holds its last row.
          const size_t r = std::min(static_cast<size_t>(j * 60.0 / oldDt), oldRows - 1);
          own = site.Tide[r * site.NumTideCols + k];
        }
        v = own + job.OceanAnomaly;
        ++fallbacks;
      }
      table[static_cast<size_t>(j) * cols + k] = v;
    }
  }
  const int64_t samples = int64_t(rows) * cols;
  // Only one of these notes is written, and falling back to site files outranks use of the cache.
  if (fallbacks == samples) {
    AppendRunNote(notes, "NOAA unreachable: site tide");
  } else if (fallbacks > 0) {
    AppendRunNote(notes, "some tide from site files");
  } else if (job.bUsedCache) {
    AppendRunNote(notes, "some data from cache");
  }
  if (static_cast<int32_t>(site.TideNames.size()) < cols) {
    site.TideNames.resize(cols);
  }
  // The loop above reads the old table through the old column count and step, so all of these are
  // replaced only once it has finished.
  site.Tide = std::move(table);
  site.NumTideCols = cols;
  site.TEnd = runSeconds;
  site.TideDt = 60.0f;
}

// Clears each gauge's earlier readings first, so none survive from a previous fill. Returns how
// many gauges have a usable record; such a gauge can still hold -1 in all its slots if the record
// lies outside the run.
int32_t FillMeasuredFlows(const FQVKRightNowFetch& job, float runSeconds,
                          std::vector<FQVKCreekGauge>& gauges) {
  int32_t filled = 0;
  constexpr int64_t hour = 3600 * qvk::FDateTime::TicksPerSecond;
  for (FQVKCreekGauge& gauge : gauges) {
    gauge.Measured.clear();
    gauge.MeasuredPeak = 0.0f;
    gauge.bFedIn = false;
    const FQVKSiteGauge* fetched = FindGauge(job.SiteGauges, gauge.Id);
    if (!fetched || !HasTwoSamples(fetched->Measured)) {
      continue;
    }
    const FQVKTimeSeries& s = fetched->Measured;
    const size_t slots = static_cast<size_t>(GaugeSlotCount(runSeconds));
    // A slot of -1 means no reading, and the flow code below tests for negative values to find
    // gaps.
    gauge.Measured.assign(slots, -1.0f);
    for (size_t i = 0; i < slots; ++i) {
      const qvk::FDateTime t = job.StartTime + static_cast<int64_t>(i) * SlotTicks;
      // Slots up to an hour outside the record are still sampled; those further out stay at -1.
      if (t.Ticks < s.Times.front() - hour || t.Ticks > s.Times.back() + hour) {
        continue;
      }
      gauge.Measured[i] = SampleSeries(s, t);
      gauge.MeasuredPeak = std::max(gauge.MeasuredPeak, gauge.Measured[i]);
    }
    ++filled;
  }
  return filled;
}

// Fills slots that the caller has already sized. A gauge without an id list is overwritten from
// its one series, and slots outside that series are marked as having no value. A gauge with an id
// list takes its stations in order, each filling only what is still missing, so earlier ids win
// and values already present stay.
void FillObservedTide(const FQVKRightNowFetch& job, int64_t runStartTicks,
                      std::vector<FQVKTideGauge>& gauges) {
  const auto fill = [runStartTicks](const FQVKTimeSeries& s, std::vector<float>& slots,
                                    bool bOnlyMissing) {
    for (size_t i = 0; i < slots.size(); ++i) {
      const int64_t t = runStartTicks + static_cast<int64_t>(i) * SlotTicks;
      const bool bInside = t >= s.Times.front() && t <= s.Times.back();
      if (bOnlyMissing) {
        if (bInside && IsMissingGaugeValue(slots[i])) {
          slots[i] = SampleSeries(s, qvk::FDateTime(t));
        }
      } else {
        slots[i] = bInside ? SampleSeries(s, qvk::FDateTime(t)) : NoGaugeValue;
      }
    }
  };
  for (FQVKTideGauge& gauge : gauges) {
    if (gauge.Ids.empty()) {
      if (const FQVKTimeSeries* s = job.FindMeasuredSeries(gauge.Id)) {
        fill(*s, gauge.Measured, false);
      }
      continue;
    }
    for (const std::string& id : gauge.Ids) {
      const FQVKTimeSeries* s = job.LevelSeries.Find(id);
      // The size check comes first because fill reads the first and last time of the series.
      if (s && HasTwoSamples(*s)) {
        fill(*s, gauge.Measured, true);
      }
    }
  }
}

// Uses the same test as BuildLiveGaugeForcing, so the count equals the number of flow columns that
// function would make.
int32_t CountLiveGauges(const FQVKSiteNetwork& site, const FQVKRightNowFetch& job) {
  return static_cast<int32_t>(std::count_if(job.SiteGauges.begin(), job.SiteGauges.end(),
                                            [&](const auto& g) { return IsLiveGauge(site, g); }));
}

// Replaces the forcing with an empty rain column and one column per live gauge. Each flow stays at
// the latest reading through the warm-up and then decays exponentially. Returns the number of
// gauges fed in.
int32_t BuildLiveGaugeForcing(FQVKSiteNetwork& site, const FQVKRightNowFetch& job,
                              float runSeconds, float warmupSeconds) {
  std::vector<const FQVKSiteGauge*> live;
  for (const FQVKSiteGauge& g : job.SiteGauges) {
    if (IsLiveGauge(site, g)) {
      live.push_back(&g);
    }
  }
  const int32_t rows = 2 + CeilRows(runSeconds, 600.0f);
  const int32_t cols = static_cast<int32_t>(live.size()) + 1;
  site.NumForce = cols;
  site.NumForceT = rows;
  site.ForceDt = 600.0f;
  site.Forcing.assign(static_cast<size_t>(rows) * cols, 0.0f);
  site.ForceNames = {"rain_mm_h"};
  site.NodeInflow.assign(static_cast<size_t>(std::max(site.NumNodes, 0)), 0u);
  for (size_t j = 0; j < live.size(); ++j) {
    const FQVKSiteGauge& g = *live[j];
    site.ForceNames.push_back(g.Name);
    // Column numbers start at 1 because column 0 is rain and 0 in NodeInflow means no inflow.
    site.NodeInflow[static_cast<size_t>(g.Node)] = static_cast<uint32_t>(j + 1);
    // Recession times under half a day are raised to half a day, which also rules out division by
    // zero.
    const double recession = std::max(g.RecessionDays, 0.5f) * 86400.0;
    for (int32_t k = 0; k < rows; ++k) {
      const double t = k * 600.0;
      // A flow of 10 with a recession of 2 days is still 10 when the warm-up ends and about 3.7
      // two days later.
      const double q = t <= warmupSeconds
                           ? g.LatestFlow
                           : g.LatestFlow * std::exp(-(t - warmupSeconds) / recession);
      site.Forcing[static_cast<size_t>(k) * cols + j + 1] = static_cast<float>(q);
    }
  }
  return static_cast<int32_t>(live.size());
}

// Leaves a single rain column of zeros, with two rows so that there is an interval to interpolate
// over. NodeInflow is cleared as well, since its old column numbers would now point past the
// table.
void ResetForcingToRain(FQVKSiteNetwork& site) {
  site.NumForce = 1;
  site.NumForceT = 2;
  site.ForceDt = 3600.0f;
  site.Forcing.assign(2, 0.0f);
  site.ForceNames = {"rain_mm_h"};
  site.NodeInflow.assign(static_cast<size_t>(std::max(site.NumNodes, 0)), 0u);
}

// Finds where each compartment drains and returns a flag for those that drain to a target, the
// targets included. A flood spreads inwards from the boundary nodes, lowest level first, giving
// each node the level at which it spills and its rank in that order. Each inner node then picks
// one downstream neighbour of lower rank, and the picks are followed backwards from the targets.
// Boundary nodes and nodes the flood can't reach keep -1 in downstream.
std::vector<uint8_t> TraceUpstream(const FQVKSiteNetwork& site, const std::vector<int32_t>& targets,
                                   std::vector<int32_t>& downstream) {
  const int32_t n = std::max(site.NumNodes, 0);
  downstream.assign(static_cast<size_t>(n), -1);
  std::vector<uint8_t> set(static_cast<size_t>(n), 0);
  // If the arrays don't fit together, the tracing is skipped: downstream stays -1 throughout and
  // only the targets are flagged.
  const bool bLinksOk = site.NodeLinkPtr.size() == static_cast<size_t>(n) + 1 &&
                        site.NodeBC.size() >= static_cast<size_t>(n) &&
                        site.NodeLev.size() >= static_cast<size_t>(n) * site.NumLevels &&
                        site.NumLevels > 0;
  const auto bottom = [&](int32_t c) { return site.NodeLev[static_cast<size_t>(c) * site.NumLevels]; };
  const auto other = [&](uint32_t link, int32_t c) -> int32_t {
    if (link >= site.LinkA.size() || link >= site.LinkB.size() || link >= site.LinkCMin.size()) {
      return -1;
    }
    const int64_t a = site.LinkA[link];
    const int64_t b = site.LinkB[link];
    const int64_t o = a == c ? b : a;
    return o >= 0 && o < n ? static_cast<int32_t>(o) : -1;
  };
  const auto linksOf = [&](int32_t c) {
    const uint32_t lo = site.NodeLinkPtr[c];
    const uint32_t hi = std::min<size_t>(site.NodeLinkPtr[c + 1], site.NodeLinks.size());
    // A pointer pair that runs backwards or past the links becomes an empty range instead of an
    // endless or overlong loop.
    return std::pair<uint32_t, uint32_t>(lo, std::max(lo, hi));
  };
  if (bLinksOk) {
    std::vector<float> spill(static_cast<size_t>(n), std::numeric_limits<float>::max());
    std::vector<int32_t> rank(static_cast<size_t>(n), -1);
    using FEntry = std::pair<float, int32_t>;
    std::priority_queue<FEntry, std::vector<FEntry>, std::greater<FEntry>> heap;
    for (int32_t c = 0; c < n; ++c) {
      if (site.NodeBC[c] != 0) {
        // Starts far below any ground, so the first level passed inland is set by a crest or a
        // bottom and not by the boundary itself.
        spill[c] = -1e9f;
        heap.push({spill[c], c});
      }
    }
    int32_t next = 0;
    while (!heap.empty()) {
      const auto [level, c] = heap.top();
      heap.pop();
      // A node is pushed again whenever a lower route to it turns up. The first time it comes off
      // the heap is its lowest level, and the older entries are dropped here.
      if (rank[c] >= 0) {
        continue;
      }
      rank[c] = next++;
      const auto [lo, hi] = linksOf(c);
      for (uint32_t i = lo; i < hi; ++i) {
        const uint32_t link = site.NodeLinks[i];
        const int32_t f = other(link, c);
        if (f < 0 || rank[f] >= 0) {
          continue;
        }
        // Water leaving f must clear its own bottom, the crest between and everything further
        // down. From level 5 over a crest of 7 to a bottom of 4 the spill level is 7; a later
        // route at 6 replaces it.
        const float g = std::max({bottom(f), site.LinkCMin[link], level});
        if (g < spill[f]) {
          spill[f] = g;
          heap.push({g, f});
        }
      }
    }
    for (int32_t a = 0; a < n; ++a) {
      if (site.NodeBC[a] != 0 || rank[a] < 0) {
        continue;
      }
      float best = std::numeric_limits<float>::max();
      float bestSpill = std::numeric_limits<float>::max();
      const auto [lo, hi] = linksOf(a);
      for (uint32_t i = lo; i < hi; ++i) {
        const uint32_t link = site.NodeLinks[i];
        const int32_t b = other(link, a);
        // Going only to a lower rank means the downstream chain can't form a loop. The crest must
        // also lie no higher than the spill level, with a small tolerance for rounding.
        if (b < 0 || rank[b] < 0 || rank[b] >= rank[a] ||
            site.LinkCMin[link] > spill[a] + 0.0001f) {
          continue;
        }
        // Crests below the node's own bottom count as equal, because water can't stand lower than
        // that. With a bottom of 10, crests of 8 and 9 both give 10, and the neighbour with the
        // lower spill level wins.
        const float v = std::max(site.LinkCMin[link], bottom(a));
        if (v < best || (v == best && spill[b] < bestSpill)) {
          best = v;
          bestSpill = spill[b];
          downstream[a] = b;
        }
      }
    }
  }
  // Turns the downstream picks around, so that the walk below can go from a target up to all that
  // drains into it.
  std::vector<std::vector<int32_t>> children(static_cast<size_t>(n));
  for (int32_t c = 0; c < n; ++c) {
    if (downstream[c] >= 0) {
      children[downstream[c]].push_back(c);
    }
  }
  std::vector<int32_t> stack;
  for (const int32_t t : targets) {
    // Flags are set on pushing, so duplicate targets and nodes reached again enter the stack once.
    // Targets out of range are ignored.
    if (t >= 0 && t < n && !set[t]) {
      set[t] = 1;
      stack.push_back(t);
    }
  }
  while (!stack.empty()) {
    const int32_t c = stack.back();
    stack.pop_back();
    for (const int32_t child : children[c]) {
      if (!set[child]) {
        set[child] = 1;
        stack.push_back(child);
      }
    }
  }
  return set;
}

namespace {

// The gauge below Anderson's dam: what it measures is what the reservoir let out.
constexpr const char* MadroneGaugeId = "USGS-11170000";

bool ContainsNoCase(const std::string& text, const std::string& part) {
  const auto it =
      std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        // The cast is needed because tolower is undefined for negative char values.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
      });
  return it != text.end();
}

// Where Anderson's measured outflow goes, or why it cannot be applied.
struct FAndersonPlan {
  std::string Reason; // empty when it applies
  // Points into the caller's gauge list, so that list must not grow or be reordered while the plan
  // is in use.
  FQVKCreekGauge* Gauge = nullptr;
  int32_t Pool = -1;
};

// Tests the conditions one by one and returns with the first that fails as the reason. Gauge is
// set only after they have all passed, so the caller can take a non-null Gauge to mean that the
// plan applies.
FAndersonPlan PlanAnderson(const FQVKSiteNetwork& site,
                           const std::vector<FQVKReservoir>& reservoirs,
                           std::vector<FQVKCreekGauge>& gauges,
                           const std::vector<uint8_t>& upstream,
                           const std::vector<FQVKCreekGauge*>& kept) {
  FAndersonPlan plan;
  const int32_t n = site.NumNodes;
  const auto valid = [n](int32_t c) { return c >= 0 && c < n; };
  const auto reservoir =
      std::find_if(reservoirs.begin(), reservoirs.end(),
                   [](const FQVKReservoir& r) { return ContainsNoCase(r.Name, "Anderson"); });
  if (reservoir == reservoirs.end() || reservoir->Nodes.empty()) {
    plan.Reason = "this site has no Anderson Reservoir";
    return plan;
  }
  const auto gauge = std::find_if(gauges.begin(), gauges.end(),
                                  [](const FQVKCreekGauge& g) { return g.Id == MadroneGaugeId; });
  if (gauge == gauges.end() || !valid(gauge->Node)) {
    plan.Reason = "the Madrone gauge isn't on this site's map";
    return plan;
  }
  // A reading at the start of the run is required because the outflow column starts from it and
  // holds it through gaps.
  if (gauge->Measured.empty() || gauge->ValueAt(0.0f) < 0.0f) {
    plan.Reason = "the Madrone gauge has no readings for the date";
    return plan;
  }
  // If the gauge drains to one that is fed in, the same water would enter twice. The list is empty
  // when no measured flow is fed in, and then this test passes by.
  if (static_cast<size_t>(gauge->Node) < upstream.size() && upstream[gauge->Node]) {
    plan.Reason = "measured flow fed in further down Coyote Creek already holds it";
    return plan;
  }
  // A node can name only one inflow column, so a second gauge there would displace the first.
  if (std::any_of(kept.begin(), kept.end(),
                  [&](const FQVKCreekGauge* g) { return g->Node == gauge->Node; })) {
    plan.Reason = "another gauge feeds that compartment";
    return plan;
  }
  // The pool's deepest compartment takes the water out (the first of equals).
  for (const int32_t c : reservoir->Nodes) {
    if (valid(c) && static_cast<size_t>(c) < site.NodeLev.size() &&
        (plan.Pool < 0 || site.NodeLev[c] < site.NodeLev[plan.Pool])) {
      plan.Pool = c;
    }
  }
  if (plan.Pool < 0) {
    plan.Reason = "Anderson's pool has no compartments on this map";
    return plan;
  }
  plan.Gauge = &*gauge;
  return plan;
}

} // namespace

// Fills the gauges' readings, chooses which gauges to feed, plans the Anderson outflow and then
// rebuilds the forcing table. With bMeasuredInflow the columns follow the readings; without it
// they hold a base flow that decays from the first reading. If no gauge has a record, the existing
// forcing is left alone.
void ApplyMeasuredInflow(FQVKSiteNetwork& site, bool bMeasuredInflow, bool bAndersonOutflow,
                         const std::vector<FQVKReservoir>& reservoirs, const FQVKRightNowFetch& job,
                         std::vector<FQVKCreekGauge>& gauges, std::string& notes) {
  const int32_t filled = FillMeasuredFlows(job, site.TEnd, gauges);
  if (filled == 0) {
    if (!gauges.empty()) {
      AppendRunNote(notes, "no gauge readings in the USGS archive for these dates");
    }
    return;
  }
  const int32_t n = site.NumNodes;
  std::vector<FQVKCreekGauge*> kept;
  for (FQVKCreekGauge& g : gauges) {
    // The first slot must hold a reading, because it is the starting value for the decay across
    // later gaps.
    if (g.bSiteGauge && !g.Measured.empty() && g.Measured.front() >= 0.0f && g.Node >= 0 &&
        g.Node < n) {
      kept.push_back(&g);
    }
  }
  std::vector<uint8_t> upstream;
  // With gauges above one another on a creek, the lower reading already contains the upper flow,
  // so only the lowest of each chain is fed in. For gauges at A and C with A draining through B to
  // C, the one at A is dropped.
  if (bMeasuredInflow && !kept.empty()) {
    std::vector<int32_t> targets;
    for (const FQVKCreekGauge* g : kept) {
      targets.push_back(g->Node);
    }
    std::vector<int32_t> down;
    upstream = TraceUpstream(site, targets, down);
    std::vector<FQVKCreekGauge*> lowest;
    for (FQVKCreekGauge* g : kept) {
      bool bBelow = false;
      int32_t c = down[g->Node];
      // The step limit bounds the walk at one visit per node.
      for (int32_t step = 0; step < n && c >= 0 && !bBelow; ++step, c = down[c]) {
        bBelow = std::any_of(kept.begin(), kept.end(),
                             [&](const FQVKCreekGauge* o) { return o != g && o->Node == c; });
      }
      if (!bBelow) {
        lowest.push_back(g);
      }
    }
    kept = std::move(lowest);
    // The fed gauge's reading already carries the water from the land above it. A zero here also
    // survives DistributeRain, which only multiplies these values.
    for (int32_t c = 0; c < n && static_cast<size_t>(c) < site.NodePlan.size(); ++c) {
      if (upstream[c] && site.NodePlan[c] > 0.0f) {
        site.NodePlan[c] = 0.0f;
      }
    }
  }
  FAndersonPlan anderson;
  if (bAndersonOutflow) {
    anderson = PlanAnderson(site, reservoirs, gauges, upstream, kept);
    if (!anderson.Reason.empty()) {
      const std::string note = "Anderson outflow not applied: " + anderson.Reason;
      // New notes go in front. The Anderson note is placed before the earlier ones, and the gauge
      // count at the end of this function goes before both.
      notes = notes.empty() ? note : note + "; " + notes;
    }
  }
  const int32_t rows = 2 + CeilRows(site.TEnd, 600.0f);
  // With three gauges kept and an Anderson plan there are 6 columns: 0 for rain, 1 to 3 for the
  // gauges, 4 for the pool and 5 for the Madrone gauge.
  const int32_t cols = 1 + static_cast<int32_t>(kept.size()) + (anderson.Gauge ? 2 : 0);
  site.NumForce = cols;
  site.NumForceT = rows;
  site.ForceDt = 600.0f;
  site.Forcing.assign(static_cast<size_t>(rows) * cols, 0.0f);
  site.ForceNames = {"rain_mm_h"};
  site.NodeInflow.assign(static_cast<size_t>(std::max(n, 0)), 0u);
  for (size_t i = 0; i < kept.size(); ++i) {
    FQVKCreekGauge& g = *kept[i];
    // Stays false for base flow, although the gauge gets a column in that case too.
    g.bFedIn = bMeasuredInflow;
    site.ForceNames.push_back(g.Name);
    site.NodeInflow[static_cast<size_t>(g.Node)] = static_cast<uint32_t>(i + 1);
    const FQVKSiteGauge* fetched = FindGauge(job.SiteGauges, g.Id);
    const double recession = (fetched ? fetched->RecessionDays : 7.0f) * 86400.0;
    const float first = g.Measured.front();
    // The last reading and its time, from which a gap decays; each new reading resets both.
    float q0 = first;
    double t0 = 0.0;
    for (int32_t j = 0; j < rows; ++j) {
      const double t = j * 600.0;
      float v = 0.0f;
      if (bMeasuredInflow) {
        // Rows past the last slot reuse that slot.
        const float slot = g.Measured[std::min<size_t>(j, g.Measured.size() - 1)];
        if (slot >= 0.0f) {
          v = slot;
          q0 = slot;
          t0 = t;
        } else {
          // A reading of 4 followed by an hour's gap, with a recession of 7 days, comes down to
          // about 3.98.
          v = static_cast<float>(q0 * std::exp(-(t - t0) / recession));
        }
      } else {
        v = static_cast<float>(first * std::exp(-t / recession));
      }
      site.Forcing[static_cast<size_t>(j) * cols + i + 1] = v;
    }
  }
  if (FQVKCreekGauge* madrone = anderson.Gauge) {
    const size_t k = kept.size();
    madrone->bFedIn = true;
    site.ForceNames.push_back("Anderson outflow (from the pool)");
    site.ForceNames.push_back(madrone->Name + " (Anderson outflow)");
    site.NodeInflow[static_cast<size_t>(anderson.Pool)] = static_cast<uint32_t>(k + 1);
    site.NodeInflow[static_cast<size_t>(madrone->Node)] = static_cast<uint32_t>(k + 2);
    // A gap in the readings holds the last one: the dam's release does not recede like a creek.
    float held = madrone->ValueAt(0.0f);
    for (int32_t j = 0; j < rows; ++j) {
      const float slot = madrone->Measured[std::min<size_t>(j, madrone->Measured.size() - 1)];
      if (slot >= 0.0f) {
        held = slot;
      }
      // The pool loses exactly what the node at the gauge gains in the same row, so the pair moves
      // water without adding any.
      site.Forcing[static_cast<size_t>(j) * cols + k + 1] = -held;
      site.Forcing[static_cast<size_t>(j) * cols + k + 2] = held;
    }
    const std::string note = "Anderson outflow as measured";
    notes = notes.empty() ? note : note + "; " + notes;
  }
  const std::string note =
      qvk::Printf(bMeasuredInflow ? "measured flow fed in at %d gauges" : "measured base flow at %d gauges",
                  static_cast<int32_t>(kept.size()));
  notes = notes.empty() ? note : note + "; " + notes;
}

namespace {

// A rain source placed on the map, in metres from the site's origin. Source points into the job's
// list, which has to outlive the point.
struct FRainPoint {
  double X = 0.0;
  double Y = 0.0;
  double Total = 0.0; // mm
  const FQVKRainStation* Source = nullptr;
};

// The amount of the hour that holds `t`: the first sample whose hour, from an hour before its
// time up to its time, contains it.
float AmountAt(const FQVKRainStation& s, int64_t t) {
  constexpr int64_t hour = 3600 * qvk::FDateTime::TicksPerSecond;
  // Uses only the part where times and values pair up.
  const size_t n = std::min(s.Hourly.Times.size(), s.Hourly.Values.size());
  for (size_t i = 0; i < n; ++i) {
    // A sample stamped 14:00 covers 13:00 up to but not including 14:00; 14:00 itself belongs to
    // the sample stamped 15:00. Times that no sample covers get 0.
    if (t >= s.Hourly.Times[i] - hour && t < s.Hourly.Times[i]) {
      return s.Hourly.Values[i];
    }
  }
  return 0.0f;
}

} // namespace

// Picks usable rain sources, appends one timing column for each hourly source with enough rain,
// and gives every node a depth and two timing columns to blend. All checks come before the first
// change to the site, so a false return leaves it as it was, with usedIds empty and a note giving
// the reason.
bool DistributeRain(FQVKSiteNetwork& site, const FQVKRightNowFetch& job, float wetnessFactor,
                    std::string& notes, std::vector<std::string>& usedIds) {
  usedIds.clear();
  std::vector<float> daily;
  for (const FQVKRainStation& s : job.RainSources) {
    if (!s.bHourly && job.RainDays > 0 && s.DailyCount >= job.RainDays && s.Total >= 0.0f) {
      daily.push_back(s.Total);
    }
  }
  std::sort(daily.begin(), daily.end());
  // For an even count this is the upper of the two middle values: 5, 20, 30 and 40 mm give 30.
  const float median = daily.empty() ? 0.0f : daily[daily.size() / 2];
  const double windowHours =
      static_cast<double>(job.RainEnd.Ticks - job.RainStart.Ticks) / (3600.0 * 1e7);
  // Four fifths of the window's hours, rounded down: 24 hours need 19 samples.
  const int64_t needed = (8 * static_cast<int64_t>(std::lround(windowHours))) / 10;

  std::vector<FRainPoint> all;
  std::vector<FRainPoint> timing;
  const auto point = [&site](const FQVKRainStation& s) {
    FRainPoint p;
    LatLonToUtm10(s.Lat, s.Lon, p.X, p.Y);
    p.X -= site.OriginX;
    p.Y -= site.OriginY;
    p.Total = s.Total;
    p.Source = &s;
    return p;
  };
  for (const FQVKRainStation& s : job.RainSources) {
    if (s.Total < 0.0f) {
      continue; // an unknown total counts in no mean
    }
    if (s.bHourly) {
      const int64_t inside = std::count_if(s.Hourly.Times.begin(), s.Hourly.Times.end(),
                                           [&](int64_t t) {
                                             return t > job.RainStart.Ticks && t <= job.RainEnd.Ticks;
                                           });
      // An hourly total of 0.4 mm is dropped when the daily median is 25 mm. With a median of 6 mm
      // it is believed and counts in the mean.
      if (inside < needed || (s.Total < 1.0f && median > 10.0f)) {
        continue; // too few hours, or dry in a wet storm
      }
      all.push_back(point(s));
      // Sources under 1 mm count towards depth but get no timing column, because the column's
      // values are divided by the total.
      if (s.Total >= 1.0f) {
        timing.push_back(point(s));
      }
      usedIds.push_back(s.Id);
    } else if (job.RainDays > 0 && s.DailyCount >= job.RainDays) {
      all.push_back(point(s));
      usedIds.push_back(s.Id);
    }
  }
  const bool bForecast = job.bWantForecast;
  const int32_t n = std::max(site.NumNodes, 0);
  // Fewer than three sources fail either kind of run. Having no timing fails a run on records
  // here, while a forecast goes on to the next check and its own note.
  if (site.NodeXY.size() != static_cast<size_t>(n) || all.size() < 3 ||
      (!bForecast && timing.empty())) {
    AppendRunNote(notes, qvk::Printf("rain records unavailable (%d gauges, %d hourly): no rain",
                                     static_cast<int32_t>(all.size()),
                                     static_cast<int32_t>(timing.size())));
    usedIds.clear();
    return false;
  }
  if (timing.empty()) {
    AppendRunNote(notes, "no rain in the NWS forecast for this run");
    usedIds.clear();
    return false;
  }

  // The old columns keep their places on the left, so the column numbers in NodeInflow stay valid;
  // the timing columns follow from oldCols on.
  const int32_t oldCols = std::max(site.NumForce, 1);
  const int32_t oldRows = site.NumForceT;
  const std::vector<float> old = site.Forcing;
  const int32_t b = static_cast<int32_t>(timing.size());
  const int32_t cols = oldCols + b;
  const int32_t rows = 2 + CeilRows(site.TEnd, 600.0f);
  double meanAll = 0.0;
  for (const FRainPoint& p : all) {
    meanAll += p.Total;
  }
  meanAll /= static_cast<double>(all.size());
  double meanTiming = 0.0;
  for (const FRainPoint& p : timing) {
    meanTiming += p.Total;
  }
  meanTiming /= static_cast<double>(timing.size());
  // Raises or lowers the hourly sources' mean to the mean of all sources: 30 mm overall against 20
  // mm hourly gives 1.5.
  const double scale = meanAll / std::max(meanTiming, 0.1);

  std::vector<float> table(static_cast<size_t>(rows) * cols, 0.0f);
  const bool bOldOk = oldRows >= 2 && old.size() >= static_cast<size_t>(oldRows) * oldCols &&
                      site.ForceDt > 0.0f;
  for (int32_t r = 0; r < rows; ++r) {
    const float t = r * 600.0f;
    float* row = &table[static_cast<size_t>(r) * cols];
    if (bOldOk) {
      const float at = std::clamp(t / site.ForceDt, 0.0f, static_cast<float>(oldRows - 1));
      // Held one short of the last row so that r0 + 1 exists; at or after the old end the fraction
      // becomes 1 and the last values carry on. With hourly rows, 5400 s is position 1.5, halfway
      // between rows 1 and 2.
      const int32_t r0 = std::min(static_cast<int32_t>(at), oldRows - 2);
      const float f = at - static_cast<float>(r0);
      for (int32_t c = 1; c < oldCols; ++c) {
        const float a = old[static_cast<size_t>(r0) * oldCols + c];
        const float v = old[static_cast<size_t>(r0 + 1) * oldCols + c];
        row[c] = a + (v - a) * f;
      }
    }
    double sum = 0.0;
    const int64_t abs = job.StartTime.Ticks + static_cast<int64_t>(r) * 600 * 10'000'000LL;
    for (int32_t k = 0; k < b; ++k) {
      const float a = AmountAt(*timing[k].Source, abs);
      // The share of the source's total that falls per second: 6 mm in this hour out of 30 mm is
      // 0.2 / 3600. A node's depth times this share is its rain rate.
      row[oldCols + k] = static_cast<float>(a / timing[k].Total / 3600.0);
      sum += a;
    }
    // The map-wide mean rate, scaled to all sources; the last factor turns millimetres an hour
    // into metres a second.
    row[0] = static_cast<float>(sum / b * scale * 2.7777777777777776e-7);
  }
  site.Forcing = std::move(table);
  site.NumForce = cols;
  site.NumForceT = rows;
  site.ForceDt = 600.0f;
  // Names must line up with columns, so the list is brought to the old column count before the
  // timing names are added.
  site.ForceNames.resize(static_cast<size_t>(oldCols));
  for (const FRainPoint& p : timing) {
    site.ForceNames.push_back("rain timing " + p.Source->Name);
  }

  site.NodeRain.assign(static_cast<size_t>(n), FQVKVec4f{});
  // Each pass writes only its own NodeRain element and otherwise reads shared data, so the passes
  // can run in parallel.
  qvk::Tasks::ParallelFor(n, [&](int64_t i) {
    const FQVKVec2f at = site.NodeXY[static_cast<size_t>(i)];
    double weighted = 0.0;
    double weights = 0.0;
    for (const FRainPoint& p : all) {
      const double dx = p.X - at.X;
      const double dy = p.Y - at.Y;
      // Weights fall with the square of the distance. Within 500 m they stay level, so a source
      // right at the node neither divides by zero nor drowns out the rest.
      const double u = 1.0 / std::max(dx * dx + dy * dy, 250000.0);
      weighted += p.Total * u;
      weights += u;
    }
    int32_t first = -1;
    int32_t second = -1;
    double d1 = 0.0;
    double d2 = 0.0;
    for (int32_t k = 0; k < b; ++k) {
      const double d = std::hypot(timing[k].X - at.X, timing[k].Y - at.Y);
      // A new nearest source pushes the former one into second place.
      if (first < 0 || d < d1) {
        second = first;
        d2 = d1;
        first = k;
        d1 = d;
      } else if (second < 0 || d < d2) {
        second = k;
        d2 = d;
      }
    }
    // With a single timing source both places name the same column.
    if (second < 0) {
      second = first;
      d2 = d1;
    }
    // The share of the nearer source: distances of 2000 m and 6000 m give 0.75. If both are
    // practically at the node, the first takes it all, which avoids dividing zero by zero.
    const double w = d1 + d2 <= 1.0 ? 1.0 : d2 / (d1 + d2);
    // Holds the depth in metres, the first source's share, and the two timing column numbers
    // stored as floats.
    site.NodeRain[static_cast<size_t>(i)] = {static_cast<float>(weighted / weights * 0.001),
                                             static_cast<float>(w),
                                             static_cast<float>(oldCols + first),
                                             static_cast<float>(oldCols + second)};
  });
  // Changes the values in place, so a second call on the same site would apply the factor again.
  for (float& plan : site.NodePlan) {
    plan *= wetnessFactor;
  }
  site.RainSweep = 0.0f;
  site.RainCells = 0.0f;
  site.RainHill = 1.0f;

  float most = 0.0f;
  std::string wettest;
  for (const FQVKRainStation& s : job.RainSources) {
    const bool bCounts = s.bHourly || (job.RainDays > 0 && s.DailyCount >= job.RainDays);
    if (bCounts && s.Total > most) {
      most = s.Total;
      wettest = s.Name;
    }
  }
  const size_t suffix = wettest.find(", CA US");
  if (suffix != std::string::npos) {
    // The 7 is the length of the suffix searched for above, so the two must change together.
    wettest.erase(suffix, 7);
  }
  AppendRunNote(notes,
                bForecast
                    ? qvk::Printf("NWS forecast rain at %d grid points, map average %.0f mm over "
                                  "the run, most %.0f mm",
                                  static_cast<int32_t>(all.size()), meanAll, most)
                    : qvk::Printf("rain from %d gauges (%d hourly), map average %.0f mm, most "
                                  "%.0f mm at %s",
                                  static_cast<int32_t>(all.size()), b, meanAll, most,
                                  wettest.c_str()));
  return true;
}
