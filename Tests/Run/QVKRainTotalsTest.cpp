// The model's rain totals at the rain gauges: running sums that a frame extends by its new slots
// only, started afresh for a new run or other gauges.

#include "Run/QVKRainTotals.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

TEST(RainTotals, EachFrameAddsOnlyItsNewSlots) {
  FQVKRainTotals totals;
  int calls = 0;
  // 6 mm/h at point 0 and 12 mm/h at point 3: 1 and 2 mm a slot.
  const FQVKRainTotals::FRate rate = [&calls](int32_t point, float seconds) {
    ++calls;
    EXPECT_EQ(static_cast<int>(seconds) % 600, 300) << "each slot is read at its middle";
    return point == 0 ? 6.0f : 12.0f;
  };
  const std::vector<int32_t> points{0, -1, 3};
  struct FStep {
    const char* Name;
    int32_t Slot;
    int NewCalls; // summed over the two gauges with a model point
    float FirstAtSlot;
    float ThirdAtSlot;
  };
  const FStep steps[] = {
      {"RunStart", 0, 0, 0.0f, 0.0f},         {"FiftySlotsOn", 50, 100, 50.0f, 100.0f},
      {"OneMore", 51, 2, 51.0f, 102.0f},      {"SameSlot", 51, 0, 51.0f, 102.0f},
      {"BackInAReplay", 20, 0, 20.0f, 40.0f}, {"ForwardAgain", 52, 2, 52.0f, 104.0f},
  };
  for (const FStep& step : steps) {
    calls = 0;
    totals.Update(points, 1.0f, step.Slot, rate);
    EXPECT_EQ(calls, step.NewCalls) << step.Name;
    ASSERT_GT(totals.Totals(0).size(), static_cast<size_t>(step.Slot)) << step.Name;
    EXPECT_FLOAT_EQ(totals.Totals(0)[static_cast<size_t>(step.Slot)], step.FirstAtSlot)
        << step.Name;
    EXPECT_FLOAT_EQ(totals.Totals(2)[static_cast<size_t>(step.Slot)], step.ThirdAtSlot)
        << step.Name;
    EXPECT_TRUE(totals.Totals(1).empty()) << step.Name << ": no model point, no totals";
  }
}

TEST(RainTotals, OtherGaugesOrANewRunStartAfresh) {
  struct FCase {
    const char* Name;
    std::vector<int32_t> Points;
    float RainScale;
    bool bReset;
    float AtTen;
  };
  const FCase cases[] = {
      {"Unchanged", {0}, 1.0f, false, 10.0f},
      {"OtherPoint", {1}, 1.0f, false, 20.0f},
      {"NewRainScale", {0}, 2.0f, false, 20.0f},
      {"NewRun", {0}, 1.0f, true, 20.0f},
  };
  for (const FCase& c : cases) {
    FQVKRainTotals totals;
    float perSlot = 1.0f;
    const FQVKRainTotals::FRate rate = [&](int32_t, float) { return 6.0f * perSlot; };
    totals.Update(std::vector<int32_t>{0}, 1.0f, 10, rate);
    perSlot = 2.0f; // what the rate reads from now on
    if (c.bReset) {
      totals.Reset();
    }
    totals.Update(c.Points, c.RainScale, 10, rate);
    EXPECT_FLOAT_EQ(totals.Totals(0)[10], c.AtTen) << c.Name;
  }
}

TEST(RainTotals, ABadRateOrSlotAddsNothing) {
  FQVKRainTotals totals;
  totals.Update(std::vector<int32_t>{0}, 1.0f, 3, [](int32_t, float s) {
    return s < 600.0f ? std::numeric_limits<float>::quiet_NaN() : 6.0f;
  });
  ASSERT_EQ(totals.Totals(0).size(), 4u);
  EXPECT_FLOAT_EQ(totals.Totals(0)[3], 2.0f);
  FQVKRainTotals none;
  none.Update(std::vector<int32_t>{0}, 1.0f, -1, [](int32_t, float) { return 6.0f; });
  EXPECT_TRUE(none.Totals(0).empty());
}

} // namespace
