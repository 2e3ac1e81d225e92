// Malformed and failing answers of the tide, flow, stage, reservoir and Delta outflow services:
// each leaves a line in the job's log that names its key and the problem, and lists the key as
// missing, so the run start sees the source as missing rather than as a quiet empty series.

#include "QVKWebTestRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using qvk::FDateTime;
using ::testing::HasSubstr;

// Runs a fetch job with the built-in handlers against one bad answer per case. A case fills in
// what the job asks for, its answer is scripted by a piece of the URL, and once Start's callback
// has run, the missing keys and the log are searched for the case's key. A last test sets a
// rejected answer against an older cached copy. Tag ends the keys with the start time and the
// length in hours, so it has to agree with the values passed to Start.
const std::string Tag = "202501091200_48h";

// An empty Key stands for the key of the latest flows, which the test asks of the job itself.
struct FAnswerCase {
  const char* Name;
  std::function<void(FQVKRightNowFetch&)> Fill; // what the job asks
  const char* UrlPart;                          // the request that gets the answer
  int32_t Status;                               // 0: no answer at all
  const char* Body;
  std::string Key;
  const char* Says; // what the key's log line says
};

void Tides(FQVKRightNowFetch& job) {
  job.TideStations = {"9414290"};
}
// The form of the id decides which service is asked: NOAA- ids lead to levels on MLLW, CDEC- ids
// to sensor 1 and a bare number to the district's CSV.
void Level(const char* id, FQVKRightNowFetch& job) {
  job.LevelGaugeIds = {id};
}
// Here too the prefix picks the service: CDEC- leads to sensor 20, USGS- to both the continuous
// and the latest flows.
void Gauge(const char* id, FQVKRightNowFetch& job) {
  FQVKSiteGauge g;
  g.Id = id;
  g.Name = "Creek";
  job.SiteGauges = {g};
}

std::vector<FAnswerCase> Cases() {
  // The id is captured as a pointer, so it has to be a literal or outlive the cases.
  const auto level = [](const char* id) { return [id](FQVKRightNowFetch& j) { Level(id, j); }; };
  const auto gauge = [](const char* id) { return [id](FQVKRightNowFetch& j) { Gauge(id, j); }; };
  const auto reservoirs = [](FQVKRightNowFetch& j) { j.ReservoirIds = {"AND"}; };
  // Reservoir keys hold a hash in place of the id. It is taken from the lower-case form although
  // the job asks for AND.
  const std::string res = ShortKeyHash("and");
  // UrlPart has to tell similar requests apart: /continuous/ with its leading slash does not occur
  // in /latest-continuous/, and the & after SensorNums=1 keeps out longer numbers. In the second
  // group the fetch itself refuses the answer, so even a status of 200 is logged as a failed
  // request.
  return {
      // Answers that arrive whole but hold nothing the source can use.
      {"ObservedTideNotAnObject", Tides, "product=water_level", 200, "[1, 2]", "obs_9414290_" + Tag,
       "no \"data\" list"},
      {"PredictionsWithoutTheirList", Tides, "product=predictions", 200, R"({"metadata":{}})",
       "pred_9414290_" + Tag, "no \"predictions\" list"},
      {"PredictionsOfNoValueMarkersOnly", Tides, "product=predictions", 200,
       R"({"predictions":[{"t":"2025-01-09 12:00","v":"-9999"},{"t":"2025-01-09 12:06","v":"NaN"}]})",
       "pred_9414290_" + Tag, "no usable predictions (2 entries)"},
      {"MllwLevelsWithUnreadableTimes", level("NOAA-9414750"), "datum=MLLW", 200,
       R"({"data":[{"t":"yesterday","v":"1.0"}]})", "noaamllw_9414750_" + Tag,
       "no usable water levels"},
      {"StateFlowsNotAList", gauge("CDEC-COY"), "SensorNums=20", 200, R"({"COY":[]})",
       "cdecq_COY_" + Tag, "not a list of CDEC records"},
      {"StateFlowsOfNoValueRecordsOnly", gauge("CDEC-COY"), "SensorNums=20", 200,
       R"([{"stationId":"COY","SENSOR_NUM":20,"date":"2025-1-9 4:00","value":-9999}])",
       "cdecq_COY_" + Tag, "no usable flows of station COY"},
      {"StageOfAnotherStationOnly", level("CDEC-ALV"), "SensorNums=1&", 200,
       R"([{"stationId":"XYZ","SENSOR_NUM":1,"date":"2025-1-9 4:00","value":3}])",
       "cdech_ALV_" + Tag, "no usable stages of station ALV"},
      {"UsgsFlowsWithoutFeatures", gauge("USGS-11169025"), "/continuous/", 200,
       R"({"type":"FeatureCollection"})", "hist_USGS-11169025_" + Tag, "no \"features\" list"},
      {"LatestFlowsWithoutFeatures", gauge("USGS-11169025"), "/latest-continuous/", 200,
       R"({"numberReturned":0})", "", "no \"features\" list"},
      {"DistrictCsvWithoutReadings", level("5011"), "/scvwd/", 200, "Sensor ID,Date Time,Reading\n",
       "scvwd_5011_" + Tag, "no readable sensor readings"},
      {"DistrictCsvOfBrokenLines", level("5011"), "/scvwd/", 200, "5011,2025-01-09,\n5011,x,y\n",
       "scvwd_5011_" + Tag, "no readable sensor readings (2 data lines)"},
      {"StorageNotAList", reservoirs, "dur_code=D&", 200, R"({"value":1})",
       "resD_" + res + "_" + Tag, "not a list of CDEC storage records"},
      {"StorageOfInvalidDatesOnly", reservoirs, "dur_code=M&", 200,
       R"([{"stationId":"AND","date":"2025-2-30","value":100}])", "resM_" + res + "_" + Tag,
       "no usable storage readings"},
      {"OutflowOfNegativeDaysOnly", [](FQVKRightNowFetch&) {}, "Stations=DTO", 200,
       R"([{"stationId":"DTO","date":"2025-1-8","value":-9999},{"date":"2025-1-9","value":-5}])",
       "deltaq_" + Tag, "no usable daily outflows (2 records)"},
      // Answers that fail outright, without a cached copy.
      {"ServiceError", Tides, "product=predictions", 500, "Service unavailable.",
       "pred_9414290_" + Tag, "request failed (500), no cache (status 500)"},
      {"AnswerReportingAnError", Tides, "product=predictions", 200,
       R"({"error":{"message":"No Predictions data was found."}})", "pred_9414290_" + Tag,
       "request failed (200), no cache (the answer reports an error)"},
      {"SignInPage", level("5011"), "/scvwd/", 200, "<html><body>Sign in</body></html>",
       "scvwd_5011_" + Tag, "request failed (200), no cache (the answer is a web page)"},
      {"JsonCutShort", gauge("CDEC-COY"), "SensorNums=20", 200, R"([{"stationId":"CO)",
       "cdecq_COY_" + Tag, "request failed (200), no cache (the answer is not JSON)"},
      {"NoConnection", [](FQVKRightNowFetch&) {}, "Stations=DTO", 0, "", "deltaq_" + Tag,
       "request failed (0), no cache (the connection was refused)"},
  };
}

// googletest finds this through the namespace of FAnswerCase, so it has to stay beside that type;
// without it a failing case would be printed as raw bytes.
void PrintTo(const FAnswerCase& c, std::ostream* os) {
  *os << c.Name;
}

class WebSourceAnswers : public ::testing::TestWithParam<FAnswerCase> {};

TEST_P(WebSourceAnswers, NameTheirKeyAndListItAsMissing) {
  const FAnswerCase& c = GetParam();
  qvk::test::FWebRig rig;
  // A day into the 48-hour window, so part of the window is past and part still to come.
  rig.Now = FDateTime(2025, 1, 10, 12, 0);
  auto job = rig.MakeJob();
  job->Handlers = QVKBuiltInFetchHandlers();
  c.Fill(*job);
  // Status 0 is no HTTP status, so a refused connection is scripted by a call of its own.
  if (c.Status == 0) {
    rig.Http->AnswerFailure(c.UrlPart);
  } else {
    rig.Http->AnswerStatus(c.UrlPart, c.Status, c.Body);
  }
  bool bDone = false;
  job->Start(
      FDateTime(2025, 1, 9, 12, 0), 48.0f, true, true, [&] { bDone = true; }, true);
  rig.Http->DeliverAll();
  ASSERT_TRUE(bDone);

  const std::string key = c.Key.empty() ? job->LatestFlowsKey() : c.Key;
  EXPECT_TRUE(job->IsMissing(key)) << ::testing::PrintToString(job->MissingKeys);
  // Key and problem must stand on the same line. The colon and space after the key keep a longer
  // key with the same beginning from matching.
  const auto line = std::find_if(job->Log.begin(), job->Log.end(), [&](const std::string& l) {
    return qvk::StartsWith(l, key + ": ") && l.find(c.Says) != std::string::npos;
  });
  EXPECT_NE(line, job->Log.end()) << ::testing::PrintToString(job->Log);
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WebSourceAnswers, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(WebSourceAnswers, ARejectedAnswerLeavesTheOlderCopy) {
  qvk::test::FWebRig rig;
  rig.Now = FDateTime(2025, 1, 10, 12, 0);
  const std::string key = "pred_9414290_" + Tag;
  const std::string good = R"({"predictions":[{"t":"2025-01-09 12:00","v":"1.0"}]})";
  rig.SaveCopy(key, good, FDateTime(2025, 1, 10, 6, 0));
  // An empty list is valid JSON but holds no predictions, so it must not replace the copy saved
  // six hours before the rig's time.
  rig.Http->AnswerStatus("product=predictions", 200, R"({"predictions":[]})");
  rig.Http->AnswerStatus("Stations=DTO", 200, R"([{"date":"2025-1-9","value":100}])");
  auto job = rig.MakeJob();
  job->Handlers = QVKBuiltInFetchHandlers();
  Tides(*job);
  bool bDone = false;
  job->Start(
      FDateTime(2025, 1, 9, 12, 0), 48.0f, false, false, [&] { bDone = true; }, false);
  rig.Http->DeliverAll();
  ASSERT_TRUE(bDone);
  // The older copy on disk does not make up for the rejected answer; the key still counts as
  // missing.
  EXPECT_TRUE(job->IsMissing(key));
  EXPECT_EQ(rig.ReadCopy(key), good);
  // The good outflow answer does get saved, which shows that the copy above stayed because its
  // answer was rejected, not because the job saves nothing.
  EXPECT_EQ(rig.ReadCopy("deltaq_" + Tag), R"([{"date":"2025-1-9","value":100}])");
}

} // namespace
