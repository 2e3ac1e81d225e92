/*
 * Checks the text made for flows, lengths and rain rates in metric and US units, and the stored
 * setting that picks between them. The formatting cases are finished strings compared in one loop.
 * The setting tests work in a temporary project, where a toggle must change the running state,
 * clear the HUD's cached column and reach the settings file.
 */
#include "Site/QVKUnits.h"

#include "QVKTempProject.h"

#include "Platform/Core/QVKConfig.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the HUD in ToggleUSUnits, which needs just these member names.
struct FFakeHud {
  struct {
    int32_t Key = 0;
    float Widths[3] = {0.f, 0.f, 0.f};
  } GaugeColumnCache;
};

} // namespace

TEST(QVKUnitsText, FlowsLengthsAndRainInBothUnits) {
  // Decimals follow the size before rounding: 9.99 is below 10, keeps one decimal and becomes
  // 10.0, while 12.34 shows none. 0.5 m³/s is 17.66 cfs, shown as 18.
  const struct {
    const char* Case;
    std::string Text, Expected;
  } cases[] = {
      {"small flow", FormatFlow(0.5f, false), "0.50 m³/s"},
      {"whole cfs from 10 cfs up", FormatFlow(0.5f, true), "18 cfs"},
      {"tenths of a cfs below 10 cfs", FormatFlow(0.2f, true), "7.1 cfs"},
      {"flow", FormatFlow(12.34f, false), "12 m³/s"},
      {"flow, cfs", FormatFlow(12.34f, true), "436 cfs"},
      {"one decimal rounds up", FormatFlow(9.99f, false), "10.0 m³/s"},
      {"negative flow", FormatFlow(-3.f, false), "-3.00 m³/s"},
      {"length", FormatLength(1.234f, 1, false), "1.2 m"},
      {"length, feet", FormatLength(1.f, 2, true), "3.28 ft"},
      {"signed negative", FormatSignedLength(-0.4f, false), "-0.40 m"},
      {"signed zero", FormatSignedLength(0.f, false), "+0.00 m"},
      {"signed, feet", FormatSignedLength(1.f, true), "+3.28 ft"},
      {"rain", FormatRainRate(25.4f, false), "25.4 mm/h"},
      {"rain, inches", FormatRainRate(25.4f, true), "1.00 in/h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Text, c.Expected) << c.Case;
  }
  // A runaway decimals count is capped rather than handed to printf.
  EXPECT_EQ(FormatLength(1.f, 1000, false).size(), std::string("1.").size() + 20 + 2);
}

TEST(QVKUnitsSetting, ToggleIsStoredAtOnceAndReadOnTheNextStart) {
  FQVKTempProject project;
  const bool bBefore = IsUSUnits();
  FFakeHud hud;
  // Values other than zero make the reset visible.
  hud.GaugeColumnCache.Key = 1234;
  hud.GaugeColumnCache.Widths[1] = 80.f;

  ToggleUSUnits(hud);
  EXPECT_EQ(IsUSUnits(), !bBefore);
  EXPECT_EQ(hud.GaugeColumnCache.Key, 0);
  EXPECT_EQ(hud.GaugeColumnCache.Widths[1], 0.f);

  qvk::FIniFile settings;
  ASSERT_TRUE(settings.Load(qvk::Paths::UserSettingsPath()));
  ASSERT_TRUE(settings.Get("QVK", "USUnits").has_value());
  qvk::Config::Reload();
  EXPECT_EQ(ReadUSUnitsSetting(), !bBefore);

  // The state is process-wide, so the second toggle also restores it for later tests.
  ToggleUSUnits(hud);
  qvk::Config::Reload();
  EXPECT_EQ(ReadUSUnitsSetting(), bBefore);
  EXPECT_EQ(IsUSUnits(), bBefore);
}

TEST(QVKUnitsSetting, MissingKeyMeansMetric) {
  FQVKTempProject project;
  EXPECT_FALSE(ReadUSUnitsSetting());
}
