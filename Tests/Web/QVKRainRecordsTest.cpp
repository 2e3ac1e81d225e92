// Rain records on the scripted transport: the rain window, the NCEI searches and data, the CDEC
// and district rain gauges, and totals that are unknown rather than zero.

#include "QVKWebTestRig.h"

#include "Web/QVKFlowSource.h"
#include "Web/QVKRainRecords.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace {

using qvk::FDateTime;
using ::testing::HasSubstr;

// Checks how a job turns rain answers into stations, hour by hour and day by day, with no network.
// RainJob fills in a job's window and box by hand; a test then either calls a parser directly,
// after SetRainWindow where the rain window matters, or scripts answers on the fake transport,
// calls RequestRainRecords and delivers them. Results are read from the job's RainSources and log,
// and the requests from the transport's list. Times in the answers are Pacific standard time,
// eight hours behind the UTC the job keeps, and a negative total means unknown.
constexpr int64_t Hour = 3600 * FDateTime::TicksPerSecond;
constexpr int64_t Day = FDateTime::TicksPerDay;

// A job over the Bay Area's box with the window given in UTC, not started: the rain requests are
// called directly.
std::shared_ptr<FQVKRightNowFetch> RainJob(qvk::test::FWebRig& rig, FDateTime start, int hours) {
  auto job = rig.MakeJob();
  job->StartTime = start;
  job->EndTime = start + hours * Hour;
  job->Now = rig.Now;
  // Ends the names of the job's cached copies; the district cache test reads "rain_scvwd_6001_win"
  // back.
  job->Tag = "win";
  job->MinLat = 37.0;
  job->MaxLat = 38.0;
  job->MinLon = -123.0;
  job->MaxLon = -121.5;
  return job;
}

// Null when the answer produced no such station. The pointer is good until RainSources changes.
const FQVKRainStation* Find(const FQVKRightNowFetch& job, const std::string& id) {
  for (const FQVKRainStation& s : job.RainSources) {
    if (s.Id == id) {
      return &s;
    }
  }
  return nullptr;
}

// Gives the first request whose address contains `part`. With none sent it returns an empty
// string, so the substring checks on it fail instead of crashing.
std::string SentUrl(const qvk::FFakeHttpTransport& http, const std::string& part) {
  for (const qvk::FHttpRequest& r : http.Sent) {
    if (r.Url.find(part) != std::string::npos) {
      return r.Url;
    }
  }
  return {};
}

TEST(RainWindow, RainDaysRunFromSevenToSevenPacificStandardTime) {
  struct FCase {
    const char* Name;
    FDateTime StartUtc;
    int Hours;
    FDateTime RainStart, RainEnd;
    int32_t Days;
    // Dates as asked for. D0 and D3 are the days before RainStart and after RainEnd, a margin for
    // the hourly search; D1 and D2 bound the daily one, whose amounts carry the date their rain
    // day ends on. For a window from the 14th to the 17th that gives the 13th and 18th, and the
    // 15th and 17th.
    const char *D0, *D3, *D1, *D2;
  };
  // In the first case 14:00 UTC is before seven, so the window reaches back to the 14th. Its end
  // falls exactly on 15:00 UTC on the 16th and still takes in the rain day that starts then, which
  // makes three days. The second ends at 03:00 UTC on the 16th, inside its first rain day, so one
  // is enough.
  const std::vector<FCase> cases = {
      // 06:00 PST on 15 January to 07:00 PST on 16 January.
      {"BeforeSevenAndAtSeven", FDateTime(2024, 1, 15, 14), 25, FDateTime(2024, 1, 14, 15),
       FDateTime(2024, 1, 17, 15), 3, "2024-01-13", "2024-01-18", "2024-01-15", "2024-01-17"},
      {"StartExactlyAtSeven", FDateTime(2024, 1, 15, 15), 12, FDateTime(2024, 1, 15, 15),
       FDateTime(2024, 1, 16, 15), 1, "2024-01-14", "2024-01-17", "2024-01-16", "2024-01-16"},
  };
  for (const FCase& c : cases) {
    qvk::test::FWebRig rig;
    auto job = RainJob(rig, c.StartUtc, c.Hours);
    RequestRainRecords(*job);
    EXPECT_EQ(job->RainStart, c.RainStart) << c.Name;
    EXPECT_EQ(job->RainEnd, c.RainEnd) << c.Name;
    EXPECT_EQ(job->RainDays, c.Days) << c.Name;
    // The addresses are read before anything is delivered, so they depend on the window and box
    // alone.
    const std::string hourly = SentUrl(*rig.Http, "dataset=local-climatological-data");
    EXPECT_THAT(hourly, HasSubstr(std::string("startDate=") + c.D0 + "T00:00:00")) << c.Name;
    EXPECT_THAT(hourly, HasSubstr(std::string("endDate=") + c.D3 + "T23:59:59")) << c.Name;
    // The box goes out as north, west, south, east.
    EXPECT_THAT(hourly, HasSubstr("bbox=38.0000,-123.0000,37.0000,-121.5000")) << c.Name;
    const std::string daily = SentUrl(*rig.Http, "dataset=daily-summaries");
    EXPECT_THAT(daily, HasSubstr(std::string("startDate=") + c.D1 + "T00:00:00")) << c.Name;
    EXPECT_THAT(daily, HasSubstr(std::string("endDate=") + c.D2 + "T23:59:59")) << c.Name;
    // Lets the requests still open finish before this case's rig and job go.
    rig.Http->DeliverAll();
  }
}

// One hourly report of a station, in the data service's form.
std::string Report(const char* station, const char* date, const char* amount,
                   const char* type = "FM-15") {
  // Every value is a JSON string, the amount included, so "T" for a trace can stand where a number
  // would. The station's name and place are the same for all.
  return std::string(R"({"STATION":")") + station + R"(","DATE":")" + date +
         R"(","REPORT_TYPE":")" + type + R"(","HourlyPrecipitation":")" + amount +
         R"(","NAME":"SAN JOSE","LATITUDE":"37.36","LONGITUDE":"-121.93"})";
}

TEST(RainRecordsHourly, ReportsBecomeHoursAndTotalsCountOnlyTheWindow) {
  qvk::test::FWebRig rig;
  // Rain window 14 January 15:00 UTC to 17 January 15:00 UTC (07:00 PST each).
  auto job = RainJob(rig, FDateTime(2024, 1, 15, 14), 25);
  // The parser is called without a request, so the rain window it sums over has to be set first.
  SetRainWindow(*job);
  const std::string answer =
      "[" + Report("A", "2024-01-14T07:00:00", "5") + "," +    // at RainStart: not counted
      Report("A", "2024-01-14T08:00:00", "T") + "," +          // trace: a 0 mm hour
      Report("A", "2024-01-14T08:20:00", "9") + "," +          // 20 minutes on: dropped
      Report("A", "2024-01-14T09:00:00", "2", "FM-16") + "," + // another report type: skipped
      Report("A", "2024-01-14T10:00:00", "-1") + "," +         // negative: 0
      Report("A", "2024-01-17T07:00:00", "3") + "," +          // at RainEnd: counted
      Report("B", "2024-01-18T10:00:00", "4") + "]";           // only after the window
  ParseNceiHourly(*job, answer);

  const FQVKRainStation* a = Find(*job, "A");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->bHourly);
  EXPECT_EQ(a->Name, "SAN JOSE");
  EXPECT_DOUBLE_EQ(a->Lat, 37.36);
  // The 5 of 07:00, the trace, the negative amount as 0, and the 3 of the last day. An hour before
  // the window's first counted one stays in the series even though the total leaves it out.
  EXPECT_EQ(a->Hourly.Values, (std::vector<float>{5, 0, 0, 3}));
  EXPECT_EQ(a->Hourly.Times[0], FDateTime(2024, 1, 14, 15).Ticks); // local standard time + 8 h
  // An amount belongs to the hour ending at its time, so the 5 at RainStart fell before the window
  // and the 3 at RainEnd inside it.
  EXPECT_FLOAT_EQ(a->Total, 3.0f);
  // A station with hours but none inside the window has no total: it is unknown, not dry.
  const FQVKRainStation* b = Find(*job, "B");
  ASSERT_NE(b, nullptr);
  EXPECT_LT(b->Total, 0.0f);
  // Station B is counted too, though its total is unknown.
  EXPECT_EQ(job->Log.back(), "rain records: 2 hourly weather stations");
}

TEST(RainRecordsTotals, UnknownTotalsCountInNoMean) {
  const auto station = [](float total) {
    FQVKRainStation s;
    s.Total = total;
    return s;
  };
  struct FCase {
    const char* Name;
    std::vector<FQVKRainStation> Stations;
    float Mean;
  };
  // Counting the -1 as an amount would give 29 / 3, about 9.7, in the second case. A known 0 does
  // count: (0 + 30) / 2 is 15. With no known total the mean is itself unknown, -1.
  const std::vector<FCase> cases = {
      {"AllKnown", {station(10), station(20)}, 15.0f},
      {"UnknownLeftOut", {station(10), station(-1), station(20)}, 15.0f},
      {"KnownDryCounts", {station(0), station(-1), station(30)}, 15.0f},
      {"NoneKnown", {station(-1)}, -1.0f},
      {"Empty", {}, -1.0f},
  };
  for (const FCase& c : cases) {
    EXPECT_FLOAT_EQ(MeanKnownRainTotal(c.Stations), c.Mean) << c.Name;
  }
}

TEST(RainRecordsDaily, StationSearchesChooseTheStationsAndBatchThem) {
  qvk::test::FWebRig rig;
  auto job = RainJob(rig, FDateTime(2024, 1, 15, 14), 25);
  std::string results;
  // 120 stations that should be asked, all inside the box. The four results added after them must
  // give no request: an hourly station, one outside the box, an unsafe id and an entry without
  // stations.
  for (int i = 0; i < 120; ++i) {
    results += qvk::Printf(
        R"({"stations":[{"id":"USC%08d"}],"boundingPoints":[{"coordinates":[-122.1,37.5]}]},)", i);
  }
  results +=
      R"({"stations":[{"id":"USW00023293"}],"boundingPoints":[{"coordinates":[-122.1,37.5]}]},)";
  results +=
      R"({"stations":[{"id":"USC99999999"}],"boundingPoints":[{"coordinates":[-118.0,34.0]}]},)";
  results += R"({"stations":[{"id":"US1&x=1"}],"boundingPoints":[{"coordinates":[-122.1,37.5]}]},)";
  // Each result before this ends in a comma, so the one that closes the list must not.
  results += R"({"stations":[]})";
  rig.Http->AnswerStatus("search/v1/data?dataset=daily-summaries", 200,
                         R"({"results":[)" + results + "]}");
  RequestRainRecords(*job);
  rig.Http->DeliverAll();

  std::vector<std::string> keys;
  size_t stations = 0;
  for (const std::string& line : job->Log) {
    // "rain_daily" is ten characters long, so position 10 is the batch number in the log line;
    // lines with anything else there are passed over.
    if (line.rfind("rain_daily", 0) == 0 && std::isdigit(static_cast<unsigned char>(line[10]))) {
      // Cuts at the first underscore after the number, so "rain_daily0_" and what follows becomes
      // "rain_daily0".
      keys.push_back(line.substr(0, line.find('_', 10)));
    }
  }
  for (const qvk::FHttpRequest& r : rig.Http->Sent) {
    if (r.Url.find("services/data/v1?dataset=daily-summaries") != std::string::npos) {
      const std::string list = r.Url.substr(r.Url.find("stations=") + 9);
      const std::string ids = list.substr(0, list.find('&'));
      // The ids are separated by commas, so a request names one more station than it has commas.
      stations += static_cast<size_t>(std::count(ids.begin(), ids.end(), ',')) + 1;
      EXPECT_EQ(ids.find("USW"), std::string::npos);      // hourly stations are never asked daily
      EXPECT_EQ(ids.find("99999999"), std::string::npos); // outside the box
      EXPECT_EQ(ids.find("&x"), std::string::npos);       // an id that would add to the query
    }
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"rain_daily0", "rain_daily1", "rain_daily2"}));
  // Together the three batches name 120 stations, so none was lost where one batch ends and the
  // next begins.
  EXPECT_EQ(stations, 120u);
}

TEST(RainRecordsDaily, AmountsStandAtTheEndOfTheirRainDay) {
  qvk::test::FWebRig rig;
  auto job = RainJob(rig, FDateTime(2024, 1, 15, 14), 25);
  SetRainWindow(*job);
  // Rows come newest first, and only the first has a name and place. The blank and "NaN" amounts
  // are no numbers, so USC2 and USC3 make no station at all.
  ParseNceiDaily(*job, R"([
    {"STATION":"USC1","DATE":"2024-01-16","PRCP":"12.5","NAME":"PALO ALTO","LATITUDE":"37.44","LONGITUDE":"-122.14"},
    {"STATION":"USC1","DATE":"2024-01-15","PRCP":"-3"},
    {"STATION":"USC1","PRCP":"2.5"},
    {"STATION":"USC1","DATE":"2024-02-30","PRCP":"1"},
    {"STATION":"USC2","DATE":"2024-01-15","PRCP":" "},
    {"STATION":"USC3","DATE":"2024-01-15","PRCP":"NaN"}
  ])");
  ASSERT_EQ(job->RainSources.size(), 1u);
  const FQVKRainStation& s = job->RainSources[0];
  EXPECT_FALSE(s.bHourly);
  EXPECT_EQ(s.Name, "PALO ALTO");
  // 12.5 + 0 for the -3 + 2.5 + 1 = 16.
  EXPECT_FLOAT_EQ(s.Total, 16.0f); // the rows without a valid date still count
  EXPECT_EQ(s.DailyCount, 4);
  // Sorted by time, each at 15:00 UTC (07:00 PST) on its date. Only two of the four counted rows
  // are here, as the others have no time to stand at.
  EXPECT_EQ(s.Daily.Times, (std::vector<int64_t>{FDateTime(2024, 1, 15, 15).Ticks,
                                                 FDateTime(2024, 1, 16, 15).Ticks}));
  EXPECT_EQ(s.Daily.Values, (std::vector<float>{0.0f, 12.5f}));
  EXPECT_EQ(job->Log.back(), "rain records: 1 daily rain gauges");
}

TEST(RainRecordsAccumulated, ReadingsBecomeHourlyAmounts) {
  qvk::test::FWebRig rig;
  auto job =
      RainJob(rig, FDateTime(2024, 1, 15, 15), 4); // rain window 15 Jan 15:00 to 16 Jan 15:00
  SetRainWindow(*job);
  const int64_t w = job->RainStart.Ticks;
  struct FCase {
    const char* Name;
    std::vector<int64_t> Times; // hours after the rain window's start
    std::vector<float> Inches;
    std::vector<float> FirstHoursMm; // the amounts of the first hours
    size_t Hours;                    // hours that came out
  };
  // A rise of 0.1 inch is 2.54 mm, and equal readings at hours 2 and 24 fill the time between with
  // dry hours. The drop and the 3.5 inch rise give no hour at all, neither rain nor zero, leaving
  // 22 of 24. When readings stop at hour 1, 7 hours come out instead of 24, and a single reading
  // has nothing to be compared with.
  const std::vector<FCase> cases = {
      {"RiseOfATenth", {0, 1, 2, 24}, {1.0f, 1.1f, 1.1f, 1.1f}, {2.54f, 0.0f}, 24},
      {"DropAndHugeRiseAreNoRain",
       {0, 1, 2, 3, 24},
       {1.0f, 0.5f, 4.0f, 4.1f, 4.1f},
       {2.54f, 0.0f},
       22},
      {"StaleLastReading", {0, 1}, {1.0f, 1.2f}, {5.08f}, 7},
      {"OneReading", {0}, {1.0f}, {}, 0},
  };
  for (const FCase& c : cases) {
    FQVKTimeSeries series;
    for (size_t i = 0; i < c.Times.size(); ++i) {
      series.Times.push_back(w + c.Times[i] * Hour);
      series.Values.push_back(c.Inches[i]);
    }
    // One job serves all the cases, so the station of the case before has to go first.
    job->RainSources.clear();
    const bool bAdded = AddAccumulatedRainStation(*job, "CDEC-X", "CDEC X", 37.5, -122.0, series);
    // The return value must agree with the list: false means that no station was added.
    EXPECT_EQ(bAdded, c.Hours > 0) << c.Name;
    if (!bAdded) {
      EXPECT_TRUE(job->RainSources.empty()) << c.Name;
      continue;
    }
    const FQVKRainStation& s = job->RainSources.back();
    EXPECT_TRUE(s.bHourly) << c.Name;
    EXPECT_EQ(s.Hourly.Times.size(), c.Hours) << c.Name;
    // Bounded by both lists, so a series that came out too short fails the count above without
    // being read past its end.
    for (size_t i = 0; i < c.FirstHoursMm.size() && i < s.Hourly.Values.size(); ++i) {
      EXPECT_NEAR(s.Hourly.Values[i], c.FirstHoursMm[i], 1e-4) << c.Name << " hour " << i;
    }
  }
}

TEST(RainRecordsCdec, EachGaugeTakesItsOwnSensorOnly) {
  qvk::test::FWebRig rig;
  auto job = RainJob(rig, FDateTime(2024, 1, 15, 15), 4);
  FQVKCdecRainGauge hourly{"MDB", "Mount Diablo", 37.88, -121.91, 2, "H"};
  FQVKCdecRainGauge event{"LGT", "Los Gatos", 37.23, -121.97, 16, "E"};
  // Latitude 40 is outside the box from 37 to 38, so this gauge must be neither asked nor listed.
  FQVKCdecRainGauge away{"FAR", "Far Away", 40.0, -121.97, 2, "H"};
  job->CdecRainGauges = {hourly, event, away};
  // Records in Pacific standard time from 07:00 on 15 January: 0.1 inch an hour on sensor 2 and
  // 0.2 inch on sensor 16; each request is answered for its own stations.
  const auto records = [](const char* station) {
    std::string text = "[";
    for (int h = 0; h <= 25; ++h) {
      for (const int sensor : {2, 16}) {
        // Readings add up over time: at hour h they are h times the hourly amount, and the
        // differences bring back 0.1 or 0.2 inch.
        const double value = (sensor == 16 ? 0.2 : 0.1) * h;
        // Hour 17 after 07:00 is 24, which gives day 16 and 0:00. The loop's 25 hours reach one
        // past the rain window's end.
        text += qvk::Printf(
            R"({"stationId":"%s","SENSOR_NUM":%d,"date":"2024-1-%d %d:00","value":%.2f},)", station,
            sensor, 15 + (7 + h) / 24, (7 + h) % 24, value);
      }
    }
    // A sensor number beyond every integer names no sensor.
    return text +
           qvk::Printf(R"({"stationId":"%s","SENSOR_NUM":1e40,"date":"2024-1-15 7:00","value":1}])",
                       station);
  };
  // Both requests ask for sensors 2 and 16 and differ in the duration code, so each answer holds
  // both series and the job must choose by the gauge's own sensor.
  rig.Http->AnswerStatus("SensorNums=2,16&dur_code=H", 200, records("MDB"));
  rig.Http->AnswerStatus("SensorNums=2,16&dur_code=E", 200, records("LGT"));
  RequestRainRecords(*job);
  rig.Http->DeliverAll();

  EXPECT_THAT(SentUrl(*rig.Http, "dur_code=H"), HasSubstr("Stations=MDB&"));
  // One day more on each side than the rain window, which runs from the 15th to the 16th.
  EXPECT_THAT(SentUrl(*rig.Http, "dur_code=H"), HasSubstr("&Start=2024-01-14&End=2024-01-17"));
  EXPECT_THAT(SentUrl(*rig.Http, "dur_code=E"), HasSubstr("Stations=LGT&"));
  const FQVKRainStation* mdb = Find(*job, "CDEC-MDB");
  const FQVKRainStation* lgt = Find(*job, "CDEC-LGT");
  ASSERT_NE(mdb, nullptr);
  ASSERT_NE(lgt, nullptr);
  EXPECT_EQ(Find(*job, "CDEC-FAR"), nullptr);
  EXPECT_EQ(mdb->Name, "CDEC Mount Diablo");
  ASSERT_FALSE(lgt->Hourly.Values.empty());
  EXPECT_NEAR(mdb->Hourly.Values[0], 2.54f, 1e-3);
  EXPECT_NEAR(lgt->Hourly.Values[0], 5.08f, 1e-3); // sensor 16, not the station's sensor 2
  // 24 hours of 0.2 inch, about 121.9 mm.
  EXPECT_NEAR(lgt->Total, 24.0f * 5.08f, 0.05f);
}

TEST(CdecRecords, ReadsPacificTimesValuesAndSensors) {
  // Asked for sensor 1. The second row repeats a time, and the first value stays. A row may call
  // its sensor "sensorNumber" or name none. Rows with another or unreadable sensor, the value
  // -9999, an impossible date or hour, or a value too large for a float are dropped.
  const auto records = ParseCdecRecords(R"([
    {"stationId":"ALV","SENSOR_NUM":1,"date":"2024-1-15 8:00","value":3.5},
    {"stationId":"ALV","SENSOR_NUM":1,"date":"2024-1-15 8:00","value":9},
    {"stationId":"ALV","sensorNumber":1,"date":"2024-01-15","value":-8999},
    {"stationId":"ALV","date":"2024-01-15 09:00","value":2},
    {"stationId":"ALV","SENSOR_NUM":20,"date":"2024-01-15 10:00","value":2},
    {"stationId":"ALV","SENSOR_NUM":1,"date":"2024-01-15 11:00","value":-9999},
    {"stationId":"ALV","SENSOR_NUM":1,"date":"2024-02-30 01:00","value":1},
    {"stationId":"ALV","SENSOR_NUM":1,"date":"2024-01-15 24:00","value":1},
    {"stationId":"ALV","SENSOR_NUM":"NaN","date":"2024-01-15 12:00","value":1},
    {"stationId":"ALV","SENSOR_NUM":1,"date":"2024-01-15 13:00","value":"1e39"}
  ])",
                                        1);
  // Stations are found whatever the case of their letters.
  const FQVKTimeSeries* alv = records.Find("alv");
  ASSERT_NE(alv, nullptr);
  // Sorted, and eight hours later than written: the row with a date alone counts as midnight PST,
  // 08:00 UTC.
  EXPECT_EQ(alv->Times,
            (std::vector<int64_t>{FDateTime(2024, 1, 15, 8).Ticks, FDateTime(2024, 1, 15, 16).Ticks,
                                  FDateTime(2024, 1, 15, 17).Ticks}));
  // The large negative -8999 is kept as a value; -9999 is not.
  EXPECT_EQ(alv->Values, (std::vector<float>{-8999.0f, 3.5f, 2.0f}));
  EXPECT_TRUE(ParseCdecRecords(R"({"not":"an array"})", 1).IsEmpty());
}

TEST(RainRecordsDistrict, LongWindowsAskOnlyTheDeepGaugesAndKeepOnlyTheirRange) {
  struct FCase {
    const char* Name;
    int DaysAgo;
    std::vector<std::string> Asked;
  };
  // The age at which a gauge without the flag stops being asked lies between the two cases. 6003
  // is asked in neither, since latitude 35 is outside the box.
  const std::vector<FCase> cases = {
      {"SevenHundredDaysAgo", 700, {"6001"}},
      {"SixHundredDaysAgo", 600, {"6001", "6002"}},
  };
  for (const FCase& c : cases) {
    qvk::test::FWebRig rig;
    auto job = RainJob(rig, rig.Now + (-c.DaysAgo * Day), 24);
    job->ScvwdRainGauges = {{"6001", "Deep", 37.3, -121.9, true},
                            {"6002", "Shallow", 37.3, -121.9, false},
                            {"6003", "Away", 35.0, -121.9, true}};
    RequestRainRecords(*job);
    std::vector<std::string> asked;
    for (const qvk::FHttpRequest& r : rig.Http->Sent) {
      if (r.Url.find("retrievedata.php") != std::string::npos) {
        // The ids here are four digits long, so four characters after "sid=" are the whole id.
        asked.push_back(r.Url.substr(r.Url.find("sid=") + 4, 4));
        EXPECT_EQ(r.TimeoutSeconds, 120.0f) << c.Name;
      }
    }
    EXPECT_EQ(asked, c.Asked) << c.Name;
    rig.Http->DeliverAll();
  }
}

TEST(RainRecordsDistrict, TheCacheHoldsOnlyTheRowsOfTheRange) {
  qvk::test::FWebRig rig;
  auto job =
      RainJob(rig, FDateTime(2025, 1, 10, 15), 24); // rain window 10 Jan 15:00 to 11 Jan 15:00
  job->ScvwdRainGauges = {{"6001", "Lexington", 37.3, -121.9, true}};
  std::string csv = "Sensor,Time,Reading\n";
  csv += "6001,2024-12-01 00:00:00,0.50\n"; // long before the range
  // Readings rise by 0.1 inch an hour from 1.00 at midnight PST. These lines end in a carriage
  // return and a line feed; the kept copy has the line feed alone.
  for (int h = 0; h < 24; ++h) {
    csv += qvk::Printf("6001,2025-01-10 %02d:00:00,%.2f\r\n", h, 1.0 + 0.1 * h);
  }
  csv += "6001,2025-01-10 05:00:00,1.50\n"; // the same time again
  csv += "6001,2025-01-10 06:30:00,x\n";    // not a number
  rig.Http->AnswerStatus("retrievedata.php", 200, csv);
  RequestRainRecords(*job);
  rig.Http->DeliverAll();

  const std::string kept = rig.ReadCopy("rain_scvwd_6001_win");
  EXPECT_EQ(kept.find("2024-12-01"), std::string::npos);
  EXPECT_THAT(kept, HasSubstr("6001,2025-01-10 00:00:00,1.00\n"));
  const FQVKRainStation* s = Find(*job, "SCVWD-6001");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Name, "SCVWD Lexington");
  // Readings 07:00 to 23:00 PST on 10 January fall in the window's first hours: 0.1 inch each.
  ASSERT_GE(s->Hourly.Values.size(), 2u);
  // 07:00 PST is the window's start, so the first hour is the step from 1.70 to 1.80 inches.
  EXPECT_NEAR(s->Hourly.Values[0], 2.54f, 1e-3);
  // Just the hours 0 to 23 are counted; the old row, the repeated 05:00 and the "x" are not.
  EXPECT_THAT(job->Log, ::testing::Contains("SCVWD rain 6001 Lexington: 24 readings"));
}

TEST(RainRecordsDistrict, FilterReadsOnlyWholeDataLines) {
  FQVKTimeSeries series;
  // The range is in UTC and the rows in PST. The malformed rows would all fall inside the range if
  // they were read, so it is their form that drops them, while the last row is well formed and
  // merely too late.
  const std::string kept =
      FilterScvwdRainRows(FDateTime(2024, 1, 15), FDateTime(2024, 1, 16),
                          "12,2024-01-15 08:00:00,4.2\n" // 16:00 UTC: kept
                          "12,2024-01-15 08:00,4.2\n"    // too short a time
                          "x2,2024-01-15 09:00:00,4.2\n" // no digit first
                          "12,2024-13-15 09:00:00,4.2\n" // no such month
                          "12,2024-01-15 10:00:00\n"     // two fields
                          "12,2024-01-16 00:00:00,5\n",  // 08:00 UTC on the 16th: past the end
                          &series);
  // The text keeps its local time as written, while the series holds the same reading in UTC.
  EXPECT_EQ(kept, "12,2024-01-15 08:00:00,4.2\n");
  EXPECT_EQ(series.Times, (std::vector<int64_t>{FDateTime(2024, 1, 15, 16).Ticks}));
  EXPECT_FLOAT_EQ(series.Values[0], 4.2f);
}

} // namespace
