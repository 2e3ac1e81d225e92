// Forecast rain on the scripted transport: the points over the box, the gridpoint links that are
// followed and those that are not, and the gridpoint forecast's periods as hourly amounts.

#include "QVKWebTestRig.h"

#include "Web/QVKForecastRain.h"
#include "Web/QVKServiceAddresses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qvk::FDateTime;
using ::testing::HasSubstr;

constexpr int64_t Hour = 3600 * FDateTime::TicksPerSecond;

// Makes a job with a window of 24 hours over the given box. The rain window is filled in here
// because the parsing tests never call RequestForecast.
std::shared_ptr<FQVKRightNowFetch> ForecastJob(qvk::test::FWebRig& rig, double minLat,
                                               double maxLat, double minLon, double maxLon) {
  auto job = rig.MakeJob();
  job->StartTime = FDateTime(2025, 1, 20, 12);
  job->EndTime = FDateTime(2025, 1, 21, 12);
  job->RainStart = job->StartTime; // as RequestForecast sets them
  job->RainEnd = job->EndTime;
  job->Tag = "win";
  job->MinLat = minLat;
  job->MaxLat = maxLat;
  job->MinLon = minLon;
  job->MaxLon = maxLon;
  return job;
}

TEST(ForecastPoints, CellCentresFromTheSouthWestCorner) {
  struct FCase {
    const char* Name;
    double MinLat, MaxLat, MinLon, MaxLon;
    size_t Points;
  };
  // Centres start 0.09 degree north and 0.115 degree east of the corner and step by 0.18 and 0.23.
  // The half-degree square holds latitudes 37.09, 37.27 and 37.45 and longitudes -122.385 and
  // -122.155, which makes 6; the next longitude, -121.925, is outside. A box that ends at the
  // first centre gets none. Half the world would take over a million points and gets none at all,
  // rather than a part of them.
  const std::vector<FCase> cases = {
      {"HalfADegreeSquare", 37.0, 37.5, -122.5, -122.0, 6},
      {"TooLowForACentre", 37.0, 37.09, -122.5, -122.0, 0},
      {"TooNarrowForACentre", 37.0, 37.5, -122.5, -122.385, 0},
      {"NotFinite", -std::numeric_limits<double>::infinity(), 37.5, -122.5, -122.0, 0},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), 37.5, -122.5, -122.0, 0},
      {"HalfTheWorld", -80.0, 80.0, -180.0, 180.0, 0},
  };
  for (const FCase& c : cases) {
    qvk::test::FWebRig rig;
    auto job = ForecastJob(rig, c.MinLat, c.MaxLat, c.MinLon, c.MaxLon);
    EXPECT_EQ(ForecastPoints(*job).size(), c.Points) << c.Name;
  }
  qvk::test::FWebRig rig;
  auto job = ForecastJob(rig, 37.0, 37.5, -122.5, -122.0);
  // Points run west to east along a row, then on to the next row north: the second differs in
  // longitude, the sixth lies in the top row.
  const std::vector<FQVKForecastPoint> points = ForecastPoints(*job);
  ASSERT_EQ(points.size(), 6u);
  EXPECT_NEAR(points[0].Lat, 37.09, 1e-9);
  EXPECT_NEAR(points[0].Lon, -122.385, 1e-9);
  EXPECT_NEAR(points[1].Lon, -122.155, 1e-9);
  EXPECT_NEAR(points[5].Lat, 37.45, 1e-9);
  // Sends one request per point, with both coordinates written to four decimals.
  RequestForecast(*job);
  ASSERT_EQ(rig.Http->Sent.size(), 6u);
  EXPECT_THAT(rig.Http->Sent[0].Url, HasSubstr("/points/37.0900,-122.3850"));
  EXPECT_EQ(job->RainStart, job->StartTime);
  EXPECT_EQ(job->RainEnd, job->EndTime);
  rig.Http->DeliverAll();
}

TEST(ForecastDurations, HoursOfAPeriod) {
  struct FCase {
    const char* Text;
    bool bOk;
    double Hours;
  };
  // Days and hours add up: P1DT6H is 24 + 6 = 30. P40D is well formed but is refused for its
  // length of 960 hours.
  const std::vector<FCase> cases = {
      {"PT6H", true, 6},        {"PT1H30M", true, 1.5},
      {"PT20M", true, 1.0 / 3}, {"P1DT6H", true, 30},
      {"P1M", true, 0},         {"P2W", true, 0},
      {"PT1.5H", true, 5},      {"P99999999999D", false, 0},
      {"P40D", false, 0},
  };
  for (const FCase& c : cases) {
    // Starts at a value that no case expects, so a result that was never written shows up.
    double hours = -1;
    EXPECT_EQ(ForecastDurationHours(c.Text, hours), c.bOk) << c.Text;
    if (c.bOk) {
      EXPECT_NEAR(hours, c.Hours, 1e-9) << c.Text;
    }
  }
}

// Builds a gridpoint answer around one rain series. The cell numbers are raw JSON text, so a test
// can pass null or 1e300; the values are objects joined by commas, without the brackets.
std::string Grid(const std::string& office, const std::string& x, const std::string& y,
                 const std::string& uom, const std::string& values) {
  return R"({"properties":{"gridId":")" + office + R"(","gridX":)" + x + R"(,"gridY":)" + y +
         R"(,"quantitativePrecipitation":{"uom":")" + uom + R"(","values":[)" + values + "]}}}";
}

TEST(ForecastGrid, PeriodsSpreadEvenlyOverWholeHours) {
  struct FCase {
    const char* Name;
    std::string Answer;
    std::vector<int64_t> HoursAfterStart; // hour ends, from 2025-01-20 12:00 UTC
    std::vector<float> Amounts;
    float Total;
  };
  // A period fills whole hours, rounded up, each stamped with its end: 12 mm over PT6H gives 2 mm
  // at hours 1 to 6, 3 mm over PT1H30M gives 1.5 mm in each of 2 hours. 1 inch is 25.4 mm. The
  // window closes 24 hours after the start, so an amount at hour 25 stays in the series but not in
  // the total. A total of -1 means that no amount lies in the window, which is not the same as 0
  // mm. A null value, an unreadable time or a missing duration drops that entry alone.
  const std::vector<FCase> cases = {
      {"SixHoursOfTwelveMm",
       Grid("MTR", "90", "112", "wmoUnit:mm",
            R"({"validTime":"2025-01-20T12:00:00+00:00/PT6H","value":12})"),
       {1, 2, 3, 4, 5, 6},
       {2, 2, 2, 2, 2, 2},
       12},
      {"HourAndAHalf",
       Grid("MTR", "90", "112", "wmoUnit:mm",
            R"({"validTime":"2025-01-20T04:00:00-08:00/PT1H30M","value":3})"),
       {1, 2},
       {1.5f, 1.5f},
       3},
      {"Inches",
       Grid("MTR", "90", "112", "in", R"({"validTime":"2025-01-20T12:00:00Z/PT20M","value":1})"),
       {1},
       {25.4f},
       25.4f},
      {"OutsideTheWindowKeptButNotCounted",
       Grid(
           "MTR", "90", "112", "wmoUnit:mm",
           R"({"validTime":"2025-01-21T12:00:00Z/PT1H","value":4},{"validTime":"2025-01-20T12:00:00Z/PT1H","value":1})"),
       {1, 25},
       {1, 4},
       1},
      {"NothingInTheWindowIsUnknown",
       Grid("MTR", "90", "112", "wmoUnit:mm",
            R"({"validTime":"2025-01-22T12:00:00Z/PT1H","value":4})"),
       {49},
       {4},
       -1},
      {"SkipsNullsAndBadTimes",
       Grid(
           "MTR", "90", "112", "wmoUnit:mm",
           R"({"validTime":"2025-01-20T12:00:00Z/PT1H","value":null},{"validTime":"yesterday/PT1H","value":1},{"validTime":"2025-01-20T12:00:00Z","value":1},{"validTime":"2025-01-20T13:00:00Z/PT1H","value":2})"),
       {2},
       {2},
       2},
  };
  for (const FCase& c : cases) {
    qvk::test::FWebRig rig;
    auto job = ForecastJob(rig, 37.0, 37.5, -122.5, -122.0);
    ParseNwsGridForecast(*job, {37.09, -122.385}, c.Answer);
    ASSERT_EQ(job->RainSources.size(), 1u) << c.Name;
    const FQVKRainStation& s = job->RainSources[0];
    EXPECT_EQ(s.Id, "NWS MTR 90,112") << c.Name;
    EXPECT_EQ(s.Name, "forecast NWS MTR 90,112") << c.Name;
    EXPECT_DOUBLE_EQ(s.Lat, 37.09) << c.Name;
    EXPECT_TRUE(s.bHourly) << c.Name;
    std::vector<int64_t> times;
    for (const int64_t h : c.HoursAfterStart) {
      times.push_back(job->StartTime.Ticks + h * Hour);
    }
    EXPECT_EQ(s.Hourly.Times, times) << c.Name;
    // Must hold before the loop, which indexes both lists up to the expected count.
    ASSERT_EQ(s.Hourly.Values.size(), c.Amounts.size()) << c.Name;
    for (size_t i = 0; i < c.Amounts.size(); ++i) {
      EXPECT_NEAR(s.Hourly.Values[i], c.Amounts[i], 1e-4) << c.Name << " " << i;
    }
    EXPECT_NEAR(s.Total, c.Total, 1e-4) << c.Name;
  }
}

TEST(ForecastGrid, CellNumbersAreCheckedBeforeTheyBecomeIntegers) {
  struct FCase {
    const char* Name;
    std::string X, Y;
    const char* Id; // empty: no station
  };
  // Fractions are cut towards zero, so -3.7 gives -3, and null counts as 0. 2147483648 is one more
  // than a 32-bit int can hold; converting such a double is undefined behaviour in C++, so the
  // answer must be turned down before that and leaves no station.
  const std::vector<FCase> cases = {
      {"Truncated", "90.9", "-3.7", "NWS MTR 90,-3"},
      {"Missing", "null", "112", "NWS MTR 0,112"},
      {"BeyondTheIntegers", "1e300", "112", ""},
      {"JustBeyond", "2147483648", "1", ""},
  };
  for (const FCase& c : cases) {
    qvk::test::FWebRig rig;
    auto job = ForecastJob(rig, 37.0, 37.5, -122.5, -122.0);
    ParseNwsGridForecast(*job, {37.1, -122.4},
                         Grid("MTR", c.X, c.Y, "wmoUnit:mm",
                              R"({"validTime":"2025-01-20T12:00:00Z/PT1H","value":1})"));
    if (*c.Id == '\0') {
      EXPECT_TRUE(job->RainSources.empty()) << c.Name;
    } else {
      ASSERT_EQ(job->RainSources.size(), 1u) << c.Name;
      EXPECT_EQ(job->RainSources[0].Id, c.Id) << c.Name;
    }
  }
}

TEST(ForecastGrid, EachCellGivesOneStationFromItsFirstAnswer) {
  qvk::test::FWebRig rig;
  auto job = ForecastJob(rig, 37.0, 37.5, -122.5, -122.0);
  const std::string answer = Grid("MTR", "90", "112", "wmoUnit:mm",
                                  R"({"validTime":"2025-01-20T12:00:00Z/PT1H","value":1})");
  ParseNwsGridForecast(*job, {37.09, -122.385}, answer);
  // Neighbouring points can fall into one grid cell. The second answer names the same cell, so it
  // adds nothing, and the station keeps the place of the first point, 37.09 and not 37.27.
  ParseNwsGridForecast(*job, {37.27, -122.155}, answer);
  ASSERT_EQ(job->RainSources.size(), 1u);
  EXPECT_DOUBLE_EQ(job->RainSources[0].Lat, 37.09);
}

TEST(ForecastLinks, OnlyLinksOnTheForecastServiceAreFollowed) {
  // The base address belongs to neither the job nor the rig, so a fresh rig does not reset it and
  // the test sets it itself.
  SetServiceBaseOverride("");
  struct FCase {
    const char* Name;
    const char* Link;
    const char* Asked; // empty: nothing asked
  };
  // Scheme, host and port must match as a whole, not as a prefix. What stands before an @ is a
  // user name, so the host of that link is the part after it.
  const std::vector<FCase> cases = {
      {"OnTheService", "https://api.weather.gov/gridpoints/MTR/90,112",
       "https://api.weather.gov/gridpoints/MTR/90,112"},
      {"AnotherHost", "https://evil.example.com/gridpoints/MTR/90,112", ""},
      {"LooksLikeTheService", "https://api.weather.gov.example.com/gridpoints/MTR/90,112", ""},
      {"UserBeforeAnotherHost", "https://api.weather.gov@evil.example.com/x", ""},
      {"DownToHttp", "http://api.weather.gov/gridpoints/MTR/90,112", ""},
      {"AnotherPort", "https://api.weather.gov:8443/gridpoints/MTR/90,112", ""},
      {"NotAWebAddress", "file:///etc/passwd", ""},
  };
  for (const FCase& c : cases) {
    qvk::test::FWebRig rig;
    auto job = ForecastJob(rig, 37.0, 37.5, -122.5, -122.0);
    OnForecastPoints(*job, {37.09, -122.385}, "fc0_box_win",
                     std::string(R"({"properties":{"forecastGridData":")") + c.Link + "\"}}");
    if (*c.Asked == '\0') {
      EXPECT_TRUE(rig.Http->Sent.empty()) << c.Name;
    } else {
      ASSERT_EQ(rig.Http->Sent.size(), 1u) << c.Name;
      EXPECT_EQ(rig.Http->Sent[0].Url, c.Asked) << c.Name;
    }
    rig.Http->DeliverAll();
  }
}

TEST(ForecastLinks, UnderALocalServerTheServicesLinksLeadBackToIt) {
  // A link that names the service's own host is led to this base with its path kept. One to
  // another host is still not followed, so two answers give one request.
  SetServiceBaseOverride("http://127.0.0.1:9");
  qvk::test::FWebRig rig;
  auto job = ForecastJob(rig, 37.0, 37.5, -122.5, -122.0);
  OnForecastPoints(
      *job, {37.09, -122.385}, "fc0_box_win",
      R"({"properties":{"forecastGridData":"https://api.weather.gov/gridpoints/MTR/90,112"}})");
  OnForecastPoints(
      *job, {37.09, -122.385}, "fc1_box_win",
      R"({"properties":{"forecastGridData":"https://elsewhere.example.com/gridpoints/MTR/90,112"}})");
  // Set back before the checks: a failing ASSERT_EQ leaves the test at once, and the local base
  // would then stay in place for later tests.
  SetServiceBaseOverride("");
  rig.Http->DeliverAll();
  ASSERT_EQ(rig.Http->Sent.size(), 1u);
  EXPECT_EQ(rig.Http->Sent[0].Url, "http://127.0.0.1:9/gridpoints/MTR/90,112");
}

} // namespace
