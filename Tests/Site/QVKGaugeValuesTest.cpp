/*
 * Checks the live values of creek gauges during a run and the text that sums up a finished
 * comparison with measurements. The update tests step a clock by hand: each call gets the previous
 * and the present time and a function that copies out the solver's flows, while the gauges and the
 * next sample time carry state from one call to the next. The later tests are plain tables of
 * input and expected result.
 */
#include "Site/QVKGaugeValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A solver stand-in that hands out the flows it holds.
struct FFlows {
  std::vector<float> Values;
  // The returned function points back to this object, so it must not outlive it.
  FQVKCopyGaugeFlows Copy() {
    return [this](std::vector<float>& out) {
      out = Values;
      return true;
    };
  }
};

class CreekGaugeUpdateTest : public ::testing::Test {
protected:
  std::vector<FQVKCreekGauge> Gauges = std::vector<FQVKCreekGauge>(2);
  float NextSample = 0.0f;
  // One flow per gauge, in the gauges' order; the update relies on the two counts being equal.
  FFlows Flows{{3.0f, 5.0f}};
};

TEST_F(CreekGaugeUpdateTest, SamplesAtOnceThenOnTheFirstFrameAfterEachMark) {
  const float frames[] = {0.0f, 250.0f, 599.0f, 601.0f, 1100.0f, 1250.0f};
  for (size_t i = 1; i < std::size(frames); ++i) {
    UpdateCreekGauges(Gauges, NextSample, frames[i - 1], frames[i], Flows.Copy());
  }
  // Samples at 250 (the first frame), 601 and 1250.
  EXPECT_EQ(Gauges[0].Recent.size(), 3u);
  // The next mark is the next multiple of 600 s after the clock, not 600 s after the late sample
  // at 1250 s.
  EXPECT_FLOAT_EQ(NextSample, 1800.0f);
  EXPECT_FLOAT_EQ(Gauges[1].Flow, 5.0f);
}

// The frame at 200 s falls before the next sample mark at 600 s, yet it still raises the first
// gauge's peak. The second gauge's flow drops, so its peak keeps the earlier value and time.
TEST_F(CreekGaugeUpdateTest, FollowsThePeakEveryFrame) {
  Flows.Values = {3.0f, 5.0f};
  UpdateCreekGauges(Gauges, NextSample, 0.0f, 100.0f, Flows.Copy());
  Flows.Values = {7.0f, 4.0f};
  UpdateCreekGauges(Gauges, NextSample, 100.0f, 200.0f, Flows.Copy());
  EXPECT_FLOAT_EQ(Gauges[0].PeakFlow, 7.0f);
  EXPECT_FLOAT_EQ(Gauges[0].PeakTime, 200.0f);
  EXPECT_FLOAT_EQ(Gauges[1].PeakFlow, 5.0f);
  EXPECT_FLOAT_EQ(Gauges[1].PeakTime, 100.0f);
}

// Two days at one sample per 600 s are 288 samples. The 289th pushes out the oldest, and the
// dropped count goes up by one.
TEST_F(CreekGaugeUpdateTest, KeepsTwoDaysOfSamples) {
  float t = 0.0f;
  for (int i = 0; i < 289; ++i) {
    UpdateCreekGauges(Gauges, NextSample, t, t + 600.0f, Flows.Copy());
    t += 600.0f;
  }
  EXPECT_EQ(Gauges[0].Recent.size(), 288u);
  EXPECT_EQ(Gauges[0].RecentDropped, 1);
}

TEST_F(CreekGaugeUpdateTest, AMismatchedFlowCountChangesNothingButAResetStillClears) {
  UpdateCreekGauges(Gauges, NextSample, 0.0f, 700.0f, Flows.Copy());
  ASSERT_EQ(Gauges[0].Recent.size(), 1u);
  Flows.Values = {9.0f};
  // One flow for two gauges: neither the flow nor the samples change, although the mark at 1200 s
  // has passed.
  UpdateCreekGauges(Gauges, NextSample, 700.0f, 1300.0f, Flows.Copy());
  EXPECT_FLOAT_EQ(Gauges[0].Flow, 3.0f);
  EXPECT_EQ(Gauges[0].Recent.size(), 1u);
  // The clock went back: everything is cleared first, even though the count is still wrong.
  UpdateCreekGauges(Gauges, NextSample, 1300.0f, 10.0f, Flows.Copy());
  EXPECT_FLOAT_EQ(Gauges[0].Flow, 0.0f);
  EXPECT_FLOAT_EQ(Gauges[0].PeakFlow, 0.0f);
  EXPECT_TRUE(Gauges[0].Recent.empty());
  EXPECT_FLOAT_EQ(NextSample, 0.0f);
}

// An empty function stands for the missing solver, tried with the clock going back and going
// forward.
TEST_F(CreekGaugeUpdateTest, DoesNothingWithoutASolver) {
  UpdateCreekGauges(Gauges, NextSample, 5000.0f, 0.0f, FQVKCopyGaugeFlows());
  UpdateCreekGauges(Gauges, NextSample, 0.0f, 100.0f, FQVKCopyGaugeFlows());
  EXPECT_TRUE(Gauges[0].Recent.empty());
  EXPECT_FLOAT_EQ(Gauges[0].Flow, 0.0f);
}

struct FValueAtCase {
  const char* Name;
  std::vector<float> Measured;
  float Time;
  float Expected;
};

// Measured slots are 600 s apart, so 300 s lies half way between 4 and 6 and reads 5. A negative
// slot is missing: the result is -1 if it is the earlier one, while a missing later one lets the
// earlier value hold.
TEST(CreekGaugeValueAtTest, ReadsTheMeasuredFlowAtATime) {
  const FValueAtCase cases[] = {
      {"no measurements", {}, 0.0f, -1.0f},
      {"before the run", {4.0f}, -1.0f, -1.0f},
      {"not a number", {4.0f}, std::numeric_limits<float>::quiet_NaN(), -1.0f},
      {"missing first slot", {-1.0f, 5.0f}, 0.0f, -1.0f},
      {"half way", {4.0f, 6.0f}, 300.0f, 5.0f},
      {"missing next slot holds", {4.0f, -1.0f}, 300.0f, 4.0f},
      {"past the last slot", {4.0f, 6.0f, 8.0f}, 1000000.0f, 8.0f},
  };
  for (const FValueAtCase& c : cases) {
    FQVKCreekGauge g;
    g.Measured = c.Measured;
    EXPECT_FLOAT_EQ(g.ValueAt(c.Time), c.Expected) << c.Name;
  }
}

// Marks an hour without a value in the tables below.
constexpr float X = -9999.0f;

struct FDescribeCase {
  const char* Name;
  std::vector<float> Hours;
  std::vector<float> Simulated;
  std::vector<float> Measured;
  const char* Expected;
};

// Percentages come from unrounded values. In the timing case the peaks give 30/32, or -6%, and the
// volumes, averaged over each hour, are 162000 and 147600 m³: printed as 0.2 and 0.1 million, yet
// +10%. An interval counts towards volume only if both series have values at both ends, and with
// no such interval that sentence is left out. A measured peak of 0.5 is too small for a
// percentage.
TEST(DescribeCreekGaugeTest, SummarisesPeaksAndVolumes) {
  const FDescribeCase cases[] = {
      {"no entries", {}, {}, {}, "no model values"},
      {"no measured values",
       {0, 1, 2},
       {1, 9, 3},
       {X, X, X},
       "Sim peak 9 m³/s at 1.0 h. No USGS readings for these hours."},
      {"peaks, timing and volume",
       {0, 1, 2},
       {10, 30, 20},
       {10, 20, 32},
       "Peak: sim 30 m³/s at 1.0 h, measured 32 m³/s at 2.0 h (sim -6%, 1.0 h earlier).  Water "
       "past the gauge: sim 0.2, measured 0.1 million m³ (sim +10%)."},
      {"later simulated peak",
       {0, 1, 2},
       {1, 2, 40},
       {X, 20, X},
       "Peak: sim 40 m³/s at 2.0 h, measured 20 m³/s at 1.0 h (sim +100%, 1.0 h later)."},
      {"equal times",
       {0, 1},
       {1, 8},
       {X, 10},
       "Peak: sim 8 m³/s at 1.0 h, measured 10 m³/s at 1.0 h (sim -20%, 0.0 h earlier)."},
      {"measured peak of exactly 0.5",
       {0, 1},
       {2, 1},
       {X, 0.5f},
       "Peak: sim 2 m³/s at 0.0 h, measured 0 m³/s at 1.0 h."},
      {"simulated no-values are no peak",
       {0, 1, 2},
       {X, 4, X},
       {X, X, X},
       "Sim peak 4 m³/s at 1.0 h. No USGS readings for these hours."},
      {"only no-values simulated", {0, 1}, {X, X}, {3, 4}, "no model values"},
      {"an interval with a simulated no-value adds no volume",
       {0, 1, 2},
       {10, X, 10},
       {10, 10, 10},
       "Peak: sim 10 m³/s at 0.0 h, measured 10 m³/s at 0.0 h (sim +0%, 0.0 h earlier)."},
  };
  for (const FDescribeCase& c : cases) {
    EXPECT_EQ(DescribeCreekGauge(c.Hours, c.Simulated, c.Measured), c.Expected) << c.Name;
  }
}

// Only hours with both values count. In the second case the differences are -0.2 and +0.4: their
// average is 0.10 and their root mean square 0.32. In the third, the measured 3.0 has no simulated
// partner, so the measured high is 1.00.
TEST(DescribeTideGaugeTest, SummarisesDifferencesAndHighs) {
  const FDescribeCase cases[] = {
      {"no measured values", {0, 1}, {1.0f, 2.0f}, {X, X}, "No NOAA readings for these hours."},
      {"differences and highs",
       {0, 1, 2},
       {1.0f, 2.0f, 1.5f},
       {1.2f, 1.6f, X},
       "Sim minus measured: average +0.10 m, typical difference 0.32 m.  Highest: sim 2.00 m at "
       "1.0 h, measured 1.60 m at 1.0 h (NAVD88)."},
      {"simulated no-values take no part",
       {0, 1, 2},
       {X, 1.0f, 0.5f},
       {3.0f, 1.0f, 0.7f},
       "Sim minus measured: average -0.10 m, typical difference 0.14 m.  Highest: sim 1.00 m at "
       "1.0 h, measured 1.00 m at 1.0 h (NAVD88)."},
  };
  for (const FDescribeCase& c : cases) {
    EXPECT_EQ(DescribeTideGauge(c.Hours, c.Simulated, c.Measured), c.Expected) << c.Name;
  }
}

} // namespace
