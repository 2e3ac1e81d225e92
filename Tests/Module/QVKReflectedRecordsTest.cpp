/*
 * Turns freshly made site records into JSON and checks the defaults a reader of that JSON would
 * see, then loads partial JSON over fresh records. Together the two tests pin down that a field
 * missing from the text keeps its "no value" default.
 */
#include "Site/QVKReflectedRecords.h"

#include "Platform/Json/QVKJsonConverter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qvk::FJson;

// The defaults that say "no value" and "nothing there", read through the reflected form.
TEST(QVKReflectedRecords, NewRecordsReportNoValues) {
  // Each row pairs a fresh record's JSON with the keys to check in it; keys that are not listed go
  // unchecked.
  const struct {
    const char* Record;
    FJson Json;
    std::vector<std::pair<const char*, FJson>> Expected;
  } cases[] = {
      {"FQVKGaugeReading",
       qvk::RecordToJson(FQVKGaugeReading()),
       {{"simulated", -9999},
        {"measured", -9999},
        {"simulatedPeak", -9999},
        {"simulatedPeakHours", -9999},
        {"measuredPeak", -9999},
        {"measuredPeakHours", -9999},
        {"floodFlow", -9999},
        {"bFlooding", false},
        {"shownHours", 0}}},
      {"FQVKWaterAt",
       qvk::RecordToJson(FQVKWaterAt()),
       {{"compartment", -1},
        {"surface", -9999},
        {"ground", 0},
        {"depth", 0},
        {"lat", 0},
        {"lon", 0},
        {"what", ""}}},
      {"FQVKGaugeComparison",
       qvk::RecordToJson(FQVKGaugeComparison()),
       {{"simulatedVolume", -9999},
        {"measuredVolume", -9999},
        {"simulatedPeak", -9999},
        {"simulatedPeakHours", -9999},
        {"measuredPeak", -9999},
        {"measuredPeakHours", -9999},
        {"peakRatio", -9999},
        {"peakTimingHours", -9999},
        {"rms", -9999}}},
      {"FQVKGaugeInfo inside a reading",
       qvk::RecordToJson(FQVKGaugeReading())["gauge"],
       {{"id", ""}, {"lat", 0}, {"lon", 0}, {"bMeasured", false}, {"bFedIn", false}}},
  };
  for (const auto& c : cases) {
    for (const auto& [key, value] : c.Expected) {
      // Checked first and fatally, because indexing a const JSON object needs the key to be there.
      ASSERT_TRUE(c.Json.contains(key)) << c.Record << " " << key;
      // Numbers compare by value, so the integer -9999 in the table equals a field written as
      // -9999.0.
      EXPECT_EQ(c.Json[key], value) << c.Record << " " << key;
    }
  }
}

TEST(QVKReflectedRecords, ReadingOverDefaultsKeepsTheUnnamedOnes) {
  FQVKWaterAt water;
  std::string reason;
  // Mixes the property name "Depth" with the JSON key "compartment"; both spellings are accepted.
  ASSERT_TRUE(qvk::JsonTextToRecord(R"({"Depth": 0.25, "compartment": 17})", water, &reason))
      << reason;
  // 0.25 is exact in binary, so plain equality holds for the float.
  EXPECT_EQ(water.Depth, 0.25f);
  EXPECT_EQ(water.Compartment, 17);
  EXPECT_EQ(water.Surface, -9999.f);

  FQVKGaugeSeries series;
  ASSERT_TRUE(qvk::JsonTextToRecord(
      R"({"gauge": {"id": "11169025"}, "hours": [0, 0.5], "simulated": [1, 2]})", series, &reason))
      << reason;
  // The nested gauge is read as a record too, and its id stays text although it is all digits.
  EXPECT_EQ(series.Gauge.Id, "11169025");
  EXPECT_EQ(series.Hours, (std::vector<float>{0.f, 0.5f}));
  EXPECT_TRUE(series.Measured.empty());
}

} // namespace
