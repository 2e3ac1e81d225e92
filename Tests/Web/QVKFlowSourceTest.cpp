// Stream flows and stages: CDEC records, USGS features and their pages, the district's sensor CSV,
// and the one conversion of the services' Pacific standard time across daylight-saving changes.

#include "Web/QVKFlowSource.h"
#include "Web/QVKObservedValues.h"
#include "Web/QVKReservoirSource.h"

#include "QVKWebTestRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qvk::FDateTime;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr int64_t Hour = 3600 * FDateTime::TicksPerSecond;
// The window part of the answer keys: the paging run starts on 2025-01-09 at 12:00 and lasts 48
// hours.
const std::string Tag = "202501091200_48h";

// A series stores its times as raw tick counts, so expected times are brought into the same form
// before comparing.
std::vector<int64_t> Ticks(const std::vector<FDateTime>& times) {
  std::vector<int64_t> out;
  for (const FDateTime t : times) {
    out.push_back(t.Ticks);
  }
  return out;
}

// Builds one CDEC record. The value goes in as raw JSON, so a case can pass a number, null or
// quoted text. The sensor is a whole field with its trailing comma, so that leaving it out still
// gives valid JSON.
std::string Record(const char* station, const char* date, const char* value,
                   const char* sensor = R"("SENSOR_NUM":20,)") {
  return qvk::Printf(R"({"stationId":"%s",%s"date":"%s","value":%s})", station, sensor, date,
                     value);
}

struct FCdecCase {
  const char* Name;
  std::string Answer;
  int32_t Sensor;
  std::vector<FDateTime> Times;
  std::vector<float> Values;
};

TEST(CdecRecords, ReadOneSensorOnPacificStandardTime) {
  // Expected times are the record's clock plus 8 hours: 8:00 becomes 16:00 UTC and a bare date
  // 08:00 UTC. -9999 marks a missing value, but -8999 is data. 30 February, hour 24, a five-digit
  // year and a date without a day are dropped. A record of another sensor is dropped, one that
  // names no sensor is kept. Of two records at one time the first wins, and quoted text counts as
  // a number once its spaces are trimmed.
  const std::vector<FCdecCase> cases = {
      {"NoValueDroppedNearItKept",
       "[" + Record("COY", "2024-1-15 8:00", "-9999") + "," +
           Record("COY", "2024-1-15 9:00", "-8999") + "]",
       20,
       {FDateTime(2024, 1, 15, 17)},
       {-8999.0f}},
      {"DateWithoutTimeIsMidnight",
       "[" + Record("COY", "2024-01-15", "5") + "]",
       20,
       {FDateTime(2024, 1, 15, 8)},
       {5.0f}},
      {"ShortDateAndTime",
       "[" + Record("COY", "2024-1-15 8:00", "5") + "]",
       20,
       {FDateTime(2024, 1, 15, 16)},
       {5.0f}},
      {"InvalidDatesAndTimesDropped",
       "[" + Record("COY", "2024-02-30 01:00", "1") + "," + Record("COY", "2024-1-15 24:00", "1") +
           "," + Record("COY", "99999-1-15 1:00", "1") + "," + Record("COY", "2024-1 1:00", "1") +
           "]",
       20,
       {},
       {}},
      {"OtherSensorDroppedRecordWithoutOneKept",
       "[" + Record("COY", "2024-1-15 8:00", "1") + "," + Record("COY", "2024-1-15 9:00", "2", "") +
           "]",
       1,
       {FDateTime(2024, 1, 15, 17)},
       {2.0f}},
      {"SameTimeOnce",
       "[" + Record("COY", "2024-1-15 8:00", "1") + "," + Record("COY", "2024-1-15 8:00", "2") +
           "]",
       20,
       {FDateTime(2024, 1, 15, 16)},
       {1.0f}},
      {"ValuesThatAreNoNumbers",
       "[" + Record("COY", "2024-1-15 8:00", R"("NaN")") + "," +
           Record("COY", "2024-1-15 9:00", "null") + "," +
           Record("COY", "2024-1-15 10:00", R"(" 7 ")") + "]",
       20,
       {FDateTime(2024, 1, 15, 18)},
       {7.0f}},
      {"SortedByTime",
       "[" + Record("COY", "2024-1-15 9:00", "2") + "," + Record("COY", "2024-1-15 8:00", "1") +
           "]",
       20,
       {FDateTime(2024, 1, 15, 16), FDateTime(2024, 1, 15, 17)},
       {1.0f, 2.0f}},
  };
  for (const FCdecCase& c : cases) {
    const TQVKTextMap<FQVKTimeSeries> records = ParseCdecRecords(c.Answer, c.Sensor);
    // Looked up in lower case although the records say COY: station names match without regard to
    // case. If no usable record left an entry, the empty series is compared instead.
    const FQVKTimeSeries* s = records.Find("coy");
    const FQVKTimeSeries empty;
    EXPECT_EQ((s ? *s : empty).Times, Ticks(c.Times)) << c.Name;
    EXPECT_EQ((s ? *s : empty).Values, c.Values) << c.Name;
  }
  EXPECT_TRUE(ParseCdecRecords(R"({"stationId":"COY"})", 20).IsEmpty());
}

// The services keep standard time through the summer: an hourly record reads as hourly UTC on
// both sides of a daylight-saving change, without a skipped or a doubled hour.
struct FClockCase {
  const char* Name;
  std::function<FQVKTimeSeries(FQVKRightNowFetch&)> Read;
  std::vector<FDateTime> Utc;
};

FQVKTimeSeries ReadCdec(const std::vector<const char*>& dates) {
  std::string body = "[";
  for (const char* d : dates) {
    body += (body.size() > 1 ? "," : "") + Record("COY", d, "1");
  }
  // The map needs a name because Find returns a pointer into it, which must stay valid until the
  // series is copied.
  const TQVKTextMap<FQVKTimeSeries> r = ParseCdecRecords(body + "]", 20);
  return r.Find("COY") ? *r.Find("COY") : FQVKTimeSeries();
}

// Readings outside the job's window are not kept, so the window is set before parsing. Starting at
// 06:00 UTC it runs to 18:00 and covers the hours around the clock change.
FQVKTimeSeries ReadCsv(FQVKRightNowFetch& job, FDateTime start, const char* csv) {
  job.StartTime = start;
  job.EndTime = start + 12 * Hour;
  FQVKPlanAnswer of;
  of.Id = "5011";
  ParseScvwdSensorCsv(job, csv, of);
  const FQVKTimeSeries* s = job.LevelSeries.Find("5011");
  return s ? *s : FQVKTimeSeries();
}

TEST(PacificStandardTime, SeriesReadAsUtcAcrossDaylightSavingChanges) {
  // On 2024-03-10 local clocks skip 2:00 and on 2024-11-03 they show 1:00 twice, but the services'
  // clock does neither. So 2:00 in spring is 10:00 UTC, 1:00 in autumn is 09:00 UTC, and noon in
  // July is 20:00 UTC rather than 19:00.
  const std::vector<FClockCase> cases = {
      {"StateRecordsInSpring",
       [](FQVKRightNowFetch&) {
         return ReadCdec({"2024-3-10 0:00", "2024-3-10 1:00", "2024-3-10 2:00", "2024-3-10 3:00"});
       },
       {FDateTime(2024, 3, 10, 8), FDateTime(2024, 3, 10, 9), FDateTime(2024, 3, 10, 10),
        FDateTime(2024, 3, 10, 11)}},
      {"StateRecordsInAutumn",
       [](FQVKRightNowFetch&) {
         return ReadCdec({"2024-11-3 0:00", "2024-11-3 1:00", "2024-11-3 2:00", "2024-11-3 3:00"});
       },
       {FDateTime(2024, 11, 3, 8), FDateTime(2024, 11, 3, 9), FDateTime(2024, 11, 3, 10),
        FDateTime(2024, 11, 3, 11)}},
      {"StateRecordsInSummer",
       [](FQVKRightNowFetch&) { return ReadCdec({"2024-7-1 12:00"}); },
       {FDateTime(2024, 7, 1, 20)}},
      {"DistrictSensorInSpring",
       [](FQVKRightNowFetch& job) {
         return ReadCsv(job, FDateTime(2024, 3, 10, 6),
                        "5011,2024-03-10 01:00:00,1\n5011,2024-03-10 02:00:00,1\n"
                        "5011,2024-03-10 03:00:00,1\n");
       },
       {FDateTime(2024, 3, 10, 9), FDateTime(2024, 3, 10, 10), FDateTime(2024, 3, 10, 11)}},
      {"DistrictSensorInAutumn",
       [](FQVKRightNowFetch& job) {
         return ReadCsv(job, FDateTime(2024, 11, 3, 6),
                        "5011,2024-11-03 00:30:00,1\n5011,2024-11-03 01:30:00,1\n"
                        "5011,2024-11-03 02:30:00,1\n");
       },
       {FDateTime(2024, 11, 3, 8, 30), FDateTime(2024, 11, 3, 9, 30),
        FDateTime(2024, 11, 3, 10, 30)}},
      {"DeltaOutflowInSummer",
       [](FQVKRightNowFetch& job) {
         // A daily outflow is placed at noon of its day, which is 20:00 UTC in July as in
         // December, whether the record gives midnight or no time.
         OnDeltaOutflow(
             job, R"([{"date":"2024-7-1 0:00","value":9000},{"date":"2024-12-1","value":9000}])",
             FQVKPlanAnswer());
         return job.DeltaOutflow;
       },
       {FDateTime(2024, 7, 1, 20), FDateTime(2024, 12, 1, 20)}},
  };
  for (const FClockCase& c : cases) {
    qvk::test::FWebRig rig;
    auto job = rig.MakeJob();
    EXPECT_EQ(c.Read(*job).Times, Ticks(c.Utc)) << c.Name;
  }
  // Storage dated on the same clock: a summer day's reading counts from 08:00 UTC, not 07:00.
  qvk::test::FWebRig rig;
  auto job = rig.MakeJob();
  // The dates go in as plain midnights and the 8 hours come in at the lookup: 07:30 UTC on 2 July
  // is still 23:30 on 1 July, so the older value holds until 08:00.
  job->ReservoirDaily.Set("AND", {{FDateTime(2024, 7, 1), 1.0f}, {FDateTime(2024, 7, 2), 2.0f}});
  EXPECT_EQ(job->ReservoirValueAt("AND", FDateTime(2024, 7, 2, 7, 30)), 1.0f);
  EXPECT_EQ(job->ReservoirValueAt("AND", FDateTime(2024, 7, 2, 8, 0)), 2.0f);
}

std::string Feature(const char* location, const char* time, const char* value, const char* unit) {
  return qvk::Printf(
      R"({"type":"Feature","properties":{"monitoring_location_id":"%s","time":"%s","value":%s,"unit_of_measure":"%s"}})",
      location, time, value, unit);
}

// A LatestFlow of -1 with a default time means that the gauge took no reading.
struct FLatestCase {
  const char* Name;
  std::string Feature;
  float LatestFlow;
  FDateTime LatestTime;
};

TEST(UsgsLatestFlows, TakeRecentReadingsInCubicMetres) {
  const FDateTime now(2024, 1, 16, 12, 0);
  // At noon on the 16th, the reading of 08:15 the day before is 27 h 45 min old and counts; the
  // one of 11:00 on the 14th is 49 hours old and does not. 10 ft³/s times 0.028316846 is
  // 0.28316846 m³/s. A small negative flow is still a reading and becomes 0, whereas -999999 is
  // none. Gauge ids match without regard to case, and 02:00 at offset -08:00 is 10:00 UTC.
  const std::vector<FLatestCase> cases = {
      {"NegativeFlowIsNone", Feature("USGS-1", "2024-01-16T10:00:00Z", R"("-0.5")", "ft^3/s"), 0.0f,
       FDateTime(2024, 1, 16, 10)},
      {"CubicMetresAsTheyAre", Feature("usgs-1", "2024-01-16T10:00:00Z", R"("10")", "m^3/s"), 10.0f,
       FDateTime(2024, 1, 16, 10)},
      {"CubicFeetConverted", Feature("USGS-1", "2024-01-16T10:00:00Z", "10", "ft^3/s"), 0.28316846f,
       FDateTime(2024, 1, 16, 10)},
      {"ShortTimeIsUtc", Feature("USGS-1", "2024-01-15 08:15", R"("1")", "m^3/s"), 1.0f,
       FDateTime(2024, 1, 15, 8, 15)},
      {"ZoneOffsetApplied", Feature("USGS-1", "2024-01-16T02:00:00-08:00", R"("1")", "m^3/s"), 1.0f,
       FDateTime(2024, 1, 16, 10)},
      {"FortyNineHoursOld", Feature("USGS-1", "2024-01-14T11:00:00Z", R"("10")", "m^3/s"), -1.0f,
       FDateTime()},
      // "No value" markers and text that is no number never become a flow of 0.
      {"NoValueMarker", Feature("USGS-1", "2024-01-16T10:00:00Z", R"("-999999")", "ft^3/s"), -1.0f,
       FDateTime()},
      {"NotANumber", Feature("USGS-1", "2024-01-16T10:00:00Z", R"("Ice")", "ft^3/s"), -1.0f,
       FDateTime()},
      {"EmptyValue", Feature("USGS-1", "2024-01-16T10:00:00Z", R"("")", "ft^3/s"), -1.0f,
       FDateTime()},
      {"AnotherGauge", Feature("USGS-2", "2024-01-16T10:00:00Z", R"("10")", "m^3/s"), -1.0f,
       FDateTime()},
  };
  for (const FLatestCase& c : cases) {
    qvk::test::FWebRig rig;
    auto job = rig.MakeJob();
    job->Now = now;
    FQVKSiteGauge g;
    g.Id = "USGS-1";
    job->SiteGauges = {g};
    ParseUsgsLatest(*job, R"({"features":[)" + c.Feature + "]}", FQVKPlanAnswer());
    EXPECT_NEAR(job->SiteGauges[0].LatestFlow, c.LatestFlow, 1e-6f) << c.Name;
    EXPECT_EQ(job->SiteGauges[0].LatestTime, c.LatestTime) << c.Name;
  }
}

// The measured series and the latest flow have different age rules: the series takes readings that
// are too old for the latest flow, which then stays at -1.
TEST(CdecFlows, AnOldSeriesFillsMeasuredButNotTheLatestFlow) {
  qvk::test::FWebRig rig;
  auto job = rig.MakeJob();
  job->Now = FDateTime(2024, 1, 17, 17, 0);
  FQVKSiteGauge g;
  g.Id = "CDEC-COY";
  g.Name = "Coyote";
  job->SiteGauges = {g};
  FQVKPlanAnswer of;
  // This id differs in case from the gauge's and still finds it; the log line uses the gauge's own
  // spelling.
  of.Id = "cdec-coy";
  of.Station = "COY";
  // The last record, 08:00 Pacific standard time on the 15th, is 49 hours before now.
  OnMeasuredFlows(*job,
                  "[" + Record("COY", "2024-1-15 7:00", "-3") + "," +
                      Record("COY", "2024-1-15 8:00", "100") + "]",
                  of);
  // The -3 is raised to 0 and stays in the series. ElementsAre compares floats exactly, so a
  // slightly different conversion factor would fail here.
  EXPECT_THAT(job->SiteGauges[0].Measured.Values, ElementsAre(0.0f, 100 * 0.028316846f));
  EXPECT_EQ(job->SiteGauges[0].LatestFlow, -1.0f);
  EXPECT_THAT(job->Log, ElementsAre("CDEC-COY Coyote: 2 measured flows"));
}

// One page of the USGS flow series of gauge USGS-1: its features every 15 minutes from `first`,
// and its "next" link when given.
std::string Page(FDateTime first, int32_t count, const std::string& next) {
  std::string body = R"({"type":"FeatureCollection","features":[)";
  for (int32_t i = 0; i < count; ++i) {
    body +=
        (i ? "," : "") +
        Feature("USGS-1", FDateTime(first.Ticks + i * Hour / 4).ToIso8601().c_str(), "1", "m^3/s");
  }
  body += "]";
  if (!next.empty()) {
    body += R"(,"links":[{"rel":"next","href":")" + next + R"("}])";
  }
  return body + "}";
}

struct FPagingCase {
  const char* Name;
  std::function<void(qvk::test::FWebRig&)> Script;
  size_t Flows;
  std::vector<std::string> Missing;
  const char* Note; // a line of the log, empty for none
};

TEST(UsgsFlowPages, LongWindowsArePagedNotCutShort) {
  const FDateTime day1(2025, 1, 9, 11, 0);
  const FDateTime day2(2025, 1, 10, 11, 0);
  // Page two has its number before the tag. A page that fails is listed as missing under its own
  // key, while a link that is not followed is listed under the first page's key, even in the loop,
  // where page two holds the link.
  const std::string page1 = "hist_USGS-1_" + Tag;
  const std::string page2 = "hist_USGS-1_p2_" + Tag;
  const std::vector<FPagingCase> cases = {
      {"TwoPages",
       [&](qvk::test::FWebRig& rig) {
         // The address of page two also contains /continuous/, so the narrower pattern must be
         // scripted first; otherwise page one would come back again.
         rig.Http->AnswerStatus("offset=4", 200, Page(day2, 2, ""));
         rig.Http->AnswerStatus("/continuous/", 200,
                                Page(day1, 4, "/ogcapi/v1/collections/continuous/items?offset=4"));
       },
       6,
       {},
       "USGS-1 Creek: 6 measured flows, peak 1 m³/s"},
      {"ThePageAfterFails",
       [&](qvk::test::FWebRig& rig) {
         rig.Http->AnswerStatus("offset=4", 503, "Busy.");
         rig.Http->AnswerStatus("/continuous/", 200,
                                Page(day1, 4, "/ogcapi/v1/collections/continuous/items?offset=4"));
       },
       4,
       {page2},
       ""},
      {"NextPageOnAnotherServer",
       [&](qvk::test::FWebRig& rig) {
         rig.Http->AnswerStatus("/continuous/", 200,
                                Page(day1, 4, "https://elsewhere.example/items?offset=4"));
       },
       4,
       {page1},
       "the next page is not on the service's own server"},
      {"LinkLoop",
       [&](qvk::test::FWebRig& rig) {
         // Page two links to itself. Its 2 flows are kept beside the 4 of page one, and the
         // repeated address ends the paging, which would otherwise never finish.
         rig.Http->AnswerStatus("offset=4", 200,
                                Page(day2, 2, "/ogcapi/v1/collections/continuous/items?offset=4"));
         rig.Http->AnswerStatus("/continuous/", 200,
                                Page(day1, 4, "/ogcapi/v1/collections/continuous/items?offset=4"));
       },
       6,
       {page1},
       "the next page repeats an earlier one"},
      {"AFullPageWithoutALink",
       [&](qvk::test::FWebRig& rig) {
         // A page filled to the limit without a link cannot show whether more follows, so no key
         // is listed as missing and just the log mentions it.
         rig.Http->AnswerStatus("/continuous/", 200, Page(day1, UsgsPageLimit, ""));
       },
       static_cast<size_t>(UsgsPageLimit),
       {},
       "later flows may be missing"},
  };
  for (const FPagingCase& c : cases) {
    qvk::test::FWebRig rig;
    // The run of 48 hours from 9 January 12:00 ends on 11 January 12:00, so at this time it lies
    // wholly in the past.
    rig.Now = FDateTime(2025, 1, 12, 0, 0);
    auto job = rig.MakeJob();
    job->Handlers = QVKBuiltInFetchHandlers();
    FQVKSiteGauge g;
    g.Id = "USGS-1";
    g.Name = "Creek";
    job->SiteGauges = {g};
    rig.Http->AnswerStatus("Stations=DTO", 200, "[]");
    c.Script(rig);
    bool bDone = false;
    job->Start(
        FDateTime(2025, 1, 9, 12, 0), 48.0f, false, false, [&] { bDone = true; }, true);
    // This also delivers page two, which is asked for while page one is being handled, so one call
    // carries the job to its end.
    rig.Http->DeliverAll();
    ASSERT_TRUE(bDone) << c.Name;
    EXPECT_EQ(job->SiteGauges[0].Measured.Times.size(), c.Flows) << c.Name;
    std::vector<std::string> missing;
    for (const std::string& k : job->MissingKeys) {
      // Other requests of the run may leave keys of their own, so just the flow keys are compared.
      if (qvk::StartsWith(k, "hist_")) {
        missing.push_back(k);
      }
    }
    EXPECT_EQ(missing, c.Missing) << c.Name;
    if (*c.Note != 0) {
      EXPECT_THAT(job->Log, ::testing::Contains(HasSubstr(c.Note))) << c.Name;
    }
  }
}

TEST(DistrictSensor, ReadsFeetOnStandardTimeInsideTheWindow) {
  qvk::test::FWebRig rig;
  auto job = rig.MakeJob();
  job->StartTime = FDateTime(2024, 1, 15, 12, 0);
  job->EndTime = FDateTime(2024, 1, 16, 12, 0);
  FQVKPlanAnswer of;
  of.Id = "12";
  of.Key = "scvwd_12";
  // The header is no reading, so four remain. The text "high" and the -9999 are the two left out
  // as unreadable. 08:00 on the 14th is 16:00 UTC, before the window opens at 12:00 UTC on the
  // 15th, so it is not in the run. That leaves the 4.2 alone.
  ParseScvwdSensorCsv(*job,
                      "Sensor,Time,Reading\r\n12,2024-01-15 08:00:00,4.2\r\n12,2024-01-15 08:15:00,"
                      "high\r\n12,2024-01-14 08:00:00,9\r\n12,2024-01-15 08:30:00,-9999\r\n",
                      of);
  EXPECT_EQ(job->LevelSeries.Find("12"), nullptr) << "a single reading is not a series";
  EXPECT_THAT(job->Log, ElementsAre("scvwd_12: 2 of 4 readings had no readable time or level and "
                                    "were left out",
                                    "SCVWD sensor 12: 1 readings in the run"));
  // Without a header, and with two readings inside the window, there is enough for a series. 4.2
  // feet times 0.3048 is 1.28016 metres.
  ParseScvwdSensorCsv(*job, "12,2024-01-15 08:00:00,4.2\n12,2024-01-15 09:00:00,4.0\n", of);
  const FQVKTimeSeries* s = job->LevelSeries.Find("12");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Times.front(), FDateTime(2024, 1, 15, 16).Ticks);
  EXPECT_NEAR(s->Values.front(), 1.28016f, 1e-5f);
}

TEST(CdecStage, FeetBecomeMetresAndFlowsAreNoStage) {
  qvk::test::FWebRig rig;
  auto job = rig.MakeJob();
  FQVKPlanAnswer of;
  of.Id = "CDEC-ALV";
  of.Station = "ALV";
  // The sensor number is read from either field name. The third record carries sensor 20, a flow;
  // taken for a stage, its 500 would become 152.4 m.
  OnCdecStage(*job,
              "[" + Record("ALV", "2024-1-15 8:00", "10", R"("SENSOR_NUM":1,)") + "," +
                  Record("ALV", "2024-1-15 8:15", "11", R"("sensorNumber":1,)") + "," +
                  Record("ALV", "2024-1-15 8:30", "500") + "]",
              of);
  const FQVKTimeSeries* s = job->LevelSeries.Find("cdec-alv");
  ASSERT_NE(s, nullptr);
  EXPECT_THAT(s->Values, ElementsAre(10 * 0.3048f, 11 * 0.3048f));
  EXPECT_THAT(job->Log, ElementsAre("CDEC ALV: 2 stage readings"));
}

} // namespace
