// What a finished fetch job gives a date or Right Now run: the sources that stop it, the tide
// boundary, the creek inflows, and the notes and gauges left for the next run.

#include "Run/QVKCompareFetch.h"
#include "Run/QVKFetchedInputs.h"

#include "Site/QVKProjection.h"
#include "Web/QVKRightNowFetch.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Http/QVKHttp.h"

#include "QVKSiteActorTestWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A gauge as a fetch job carries it, with the id doubling as the name. The default flow of -1
// stands for no latest reading: the live gauge test below leaves a gauge out on that account.
// Fields not set here keep the defaults of the type, so a test that needs a catalogue gauge clears
// bInflow itself.
FQVKSiteGauge Gauge(const std::string& id, int32_t node, float latest = -1.0f) {
  FQVKSiteGauge g;
  g.Id = id;
  g.Name = id;
  g.Node = node;
  g.LatestFlow = latest;
  return g;
}

TEST(MissingRunSources, NamesEachSourceOnceWithItsKeys) {
  struct FCase {
    const char* Name;
    bool bRightNow;
    std::vector<std::string> Missing;
    bool bRecords;
    bool bForecast;
    std::vector<std::string> Sources;
    std::vector<std::string> Keys;
  };
  // Each case pairs the keys that didn't arrive with the sources expected to stop the run. Two
  // cases carry more than their names say. "PRED_9414290_T" comes back as "pred_9414290_T", so
  // keys are compared without regard to case and reported in the job's own spelling. The last case
  // lists the flow key before the tide key and expects them the other way round, so the order is
  // that of the sources, not of MissingKeys.
  const std::vector<FCase> cases = {
      {"all came", false, {}, false, false, {}, {}},
      {"one tide station", false, {"pred_9414290_T"}, false, false, {"NOAA tides"},
       {"pred_9414290_T"}},
      {"both tide stations, named once", false, {"PRED_9414290_T", "pred_9414575_T"}, false, false,
       {"NOAA tides"}, {"pred_9414290_T", "pred_9414575_T"}},
      {"a comparison station alone stops nothing", false, {"pred_9414863_T"}, false, false, {}, {}},
      {"a date run's flow records", false, {"hist_USGS-1_T"}, false, false,
       {"USGS creek flow records"}, {"hist_USGS-1_T"}},
      {"a catalogue gauge's records stop nothing", false, {"hist_USGS-9_T"}, false, false, {}, {}},
      {"Right Now: records do not matter", true, {"hist_USGS-1_T"}, false, false, {}, {}},
      {"no rain station for records", false, {}, true, false, {"NOAA rain gauge records"}, {}},
      {"no forecast point", true, {}, false, true, {"the NWS rain forecast"}, {}},
      {"tides, flows and rain in order", false, {"hist_USGS-1_T", "pred_9414575_T"}, true, false,
       {"NOAA tides", "USGS creek flow records", "NOAA rain gauge records"},
       {"pred_9414575_T", "hist_USGS-1_T"}},
  };
  for (const FCase& c : cases) {
    FQVKRightNowFetch job;
    // The tag is the tail of every key in the table: station 9414290 with tag "T" gives
    // "pred_9414290_T", and gauge USGS-1 gives "hist_USGS-1_T". A key with another tail would
    // match nothing this job asked for.
    job.Tag = "T";
    job.TideStationOfBoundary.Set("north", "9414290");
    job.TideStationOfBoundary.Set("south", "9414575");
    job.SiteGauges = {Gauge("USGS-1", 0), Gauge("USGS-9", 0)};
    // Clearing bInflow is what turns USGS-9 into a catalogue gauge: its records are shown beside
    // the run but don't feed it, so their absence must not stop the run.
    job.SiteGauges[1].bInflow = false;
    job.MissingKeys = c.Missing;
    job.bWantRainRecords = c.bRecords;
    job.bWantForecast = c.bForecast;
    std::vector<std::string> names;
    std::vector<std::string> keys;
    for (const FQVKMissingSource& m : MissingRunSources(job, c.bRightNow)) {
      names.push_back(m.Name);
      // The keys of all sources go into one list, so a case checks their order across sources. A
      // failure here doesn't tell which source held a key; compare the names for that.
      keys.insert(keys.end(), m.Keys.begin(), m.Keys.end());
    }
    EXPECT_EQ(names, c.Sources) << c.Name;
    EXPECT_EQ(keys, c.Keys) << c.Name;
  }
  // A Right Now job's latest flows.
  FQVKRightNowFetch job;
  job.SiteGauges = {Gauge("USGS-1", 0)};
  // The key is asked of the job instead of being spelled out, so this check doesn't depend on how
  // the key is built.
  job.MissingKeys = {job.LatestFlowsKey()};
  const auto missing = MissingRunSources(job, true);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].Name, "USGS creek flows");
}

TEST(JoinAsSentence, CommasThenAnd) {
  EXPECT_EQ(JoinAsSentence({"a"}), "a");
  EXPECT_EQ(JoinAsSentence({"a", "b"}), "a and b");
  EXPECT_EQ(JoinAsSentence({"a", "b", "c"}), "a, b and c");
}

// A site with one named tide column, 600 s rows rising by 0.1 m.
FQVKSiteNetwork TideSite() {
  // The rows stand at 0, 600 and 1200 s. With one column, a row is one value; a second column
  // would need its values interleaved in Tide and another entry in TideNames.
  FQVKSiteNetwork site;
  site.NumTideCols = 1;
  site.TideNames = {"south"};
  site.TideDt = 600.0f;
  site.Tide = {1.0f, 1.1f, 1.2f};
  return site;
}

TEST(TideBoundary, FallsBackSampleBySampleAndKeepsEarlierNotes) {
  FQVKSiteNetwork site = TideSite();
  FQVKRightNowFetch job;
  job.StartTime = qvk::FDateTime(2025, 1, 10);
  // The anomaly is added on top of the site's own tide when that tide stands in for the station:
  // the first row becomes 1.0 + 0.5 = 1.5 m. The job has no station for "south", so every sample
  // here takes that path.
  job.OceanAnomaly = 0.5f;
  std::string notes = "reservoirs checked";
  BuildTideBoundary(site, job, 3600.0f, notes);
  // The boundary is resampled to 60 s. An hour then needs 61 rows counting both ends, and one more
  // follows, so index 61 stands at 3660 s, past the end of the run. Code that reads the row after
  // the current one thus still finds a value at the last step.
  ASSERT_EQ(site.Tide.size(), 62u);
  EXPECT_FLOAT_EQ(site.Tide[0], 1.5f);
  EXPECT_FLOAT_EQ(site.Tide[10], 1.6f); // 600 s: the site's second row
  EXPECT_FLOAT_EQ(site.Tide[61], 1.7f); // held at the last row
  EXPECT_EQ(site.TideDt, 60.0f);
  EXPECT_EQ(site.TEnd, 3600.0f);
  EXPECT_EQ(notes, "reservoirs checked; NOAA unreachable: site tide");
}

TEST(TideBoundary, TakesTheFetchedStationWhereItHasLevels) {
  FQVKSiteNetwork site = TideSite();
  FQVKRightNowFetch job;
  job.StartTime = qvk::FDateTime(2025, 1, 10);
  job.TideStationOfBoundary.Set("south", "9414575");
  job.Series.Set("9414575", FQVKStationSeries{});
  FQVKStationSeries& s = *job.Series.Find("9414575");
  s.Id = "9414575";
  // Samples a minute apart from 0 to 70 minutes reach past the last boundary row at 61 minutes, so
  // no row has to fall back on the site's tide. The count is widened to 64 bits before the
  // multiplication: 70 minutes are 42 billion ticks, more than 32 bits hold.
  for (int i = 0; i <= 70; ++i) {
    s.Measured.Times.push_back((job.StartTime + int64_t(i) * 60 * 10'000'000).Ticks);
    s.Measured.Values.push_back(2.0f);
  }
  std::string notes;
  BuildTideBoundary(site, job, 3600.0f, notes);
  ASSERT_EQ(site.Tide.size(), 62u);
  // The site's own tide would give 1.0 m here and 1.2 m at the end. A flat 2.0 m at both ends,
  // together with the empty notes, shows that the station replaced it throughout.
  EXPECT_FLOAT_EQ(site.Tide[0], 2.0f);
  EXPECT_FLOAT_EQ(site.Tide[61], 2.0f);
  EXPECT_EQ(notes, "");
}

TEST(FilledGauges, MeasuredFlowsHoldAnHourPastTheLastSample) {
  FQVKRightNowFetch job;
  job.StartTime = qvk::FDateTime(2025, 1, 10);
  FQVKSiteGauge g = Gauge("USGS-1", 0);
  const int64_t minute = 60 * qvk::FDateTime::TicksPerSecond;
  g.Measured.Times = {job.StartTime.Ticks, job.StartTime.Ticks + 30 * minute};
  g.Measured.Values = {4.0f, 6.0f};
  job.SiteGauges = {g};
  std::vector<FQVKCreekGauge> gauges(2);
  gauges[0].Id = "usgs-1";
  gauges[1].Id = "USGS-2";
  // A value left from an earlier run. The job holds nothing for USGS-2, so the fill must empty
  // this series; otherwise the old flow would be shown as if it had been measured on the new date.
  gauges[1].Measured = {3.0f};
  EXPECT_EQ(FillMeasuredFlows(job, 3 * 3600.0f, gauges), 1);
  // Slots are 600 s apart with both ends counted: 10800 / 600 + 1 = 19. The job's "USGS-1" found
  // the gauge "usgs-1", so ids match without regard to case. Slot 1, at 10 minutes, lies a third
  // of the way from 4 to 6, which gives 4.6667.
  ASSERT_EQ(gauges[0].Measured.size(), 19u);
  EXPECT_NEAR(gauges[0].Measured[1], 4.6667f, 1e-3f); // linear inside the series
  EXPECT_EQ(gauges[0].Measured[3], 6.0f);
  EXPECT_EQ(gauges[0].Measured[9], 6.0f);  // an hour past the last sample
  EXPECT_EQ(gauges[0].Measured[10], -1.0f); // more than an hour past it
  // The peak is taken over the measured slots; the -1 that marks a missing slot doesn't enter it.
  EXPECT_EQ(gauges[0].MeasuredPeak, 6.0f);
  EXPECT_TRUE(gauges[1].Measured.empty());
}

TEST(FilledGauges, ATideGaugeWithTwoIdsTakesTheFirstWhereBothHaveData) {
  FQVKRightNowFetch job;
  const int64_t start = qvk::FDateTime(2025, 1, 10).Ticks;
  const int64_t slot = 600 * qvk::FDateTime::TicksPerSecond;
  // Both series begin at slot 0, but the first ends at slot 1 and the second at slot 2. That
  // leaves slots with two sources, with one and with none.
  job.LevelSeries.Set("CDEC-A", FQVKTimeSeries{{start, start + slot}, {1.0f, 1.0f}});
  job.LevelSeries.Set("CDEC-B", FQVKTimeSeries{{start, start + 2 * slot}, {2.0f, 2.0f}});
  std::vector<FQVKTideGauge> gauges(1);
  gauges[0].Ids = {"CDEC-A", "CDEC-B"};
  // FillObservedTide is given no run length, so the gauge has to bring its slots with it, already
  // marked as missing. Four slots cover 0 to 30 minutes.
  gauges[0].Measured.assign(4, NoGaugeValue);
  FillObservedTide(job, start, gauges);
  // Slots 0 and 1 take the 1.0 of the first id although the second has 2.0 there. Slot 2 comes
  // from the second id, and slot 3 stays missing: observed levels aren't held past their last
  // sample, unlike the measured flows above.
  EXPECT_THAT(gauges[0].Measured, ::testing::ElementsAre(1.0f, 1.0f, 2.0f, NoGaugeValue));
}

TEST(LiveGauges, HoldThroughTheWarmupAndRecedeAfter) {
  FQVKSiteNetwork site;
  site.NumNodes = 3;
  FQVKRightNowFetch job;
  // One gauge of the three can be fed. USGS-2 sits at compartment 7 of a site with three, and
  // USGS-3 has the default flow of -1, which means no reading. Both are passed over without taking
  // up a forcing column.
  job.SiteGauges = {Gauge("USGS-1", 1, 10.0f), Gauge("USGS-2", 7, 5.0f), Gauge("USGS-3", 2)};
  job.SiteGauges[0].RecessionDays = 7.0f;
  const float warmup = 12 * 3600.0f;
  const float run = warmup + 7 * 86400.0f;
  EXPECT_EQ(BuildLiveGaugeForcing(site, job, run, warmup), 1);
  ASSERT_EQ(site.NumForce, 2);
  // NodeInflow holds the forcing column that feeds a compartment. Column 0 is the rain, so a 0
  // here can mean no inflow, and the first gauge gets column 1.
  EXPECT_THAT(site.NodeInflow, ::testing::ElementsAre(0u, 1u, 0u));
  EXPECT_FLOAT_EQ(site.Forcing[72 * 2 + 1], 10.0f); // 12 h
  // The run ends seven days after the warm-up, at row 648000 / 600 = 1080. With a recession time
  // of seven days the flow has then fallen to 1/e of its start: 10 * 0.36788 = 3.6788. Row 72
  // above is the end of the warm-up, where the flow is still whole.
  const int32_t week = static_cast<int32_t>(run / 600.0f);
  EXPECT_NEAR(site.Forcing[static_cast<size_t>(week) * 2 + 1], 3.6788f, 1e-3f);
}

// A chain 0 <- 1 <- 2 <- 3 draining to the open water at 0.
FQVKSiteNetwork Chain() {
  FQVKSiteNetwork site;
  site.NumNodes = 4;
  site.NumLevels = 1;
  site.NodeLev = {-1.0f, 1.0f, 2.0f, 3.0f};
  site.NodeBC = {1, 0, 0, 0};
  site.LinkA = {0, 1, 2};
  site.LinkB = {1, 2, 3};
  site.LinkCMin = {1.0f, 2.0f, 3.0f};
  // The links of compartment i are NodeLinks from NodeLinkPtr[i] up to, but not including,
  // NodeLinkPtr[i + 1]. Compartment 1 has entries 1 and 2, which are links 0 and 1. A link appears
  // in the lists of both its ends, so three links make six entries; a change to LinkA or LinkB has
  // to be carried into both arrays.
  site.NodeLinkPtr = {0, 1, 3, 5, 6};
  site.NodeLinks = {0, 0, 1, 1, 2, 2};
  site.NodePlan = {0.0f, 10.0f, 10.0f, 10.0f};
  site.TEnd = 3600.0f;
  return site;
}

TEST(MeasuredInflow, OnlyTheLowerOfTwoGaugesOnOneCreekIsFedAndTheLandAboveGetsNoRain) {
  struct FCase {
    const char* Name;
    bool bMeasured;
    std::vector<float> Plan;
    std::vector<uint32_t> Inflow;
    const char* Note;
  };
  // A measured flow already contains the rain that fell upstream, so feeding it in takes the rain
  // area from the gauge's compartment and all above it; keeping that area would count the water
  // twice. For the same reason the upper gauge isn't fed, as its water passes the lower one. Base
  // flow contains no storm rain, so in that case both gauges are fed and the rain areas stay.
  const std::vector<FCase> cases = {
      {"measured", true, {0.0f, 0.0f, 0.0f, 0.0f}, {0u, 1u, 0u, 0u},
       "measured flow fed in at 1 gauges; tide"},
      {"base flow", false, {0.0f, 10.0f, 10.0f, 10.0f}, {0u, 1u, 0u, 2u},
       "measured base flow at 2 gauges; tide"},
  };
  for (const FCase& c : cases) {
    FQVKSiteNetwork site = Chain();
    FQVKRightNowFetch job;
    job.StartTime = qvk::FDateTime(2025, 1, 10);
    const int64_t hour = 3600 * qvk::FDateTime::TicksPerSecond;
    FQVKSiteGauge lower = Gauge("USGS-L", 1);
    lower.Measured = {{job.StartTime.Ticks, job.StartTime.Ticks + hour}, {8.0f, 8.0f}};
    FQVKSiteGauge upper = Gauge("USGS-U", 3);
    upper.Measured = {{job.StartTime.Ticks, job.StartTime.Ticks + hour}, {2.0f, 2.0f}};
    job.SiteGauges = {lower, upper};
    std::vector<FQVKCreekGauge> gauges(2);
    gauges[0].Id = "USGS-L";
    gauges[0].Node = 1;
    gauges[0].bSiteGauge = true;
    gauges[1].Id = "USGS-U";
    gauges[1].Node = 3;
    gauges[1].bSiteGauge = true;
    std::string notes = "tide";
    // The note is put in front of what the string already holds, where BuildTideBoundary adds its
    // own at the end. The second flag asks for the Anderson outflow, which the next test covers.
    ApplyMeasuredInflow(site, c.bMeasured, false, {}, job, gauges, notes);
    EXPECT_EQ(site.NodePlan, c.Plan) << c.Name;
    EXPECT_EQ(site.NodeInflow, c.Inflow) << c.Name;
    EXPECT_EQ(notes, c.Note) << c.Name;
    EXPECT_FLOAT_EQ(site.Forcing[1], 8.0f) << c.Name;
    // The gauge is marked as fed in when its measured record drives the run. Base flow from the
    // same gauge leaves the mark unset, although NodeInflow names a column for it.
    EXPECT_EQ(gauges[0].bFedIn, c.bMeasured) << c.Name;
  }
}

TEST(MeasuredInflow, AndersonsMeasuredOutflowLeavesItsPoolForTheMadroneGaugeOrSaysWhyNot) {
  // The chain with the pool at 3 (its deepest compartment first of the two) draining past the
  // Madrone gauge at 2; a site gauge of the scenario sits at 1 or 2.
  struct FCase {
    const char* Name;
    bool bMeasured;
    std::string Reservoir;
    std::vector<int32_t> Pool;
    int32_t MadroneNode;
    bool bMadroneReadings;
    int32_t SiteGaugeNode;
    std::vector<uint32_t> Inflow;
    const char* Note;
  };
  const char* applied = "measured base flow at 1 gauges; Anderson outflow as measured; tide";
  // The first case also covers two tolerances: the reservoir is found inside "Lake ANDERSON"
  // whatever the case of its letters, and pool compartment 9, outside this site of four, is
  // skipped in favour of 3. Each other case breaks one condition and expects the site gauge's
  // column to stay, the pool and the Madrone compartment to get none, and the note to give the
  // reason.
  const std::vector<FCase> cases = {
      {"applied", false, "Lake ANDERSON", {9, 3}, 2, true, 1, {0u, 1u, 3u, 2u}, applied},
      {"no reservoir",
       false,
       "Calero",
       {3},
       2,
       true,
       1,
       {0u, 1u, 0u, 0u},
       "measured base flow at 1 gauges; Anderson outflow not applied: this site has no Anderson "
       "Reservoir; tide"},
      {"no pool",
       false,
       "Anderson",
       {},
       2,
       true,
       1,
       {0u, 1u, 0u, 0u},
       "measured base flow at 1 gauges; Anderson outflow not applied: this site has no Anderson "
       "Reservoir; tide"},
      {"gauge off the map",
       false,
       "Anderson",
       {3},
       7,
       true,
       1,
       {0u, 1u, 0u, 0u},
       "measured base flow at 1 gauges; Anderson outflow not applied: the Madrone gauge isn't on "
       "this site's map; tide"},
      {"no readings",
       false,
       "Anderson",
       {3},
       2,
       false,
       1,
       {0u, 1u, 0u, 0u},
       "measured base flow at 1 gauges; Anderson outflow not applied: the Madrone gauge has no "
       "readings for the date; tide"},
      {"fed further down",
       true,
       "Anderson",
       {3},
       2,
       true,
       1,
       {0u, 1u, 0u, 0u},
       "measured flow fed in at 1 gauges; Anderson outflow not applied: measured flow fed in "
       "further down Coyote Creek already holds it; tide"},
      {"compartment taken",
       false,
       "Anderson",
       {3},
       2,
       true,
       2,
       {0u, 0u, 1u, 0u},
       "measured base flow at 1 gauges; Anderson outflow not applied: another gauge feeds that "
       "compartment; tide"},
      {"pool off the map",
       false,
       "Anderson",
       {-1, 4},
       2,
       true,
       1,
       {0u, 1u, 0u, 0u},
       "measured base flow at 1 gauges; Anderson outflow not applied: Anderson's pool has no "
       "compartments on this map; tide"},
  };
  for (const FCase& c : cases) {
    FQVKSiteNetwork site = Chain();
    // Three hours are far longer than the ten minutes of readings, so the last row shows what
    // happens after they end.
    site.TEnd = 3 * 3600.0f;
    FQVKRightNowFetch job;
    job.StartTime = qvk::FDateTime(2025, 1, 10);
    const int64_t tenMinutes = 600 * qvk::FDateTime::TicksPerSecond;
    FQVKSiteGauge creek = Gauge("USGS-S", c.SiteGaugeNode);
    creek.Measured = {{job.StartTime.Ticks, job.StartTime.Ticks + tenMinutes}, {1.0f, 1.0f}};
    job.SiteGauges = {creek};
    if (c.bMadroneReadings) {
      // Readings for the first ten minutes only: the release is held at the last one.
      FQVKSiteGauge madrone = Gauge("USGS-11170000", c.MadroneNode);
      madrone.Measured = {{job.StartTime.Ticks, job.StartTime.Ticks + tenMinutes}, {5.0f, 9.0f}};
      job.SiteGauges.push_back(madrone);
    }
    FQVKReservoir reservoir;
    reservoir.Name = c.Reservoir;
    reservoir.Nodes = c.Pool;
    std::vector<FQVKCreekGauge> gauges(2);
    gauges[0].Id = "USGS-S";
    gauges[0].Node = c.SiteGaugeNode;
    gauges[0].bSiteGauge = true;
    gauges[1].Id = "USGS-11170000";
    gauges[1].Name = "Madrone";
    gauges[1].Node = c.MadroneNode;
    std::string notes = "tide";
    ApplyMeasuredInflow(site, c.bMeasured, true, {reservoir}, job, gauges, notes);
    EXPECT_EQ(site.NodeInflow, c.Inflow) << c.Name;
    EXPECT_EQ(notes, c.Note) << c.Name;
    // This compares two pointers, not two texts. It holds for a case that stores the variable
    // "applied" itself; a new case that should count as applied has to use that variable rather
    // than repeat its words.
    const bool bApplied = c.Note == applied;
    EXPECT_EQ(gauges[1].bFedIn, bApplied) << c.Name;
    // An applied release adds two columns to those of the rain and the site gauge: one takes water
    // out of the pool, the other puts it in at Madrone. The assertion also guards the indexing
    // below, which counts on four columns to a row.
    ASSERT_EQ(site.NumForce, bApplied ? 4 : 2) << c.Name;
    if (bApplied) {
      // The names come from the run's creek gauges, not from the job's. The site gauge has no name
      // in that list, so its column is unnamed, although the job's gauge is called "USGS-S".
      EXPECT_THAT(site.ForceNames,
                  ::testing::ElementsAre("rain_mm_h", "", "Anderson outflow (from the pool)",
                                         "Madrone (Anderson outflow)"));
      const auto at = [&](int32_t row, int32_t col) { return site.Forcing[row * 4 + col]; };
      const int32_t last = site.NumForceT - 1;
      // The two release columns mirror each other in every row checked, so the water is moved and
      // not created: -5 at the pool goes with +5 at Madrone, and -9 with +9 at the end. The 9 of
      // the last reading is held to the end of the run, beyond the hour allowed for the measured
      // flows that are displayed.
      EXPECT_FLOAT_EQ(at(0, 2), -5.0f);
      EXPECT_FLOAT_EQ(at(0, 3), 5.0f);
      EXPECT_FLOAT_EQ(at(1, 3), 9.0f);
      EXPECT_FLOAT_EQ(at(last, 2), -9.0f);
      EXPECT_FLOAT_EQ(at(last, 3), 9.0f);
      // The site gauge's base flow recedes from the start of the run with a time of seven days.
      // Three hours in, that is exp(-10800 / 604800), about 0.98 of the first flow.
      EXPECT_FLOAT_EQ(at(last, 1), 1.0f * std::exp(-last * 600.0f / (7.0f * 86400.0f)));
    }
  }
}

TEST(TraceUpstream, LandWithoutAWayToTheOpenWaterIsOnlyInTheSetAsATarget) {
  FQVKSiteNetwork site = Chain();
  site.NodeLinkPtr = {0, 1, 3, 4, 4}; // compartment 3 loses its link
  // LinkA and LinkB still list link 2; it is gone from the compartments' own lists alone. The
  // result expected below therefore rests on the trace walking those lists.
  site.NodeLinks = {0, 0, 1, 1};
  std::vector<int32_t> down;
  const std::vector<uint8_t> up = TraceUpstream(site, {1}, down);
  EXPECT_THAT(up, ::testing::ElementsAre(0, 1, 1, 0));
  // For each compartment, "down" gives the next one on the way to the open water. It is -1 for the
  // open water itself and for compartment 3, which has no way there. Compartment 3 is therefore
  // not upstream of the target, though its bottom is the highest.
  EXPECT_THAT(down, ::testing::ElementsAre(-1, 0, 1, -1));
}

using FFetchedRunTest = FQVKSiteActorTest;

TEST_F(FFetchedRunTest, ADatedRunWithoutTideStationsKeepsTheScenarioTiming) {
  LoadBasinSite();
  // Read before the start, because a dated run may change the length of the site's run. A warm-up
  // of six hours is asked for below, and the run must still keep this length and an offset of 0.
  const float siteEnd = Actor->Site->TEnd;
  Actor->Services.Fetches = std::make_shared<FQVKWebFetchService>();
  FQVKScenarioSpec spec;
  spec.Name = "Dated";
  spec.Base = EQVKTideSource::DateTime;
  spec.WarmupHours = 6.0f;
  spec.bWarmupForDates = true;
  Actor->StartScenario(spec);
  EXPECT_TRUE(Actor->bRunStarted);
  EXPECT_FALSE(Actor->bDownloading);
  EXPECT_EQ(Actor->ScenarioOffset, 0.0f);
  EXPECT_EQ(Actor->Site->TEnd, siteEnd);
  EXPECT_THAT(Actor->StatusLabel,
              ::testing::HasSubstr("[no tide stations for this site: site tide used]"));
}

TEST_F(FFetchedRunTest, ARunAfterADatedRunShowsNoneOfItsObservedTide) {
  LoadBasinSite();
  // What a dated run of the same length leaves: a gauge with its observed levels.
  const size_t slots = static_cast<size_t>(GaugeSlotCount(Actor->Site->TEnd));
  FQVKTideGauge observed;
  observed.Id = "NOAA-9414575";
  // The old gauge has as many slots as the new run, so a check of lengths alone would not notice
  // that its levels belong to another run.
  observed.Simulated.assign(slots, NoGaugeValue);
  observed.Measured.assign(slots, 1.25f);
  Actor->TideGauges = {observed};
  Actor->StartScenario(SiteTideScenario("second"));
  for (const FQVKTideGauge& gauge : Actor->TideGauges) {
    EXPECT_TRUE(std::all_of(gauge.Measured.begin(), gauge.Measured.end(), IsMissingGaugeValue))
        << gauge.Id;
  }
}

} // namespace

namespace {

// A station `east` metres east of the map origin with hourly amounts ending at 01:00, 02:00...
FQVKRainStation Hourly(const std::string& name, double east, std::vector<float> amounts) {
  FQVKRainStation s;
  s.Id = name;
  s.Name = name;
  s.bHourly = true;
  double e = 0.0;
  double n = 0.0;
  // The same point as the origin in FRainRig; the two have to change together, or `east` no longer
  // counts from the map's origin. The shift is made in projected metres and turned back into
  // degrees, because a station is given by latitude and longitude.
  LatLonToUtm10(37.5, -122.0, e, n);
  Utm10ToLatLon(e + east, n, s.Lat, s.Lon);
  float total = 0.0f;
  for (size_t i = 0; i < amounts.size(); ++i) {
    s.Hourly.Times.push_back(
        (qvk::FDateTime(2025, 1, 10) + int64_t(i + 1) * 3600 * qvk::FDateTime::TicksPerSecond)
            .Ticks);
    s.Hourly.Values.push_back(amounts[i]);
    total += amounts[i];
  }
  s.Total = total;
  return s;
}

FQVKRainStation Daily(const std::string& name, double east, float total) {
  // Made from an hourly station with no amounts, so it has a place and a total but no timing. Its
  // two daily reports match the RainDays of the rig.
  FQVKRainStation s = Hourly(name, east, {});
  s.bHourly = false;
  s.Total = total;
  s.DailyCount = 2;
  return s;
}

// Two compartments 0 m and 1000 m east of the origin, four hours of rain window.
struct FRainRig {
  FQVKSiteNetwork Site;
  FQVKRightNowFetch Job;
  FRainRig() {
    double e = 0.0;
    double n = 0.0;
    LatLonToUtm10(37.5, -122.0, e, n);
    Site.OriginX = e;
    Site.OriginY = n;
    Site.NumNodes = 2;
    Site.NodeXY = {{0.0f, 0.0f}, {1000.0f, 0.0f}};
    Site.NodePlan = {100.0f, 100.0f};
    Site.TEnd = 4 * 3600.0f;
    ResetForcingToRain(Site);
    Job.StartTime = qvk::FDateTime(2025, 1, 10);
    Job.RainStart = Job.StartTime;
    Job.RainEnd = Job.StartTime + int64_t(4) * 3600 * qvk::FDateTime::TicksPerSecond;
    Job.RainDays = 2;
  }
};

TEST(DistributedRain, StationsGiveTotalsAndTimingOrANoteBesideTheOthers) {
  struct FCase {
    const char* Name;
    std::vector<FQVKRainStation> Sources;
    bool bRained;
    const char* Note;
    int32_t TimingColumns;
  };
  // Three usable stations are needed, at least one of them hourly in these cases. The average in
  // the note is that of the stations kept: (4 + 8 + 12) / 3 = 8 mm, and 28 / 3 gives 9 mm once the
  // dry gauge is out. The hourly count leaves out the dry gauge even where its total is used,
  // since half a millimetre gives no timing. The note also drops ", CA US" from a name and takes
  // the first of two equal totals.
  const std::vector<FCase> cases = {
      {"two stations are too few",
       {Hourly("a", 0, {1, 1, 1, 1}), Hourly("b", 1000, {2, 2, 2, 2})},
       false,
       "tide; rain records unavailable (2 gauges, 2 hourly): no rain",
       0},
      {"three hourly stations, the wettest named",
       {Hourly("a", 0, {1, 1, 1, 1}), Hourly("b", 1000, {2, 2, 2, 2}),
        Hourly("c, CA US", 500, {3, 3, 3, 3})},
       true,
       "tide; rain from 3 gauges (3 hourly), map average 8 mm, most 12 mm at c",
       3},
      {"a dry hourly gauge counts in a modest storm",
       {Hourly("a", 0, {1, 1, 1, 1}), Hourly("dry", 500, {0.5f, 0, 0, 0}), Daily("d1", 0, 8),
        Daily("d2", 1000, 8)},
       true,
       "tide; rain from 4 gauges (1 hourly), map average 5 mm, most 8 mm at d1",
       1},
      {"and is left out in a wet one",
       {Hourly("a", 0, {1, 1, 1, 1}), Hourly("dry", 500, {0.5f, 0, 0, 0}), Daily("d1", 0, 12),
        Daily("d2", 1000, 12)},
       true,
       "tide; rain from 3 gauges (1 hourly), map average 9 mm, most 12 mm at d1",
       1},
      {"an hourly gauge with too few hours",
       {Hourly("a", 0, {1, 1, 1, 1}), Hourly("short", 500, {5, 5}), Daily("d1", 0, 8)},
       false,
       "tide; rain records unavailable (2 gauges, 1 hourly): no rain",
       0},
  };
  for (const FCase& c : cases) {
    FRainRig rig;
    rig.Job.RainSources = c.Sources;
    std::string notes = "tide";
    std::vector<std::string> used;
    EXPECT_EQ(DistributeRain(rig.Site, rig.Job, 1.0f, notes, used), c.bRained) << c.Name;
    EXPECT_EQ(notes, c.Note) << c.Name;
    // Column 0 is the average rain. Each hourly station that gives timing adds one column, daily
    // stations add none, and a failed distribution leaves the average column alone.
    EXPECT_EQ(rig.Site.NumForce, 1 + c.TimingColumns) << c.Name;
  }
}

TEST(DistributedRain, TimingFollowsTheNearestStationsAndTotalsTheirDistances) {
  FRainRig rig;
  // All three total 4 mm, so any difference between compartments comes from timing. The columns
  // follow this order: west is 1, east 2 and mid 3. A timing column holds the share of the
  // station's total that falls in one second, so all of it in one hour is 1 / 3600.
  rig.Job.RainSources = {Hourly("west", 0, {4, 0, 0, 0}), Hourly("east", 1000, {0, 0, 0, 4}),
                         Hourly("mid", 500, {1, 1, 1, 1})};
  rig.Site.NodeXY = {{0.0f, 0.0f}, {250.0f, 0.0f}};
  std::string notes;
  std::vector<std::string> used;
  ASSERT_TRUE(DistributeRain(rig.Site, rig.Job, 1.0f, notes, used));
  ASSERT_EQ(rig.Site.NumForce, 4);
  // Row 0 (00:00 to 00:10) lies in the first hour: only "west" rains then, all of its total.
  EXPECT_FLOAT_EQ(rig.Site.Forcing[1], 1.0f / 3600.0f);
  EXPECT_FLOAT_EQ(rig.Site.Forcing[2], 0.0f);
  // Every station holds 4 mm, so the map mean is the timing mean: (4 + 0 + 1) / 3 mm an hour.
  EXPECT_NEAR(rig.Site.Forcing[0], 5.0 / 3.0 * 2.7777777777777776e-7, 1e-12);
  // The compartment on "west" counts it as 500 m away; the one halfway to "mid" weighs both.
  const FQVKVec4f a = rig.Site.NodeRain[0];
  EXPECT_NEAR(a.X, 0.004f, 1e-6f);
  EXPECT_EQ(static_cast<int32_t>(a.Z), 1);
  EXPECT_EQ(static_cast<int32_t>(a.W), 3);
  // Y is the share of the timing taken from column Z, and the rest comes from column W. On the
  // west station that is all of it; at 250 m, as far from west as from mid, it is one half.
  EXPECT_FLOAT_EQ(a.Y, 1.0f);
  const FQVKVec4f half = rig.Site.NodeRain[1];
  EXPECT_FLOAT_EQ(half.Y, 0.5f);
  EXPECT_EQ(rig.Site.RainSweep, 0.0f);
}

} // namespace

namespace {

// A transport that keeps every request and answers only when told to, with a failure.
class FSilentTransport : public qvk::IHttpTransport {
public:
  void Send(qvk::FHttpRequest request, qvk::FHttpCompletion completion) override {
    Urls.push_back(request.Url);
    Completions.push_back(std::move(completion));
  }
  void FailAll() {
    // The list is moved out before any completion runs, because a completion may send a further
    // request, and adding to the list during the loop would invalidate it. Such a request waits
    // for the next call.
    std::vector<qvk::FHttpCompletion> pending = std::move(Completions);
    Completions.clear();
    for (auto& completion : pending) {
      completion(qvk::FHttpResponse{});
    }
  }
  std::vector<std::string> Urls;
  std::vector<qvk::FHttpCompletion> Completions;
};

// Jobs that go out through the silent transport, kept for the test.
class FKeptFetches : public IQVKFetchService {
public:
  std::shared_ptr<FQVKRightNowFetch> MakeSharedRightNowFetch() override {
    auto job = std::make_shared<FQVKRightNowFetch>();
    job->Transport = Transport;
    job->CacheFolder = CacheFolder;
    Jobs.push_back(job);
    return job;
  }
  std::shared_ptr<FSilentTransport> Transport = std::make_shared<FSilentTransport>();
  std::string CacheFolder;
  // These references keep every job alive after the actor lets go of it. A test that checks a
  // job's release has to clear the list first.
  std::vector<std::shared_ptr<FQVKRightNowFetch>> Jobs;
};

TEST_F(FFetchedRunTest, ASavedDatedRunFetchesOnlyTheObservedLevelsItLacks) {
  struct FCase {
    const char* Name;
    bool bRealDates;
    float Observed; // the gauge's slots
    bool bFetches;
  };
  const std::vector<FCase> cases = {
      {"a dated run lacking its levels", true, NoGaugeValue, true},
      {"a run on the site's tide", false, NoGaugeValue, false},
      {"levels already there", true, 1.0f, false},
  };
  // The catalogue names one district level gauge.
  ASSERT_TRUE(qvk::WriteTextFile(Temp / "project/Data/scvwd_gauges.json",
                                 R"({"gauges": [{"name": "Creek level", "ids": ["5011"]}]})"));
  qvk::Paths::SetProjectDir(Temp / "project");
  for (const FCase& c : cases) {
    GiveSite();
    auto fetches = std::make_shared<FKeptFetches>();
    fetches->CacheFolder = Temp / "cache";
    Actor->Services.Fetches = fetches;
    Actor->TideRefetch.reset();
    Actor->bRealDates = c.bRealDates;
    Actor->RunStartTicks = qvk::FDateTime(2025, 1, 10).Ticks;
    FQVKTideGauge gauge;
    gauge.Id = "CDEC-COY";
    gauge.Ids = {"CDEC-COY"};
    gauge.Measured.assign(4, c.Observed);
    Actor->TideGauges = {gauge};
    Actor->FetchObservedTide();
    EXPECT_EQ(Actor->TideRefetch != nullptr, c.bFetches) << c.Name;
    if (c.bFetches) {
      const FQVKRightNowFetch& job = *Actor->TideRefetch;
      EXPECT_TRUE(job.TideStations.empty()) << c.Name;
      // The gauge is CDEC-COY, but the id asked for is the catalogue's, so a refetch covers the
      // district gauges as well as those already listed.
      EXPECT_EQ(job.LevelGaugeIds, std::vector<std::string>{"5011"}) << c.Name;
    }
    fetches->Transport->FailAll(); // the job ends, as every request does
  }
  qvk::Paths::SetProjectDir("");
}

// Requests dropped unanswered (the transport goes, the program ends) free their job: the job
// keeps its completion, which therefore must not hold the job.
TEST_F(FFetchedRunTest, AJobWhoseRequestsAreDroppedUnansweredIsFreed) {
  ASSERT_TRUE(qvk::WriteTextFile(Temp / "project/Data/scvwd_gauges.json",
                                 R"({"gauges": [{"name": "Creek level", "ids": ["5011"]}]})"));
  qvk::Paths::SetProjectDir(Temp / "project");
  GiveSite();
  auto fetches = std::make_shared<FKeptFetches>();
  fetches->CacheFolder = Temp / "cache";
  Actor->Services.Fetches = fetches;
  Actor->bRealDates = true;
  Actor->RunStartTicks = qvk::FDateTime(2025, 1, 10).Ticks;
  FQVKTideGauge gauge;
  gauge.Id = "CDEC-COY";
  gauge.Ids = {"CDEC-COY"};
  gauge.Measured.assign(4, NoGaugeValue);
  Actor->TideGauges = {gauge};
  Actor->FetchObservedTide();
  ASSERT_TRUE(Actor->TideRefetch);
  // The weak reference watches the job without keeping it alive. Once the actor and the fetch
  // service have let go, the completions in the transport are the last holders. Clearing them must
  // free the job, which fails if the completion stored in the job refers back to it strongly.
  const std::weak_ptr<FQVKRightNowFetch> refetch = Actor->TideRefetch;
  Actor->TideRefetch.reset();
  fetches->Jobs.clear();
  // Without a pending request the job would already be free, and the check after it would prove
  // nothing.
  ASSERT_FALSE(fetches->Transport->Completions.empty());
  fetches->Transport->Completions.clear();
  EXPECT_TRUE(refetch.expired()) << "the tide refetch";
  qvk::Paths::SetProjectDir("");

  // A comparison's job, held by nothing but its requests, which hold the transport's slot.
  const auto silent = std::make_shared<FSilentTransport>();
  qvk::Http::SetTransport(silent);
  FQVKCompareRequest request;
  request.Start = qvk::FDateTime(2025, 1, 10);
  request.Hours = 6.0f;
  request.TideStationIds = {"9414290"};
  // The comparison's job is out of reach here, so a token stands in for it. The callback takes the
  // token over, and it expires when the callback, and the job that holds it, are destroyed.
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> done = token;
  FQVKWebCompareFetchService().Start(request,
                                     [held = std::move(token)](FQVKCompareMeasurements) {});
  qvk::Http::SetTransport(nullptr);
  ASSERT_FALSE(silent->Completions.empty());
  silent->Completions.clear();
  EXPECT_TRUE(done.expired()) << "the comparison";
}

TEST_F(FFetchedRunTest, ARefetchThatWasReplacedChangesNothing) {
  GiveSite();
  FQVKTideGauge gauge;
  gauge.Id = "9414290";
  gauge.Measured.assign(2, NoGaugeValue);
  Actor->TideGauges = {gauge};
  Actor->RunStartTicks = qvk::FDateTime(2025, 1, 10).Ticks;
  auto old = std::make_shared<FQVKRightNowFetch>();
  old->Series.Set("9414290", FQVKStationSeries{});
  FQVKStationSeries& s = *old->Series.Find("9414290");
  s.Measured = {{Actor->RunStartTicks, Actor->RunStartTicks + 600 * qvk::FDateTime::TicksPerSecond},
                {1.0f, 1.0f}};
  Actor->TideRefetch = std::make_shared<FQVKRightNowFetch>();
  Actor->OnTideRefetched(old);
  EXPECT_EQ(Actor->TideGauges[0].Measured[0], NoGaugeValue);
  Actor->TideRefetch = old;
  // The same job is delivered again, now as the current one. It fills the slots and clears
  // TideRefetch, so the ignored first call was due to the replacement and not to the data.
  Actor->OnTideRefetched(old);
  EXPECT_EQ(Actor->TideGauges[0].Measured[0], 1.0f);
  EXPECT_FALSE(Actor->TideRefetch);
}

} // namespace
