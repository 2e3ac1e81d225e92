/*
 * These tests drive the page model's background fetches of tide and past records with a fixed
 * clock and a web layer that answers on command. A test changes the scenario, calls Tick with
 * rising times until the changed key has rested, then plays an answer and reads GetPreviewData.
 * The order matters: without the ticks there is no request to answer. The later tests check how
 * raw answers become tide samples, rain bins, flow samples and the notes beside them.
 */
#include "Scenario/QVKScenarioPageModel.h"

#include "QVKFakeScenarioWeb.h"
#include "Site/QVKTempProject.h"

#include "Site/QVKPacificTime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Times are counted in ticks, both when added to an FDateTime and in a series, so the hour is
// given in ticks as well.
constexpr int64_t Hour = 3600LL * qvk::FDateTime::TicksPerSecond;

// A date run a month before the test's present, so it has past records.
FQVKScenarioSpec PastRun() {
  FQVKScenarioSpec spec;
  spec.StartLocal = qvk::FDateTime(2026, 1, 10, 0, 0);
  spec.DurationHours = 24.f;
  return spec;
}

class QVKPreviewData : public ::testing::Test {
protected:
  FQVKTempProject Project;
  std::shared_ptr<FQVKFakeScenarioWeb> Web = std::make_shared<FQVKFakeScenarioWeb>();
  qvk::FDateTime Now{2026, 2, 10, 12, 0};

  // The clock reads Now through the captured fixture, so the page must not outlive the test, and a
  // change to Now would move the page's present.
  std::shared_ptr<FQVKScenarioPageModel> Open(FQVKScenarioSpec spec, std::string site = "") {
    FQVKScenarioPageArgs args;
    args.Spec = std::move(spec);
    args.SiteFolder = std::move(site);
    return FQVKScenarioPageModel::Make(std::move(args), Web, {[this] { return Now; }});
  }
};

// Value i is stamped from + i * step, so the first value lies exactly on from.
FQVKTimeSeries Series(qvk::FDateTime from, std::vector<float> values, int64_t step = Hour) {
  FQVKTimeSeries series;
  for (size_t i = 0; i < values.size(); ++i) {
    series.Times.push_back(from.Ticks + static_cast<int64_t>(i) * step);
    series.Values.push_back(values[i]);
  }
  return series;
}

TEST_F(QVKPreviewData, KeysRestBeforeAnythingIsAsked) {
  const auto page = Open(PastRun());
  EXPECT_EQ(page->TideKey(), "2026.01.10-00.00.00|0|24");
  EXPECT_EQ(page->RecordsKey(), "2026.01.10-00.00.00|24|0|0");
  // A value being dragged changes the keys every frame: nothing leaves until it rests.
  for (int frame = 0; frame < 10; ++frame) {
    page->Scenario().DurationHours = 24.f + static_cast<float>(frame);
    page->Tick(frame * 0.1);
  }
  EXPECT_TRUE(Web->Requests.empty());
  // The last change came at 0.9 s. The tide request has left 0.81 s after it, while the records
  // request is still held back; that one has left 1.01 s after the change.
  page->Tick(0.9 + 0.8 + 0.01);
  ASSERT_EQ(Web->OfKind("Predictions").size(), 1u);
  EXPECT_TRUE(Web->OfKind("Records").empty());
  page->Tick(0.9 + 1.0 + 0.01);
  ASSERT_EQ(Web->OfKind("Records").size(), 1u);
  // The window's hours from the start, one hour beyond each end.
  const auto tide = Web->OfKind("Predictions")[0];
  EXPECT_EQ(tide->Time, PacificToUtc(PastRun().StartLocal) + (-1 * Hour));
  // The last frame left the duration at 24 + 9 = 33 h.
  EXPECT_EQ(tide->Span, 33 + 2);
  // A setting outside the keys sends nothing.
  page->Scenario().LandManning = 0.05f;
  page->Tick(10.0);
  EXPECT_EQ(Web->Requests.size(), 2u);
}

// The date changes while the first tide request is out: the first is cancelled, and its answer,
// arriving last, changes nothing.
TEST_F(QVKPreviewData, OnlyTheLatestTideRequestApplies) {
  const auto page = Open(PastRun());
  // The first tick meets the new key and the second, a second later, finds it rested, so one pair
  // of ticks sends one request. The pair after the date change does the same for the new date.
  page->Tick(0.0);
  page->Tick(1.0);
  page->Scenario().StartLocal = qvk::FDateTime(2026, 1, 11);
  page->Tick(2.0);
  page->Tick(3.0);
  const auto requests = Web->OfKind("Predictions");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0]->bCancelled);
  const qvk::FDateTime start = PacificToUtc(qvk::FDateTime(2026, 1, 11));
  requests[1]->Series(Series(start, {1.f, 2.f}));
  // The stale answer has three samples and other values, so applying it would show in both the
  // count and the contents.
  requests[0]->Series(Series(start, {9.f, 9.f, 9.f}));
  const auto& samples = page->GetPreviewData().TideSamples;
  ASSERT_EQ(samples.size(), 2u);
  // A sample pairs the hour from the run's start with the value: the second one is stamped an hour
  // after the start and becomes (1, 2).
  EXPECT_EQ(samples[0], std::make_pair(0.f, 1.f));
  EXPECT_EQ(samples[1], std::make_pair(1.f, 2.f));
  EXPECT_EQ(page->GetPreviewData().TideNote, "");
}

TEST_F(QVKPreviewData, TideNotesFollowTheSourceAndTheAnswer) {
  FQVKScenarioSpec spec = PastRun();
  spec.Base = EQVKTideSource::SiteFiles;
  const auto page = Open(spec);
  page->Tick(0.0);
  page->Tick(1.0);
  EXPECT_TRUE(Web->Requests.empty()); // the keys start empty
  page->Scenario().Base = EQVKTideSource::DateTime;
  page->Tick(2.0);
  page->Tick(3.0);
  EXPECT_EQ(page->GetPreviewData().TideNote, "  (fetching tide...)");
  // A successful answer can still be useless: its single sample is stamped a month after the run,
  // and the note reports the tide as unavailable.
  Web->OfKind("Predictions")[0]->Series(Series(Now, {1.f}));
  EXPECT_EQ(page->GetPreviewData().TideNote, "  (NOAA tide unavailable)");
  page->Scenario().Base = EQVKTideSource::SiteFiles;
  page->Tick(4.0);
  page->Tick(5.0);
  // No answer is played after this switch; the page replaces the note by itself.
  EXPECT_EQ(page->GetPreviewData().TideNote, "  (site's own tide)");
  EXPECT_TRUE(page->GetPreviewData().TideSamples.empty());
}

// Switching to a future start drops the records and cancels their fetch.
TEST_F(QVKPreviewData, SupersededRecordsFetchIsCancelledAndIgnored) {
  const auto page = Open(PastRun());
  page->Tick(0.0);
  page->Tick(1.1);
  ASSERT_EQ(Web->OfKind("Records").size(), 1u);
  const auto first = Web->OfKind("Records")[0];
  page->Scenario().StartLocal = qvk::FDateTime(2026, 3, 1);
  // March 1 lies after the test's present of February 10, so there are no past records to ask for.
  // The key is empty at once, before any tick.
  EXPECT_EQ(page->RecordsKey(), "");
  page->Tick(2.0);
  page->Tick(3.1);
  EXPECT_TRUE(first->bCancelled);
  FQVKRecordsAnswer answer;
  FQVKSiteGauge gauge;
  gauge.Measured = Series(first->Records.WindowStartUtc, {5.f, 5.f});
  answer.Gauges = {gauge};
  // Both readings lie within the old window and would give flow samples if the answer were
  // applied.
  first->RecordsDone(answer);
  EXPECT_TRUE(page->GetPreviewData().FlowSamples.empty());
  EXPECT_EQ(Web->OfKind("Records").size(), 1u);
}

TEST_F(QVKPreviewData, RecordsReadTheLoadedSiteAndItsBox) {
  // The origin is the upper left corner, so y 4150000 is the north edge and has to come out as
  // MaxLat, near 37.5. A box with its edges swapped would fail the comparisons of minimum and
  // maximum.
  Project.Write("Data/south/header.json",
                R"({"origin_upper_left_xy": [580000, 4150000], "pixels": [100, 200],
                    "pixel_size_m": 100})");
  FQVKScenarioSpec spec = PastRun();
  spec.bRainRecords = true;
  const auto page = Open(spec, "Data/south");
  page->Tick(0.0);
  page->Tick(1.1);
  ASSERT_EQ(Web->OfKind("Records").size(), 1u);
  const FQVKRecordsRequest& request = Web->OfKind("Records")[0]->Records;
  // The page was opened with a folder relative to the project; the request carries the full path.
  EXPECT_EQ(request.SiteFolder, Project.Path("Data/south"));
  EXPECT_TRUE(request.bRainRecords);
  EXPECT_LT(request.MinLat, request.MaxLat);
  EXPECT_LT(request.MinLon, request.MaxLon);
  EXPECT_NEAR(request.MaxLat, 37.5, 0.1);
  EXPECT_EQ(request.Hours, 24.f);
}

// Rain is the hourly stations' timing scaled to the map's mean total; a station whose total is
// unknown is counted on neither side of the ratio.
TEST_F(QVKPreviewData, RainScaleCountsOnlyStationsWithKnownTotals) {
  // AllKnown: the map's mean is (10 + 30) / 2 = 20 and the hourly stations' mean is 10, so 2 mm
  // becomes 2 * 20 / 10 = 4 mm. HourlyTotalUnknown gives the same 4 mm, though its third station
  // still counts in the note. NoHourlyTotalKnown has no ratio to scale by, so the measured 2 mm
  // stays.
  struct FCase {
    const char* Name;
    std::vector<float> HourlyTotals; // one hourly station each
    std::vector<float> DailyTotals;  // stations without hourly values
    // 0 means that no bins are expected at all, not a first bin without rain.
    float FirstBin;
    const char* Note;
  };
  // Every hourly station reports 2 mm in the first hour.
  const std::vector<FCase> cases = {
      {"AllKnown", {10.f}, {30.f}, 2.f * 20.f / 10.f, "  (2 gauges, 1 hourly; map average)"},
      {"HourlyTotalUnknown",
       {10.f, -1.f},
       {30.f},
       2.f * 20.f / 10.f,
       "  (3 gauges, 2 hourly; map average)"},
      {"NoHourlyTotalKnown", {-1.f}, {30.f}, 2.f, "  (2 gauges, 1 hourly; map average)"},
      {"NoTotalsAtAll", {-1.f}, {}, 0.f, "  (no rain records)"},
  };
  for (const FCase& c : cases) {
    FQVKScenarioSpec spec = PastRun();
    spec.bRainRecords = true;
    // The cases share one web layer, so the requests of the case before must go or the count of 1
    // below fails.
    Web->Requests.clear();
    const auto page = Open(spec);
    page->Tick(0.0);
    page->Tick(1.1);
    ASSERT_EQ(Web->OfKind("Records").size(), 1u) << c.Name;
    const auto request = Web->OfKind("Records")[0];
    const qvk::FDateTime start = request->Records.WindowStartUtc;
    FQVKRecordsAnswer answer;
    for (const float total : c.HourlyTotals) {
      FQVKRainStation station;
      station.bHourly = true;
      // Stamped at the end of the first hour; one at the window's start is ignored.
      station.Hourly = Series(start, {7.f, 2.f});
      // A negative total stands for an unknown one.
      station.Total = total;
      answer.RainStations.push_back(station);
    }
    for (const float total : c.DailyTotals) {
      FQVKRainStation station;
      station.Total = total;
      answer.RainStations.push_back(station);
    }
    request->RecordsDone(answer);
    const FQVKPreviewData& data = page->GetPreviewData();
    EXPECT_EQ(data.RecordsNote, c.Note) << c.Name;
    if (c.FirstBin > 0.f) {
      // One bin for each of the 24 hours, placed at the middle of its hour, hence 0.5 for the
      // first.
      ASSERT_EQ(data.RainRecords.size(), 24u) << c.Name;
      EXPECT_EQ(data.RainRecords[0].first, 0.5f) << c.Name;
      EXPECT_NEAR(data.RainRecords[0].second, c.FirstBin, 1e-5) << c.Name;
      EXPECT_EQ(data.RainRecords[1].second, 0.f) << c.Name;
    } else {
      EXPECT_TRUE(data.RainRecords.empty()) << c.Name;
    }
  }
}

TEST_F(QVKPreviewData, FlowIsTheHalfHourlyTotalOfTheMeasuredGauges) {
  FQVKScenarioSpec spec = PastRun();
  spec.DurationHours = 1.f;
  spec.bWarmupForDates = true;
  spec.WarmupHours = 1.f;
  const auto page = Open(spec);
  page->Tick(0.0);
  page->Tick(1.1);
  const auto request = Web->OfKind("Records").at(0);
  const qvk::FDateTime start = request->Records.WindowStartUtc;
  // The warm-up hour belongs to the window, so records are asked for from an hour before the start
  // and the samples begin at hour -1.
  EXPECT_EQ(start, PacificToUtc(spec.StartLocal) + (-Hour));
  FQVKRecordsAnswer answer;
  // Only rising adds to the total: its readings 0, 4 and 8 fall on hours -1, 0 and 1, and the half
  // hours between are interpolated to 2 and 6. Negative flow adds nothing, and neither does a
  // gauge with a single reading, or the 100 would show.
  FQVKSiteGauge rising, negative, single;
  rising.Measured = Series(start, {0.f, 4.f, 8.f});
  negative.Measured = Series(start, {-3.f, -3.f});
  single.Measured = Series(start, {100.f});
  answer.Gauges = {rising, negative, single};
  request->RecordsDone(answer);
  const std::vector<std::pair<float, float>> expected = {
      {-1.f, 0.f}, {-0.5f, 2.f}, {0.f, 4.f}, {0.5f, 6.f}, {1.f, 8.f}};
  EXPECT_EQ(page->GetPreviewData().FlowSamples, expected);
  EXPECT_EQ(page->GetPreviewData().RecordsNote, "");
}

} // namespace
