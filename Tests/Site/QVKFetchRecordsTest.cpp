/*
 * Checks how a time series is read at, between and beyond its samples, and how the text map treats
 * keys that differ only in case. The helpers build small series on one fixed day, so the cases
 * differ only in clock time.
 */
#include "Site/QVKFetchRecords.h"

#include <gtest/gtest.h>

namespace {

qvk::FDateTime At(int hour, int minute = 0) {
  return qvk::FDateTime(2025, 1, 9, hour, minute);
}

FQVKTimeSeries Series(std::initializer_list<std::pair<qvk::FDateTime, float>> samples) {
  FQVKTimeSeries s;
  for (const auto& [t, v] : samples) {
    s.Times.push_back(t.Ticks);
    s.Values.push_back(v);
  }
  return s;
}

struct FSampleCase {
  const char* Name;
  FQVKTimeSeries Series;
  qvk::FDateTime Time;
  float Expected;
};

// Values run linearly between samples: 2:30 lies a quarter of the way from 4 at 2:00 to 0 at 4:00,
// which gives 3. Outside the samples the nearest end value holds.
TEST(SampleSeriesTest, ReadsTheSeriesAtATime) {
  const FQVKTimeSeries three = Series({{At(1), 2.0f}, {At(2), 4.0f}, {At(4), 0.0f}});
  const FSampleCase cases[] = {
      {"empty series", FQVKTimeSeries{}, At(1), 0.0f},
      {"before the first sample", three, At(0), 2.0f},
      {"at the first sample", three, At(1), 2.0f},
      {"half way", three, At(1, 30), 3.0f},
      {"on an inner sample", three, At(2), 4.0f},
      {"a quarter into a two-hour gap", three, At(2, 30), 3.0f},
      {"after the last sample", three, At(9), 0.0f},
  };
  for (const FSampleCase& c : cases) {
    EXPECT_FLOAT_EQ(SampleSeries(c.Series, c.Time), c.Expected) << c.Name;
  }
}

TEST(SampleSeriesTest, ReadsOnlyTheSamplesBothArraysHold) {
  FQVKTimeSeries s = Series({{At(1), 2.0f}, {At(2), 4.0f}});
  s.Times.push_back(At(3).Ticks); // a time without a value
  EXPECT_FLOAT_EQ(SampleSeries(s, At(5)), 4.0f);
  s.Values.clear();
  EXPECT_FLOAT_EQ(SampleSeries(s, At(1)), 0.0f);
}

TEST(TextMapTest, KeysCompareWithoutCaseAndKeepTheirPlace) {
  TQVKTextMap<std::string> map;
  map.Set("South_Bay", "9414523");
  map.Set("north", "9414863");
  // Setting a key again in other case replaces the value but keeps the first spelling and
  // position.
  map.Set("SOUTH_BAY", "9414750");
  ASSERT_EQ(map.Num(), 2u);
  EXPECT_EQ(*map.Find("south_bay"), "9414750");
  EXPECT_EQ(map.begin()->first, "South_Bay");
  EXPECT_EQ(map.Find("east"), nullptr);
}

} // namespace
