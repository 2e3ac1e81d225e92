/*
 * Checks how a scenario turns into rain, wind and a long-wave height over time, with small
 * hand-built specs whose results can be worked out on paper. Rain shape is judged by integrating
 * the rate over a storm, and the choice of storm by giving each one a different total as its
 * label. The wind tests build on the same storms, since in the shifting mode a storm sets the
 * timing. Tables of cases run in loops that name the failing input.
 */
#include "Site/QVKStormProfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// The event's own fields start with the category, so the argument order here differs from the
// order in the braces.
FQVKStormEvent Storm(float total, float length, float start, int32_t category = 3) {
  return FQVKStormEvent{category, total, length, start};
}

// Trapezoid integral of the rate over the storm, finely enough that the shape is resolved.
double IntegratedRain(const FQVKStormEvent& storm) {
  // Mirrors the one-hour floor of the rain rate: a 0.5 h storm rains over a full hour, and
  // integrating over half of it would miss part of the total.
  const double length = std::max(storm.RainDurationHours, 1.f);
  const int steps = 20000;
  const double dh = length / steps;
  double sum = 0.0;
  for (int i = 0; i <= steps; ++i) {
    const double w = (i == 0 || i == steps) ? 0.5 : 1.0;
    sum += w * StormRainRate(storm, static_cast<float>(storm.RainStartHour + i * dh));
  }
  return sum * dh;
}

FQVKScenarioSpec WithEvents(std::vector<FQVKStormEvent> events) {
  FQVKScenarioSpec spec;
  spec.Events = std::move(events);
  return spec;
}

} // namespace

TEST(QVKStormRain, RatesIntegrateToTheStormTotal) {
  const FQVKStormEvent storms[] = {Storm(60, 48, 0),  Storm(15, 24, 5),  Storm(160, 72, -10),
                                   Storm(30, 0.5, 2), Storm(100, 60, 0), Storm(5, 3, 1)};
  for (const FQVKStormEvent& storm : storms) {
    SCOPED_TRACE(testing::Message()
                 << storm.RainTotalMM << " mm over " << storm.RainDurationHours << " h");
    EXPECT_NEAR(IntegratedRain(storm), storm.RainTotalMM, 0.002 * storm.RainTotalMM);
  }
}

TEST(QVKStormRain, DefaultStormShape) {
  const FQVKStormEvent storm = Storm(60, 48, 0);
  EXPECT_EQ(StormRainRate(storm, -0.01f), 0.f);
  EXPECT_EQ(StormRainRate(storm, 48.01f), 0.f);

  double hourlySum = 0.0;
  float peak = 0.f, peakHour = 0.f;
  for (int h = 0; h <= 48; ++h) {
    hourlySum += StormRainRate(storm, static_cast<float>(h));
  }
  // The peak is expected about 76 % of the way through the storm (36.5 / 48). Drift from adding
  // 0.01 in float stays well inside the 0.2 h tolerance.
  for (float h = 30.f; h <= 40.f; h += 0.01f) {
    if (StormRainRate(storm, h) > peak) {
      peak = StormRainRate(storm, h);
      peakHour = h;
    }
  }
  EXPECT_NEAR(hourlySum, 60.0, 0.01);
  EXPECT_NEAR(peak, 10.9f, 0.1f);
  EXPECT_NEAR(peakHour, 36.5f, 0.2f);
}

TEST(QVKStormRain, DegenerateStorms) {
  EXPECT_EQ(StormRainRate(Storm(0, 48, 0), 20), 0.f);
  EXPECT_EQ(StormRainRate(Storm(-5, 48, 0), 20), 0.f);
  EXPECT_EQ(StormRainRate(Storm(60, 48, 0), std::nanf("")), 0.f);
  EXPECT_EQ(StormRainRate(Storm(std::nanf(""), 48, 0), 20), 0.f);
  // Shorter than an hour rains as a one-hour storm.
  EXPECT_EQ(StormRainRate(Storm(10, 0.25f, 0), 0.6f), StormRainRate(Storm(10, 1, 0), 0.6f));
  // 0.9 h lies past the nominal 0.25 h, so rain there shows that the window really is stretched to
  // an hour.
  EXPECT_GT(StormRainRate(Storm(10, 0.25f, 0), 0.9f), 0.f);
}

TEST(QVKStormRain, WhichStormsRain) {
  FQVKScenarioSpec single;
  single.bAtmosphericRiver = true;
  single.RainTotalMM = 33.f;
  FQVKScenarioSpec listed = WithEvents({Storm(10, 10, 0), Storm(20, 10, 30)});
  listed.bAtmosphericRiver = true;
  FQVKScenarioSpec records = listed;
  records.bRainRecords = true;
  FQVKScenarioSpec recordsRightNow = records;
  recordsRightNow.Base = EQVKTideSource::RightNow;

  const struct {
    const char* Case;
    // A reference member: the temporary in the first case lives as long as the array, because
    // brace initialisation of an aggregate extends its life.
    const FQVKScenarioSpec& Spec;
    std::vector<float> Totals;
  } cases[] = {
      {"no rain", FQVKScenarioSpec(), {}},
      {"single storm", single, {33.f}},
      {"event list wins", listed, {10.f, 20.f}},
      {"rain from records on a date", records, {}},
      {"records only count on dates", recordsRightNow, {10.f, 20.f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    std::vector<float> totals;
    for (const FQVKStormEvent& storm : ScenarioStorms(c.Spec)) {
      totals.push_back(storm.RainTotalMM);
    }
    EXPECT_EQ(totals, c.Totals);
    EXPECT_EQ(HasDesignRain(c.Spec), !c.Totals.empty());
  }
  EXPECT_FLOAT_EQ(RainRateAt(listed, 5.f), StormRainRate(Storm(10, 10, 0), 5.f));
  EXPECT_EQ(RainRateAt(records, 5.f), 0.f);
}

TEST(QVKStormRain, CategoryPresets) {
  const struct {
    int32_t Category;
    float Total, Length;
  } cases[] = {{0, 15, 24},  {1, 15, 24},  {2, 30, 36},  {3, 60, 48},
               {4, 100, 60}, {5, 160, 72}, {9, 160, 72}, {-7, 15, 24}};
  for (const auto& c : cases) {
    // Starting from -1 shows that both outputs get written. Categories outside 0 to 5 take the
    // nearest end: 9 gives the values of 5, -7 those of 0.
    float total = -1.f, length = -1.f;
    ARCategoryPreset(c.Category, total, length);
    EXPECT_EQ(total, c.Total) << c.Category;
    EXPECT_EQ(length, c.Length) << c.Category;
  }
}

TEST(QVKStormRain, GoverningStormAndSpan) {
  // Storms out of start order, with a gap between the first two in time.
  const FQVKScenarioSpec spec =
      WithEvents({Storm(1, 10, 50), Storm(2, 10, 0), Storm(3, 10, 20), Storm(4, 5, 20)});
  // Totals 1 to 4 serve as labels for storms raining over 50 to 60, 0 to 10, 20 to 30 and 20 to
  // 25. At hour 27 storm 4 has ended while storm 3 rains on.
  const struct {
    float Hour;
    float Total;
  } cases[] = {
      {-5, 2}, // before all: the earliest start
      {5, 2},  // raining
      {15, 2}, // between storms: the latest start among those ended
      {22, 3}, // two raining: the first in order
      {27, 3}, // one of two equal starts ended, the other still rains
      {40, 3}, // both ended with equal starts: the first in order
      {55, 1}, // raining
      {90, 1}, // after all
  };
  for (const auto& c : cases) {
    FQVKStormEvent found;
    ASSERT_TRUE(FindStormAt(spec, c.Hour, found));
    EXPECT_EQ(found.RainTotalMM, c.Total) << "hour " << c.Hour;
  }
  FQVKStormEvent untouched;
  EXPECT_FALSE(FindStormAt(FQVKScenarioSpec(), 3.f, untouched));

  float lo = 5.f, hi = 6.f;
  // The span runs from the earliest start to the latest end, 50 + 10 = 60. Without storms both
  // arguments keep the caller's values.
  StormSpan(spec, lo, hi);
  EXPECT_EQ(lo, 0.f);
  EXPECT_EQ(hi, 60.f);
  lo = 5.f, hi = 6.f;
  StormSpan(FQVKScenarioSpec(), lo, hi);
  EXPECT_EQ(lo, 5.f);
  EXPECT_EQ(hi, 6.f);
}

TEST(QVKWind, SteadyWindRampsAndFades) {
  FQVKScenarioSpec spec;
  spec.WindMode = EQVKWindMode::Steady;
  spec.WindSpeed = 10.f;
  spec.WindFromDeg = 270.f;
  spec.WindStartHour = 2.f;
  spec.WindDurationHours = 10.f;
  const struct {
    float Hour, Speed;
  } cases[] = {{1.9f, 0}, {2, 0}, {3, 5}, {4, 10}, {8, 10}, {11, 5}, {12, 0}, {12.1f, 0}};
  for (const auto& c : cases) {
    float speed = -1.f, from = -1.f;
    // The result does not say whether wind blows: it is false here even at full speed, and true in
    // the next test, where a storm leads. The direction is filled in outside the window too.
    EXPECT_FALSE(WindAt(spec, c.Hour, speed, from));
    EXPECT_NEAR(speed, c.Speed, 1e-5f) << "hour " << c.Hour;
    EXPECT_EQ(from, 270.f);
  }
  spec.WindMode = EQVKWindMode::Off;
  float speed = -1.f, from = -1.f;
  EXPECT_FALSE(WindAt(spec, 6.f, speed, from));
  EXPECT_EQ(speed, 0.f);
}

TEST(QVKWind, StormShiftFollowsTheStormsFront) {
  FQVKScenarioSpec spec = WithEvents({Storm(60, 100, 10)}); // front at hour 88, ends at 110
  spec.WindMode = EQVKWindMode::StormShift;
  spec.WindSpeed = 20.f;
  spec.WindStartHour = 100.f; // ignored while a storm leads
  const float front = 10.f + 0.78f * 100.f;
  // Speed is half 1.5 h after the start. In the hour after the front the direction turns from 165
  // to 300, midway at 232.5, and by its end the speed is 0.85 x 20 = 17. From there it decays with
  // an 18 h time constant, halving after 18 ln 2 = 12.5 h. Half an hour before the storm ends, a
  // fade leaves a quarter of that.
  const struct {
    float Hour, Speed, From;
  } cases[] = {
      {11.5f, 10, 165},
      {30, 20, 165},
      {front + 0.5f, 20, 232.5f},
      {front + 1.f, 17, 300},
      {front + 1.f + 18.f * std::log(2.f), 8.5f, 300},
      {109.5f, 0.85f * 20.f * std::exp(-(109.5f - front - 1.f) / 18.f) * 0.25f, 300},
      {110, 0, 300},
  };
  for (const auto& c : cases) {
    float speed = -1.f, from = -1.f;
    EXPECT_TRUE(WindAt(spec, c.Hour, speed, from));
    EXPECT_NEAR(speed, c.Speed, 1e-3f) << "hour " << c.Hour;
    EXPECT_NEAR(from, c.From, 1e-3f) << "hour " << c.Hour;
  }
}

TEST(QVKWind, StormShiftWithoutStormsUsesItsOwnWindow) {
  FQVKScenarioSpec spec;
  spec.WindMode = EQVKWindMode::StormShift;
  spec.WindSpeed = 10.f;
  spec.WindStartHour = 0.f;
  spec.WindDurationHours = 24.f; // front at hour 12
  float speed = -1.f, from = -1.f;
  // False because no storm leads. The front then falls halfway through the window, not at 78 % as
  // in a storm.
  EXPECT_FALSE(WindAt(spec, 11.9f, speed, from));
  EXPECT_EQ(from, 165.f);
  EXPECT_FALSE(WindAt(spec, 13.5f, speed, from));
  EXPECT_EQ(from, 300.f);
  EXPECT_FALSE(WindAt(spec, 24.f, speed, from));
  EXPECT_EQ(speed, 0.f);
}

TEST(QVKWind, VectorPointsWhereTheWindBlows) {
  // From is the bearing the wind comes from, clockwise from north, so the vector is its opposite:
  // 270, a west wind, gives +2 east.
  const struct {
    double From, East, North;
  } cases[] = {
      {0, 0, -2}, {90, -2, 0}, {180, 0, 2}, {270, 2, 0}, {225, std::sqrt(2.0), std::sqrt(2.0)}};
  for (const auto& c : cases) {
    const FQVKVector2D v = WindVector(2.0, c.From);
    EXPECT_NEAR(v.X, c.East, 1e-12) << c.From;
    EXPECT_NEAR(v.Y, c.North, 1e-12) << c.From;
  }
}

TEST(QVKSurge, KelvinPulse) {
  FQVKScenarioSpec spec;
  spec.bKelvinWave = true; // 0.3 m peaking at hour 18 over 36 h, Carquinez 2.5 h later at 0.85
  // The pulse is a raised cosine, amplitude x 0.5 x (1 + cos(pi x t / 18)) with t hours from the
  // peak; nine hours away gives half of 0.3. It needs a cut-off 18 h from the peak: at hour -1 the
  // bare formula would give about 0.002, not 0.
  const struct {
    float Hour;
    bool bCarquinez;
    float Height;
  } cases[] = {
      {18, false, 0.3f},
      {20.5f, true, 0.255f},
      {9, false, 0.15f},
      {0, false, 0},
      {36, false, 0},
      {-1, false, 0},
      {38.5f, true, 0},
      {18, true, 0.3f * 0.85f * 0.5f * (1.f + std::cos(std::numbers::pi_v<float> * 2.5f / 18.f))},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(KelvinWaveAt(spec, c.Hour, c.bCarquinez), c.Height, 1e-6f)
        << "hour " << c.Hour << (c.bCarquinez ? " at Carquinez" : "");
  }
  spec.KelvinAmplitude = -0.4f;
  EXPECT_NEAR(KelvinWaveAt(spec, 18, false), -0.4f, 1e-6f);
  spec.bKelvinWave = false;
  EXPECT_EQ(KelvinWaveAt(spec, 18, false), 0.f);
}

TEST(QVKScenarioFactors, WarmupWetnessAndLocalSteps) {
  FQVKScenarioSpec spec;
  spec.WarmupHours = 12.f;
  EXPECT_EQ(EffectiveWarmupHours(spec), 0.f); // date run
  spec.bWarmupForDates = true;
  EXPECT_EQ(EffectiveWarmupHours(spec), 12.f);
  spec.Base = EQVKTideSource::SiteFiles;
  EXPECT_EQ(EffectiveWarmupHours(spec), 0.f);
  spec.Base = EQVKTideSource::RightNow;
  spec.WarmupHours = -3.f;
  EXPECT_EQ(EffectiveWarmupHours(spec), 0.f);

  EXPECT_EQ(WetnessFactor(EQVKWetness::Dry), 0.6f);
  EXPECT_EQ(WetnessFactor(EQVKWetness::Normal), 1.f);
  EXPECT_EQ(WetnessFactor(EQVKWetness::Saturated), 1.4f);
  EXPECT_EQ(WetnessFactor(static_cast<EQVKWetness>(9)), 1.f);

  // The count is log2 of the ratio, rounded to the nearest whole number and held within 0 to 8:
  // 1.41 (0.496) gives 0, 1.42 (0.506) gives 1, and 182 (7.51) gives 8.
  const struct {
    float Ratio;
    int32_t Levels;
  } levels[] = {{16, 4},   {1, 0},     {0.2f, 0}, {-4, 0},   {1.41f, 0},         {1.42f, 1},
                {2.8f, 1}, {2.85f, 2}, {182, 8},  {1000, 8}, {std::nanf(""), 0}, {INFINITY, 8}};
  for (const auto& c : levels) {
    spec.LtsMaxRatio = c.Ratio;
    EXPECT_EQ(LtsLevelsFromRatio(spec), c.Levels) << "ratio " << c.Ratio;
  }
}
