// Reservoir storage readings, the storage at a time, the Delta outflow, and the bulletin request
// over the scripted transport.

#include "Web/QVKReservoirSource.h"
#include "Web/QVKServiceAddresses.h"

#include "QVKWebTestRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qvk::FDateTime;
using ::testing::ElementsAre;

// Eight rows go in, newest first, and two come out, oldest first. What drops out is the -9999
// value, 30 February, a date with no day, the text "NaN", 1e300, which no float can hold, and the
// row without a station.
TEST(ReservoirStorage, ReadsValidDatesAndUsableValuesInOrder) {
  qvk::test::FWebRig rig;
  auto job = rig.MakeJob();
  OnReservoirStorage(*job,
                     R"([{"stationId":"AND","date":"2023-1-10 0:0","value":2},
                         {"stationId":"AND","date":"2023-1-9 0:0","value":1},
                         {"stationId":"AND","date":"2023-1-8","value":-9999},
                         {"stationId":"AND","date":"2023-2-30 0:00","value":5},
                         {"stationId":"AND","date":"2023-1","value":5},
                         {"stationId":"AND","date":"2023-1-11","value":"NaN"},
                         {"stationId":"AND","date":"2023-1-12","value":1e300},
                         {"date":"2023-1-12","value":3}])",
                     FQVKPlanAnswer(), job->ReservoirDaily);
  // The rows say "AND" and the lookup says "and": station keys ignore case.
  const auto* readings = job->ReservoirDaily.Find("and");
  ASSERT_NE(readings, nullptr);
  ASSERT_EQ(readings->size(), 2u);
  EXPECT_EQ((*readings)[0].Time, FDateTime(2023, 1, 9));
  EXPECT_EQ((*readings)[0].Value, 1.0f);
  EXPECT_EQ((*readings)[1].Time, FDateTime(2023, 1, 10));
  // Unusable rows inside a readable answer do not make its key count as missing.
  EXPECT_TRUE(job->MissingKeys.empty());
}

// One lookup in the two reading lists at a UTC time. An Expected of -1 means that no reading
// applies.
struct FValueCase {
  const char* Name;
  std::vector<FQVKReservoirReading> Daily;
  std::vector<FQVKReservoirReading> Monthly;
  FDateTime Time;
  float Expected;
};

TEST(ReservoirValueAt, DailyReadingsThenMonthEndsThenNothing) {
  // The interpolated case works out as follows: 08:00 UTC on 16 January is midnight on the
  // service's clock, 15 of the 31 days from 1 January to 1 February, so 9000 + 3100 * 15 / 31 =
  // 10500. In the last monthly cases the December figure stands on 1 January; 10 February is 40
  // days later and still takes it, while 13 February is 43 days later, past the six weeks, and
  // gives -1.
  const std::vector<FValueCase> cases = {
      // 06:00 UTC on the 10th is still the 9th on the service's clock.
      {"DailyOfTheDayBefore",
       {{FDateTime(2025, 1, 9), 9.0f}, {FDateTime(2025, 1, 10), 10.0f}},
       {},
       FDateTime(2025, 1, 10, 6, 0),
       9.0f},
      {"DailyBeforeTheFirstFallsToMonthly",
       {{FDateTime(2025, 1, 9), 9.0f}},
       {{FDateTime(2024, 11, 1), 100.0f}},
       FDateTime(2025, 1, 2, 8, 0),
       100.0f},
      // December's figure stands on 1 January, January's on 1 February.
      {"MonthlyInterpolated",
       {},
       {{FDateTime(2024, 12, 1), 9000.0f}, {FDateTime(2025, 1, 1), 12100.0f}},
       FDateTime(2025, 1, 16, 8, 0),
       10500.0f},
      {"MonthlyNearWithinSixWeeks",
       {},
       {{FDateTime(2024, 12, 1), 9000.0f}},
       FDateTime(2025, 2, 10, 8),
       9000.0f},
      {"MonthlyTooFar", {}, {{FDateTime(2024, 12, 1), 9000.0f}}, FDateTime(2025, 2, 13, 8), -1.0f},
      {"NoReadings", {}, {}, FDateTime(2025, 1, 10), -1.0f},
  };
  for (const FValueCase& c : cases) {
    qvk::test::FWebRig rig;
    auto job = rig.MakeJob();
    if (!c.Daily.empty()) {
      job->ReservoirDaily.Set("AND", c.Daily);
    }
    // An empty list is not stored at all, so these cases also cover a station that has no entry in
    // the map.
    if (!c.Monthly.empty()) {
      job->ReservoirMonthly.Set("AND", c.Monthly);
    }
    EXPECT_NEAR(job->ReservoirValueAt("and", c.Time), c.Expected, 0.01f) << c.Name;
  }
}

TEST(DeltaOutflow, DailyValuesAtNoonWithGapsForNoValue) {
  qvk::test::FWebRig rig;
  auto job = rig.MakeJob();
  // A leftover sample from before: it must be gone afterwards, which shows that the handler
  // replaces the series and does not append to it.
  job->DeltaOutflow.Times = {1};
  job->DeltaOutflow.Values = {1.0f};
  OnDeltaOutflow(*job,
                 R"([{"date":"2025-1-7 0:00","value":15000},{"date":"2025-1-8 0:00","value":-9999},
                     {"date":"2025-1-9","value":28000.4}])",
                 FQVKPlanAnswer());
  // Noon on the service's clock is 20:00 UTC in January. The 8th has no usable value and gets no
  // sample, so Times and Values stay the same length.
  EXPECT_THAT(job->DeltaOutflow.Times,
              ElementsAre(FDateTime(2025, 1, 7, 20).Ticks, FDateTime(2025, 1, 9, 20).Ticks));
  EXPECT_THAT(job->DeltaOutflow.Values, ElementsAre(15000.0f, 28000.4f));
  EXPECT_THAT(job->Log, ElementsAre("Delta outflow: 2 daily values, last 28000 cfs"));

  // Dates out of order or given twice still give a series in time order, one value a day.
  OnDeltaOutflow(*job,
                 R"([{"date":"2025-1-9","value":3},{"date":"2025-1-7","value":1},
                     {"date":"2025-1-9","value":4},{"date":"2025-1-8","value":2}])",
                 FQVKPlanAnswer());
  EXPECT_THAT(job->DeltaOutflow.Times,
              ElementsAre(FDateTime(2025, 1, 7, 20).Ticks, FDateTime(2025, 1, 8, 20).Ticks,
                          FDateTime(2025, 1, 9, 20).Ticks));
  // Of the two values for the 9th the first one given, 3, is kept and 4 is dropped. The bulletin's
  // rows go the other way, where the later row wins.
  EXPECT_THAT(job->DeltaOutflow.Values, ElementsAre(1.0f, 2.0f, 3.0f));
}

// The number 1000 has no decimal point and so stays part of the name, which makes 1800.5 the
// fourth number of the row.
TEST(ReservoirBulletinOverTheWeb, SendsOneGetWithTheProgramsAgent) {
  qvk::test::FWebRig rig;
  // The override is global and has to be in place before Request, because the address of the sent
  // request is checked against it.
  SetServiceBaseOverride("http://127.0.0.1:9");
  rig.Http->AnswerStatus(ReservoirBulletinPath, 200,
                         "STORAGE IN MAJOR RESERVOIRS AS OF MIDNIGHT MAR 31 2025\n"
                         "NEW MELONES  1000  2400.0  1.0  2.0  1800.5\n");
  FQVKWebReservoirBulletinService service(rig.Http);
  bool bAny = false;
  float value = 0.0f;
  // The map arrives by reference, so the value is copied out inside the callback.
  service.Request([&](bool any, const TQVKTextMap<float>& storage, const std::string&) {
    bAny = any;
    value = storage.Find("new melones 1000") ? *storage.Find("new melones 1000") : 0.0f;
  });
  rig.Http->DeliverAll();
  // Called ahead of the checks, because a failed ASSERT_EQ leaves the test at once and would skip
  // it.
  SetServiceBaseOverride("");
  EXPECT_TRUE(bAny);
  EXPECT_FLOAT_EQ(value, 1800.5f);
  ASSERT_EQ(rig.Http->Sent.size(), 1u);
  EXPECT_EQ(rig.Http->Sent[0].Url, std::string("http://127.0.0.1:9") + ReservoirBulletinPath);
  EXPECT_EQ(rig.Http->Sent[0].TimeoutSeconds, 30.0f);
  ASSERT_EQ(rig.Http->Sent[0].Headers.size(), 1u);
  // Only the header's name is checked, so the agent text can change without touching this test.
  EXPECT_EQ(rig.Http->Sent[0].Headers[0].first, "User-Agent");
}

TEST(ReservoirBulletinOverTheWeb, NoAnswerGivesNothing) {
  qvk::test::FWebRig rig;
  // The expectations inside the callback would pass unnoticed if it never ran; this flag proves
  // that it did.
  bool bCalled = false;
  // Nothing is scripted on the transport here, so the request fails, and the callback must still
  // run, with empty results.
  FQVKWebReservoirBulletinService down(rig.Http);
  down.Request([&](bool any, const TQVKTextMap<float>& storage, const std::string& asOf) {
    bCalled = true;
    EXPECT_FALSE(any);
    EXPECT_TRUE(storage.IsEmpty());
    EXPECT_TRUE(asOf.empty());
  });
  rig.Http->DeliverAll();
  EXPECT_TRUE(bCalled);
}

} // namespace
