// What a finished fetch job gives a date or Right Now run: the sources that stop it, the tide
// boundary, the creek inflows, and the notes and gauges left for the next run.

#include "Run/QVKFetchedInputs.h"

#include "Web/QVKRightNowFetch.h"

#include "QVKSiteActorTestWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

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
    job.Tag = "T";
    job.TideStationOfBoundary.Set("north", "9414290");
    job.TideStationOfBoundary.Set("south", "9414575");
    job.SiteGauges = {Gauge("USGS-1", 0), Gauge("USGS-9", 0)};
    job.SiteGauges[1].bInflow = false;
    job.MissingKeys = c.Missing;
    job.bWantRainRecords = c.bRecords;
    job.bWantForecast = c.bForecast;
    std::vector<std::string> names;
    std::vector<std::string> keys;
    for (const FQVKMissingSource& m : MissingRunSources(job, c.bRightNow)) {
      names.push_back(m.Name);
      keys.insert(keys.end(), m.Keys.begin(), m.Keys.end());
    }
    EXPECT_EQ(names, c.Sources) << c.Name;
    EXPECT_EQ(keys, c.Keys) << c.Name;
  }
  // A Right Now job's latest flows.
  FQVKRightNowFetch job;
  job.SiteGauges = {Gauge("USGS-1", 0)};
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
  job.OceanAnomaly = 0.5f;
  std::string notes = "reservoirs checked";
  BuildTideBoundary(site, job, 3600.0f, notes);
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
  for (int i = 0; i <= 70; ++i) {
    s.Measured.Times.push_back((job.StartTime + int64_t(i) * 60 * 10'000'000).Ticks);
    s.Measured.Values.push_back(2.0f);
  }
  std::string notes;
  BuildTideBoundary(site, job, 3600.0f, notes);
  ASSERT_EQ(site.Tide.size(), 62u);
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
  gauges[1].Measured = {3.0f};
  EXPECT_EQ(FillMeasuredFlows(job, 3 * 3600.0f, gauges), 1);
  ASSERT_EQ(gauges[0].Measured.size(), 19u);
  EXPECT_NEAR(gauges[0].Measured[1], 4.6667f, 1e-3f); // linear inside the series
  EXPECT_EQ(gauges[0].Measured[3], 6.0f);
  EXPECT_EQ(gauges[0].Measured[9], 6.0f);  // an hour past the last sample
  EXPECT_EQ(gauges[0].Measured[10], -1.0f); // more than an hour past it
  EXPECT_EQ(gauges[0].MeasuredPeak, 6.0f);
  EXPECT_TRUE(gauges[1].Measured.empty());
}

TEST(FilledGauges, ATideGaugeWithTwoIdsTakesTheFirstWhereBothHaveData) {
  FQVKRightNowFetch job;
  const int64_t start = qvk::FDateTime(2025, 1, 10).Ticks;
  const int64_t slot = 600 * qvk::FDateTime::TicksPerSecond;
  job.LevelSeries.Set("CDEC-A", FQVKTimeSeries{{start, start + slot}, {1.0f, 1.0f}});
  job.LevelSeries.Set("CDEC-B", FQVKTimeSeries{{start, start + 2 * slot}, {2.0f, 2.0f}});
  std::vector<FQVKTideGauge> gauges(1);
  gauges[0].Ids = {"CDEC-A", "CDEC-B"};
  gauges[0].Measured.assign(4, NoGaugeValue);
  FillObservedTide(job, start, gauges);
  EXPECT_THAT(gauges[0].Measured, ::testing::ElementsAre(1.0f, 1.0f, 2.0f, NoGaugeValue));
}

TEST(LiveGauges, HoldThroughTheWarmupAndRecedeAfter) {
  FQVKSiteNetwork site;
  site.NumNodes = 3;
  FQVKRightNowFetch job;
  job.SiteGauges = {Gauge("USGS-1", 1, 10.0f), Gauge("USGS-2", 7, 5.0f), Gauge("USGS-3", 2)};
  job.SiteGauges[0].RecessionDays = 7.0f;
  const float warmup = 12 * 3600.0f;
  const float run = warmup + 7 * 86400.0f;
  EXPECT_EQ(BuildLiveGaugeForcing(site, job, run, warmup), 1);
  ASSERT_EQ(site.NumForce, 2);
  EXPECT_THAT(site.NodeInflow, ::testing::ElementsAre(0u, 1u, 0u));
  EXPECT_FLOAT_EQ(site.Forcing[72 * 2 + 1], 10.0f); // 12 h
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
    ApplyMeasuredInflow(site, c.bMeasured, job, gauges, notes);
    EXPECT_EQ(site.NodePlan, c.Plan) << c.Name;
    EXPECT_EQ(site.NodeInflow, c.Inflow) << c.Name;
    EXPECT_EQ(notes, c.Note) << c.Name;
    EXPECT_FLOAT_EQ(site.Forcing[1], 8.0f) << c.Name;
    EXPECT_EQ(gauges[0].bFedIn, c.bMeasured) << c.Name;
  }
}

TEST(TraceUpstream, LandWithoutAWayToTheOpenWaterIsOnlyInTheSetAsATarget) {
  FQVKSiteNetwork site = Chain();
  site.NodeLinkPtr = {0, 1, 3, 4, 4}; // compartment 3 loses its link
  site.NodeLinks = {0, 0, 1, 1};
  std::vector<int32_t> down;
  const std::vector<uint8_t> up = TraceUpstream(site, {1}, down);
  EXPECT_THAT(up, ::testing::ElementsAre(0, 1, 1, 0));
  EXPECT_THAT(down, ::testing::ElementsAre(-1, 0, 1, -1));
}

using FFetchedRunTest = FQVKSiteActorTest;

TEST_F(FFetchedRunTest, ADatedRunWithoutTideStationsKeepsTheScenarioTiming) {
  LoadBasinSite();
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
