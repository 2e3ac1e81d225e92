/*
 * Checks the scenario preview as plain data, with no widget involved: a scenario and optional
 * measured data go into DrawPreview, and the tests read the boxes, lines and labels that come out.
 * Small helpers build a run, draw it at the desired size and pick labels by text or height. The
 * expected positions share one geometry, a plot starting at x 46 and y 34 that is 800 wide and 130
 * high. An hour therefore lands at 46 plus its share of the time window times 800, and a change to
 * that layout moves the numbers in many tests.
 */
#include "Scenario/QVKScenarioPreviewModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ::testing::Contains;
using ::testing::Not;

// A site-files scenario has no warm-up, so its window is the run alone.
FQVKScenarioSpec RunOf(float hours) {
  FQVKScenarioSpec spec;
  spec.Base = EQVKTideSource::SiteFiles;
  spec.DurationHours = hours;
  return spec;
}

// Draws at the desired size, which the fixed pixel positions in the tests depend on. Without data
// the picture comes from the scenario alone.
FQVKPreviewPicture Draw(const FQVKScenarioSpec& spec, const FQVKPreviewData& data = {}) {
  return DrawPreview(&spec, data, PreviewDesiredWidth, PreviewDesiredHeight);
}

std::vector<std::string> Texts(const FQVKPreviewPicture& picture) {
  std::vector<std::string> texts;
  for (const FQVKPreviewLabel& label : picture.Labels) {
    texts.push_back(label.Text);
  }
  return texts;
}

// Returns the first label with exactly this text, or null. The pointer refers into the picture,
// which has to stay alive while it is used.
const FQVKPreviewLabel* FindLabel(const FQVKPreviewPicture& picture, const std::string& text) {
  for (const FQVKPreviewLabel& label : picture.Labels) {
    if (label.Text == text) {
      return &label;
    }
  }
  return nullptr;
}

// Hour labels of the grid, in order.
std::vector<std::string> HourLabels(const FQVKPreviewPicture& picture, float labelY) {
  std::vector<std::string> hours;
  for (const FQVKPreviewLabel& label : picture.Labels) {
    // Exact comparison works because the expected heights are whole numbers, which a float holds
    // exactly.
    if (label.Y == labelY) {
      hours.push_back(label.Text);
    }
  }
  return hours;
}

// A null scenario is allowed input and gives an empty picture with no layers.
TEST(QVKScenarioPreview, NothingWithoutAScenario) {
  const FQVKPreviewPicture picture = DrawPreview(nullptr, {}, 900.f, 186.f);
  EXPECT_TRUE(picture.Boxes.empty() && picture.Lines.empty() && picture.Labels.empty());
  EXPECT_EQ(picture.LayersUsed, 0);
}

// Up to and including 72 h the grid steps by 6 h; at 73 h it steps by 12 h. The last label is the
// last full step within the window, so the 73 h run ends at +72h.
TEST(QVKScenarioPreview, GridStepWidensPastThreeDays) {
  struct FCase {
    float Hours;
    std::vector<std::string> Labels;
  };
  for (const FCase& c :
       std::vector<FCase>{{72.f,
                           {"start", "+6h", "+12h", "+18h", "+24h", "+30h", "+36h", "+42h", "+48h",
                            "+54h", "+60h", "+66h", "+72h"}},
                          {73.f, {"start", "+12h", "+24h", "+36h", "+48h", "+60h", "+72h"}}}) {
    // The plot is 130 high at the desired size; hour labels sit 3 below it.
    EXPECT_EQ(HourLabels(Draw(RunOf(c.Hours)), 130.f + 37.f), c.Labels) << c.Hours;
  }
  // Here the 12 h of warm-up belong to the window, which starts at -12h, and hour 0 is called
  // "now" instead of "start".
  FQVKScenarioSpec now = RunOf(24.f);
  now.Base = EQVKTideSource::RightNow;
  now.WarmupHours = 12.f;
  EXPECT_EQ(HourLabels(Draw(now), 167.f),
            (std::vector<std::string>{"-12h", "-6h", "now", "+6h", "+12h", "+18h", "+24h"}));
}

// With no rain, wind or sea level change the scales fall back to smallest ranges of 0.5 mm/h, 1
// m/s and 0.05 m either way, so nothing is scaled by zero.
TEST(QVKScenarioPreview, QuietScenarioDrawsAFlatLevelAndTheFloorScales) {
  const FQVKPreviewPicture picture = Draw(RunOf(48.f));
  const std::vector<std::string> texts = Texts(picture);
  EXPECT_THAT(texts, Contains("rain, max 0.5 mm/h"));
  EXPECT_THAT(texts, Contains("wind, max 1 m/s"));
  EXPECT_THAT(texts, Contains("0.05 m"));
  EXPECT_THAT(texts, Contains("-0.05 m"));
  EXPECT_THAT(texts, Contains("sea level added at the Golden Gate"));
  // One grid line per label, and the level; no wind line, no wind arrows, no rain bars.
  const size_t lines = picture.Lines.size();
  // 48 h in steps of 6 h give nine grid lines, and the level makes ten.
  EXPECT_EQ(lines, HourLabels(picture, 167.f).size() + 1);
  const FQVKPreviewLine& level = picture.Lines.back();
  // 300 equal steps across the window, with both ends included.
  ASSERT_EQ(level.Points.size(), 301u);
  for (const FQVKPreviewPoint& p : level.Points) {
    EXPECT_FLOAT_EQ(p.Y, 34.f + 65.f); // the middle of the plot
  }
  EXPECT_EQ(picture.Boxes.size(), 1u); // the plot ground
  EXPECT_EQ(picture.LayersUsed, 3);
}

// Compares the front with the run. A 50 h storm from hour 9 has its front at 9 + 39 = 48, which
// still counts as inside, so only the greyed tail is mentioned. From hour 10 it comes at 49 and is
// too late; from hour -50 it comes at -11 and is too early.
TEST(QVKScenarioPreview, StormTimingWarnings) {
  struct FCase {
    const char* Name;
    std::vector<FQVKStormEvent> Storms;
    const char* Warning; // empty: none
  };
  auto storm = [](float start, float length) {
    FQVKStormEvent s;
    s.RainStartHour = start;
    s.RainDurationHours = length;
    return s;
  };
  // Run of 48 h; a 50 h storm has its front at 0.78 x 50 = 39 h after its start.
  const std::vector<FCase> cases = {
      {"InsideTheRun", {storm(0.f, 40.f)}, ""},
      {"FrontAtTheEnd", {storm(9.f, 50.f)}, "the storm continues past the end of the run (greyed)"},
      {"FrontAnHourLater",
       {storm(10.f, 50.f)},
       "cold-front band at +49 h is after the run ends (+48 h)"},
      {"FrontBeforeTheStart",
       {storm(-50.f, 50.f)},
       "cold-front band at -11 h is before the run starts"},
      {"OnlyTheFirstIsNamed",
       {storm(0.f, 10.f), storm(-50.f, 50.f), storm(10.f, 50.f)},
       "storm 2: cold-front band at -11 h is before the run starts"},
  };
  for (const FCase& c : cases) {
    FQVKScenarioSpec spec = RunOf(48.f);
    spec.Events = c.Storms;
    const FQVKPreviewPicture picture = Draw(spec);
    // Stays empty when no label sits at the warning's height, which is what the first case
    // expects. In the last case storms 2 and 3 both miss the run, but only storm 2 is named.
    std::string warning;
    for (const FQVKPreviewLabel& label : picture.Labels) {
      if (label.Y == 130.f + 18.f) {
        warning = label.Text;
      }
    }
    EXPECT_EQ(warning, c.Warning) << c.Name;
  }
}

// The storm runs from -24 to 72 around a run of 0 to 48, so the window takes the storm's ends and
// the parts outside the run are shaded.
TEST(QVKScenarioPreview, StormsBeyondTheRunWidenTheWindowAndShadeIt) {
  FQVKScenarioSpec spec = RunOf(48.f);
  FQVKStormEvent early;
  early.RainStartHour = -24.f;
  early.RainDurationHours = 96.f;
  spec.Events = {early};
  const FQVKPreviewWindow window = PreviewWindow(spec);
  EXPECT_EQ(window.T0, -24.f);
  EXPECT_EQ(window.T1, 72.f);
  const FQVKPreviewPicture picture = Draw(spec);
  std::vector<FQVKPreviewBox> shaded;
  for (const FQVKPreviewBox& box : picture.Boxes) {
    // The shading is told from other boxes by its opacity alone, so another box with the same
    // value would be counted too.
    if (box.Color.A == 0.45f) {
      shaded.push_back(box);
    }
  }
  // 800 wide over 96 hours: a quarter before the start, a quarter after the end.
  ASSERT_EQ(shaded.size(), 2u);
  EXPECT_FLOAT_EQ(shaded[0].X, 46.f);
  EXPECT_FLOAT_EQ(shaded[0].Width, 200.f);
  EXPECT_FLOAT_EQ(shaded[1].X, 646.f);
  EXPECT_FLOAT_EQ(shaded[1].Width, 200.f);
  const FQVKPreviewLabel* front = FindLabel(picture, "cold front");
  ASSERT_NE(front, nullptr);
  // The front is at -24 + 0.78 x 96 = 50.88 h, which is 74.88 h into the window, or 624 across the
  // plot. Its label starts 24 to the left of that: 46 + 624 - 24 = 646.
  EXPECT_FLOAT_EQ(front->X, 46.f + (-24.f + 0.78f * 96.f + 24.f) * 800.f / 96.f - 24.f);
}

// The storm covers all ten hours, but once records exist they alone decide the rain. The record at
// 2.5 h stands for the hour from 2 to 3, and the other hours get no bar.
TEST(QVKScenarioPreview, RecordsReplaceTheDesignRainHourByHour) {
  FQVKScenarioSpec spec = RunOf(10.f);
  spec.bAtmosphericRiver = true;
  spec.RainStartHour = 0.f;
  spec.RainDurationHours = 10.f;
  FQVKPreviewData data;
  data.RainRecords = {{2.5f, 4.f}};
  const FQVKPreviewPicture picture = Draw(spec, data);
  EXPECT_THAT(Texts(picture), Contains("rain, max 4.0 mm/h (records)"));
  size_t bars = 0;
  for (const FQVKPreviewBox& box : picture.Boxes) {
    if (box.Layer == 1) {
      ++bars;
      // Only within hour 2: samples every 10/300 h, bars 800/300 wide.
      EXPECT_GE(box.X, 46.f + 2.f * 80.f - 0.01f);
      EXPECT_LT(box.X, 46.f + 3.f * 80.f);
    }
  }
  // Samples are 1/30 h apart, so one hour holds 30 of them.
  EXPECT_EQ(bars, 30u);
}

TEST(QVKScenarioPreview, TidePeakHighTideAndFlowAreMarked) {
  FQVKScenarioSpec spec = RunOf(24.f);
  spec.Base = EQVKTideSource::DateTime;
  // Without warm-up the window starts at hour 0, which puts the flow sample at hour -1 outside it.
  spec.WarmupHours = 0.f;
  FQVKPreviewData data;
  // The highest value occurs at hours 6 and 12, to show which of two equal samples is marked.
  data.TideSamples = {{0.f, 0.5f}, {6.f, 1.8f}, {12.f, 1.8f}, {24.f, -0.2f}};
  data.TideNote = "  (fetching tide...)";
  data.HighTideHour = 6.f;
  data.HighTideLabel = "high tide 1.80 m";
  data.FlowSamples = {{-1.f, 5.f}, {0.f, 10.f}, {12.f, 40.f}};
  data.RecordsNote = "  (3 gauges, 1 hourly; map average)";
  const FQVKPreviewPicture picture = Draw(spec, data);
  const std::vector<std::string> texts = Texts(picture);
  EXPECT_THAT(texts, Contains("water level at the Golden Gate, m NAVD88 (NOAA tide + scenario)  "
                              "(fetching tide...)"));
  EXPECT_THAT(texts, Contains("records  (3 gauges, 1 hourly; map average)"));
  EXPECT_THAT(texts, Contains("creek flow measured at the USGS gauges (total), max 40 m\u00b3/s"));
  // The first of the two highest samples is the peak.
  const FQVKPreviewLabel* peak = FindLabel(picture, "peak 1.80 m");
  ASSERT_NE(peak, nullptr);
  // Hour 6 of 24 is 200 across the plot, so the peak label stands at 46 + 200 + 5 = 251. At hour
  // 12 it would be at 451.
  EXPECT_FLOAT_EQ(peak->X, 46.f + 6.f * 800.f / 24.f + 5.f);
  const FQVKPreviewLabel* mark = FindLabel(picture, "high tide 1.80 m");
  ASSERT_NE(mark, nullptr);
  EXPECT_FLOAT_EQ(mark->X, 46.f + 200.f + 4.f);
  // The flow line leaves out the sample before the window.
  const auto flow = std::find_if(picture.Lines.begin(), picture.Lines.end(),
                                 [](const FQVKPreviewLine& l) { return l.Thickness == 1.8f; });
  // The search may come back empty, and the iterator is dereferenced on the next line.
  ASSERT_NE(flow, picture.Lines.end());
  EXPECT_EQ(flow->Points.size(), 2u);
  // With tide samples the level is an actual water height, so the caption for a mere addition must
  // be gone.
  EXPECT_THAT(texts, Not(Contains("sea level added at the Golden Gate")));
}

TEST(QVKScenarioPreview, WindArrowsPointWhereTheWindBlows) {
  FQVKScenarioSpec spec = RunOf(24.f);
  spec.WindMode = EQVKWindMode::Steady;
  spec.WindSpeed = 10.f;
  spec.WindFromDeg = 0.f; // from the north, so it blows south: down the screen
  // The wind blows from -100 to 68 h, which covers the whole run with room on both sides.
  spec.WindStartHour = -100.f;
  spec.WindDurationHours = 168.f;
  const FQVKPreviewPicture picture = Draw(spec);
  size_t arrows = 0;
  for (const FQVKPreviewLine& line : picture.Lines) {
    // Arrows are recognised by their five points. The first two are the shaft, 14 long, and y
    // grows downwards, so a wind to the south has a positive y difference.
    if (line.Points.size() == 5) {
      ++arrows;
      EXPECT_NEAR(line.Points[1].Y - line.Points[0].Y, 14.f, 1e-4);
      EXPECT_NEAR(line.Points[1].X - line.Points[0].X, 0.f, 1e-4);
    }
  }
  EXPECT_EQ(arrows, 21u);
  EXPECT_THAT(Texts(picture), Contains("wind, max 10 m/s"));
}

} // namespace
