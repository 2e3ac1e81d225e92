// The tide data service's answers, the boundary level lookup with its fade and its gaps, and the
// scenario page's tide requests on the scripted transport.

#include "Web/QVKTideSource.h"

#include "QVKWebTestRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using qvk::FDateTime;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Puts fixed answers and hand-built series through the tide code and checks the levels in metres
// that come out. The lookup tests fill a job's series directly through TideJob and then ask
// TideLevelAt. The request tests script an answer by a piece of its URL, send the request and read
// the callback's values after DeliverAll. Durations are in ticks, the unit of FDateTime, and -9999
// marks a level that cannot be given.
constexpr int64_t Minute = 60 * FDateTime::TicksPerSecond;
constexpr int64_t Hour = 60 * Minute;

// Times and Values run in parallel, one value for each time; both are empty where the answer
// yields nothing.
struct FCoopsCase {
  const char* Name;
  const char* Answer;
  std::vector<FDateTime> Times;
  std::vector<float> Values;
};

TEST(CoopsSeries, KeepsReadableLevelsInOrder) {
  const FDateTime t0(2025, 1, 9, 12, 0);
  const FDateTime t6(2025, 1, 9, 12, 6);
  // A reading must be later than the last one kept: of 12:06, 12:06 and 12:00 the first stays with
  // its 1 and the other two go, so times rise strictly. Good readings placed after bad ones show
  // that a skipped entry does not end the parsing.
  const std::vector<FCoopsCase> cases = {
      {"SixteenCharacterTimeIsUtc",
       R"({"data":[{"t":"2025-01-09 12:06","v":"1.5"}]})",
       {t6},
       {1.5f}},
      {"RepeatedAndEarlierTimesDropped",
       R"({"data":[{"t":"2025-01-09 12:06","v":"1"},{"t":"2025-01-09 12:06","v":"2"},{"t":"2025-01-09 12:00","v":"3"}]})",
       {t6},
       {1.0f}},
      {"EmptyLevelSkipped",
       R"({"data":[{"t":"2025-01-09 12:00","v":""},{"t":"2025-01-09 12:06","v":"0.5"}]})",
       {t6},
       {0.5f}},
      // Text that is no number, a "no value" marker and numbers beyond any level never become
      // levels (a level of 0 would be a real one).
      {"NoNumbersBecomeLevels",
       R"({"data":[{"t":"2025-01-09 12:00","v":"n/a"},{"t":"2025-01-09 12:01","v":"-9999"},
                   {"t":"2025-01-09 12:02","v":"NaN"},{"t":"2025-01-09 12:03","v":"1e400"},
                   {"t":"2025-01-09 12:04","v":"-9999.0"},{"t":"2025-01-09 12:05","v":"12345"},
                   {"t":"2025-01-09 12:06","v":"-0.25"}]})",
       {t6},
       {-0.25f}},
      {"UnreadableTimeSkipped",
       R"({"data":[{"t":"2025-13-09 12:00","v":"1"},{"t":"12:00","v":"1"},{"t":"2025-01-09 12:00","v":"2"}]})",
       {t0},
       {2.0f}},
      {"OtherArrayIgnored", R"({"predictions":[{"t":"2025-01-09 12:00","v":"1"}]})", {}, {}},
      {"NotJson", "data: 1.0", {}, {}},
  };
  for (const FCoopsCase& c : cases) {
    // The list is picked by name, so readings under another name give an empty series.
    const FQVKTimeSeries s = ParseCoopsSeries(c.Answer, "data");
    std::vector<int64_t> times;
    for (const FDateTime t : c.Times) {
      times.push_back(t.Ticks);
    }
    EXPECT_EQ(s.Times, times) << c.Name;
    EXPECT_EQ(s.Values, c.Values) << c.Name;
  }
}

// Both ends are included when the span is a whole number of 6-minute steps: 09:00 to 15:00 gives
// 61 readings. A start after the end gives an empty series.
FQVKTimeSeries Every6Minutes(FDateTime from, FDateTime to, float value) {
  FQVKTimeSeries s;
  for (int64_t t = from.Ticks; t <= to.Ticks; t += 6 * Minute) {
    s.Times.push_back(t);
    s.Values.push_back(value);
  }
  return s;
}

// A station on boundary "Bay" with flat predictions of 1 m from 09:00 to 15:00.
std::shared_ptr<FQVKRightNowFetch> TideJob(qvk::test::FWebRig& rig,
                                           const char* station = "9414290") {
  // The job's clock reads the rig's time through a pointer, so the rig must outlive the returned
  // job.
  auto job = rig.MakeJob();
  // A lookup goes from the boundary name to the station id and from there to the series, so both
  // maps need the same id.
  job->TideStationOfBoundary.Set("Bay", station);
  FQVKStationSeries s;
  s.Id = station;
  s.Predicted = Every6Minutes(FDateTime(2025, 1, 9, 9, 0), FDateTime(2025, 1, 9, 15, 0), 1.0f);
  job->Series.Set(station, s);
  return job;
}

// A straight line across the three hours would give 2.5 m at 11:36, far enough from the expected
// 1.0 + 0.1 to tell the two apart.
TEST(TideLevelAt, AGapInTheObservationsIsNotBridgedAndIsNoted) {
  qvk::test::FWebRig rig;
  auto job = TideJob(rig);
  job->OceanAnomaly = 0.1f;
  FQVKPlanAnswer of;
  of.Station = "9414290";
  of.Key = "obs_9414290";
  // Observed at 10:00 and 10:06, then nothing until 13:06; 13:42 follows after 30 minutes.
  OnObservedTide(*job,
                 R"({"data":[{"t":"2025-01-09 10:00","v":"2.0"},{"t":"2025-01-09 10:06","v":"2.0"},
                             {"t":"2025-01-09 13:06","v":"3.0"},{"t":"2025-01-09 13:12","v":"3.0"},
                             {"t":"2025-01-09 13:42","v":"4.0"}]})",
                 of);
  // Inside the three-hour gap: the prediction and the ocean anomaly, not a line from 2 to 3 m.
  EXPECT_NEAR(job->TideLevelAt("Bay", FDateTime(2025, 1, 9, 11, 36)), 1.1f, 1e-5f);
  // Half an hour without readings is bridged; readings themselves are read as they are.
  EXPECT_NEAR(job->TideLevelAt("Bay", FDateTime(2025, 1, 9, 13, 27)), 3.5f, 1e-5f);
  // The two ends of the gap are observations themselves and must not give way to the prediction.
  EXPECT_NEAR(job->TideLevelAt("Bay", FDateTime(2025, 1, 9, 10, 6)), 2.0f, 1e-5f);
  EXPECT_NEAR(job->TideLevelAt("Bay", FDateTime(2025, 1, 9, 13, 6)), 3.0f, 1e-5f);
  // The match covers the whole log, so the bridged half hour from 13:12 to 13:42 must leave no
  // line.
  EXPECT_THAT(job->Log, ElementsAre("station 9414290: no observations from 2025-01-09 10:06 to "
                                    "2025-01-09 13:06 UTC (3.0 h); the prediction stands in for "
                                    "them"));
}

// DeltaOverrideCfs is -1 where no outflow is held.
struct FLevelCase {
  const char* Name;
  const char* Station;
  FDateTime Time;
  float DeltaOverrideCfs;
  float Expected;
};

TEST(TideLevelAt, ObservedThenPredictedWithAFadingAnomaly) {
  const FDateTime lastObserved(2025, 1, 9, 12, 0);
  // After the last observation the level is prediction + ocean + (0.5 - 0.1) * exp(-hours / 24);
  // three hours on that is 1.1 + 0.4 * 0.8825, about 1.453 m. At 15:30 the last prediction, from
  // 15:00, still serves, but at 17:00 it is too old.
  const std::vector<FLevelCase> cases = {
      {"Observed", "9414290", FDateTime(2025, 1, 9, 11, 33), -1.0f, 1.5f},
      // 0.5 m above the prediction at the last observation, fading towards the ocean's 0.1 m.
      {"JustAfterTheLastObservation", "9414290", lastObserved + 6 * Minute, -1.0f,
       1.0f + 0.1f + 0.4f * std::exp(-0.1f / 24.0f)},
      {"ThreeHoursLater", "9414290", lastObserved + 3 * Hour, -1.0f,
       1.0f + 0.1f + 0.4f * std::exp(-3.0f / 24.0f)},
      {"HalfAnHourAfterThePredictions", "9414290", FDateTime(2025, 1, 9, 15, 30), -1.0f,
       1.0f + 0.1f + 0.4f * std::exp(-3.5f / 24.0f)},
      {"TwoHoursAfterThePredictions", "9414290", FDateTime(2025, 1, 9, 17, 0), -1.0f, -9999.0f},
      {"BeforeTheFirstObservation", "9414290", FDateTime(2025, 1, 9, 9, 30), -1.0f, 1.1f},
      // At Carquinez a held outflow of 20000 cfs puts its own share in place of the measured one.
      {"CarquinezObservedWithHeldOutflow", "9415102", FDateTime(2025, 1, 9, 11, 33), 20000.0f,
       1.5f + CarquinezRiverShare(20000.0f)},
      {"CarquinezPredictedWithHeldOutflow", "9415102", FDateTime(2025, 1, 9, 9, 30), 20000.0f,
       1.1f + 0.015890f},
  };
  for (const FLevelCase& c : cases) {
    qvk::test::FWebRig rig;
    auto job = TideJob(rig, c.Station);
    job->OceanAnomaly = 0.1f;
    job->DeltaOutflowOverrideCfs = c.DeltaOverrideCfs;
    FQVKStationSeries& s = *job->Series.Find(c.Station);
    s.Measured = Every6Minutes(FDateTime(2025, 1, 9, 11, 0), lastObserved, 1.5f);
    // Set by hand because no answer handler runs here; it matches the series, 1.5 observed less
    // 1.0 predicted.
    s.Anomaly = 0.5f;
    EXPECT_NEAR(job->TideLevelAt("Bay", c.Time), c.Expected, 1e-4f) << c.Name;
  }
  qvk::test::FWebRig rig;
  // A boundary without a station gives the marker itself, hence the exact comparison.
  EXPECT_EQ(TideJob(rig)->TideLevelAt("Elsewhere", lastObserved), -9999.0f);
}

TEST(TideLevelAt, TheAnomalyFadesToAboutAThirdInADay) {
  qvk::test::FWebRig rig;
  auto job = TideJob(rig);
  FQVKStationSeries& s = *job->Series.Find("9414290");
  // TideJob's predictions end at 15:00 on the 9th, too early for a lookup 24 hours after the last
  // observation, so longer ones replace them.
  s.Predicted = Every6Minutes(FDateTime(2025, 1, 9, 9, 0), FDateTime(2025, 1, 10, 15, 0), 1.0f);
  s.Measured = Every6Minutes(FDateTime(2025, 1, 9, 11, 0), FDateTime(2025, 1, 9, 12, 0), 1.5f);
  s.Anomaly = 0.5f;
  // No ocean anomaly is set, so the 0.5 m fades towards zero: 0.5 * exp(-1) is about 0.184, giving
  // 1.184 m.
  EXPECT_NEAR(job->TideLevelAt("Bay", FDateTime(2025, 1, 10, 12, 0)), 1.0f + 0.5f * std::exp(-1.0f),
              1e-5f);
}

// The last of the count readings lies count - 1 steps of 6 minutes after from; a count of 0 gives
// an empty list.
std::string Levels(int32_t count, FDateTime from, float value) {
  std::string body = R"({"data":[)";
  for (int32_t i = 0; i < count; ++i) {
    body += (i ? "," : "") +
            qvk::Printf(R"({"t":"%s","v":"%.3f"})",
                        FDateTime(from.Ticks + i * 6 * Minute).Format("%Y-%m-%d %H:%M").c_str(),
                        static_cast<double>(value));
  }
  return body + "]}";
}

// 45 days are asked for, but the request must begin 30 days before the end, on 1 January. The 240
// readings make exactly one day, which is just enough: the next test gets nothing from 239.
TEST(ScenarioTideRequests, WaterLevelsGiveTheMeanAnomalyOfAtMostThirtyDays) {
  qvk::test::FWebRig rig;
  const FDateTime end(2025, 1, 31, 0, 0);
  const FDateTime from(2025, 1, 30, 0, 0);
  rig.Http->AnswerStatus("product=water_level", 200, Levels(240, from, 1.25f));
  // These two points enclose the day of readings, so each 1.25 lies 0.25 above the prediction, and
  // the mean and recent anomalies agree.
  rig.Http->AnswerStatus(
      "product=predictions", 200,
      R"({"predictions":[{"t":"2025-01-29 00:00","v":"1.0"},{"t":"2025-01-31 00:00","v":"1.0"}]})");
  bool bOk = false;
  float mean = 0.0f, recent = 0.0f;
  FDateTime last;
  RequestNoaaWaterLevels(
      "9414290", end, 45,
      [&](bool ok, float m, float r, FDateTime l) { bOk = ok, mean = m, recent = r, last = l; },
      rig.Http);
  // The predictions are requested once the water levels have come in, so this call also has to
  // deliver the answer to a request sent while it runs.
  rig.Http->DeliverAll();
  EXPECT_TRUE(bOk);
  EXPECT_NEAR(mean, 0.25f, 1e-5f);
  EXPECT_NEAR(recent, 0.25f, 1e-5f);
  EXPECT_EQ(last, FDateTime(from.Ticks + 239 * 6 * Minute));
  ASSERT_EQ(rig.Http->Sent.size(), 2u);
  EXPECT_THAT(rig.Http->Sent[0].Url,
              HasSubstr("&begin_date=20250101%2000:00&end_date=20250131%2000:00"));
  EXPECT_THAT(rig.Http->Sent[1].Url, HasSubstr("&product=predictions&interval=6"));
}

TEST(ScenarioTideRequests, FewerThanADayOfObservationsGiveNoAnomaly) {
  qvk::test::FWebRig rig;
  rig.Http->AnswerStatus("product=water_level", 200, Levels(239, FDateTime(2025, 1, 30), 1.0f));
  int calls = 0;
  // Starts as true, so that only a callback reporting failure can turn it false.
  bool bOk = true;
  RequestNoaaWaterLevels(
      "9414290", FDateTime(2025, 1, 31), 2,
      [&](bool ok, float, float, FDateTime) {
        ++calls;
        bOk = ok;
      },
      rig.Http);
  rig.Http->DeliverAll();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(bOk);
  EXPECT_EQ(rig.Http->CountSent("product=predictions"), 0);
}

TEST(ScenarioTideRequests, PredictionsAndTheHighestTideGoWithoutHeaders) {
  qvk::test::FWebRig rig;
  rig.Http->AnswerStatus(
      "interval=15", 200,
      R"({"predictions":[{"t":"2025-01-09 00:00","v":"0.5"},{"t":"2025-01-09 00:15","v":"0.6"}]})");
  rig.Http->AnswerStatus(
      "interval=hilo", 200,
      R"({"predictions":[{"t":"2025-01-09 04:00","v":"1.9","type":"H"},{"t":"2025-01-09 10:00","v":"-0.2","type":"L"},{"t":"2025-01-09 16:30","v":"1.9","type":"H"}]})");
  FQVKTimeSeries predicted;
  // 1000 hours are cut to 744, which is 31 days; the 30 days of the high tide request below stay
  // whole as 720 hours.
  RequestNoaaPredictions(
      "9414290", FDateTime(2025, 1, 9), 1000, 15, [&](const FQVKTimeSeries& s) { predicted = s; },
      rig.Http);
  bool bFound = false;
  FDateTime when;
  float level = 0.0f;
  RequestNoaaHiLo(
      "9414290", FDateTime(2025, 1, 9), 30,
      [&](bool found, FDateTime t, float v) { bFound = found, when = t, level = v; }, rig.Http);
  rig.Http->DeliverAll();
  EXPECT_EQ(predicted.Values, (std::vector<float>{0.5f, 0.6f}));
  EXPECT_TRUE(bFound);
  EXPECT_EQ(when, FDateTime(2025, 1, 9, 4, 0)) << "the first of equally high tides";
  EXPECT_FLOAT_EQ(level, 1.9f);
  ASSERT_EQ(rig.Http->Sent.size(), 2u);
  EXPECT_THAT(rig.Http->Sent[0].Url, HasSubstr("&range=744"));
  EXPECT_THAT(rig.Http->Sent[1].Url, HasSubstr("&range=720"));
  for (const auto& r : rig.Http->Sent) {
    EXPECT_TRUE(r.Headers.empty()) << r.Url;
  }
}

TEST(ScenarioTideRequests, AFailedHighTideRequestFindsNothing) {
  qvk::test::FWebRig rig;
  rig.Http->AnswerStatus("interval=hilo", 404, "Not found.");
  // Starts as true, so the test passes only if the callback still runs after a 404.
  bool bFound = true;
  RequestNoaaHiLo(
      "9414290", FDateTime(2025, 1, 9), 400, [&](bool found, FDateTime, float) { bFound = found; },
      rig.Http);
  rig.Http->DeliverAll();
  EXPECT_FALSE(bFound);
  // 400 days are cut to 8760 hours, which is 365 days.
  EXPECT_THAT(rig.Http->Sent.at(0).Url, HasSubstr("&range=8760"));
}

} // namespace
