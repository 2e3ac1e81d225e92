// The gauge panel: regions, short names, sections and their setting, scrolling, the column
// widths across a units switch, and the values of level and rain rows.

#include "QVKHUDTestRun.h"

#include "Site/QVKTempProject.h"
#include "Site/QVKUnits.h"

#include "Platform/Core/QVKConfig.h"
#include "Platform/Core/QVKText.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Keeps the process's units switch as it was.
class FUnitsGuard {
public:
  // The member is initialised before the body runs, so it holds the old switch and not the new
  // one.
  explicit FUnitsGuard(bool bUS) : bBefore(IsUSUnits()) { IsUSUnits() = bUS; }
  // Runs on leaving the scope, also when a failed ASSERT returns early from a test.
  ~FUnitsGuard() { IsUSUnits() = bBefore; }

private:
  bool bBefore;
};

bool HasText(const qvk::FRecordingCanvas& canvas, const std::string& text) {
  return canvas.FindText(text) != nullptr;
}

// The cases pin the region numbers: 0 North Bay, 1 East Bay, 2 South Bay, 3 Peninsula. Longitude
// parts 3 from 1 at latitude 37.6 and 3 from 2 at latitude 37.3, while at 38.0 the answer is 0
// even as far east as -121.0. North Bay's number is also the id of its section header, so a
// renumbering would change what a saved setting folds.
TEST(GaugePanel, GaugesFallInTheirBayRegion) {
  struct FCase {
    const char* Name;
    double Lat;
    double Lon;
    int32_t Region;
  };
  const FCase cases[] = {
      {"MarinIsNorthBay", 37.9, -122.5, 0},     {"PeninsulaWestOfTheLine", 37.6, -122.4, 3},
      {"EastBayEastOfIt", 37.6, -122.1, 1},     {"SanJoseIsSouthBay", 37.3, -121.9, 2},
      {"FarNorthAlwaysNorth", 38.0, -121.0, 0}, {"SouthWestIsPeninsula", 37.3, -122.2, 3},
  };
  for (const FCase& c : cases) {
    EXPECT_EQ(AQVKHUD::BayRegionOf(c.Lat, c.Lon), c.Region) << c.Name;
  }
}

// The limit counts characters, not bytes. Twenty-three letters and an accented one take 25 bytes
// but are 24 characters, so they stay whole. A longer name keeps its first 24 characters and gains
// an ellipsis, and the cut must not fall inside a two-byte character.
TEST(GaugePanel, LongNamesAreCutToTwentyFourCharacters) {
  struct FCase {
    const char* Name;
    std::string Input;
    std::string Shown;
  };
  const std::string twentyFour(24, 'a');
  const FCase cases[] = {
      {"TwentyFourWhole", twentyFour, twentyFour},
      {"TwentyFiveCut", twentyFour + "b", twentyFour + "\xE2\x80\xA6"},
      {"AccentsCountOnce", std::string(23, 'a') + "\xC3\xA9", std::string(23, 'a') + "\xC3\xA9"},
      {"CutBeforeAnAccent", twentyFour + "\xC3\xA9\xC3\xA9", twentyFour + "\xE2\x80\xA6"},
  };
  for (const FCase& c : cases) {
    EXPECT_EQ(AQVKHUD::ShortGaugeName(c.Input), c.Shown) << c.Name;
  }
}

// Each piece between commas stands or falls by itself: "1x,3" loses its first piece and keeps 3. A
// word must not be read as 0, since 0 is the North Bay and a damaged setting would then fold it.
// Numbers that name no section, or do not fit the integer type, are dropped in the same way.
TEST(GaugePanel, ADamagedSectionsSettingSkipsItsBadPieces) {
  struct FCase {
    const char* Name;
    const char* Text;
    std::set<int32_t> Ids;
  };
  const FCase cases[] = {
      {"Ids", "0,210,1201", {0, 210, 1201}},
      {"EmptyPiecesDropped", ",3,,4,", {3, 4}},
      {"BlanksAroundAPiece", " 2 , 221", {2, 221}},
      {"WordsNeverFoldNorthBay", "abc,x", {}},
      {"TrailingJunkIsBad", "1x,3", {3}},
      {"NoSuchSection", "5,199,203,1040,1234,-1", {}},
      {"TooLargeForANumber", "99999999999999,1", {1}},
      {"Empty", "", {}},
  };
  for (const FCase& c : cases) {
    EXPECT_EQ(AQVKHUD::ParseCollapsedSections(c.Text), c.Ids) << c.Name;
  }
}

// Two North Bay creeks, a South Bay creek and a user gauge.
FQVKRunSnapshot ThreeRegions() {
  // The coordinates put the first two creeks in region 0 and the third in region 2. The tests
  // below depend on that: they look for "North Bay (2)", press ids 0 and 200, and count four go-to
  // markers, three for creeks and one for the user gauge.
  FQVKRunSnapshot run = QVKReadyRun();
  run.HUD.CreekGauges = {QVKCreekGauge("Novato Creek", 38.1, -122.57, 1.0f),
                         QVKCreekGauge("Corte Madera Creek", 37.95, -122.55, 2.0f),
                         QVKCreekGauge("Coyote Creek", 37.3, -121.9, 3.0f)};
  run.HUD.UserGauges = {QVKUserGauge("Gauge 1", 0.2f)};
  return run;
}

TEST(GaugePanel, ADamagedSettingLeavesEveryRegionOpen) {
  FQVKTempProject project;
  // The text holds a word, an empty piece and a number with a letter behind it, so nothing of it
  // survives the parser. It is stored and reloaded before the HUD is made, so that the HUD meets
  // the damaged text and not an earlier value.
  ASSERT_TRUE(qvk::Config::SetString("CollapsedGaugeSections", "north,,2x"));
  qvk::Config::Reload();
  AQVKHUD hud;
  const auto canvas = QVKDrawFrame(hud, ThreeRegions(), QVKScreens[0]);
  EXPECT_TRUE(hud.GetCollapsedSections().empty());
  EXPECT_TRUE(HasText(*canvas, "Corte Madera Creek"));
  EXPECT_TRUE(HasText(*canvas, "Coyote Creek"));
}

// Folding is tested from the inside out. Section 200, the North Bay's flow gauges, is folded first
// and region 0 around it second, so that reopening the region shows whether the inner fold was
// remembered.
TEST(GaugePanel, CollapsingARegionKeepsItsHeaderAndTheInnerSections) {
  FQVKTempProject project;
  AQVKHUD hud;
  const FQVKRunSnapshot run = ThreeRegions();
  auto canvas = QVKDrawFrame(hud, run, QVKScreens[0]);
  ASSERT_TRUE(HasText(*canvas, "North Bay (2)"));
  ASSERT_TRUE(HasText(*canvas, "Flow gauges (2)"));

  // Fold the North Bay's flow gauges, then the North Bay itself.
  auto press = [&](int32_t id) {
    // Header ids and header boxes are parallel lists filled by the last frame, so the position of
    // an id in one gives its box in the other. The search is repeated for each press because a
    // fold moves or removes the headers below it.
    const auto it = std::find(hud.SectionHeaderIds.begin(), hud.SectionHeaderIds.end(), id);
    EXPECT_NE(it, hud.SectionHeaderIds.end()) << id;
    const FQVKBox2D& box =
        hud.SectionHeaderBoxes[static_cast<size_t>(it - hud.SectionHeaderIds.begin())];
    // The point lies one pixel inside the box, clear of its edges.
    EXPECT_TRUE(hud.ToggleGaugeSection({box.MinX + 1.0, box.MinY + 1.0})) << id;
    // A new frame is needed after the toggle: it supplies the canvas for the text checks and the
    // header boxes for the next press.
    canvas = QVKDrawFrame(hud, run, QVKScreens[0]);
  };
  // An inner fold takes away the rows but leaves the section's own header, with its count, to be
  // pressed again.
  press(200);
  EXPECT_FALSE(HasText(*canvas, "Corte Madera Creek"));
  EXPECT_TRUE(HasText(*canvas, "Flow gauges (2)"));
  press(0);
  EXPECT_TRUE(HasText(*canvas, "North Bay (2)"));
  EXPECT_FALSE(HasText(*canvas, "Flow gauges (2)"));
  EXPECT_TRUE(HasText(*canvas, "Coyote Creek")) << "other regions stay open";

  // The setting holds both; a new HUD reads them back.
  qvk::Config::Reload();
  // After the reload the text comes from what was stored. The ids stand in ascending order, 0
  // before 200, although 200 was pressed first.
  EXPECT_EQ(qvk::Config::GetString("CollapsedGaugeSections").value_or(""), "0,200");
  press(0);
  EXPECT_TRUE(HasText(*canvas, "Flow gauges (2)"));
  EXPECT_FALSE(HasText(*canvas, "Corte Madera Creek")) << "the inner section stays folded";
  AQVKHUD later;
  // Region 0 was opened again by the last press, so 200 alone is left in the setting. The new HUD
  // knows it without having drawn a frame.
  EXPECT_EQ(later.GetCollapsedSections(), std::set<int32_t>{200});
  // A point outside the headers is refused, which lets the caller pass the press on.
  EXPECT_FALSE(hud.ToggleGaugeSection({0.0, 0.0}));
}

// Column widths outlive a frame. The test shows that they do not outlive a change of units,
// whether the switch is flipped behind the HUD's back or through its own toggle.
TEST(GaugePanel, ASwitchOfUnitsStartsTheColumnWidthsAfresh) {
  // 0.5 m^3/s reads "0.50 m³/s" but "18 cfs": the value column is narrower in US units.
  FQVKRunSnapshot run = QVKReadyRun();
  run.HUD.CreekGauges = {QVKCreekGauge("Coyote Creek", 37.3, -121.9, 0.5f)};
  // The width is read after drawing, because the frame is what lays out the panel's box.
  auto panelWidth = [&](AQVKHUD& hud) {
    QVKDrawFrame(hud, run, QVKScreens[0]);
    return hud.GaugePanelBox.MaxX - hud.GaugePanelBox.MinX;
  };
  double metric = 0.0;
  double fresh = 0.0;
  double switched = 0.0;
  AQVKHUD hud;
  {
    // This HUD draws in metric units first and so holds the wide columns when it is drawn again
    // below.
    FUnitsGuard units(false);
    metric = panelWidth(hud);
  }
  {
    FUnitsGuard units(true);
    AQVKHUD other;
    fresh = panelWidth(other);
    // The same HUD now draws in US units. Had it kept its metric widths, this would equal the
    // metric width and not that of a HUD which has drawn in US units alone.
    switched = panelWidth(hud);
  }
  // This has to hold first: if both units gave the same width, the equality after it would pass
  // even with widths that were never reset.
  ASSERT_LT(fresh, metric);
  EXPECT_DOUBLE_EQ(switched, fresh);

  // The switch through the HUD's units toggle clears the widths as well as the key.
  FQVKTempProject project;
  // Starts the second half in metric units, so the toggle leads to US units and the result can be
  // compared with the fresh US width. The guard also undoes the toggle at the end.
  FUnitsGuard units(false);
  AQVKHUD toggled;
  panelWidth(toggled);
  ToggleUSUnits(toggled);
  // Read before another frame is drawn, since drawing would fill the key and the widths again.
  EXPECT_EQ(toggled.GaugeColumnCache.Key, 0);
  EXPECT_EQ(toggled.GaugeColumnCache.Widths[1], 0.0f);
  EXPECT_DOUBLE_EQ(panelWidth(toggled), fresh);
}

// The panel's text and its areas must go together: a box left valid without a drawn panel would
// take presses meant for the map.
TEST(GaugePanel, WithoutGaugesNothingIsDrawnAndNoAreaAnswers) {
  AQVKHUD hud;
  const auto canvas = QVKDrawFrame(hud, QVKReadyRun(), QVKScreens[0]);
  EXPECT_FALSE(HasText(*canvas, "GAUGES"));
  EXPECT_FALSE(hud.GaugePanelBox.bIsValid);
  EXPECT_FALSE(hud.ScrollbarBox.bIsValid);
  EXPECT_FALSE(hud.ScrollThumbBox.bIsValid);
  EXPECT_TRUE(hud.SectionHeaderBoxes.empty());
}

class GaugePanelScreens : public ::testing::TestWithParam<FQVKScreenCase> {};

// Scroll distances are given in rows and kept in pixels. The list is made far longer than its room
// so that the smallest thumb, the limits at both ends and rows out of view can all be tested on
// one panel.
TEST_P(GaugePanelScreens, ALongListScrollsThreeRowsANotchWithAThumbOfTwentyS) {
  const float s = GetParam().Height / 1080.0f;
  FQVKRunSnapshot run = QVKReadyRun();
  // At 1080 lines the list is 22 + 1100 x 27 = 29722 px high and its room 742 px. About a fortieth
  // is in view, too little for a thumb in proportion to the list to be handy, so the least length
  // applies.
  for (int i = 0; i < 1100; ++i) {
    run.HUD.UserGauges.push_back(QVKUserGauge(qvk::Printf("Gauge %04d", i + 1), 0.1f));
  }
  AQVKHUD hud;
  QVKDrawFrame(hud, run, GetParam());
  // Room: bottom P - 10 s, minus 10 s, minus 64 s of frame; the list is one header and rows.
  const float P = GetParam().Height - 254.0f * s;
  const float room = P - 10.0f * s - 10.0f * s - 64.0f * s;
  const float height = 22.0f * s + 1100.0f * 27.0f * s;
  // What does not fit is what can be scrolled: 29722 - 742 = 28980 px at 1080 lines.
  EXPECT_NEAR(hud.GaugeScrollMax, height - room, 0.05f * s);
  EXPECT_FLOAT_EQ(hud.GaugeRowStep, 27.0f * s);
  const FQVKBox2D thumb = hud.ScrollThumbBox;
  EXPECT_NEAR(thumb.MaxY - thumb.MinY, 20.0 * s, 1e-3) << "the thumb is never shorter";
  EXPECT_NEAR(thumb.MaxX - thumb.MinX, 12.0 * s, 1e-3);

  const FQVKPoint2D inside{hud.GaugePanelBox.MinX + 5.0, hud.GaugePanelBox.MinY + 5.0};
  EXPECT_FALSE(hud.ScrollGaugePanel({hud.GaugePanelBox.MinX, inside.Y}, 3.0f)) << "on the edge";
  ASSERT_TRUE(hud.ScrollGaugePanel(inside, 3.0f));
  // Three rows of 27 s each make 81 s.
  EXPECT_FLOAT_EQ(hud.GaugeScroll, 81.0f * s);
  // Thirty rows back from a scroll of three would be negative, and the scroll stops at 0. The call
  // still answers true, because the point is over the panel.
  EXPECT_TRUE(hud.ScrollGaugePanel(inside, -30.0f));
  EXPECT_FLOAT_EQ(hud.GaugeScroll, 0.0f);

  // A press on the track below the thumb brings the thumb's middle there; a drag follows.
  const FQVKBox2D bar = hud.ScrollbarBox;
  const double middle = (bar.MinY + bar.MaxY) / 2.0;
  ASSERT_TRUE(hud.HitGaugeScrollbar({bar.MinX + 1.0, middle}));
  // The grab offset is the distance from the thumb's top to the mouse. After a press on the track
  // it is half the thumb's 20 s, which keeps the middle of the thumb under the mouse during the
  // drag.
  EXPECT_FLOAT_EQ(hud.ScrollGrabOffset, 10.0f * s);
  EXPECT_NEAR(hud.GaugeScroll / hud.GaugeScrollMax, 0.5f, 1e-3f);
  // The mouse is 50 px past the end of the track, and the scroll stops at its maximum.
  hud.DragGaugeScrollbar(static_cast<float>(bar.MaxY) + 50.0f);
  EXPECT_FLOAT_EQ(hud.GaugeScroll, hud.GaugeScrollMax);

  // Rows scrolled out of the list are not drawn and take no press.
  const auto canvas = QVKDrawFrame(hud, run, GetParam());
  EXPECT_FALSE(HasText(*canvas, "Gauge 0001"));
  EXPECT_TRUE(HasText(*canvas, "Gauge 1100"));
  int32_t index = -1;
  bool bDelete = false;
  // The last box belongs to the last row because the list is scrolled to its end. The index that
  // comes back is the gauge's place in the run, 1099, and not its place among the rows in view.
  const FQVKBox2D last = hud.UserGaugeDeleteBoxes.back();
  ASSERT_TRUE(hud.HitUserGaugeRow({last.MinX + 3.0, last.MinY + 3.0}, index, bDelete));
  EXPECT_TRUE(bDelete);
  EXPECT_EQ(index, 1099);
  const FQVKBox2D name = hud.UserGaugeNameBoxes.back();
  ASSERT_TRUE(hud.HitUserGaugeRow({name.MinX + 3.0, name.MinY + 3.0}, index, bDelete));
  // The flag was left true by the press before, so this also shows that a press on the name writes
  // it.
  EXPECT_FALSE(bDelete);
  EXPECT_FALSE(hud.HitUserGaugeRow({name.MinX, name.MinY + 3.0}, index, bDelete));
}

// Positions are worked out from the longest name. At 1080 lines N is 108, which puts the
// "Simulated" heading at 108 + 277 = 385 and the right end of a section header at 108 + 113 = 221.
TEST_P(GaugePanelScreens, HeadersAndRowsStandInTheirColumns) {
  const float s = GetParam().Height / 1080.0f;
  const FQVKRunSnapshot run = ThreeRegions();
  AQVKHUD hud;
  const auto canvas = QVKDrawFrame(hud, run, GetParam());
  // The longest name is 18 characters of 6 s: name column N = 108 s.
  const float N = 18.0f * 6.0f * s;
  const qvk::FCanvasRecord* sim = canvas->FindText("Simulated");
  ASSERT_NE(sim, nullptr);
  EXPECT_FLOAT_EQ(sim->X, N + 277.0f * s);
  ASSERT_GE(hud.SectionHeaderBoxes.size(), 1u);
  const FQVKBox2D header = hud.SectionHeaderBoxes.front();
  EXPECT_DOUBLE_EQ(header.MinX, 24.0 * s);
  EXPECT_DOUBLE_EQ(header.MaxX, N + 113.0 * s);
  EXPECT_NEAR(header.MaxY - header.MinY, 22.0 * s, 1e-3);
  EXPECT_EQ(hud.SectionHeaderIds.front(), 0);
  const qvk::FCanvasRecord* name = canvas->FindText("Corte Madera Creek");
  ASSERT_NE(name, nullptr);
  EXPECT_FLOAT_EQ(name->X, 99.0f * s);
  // Region, kind and source headers, then the row: 3 x 22 s below the list's top.
  const float listTop = static_cast<float>(header.MinY);
  EXPECT_NEAR(name->Y, listTop + 66.0f * s + 3.0f * s, 1e-3f);
  // A go-to marker for each creek row and the user gauge.
  EXPECT_EQ(hud.GoToBoxes.size(), 4u);
  EXPECT_EQ(hud.UserGaugeRowIndices, std::vector<int32_t>{0});
}

// Names each instance after its screen. GoogleTest takes letters, digits and underscores in such
// names, so a screen's name must keep to them.
INSTANTIATE_TEST_SUITE_P(Screens, GaugePanelScreens, ::testing::ValuesIn(QVKScreens),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(GaugePanel, AHoveredShortNameShowsTheWholeName) {
  FQVKRunSnapshot run = QVKReadyRun();
  // At 32 characters the name is over the limit of 24, so the row shows a shortened form and the
  // whole name can come from the hover text alone.
  const std::string longName = "Guadalupe River at Alviso Slough";
  run.HUD.CreekGauges = {QVKCreekGauge(longName, 37.4, -121.95, 1.0f)};
  AQVKHUD hud;
  // The first frame has no mouse. It gives the place of the short name and shows that the whole
  // name is absent until something hovers.
  auto canvas = QVKDrawFrame(hud, run, QVKScreens[0]);
  const qvk::FCanvasRecord* shown = canvas->FindText(AQVKHUD::ShortGaugeName(longName));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(canvas->FindText(longName), nullptr);
  FQVKHUDInput input;
  input.bHasMouse = true;
  input.Mouse = {shown->X + 5.0, shown->Y + 5.0};
  canvas = QVKDrawFrame(hud, run, QVKScreens[0], input);
  const qvk::FCanvasRecord* tip = canvas->FindText(longName);
  ASSERT_NE(tip, nullptr);
  EXPECT_FLOAT_EQ(tip->X, static_cast<float>(input.Mouse.X) + 14.0f);
}

TEST(GaugePanel, LevelAndRainRowsShowTheirValuesNow) {
  FUnitsGuard units(false);
  FQVKRunSnapshot run = QVKReadyRun();
  // Own datum, at the run's start: both columns read no rise.
  FQVKTideGauge level;
  level.Name = "Alviso Marina";
  level.Lat = 37.43;
  level.Lon = -121.98;
  // A gauge with its own datum shows the rise since its first value. At the start that is 1.5 -
  // 1.5 and 2.5 - 2.5, so both columns read +0.00 m although the stored levels are a metre apart.
  level.bRelative = true;
  level.Simulated = {1.5f, 1.7f};
  level.Measured = {2.5f, 2.6f};
  // A daily rain gauge read at slot 60, shown at slot 65, with the model's totals.
  FQVKRainGauge rain;
  rain.Name = "San Jose";
  rain.Lat = 37.36;
  rain.Lon = -121.93;
  rain.bOnMap = true;
  rain.bUsed = true;
  rain.bHourly = false;
  // Slots are filled with -1, which means not measured, and two of them are then set. From slot 65
  // the last reading is found at slot 60, which gives the 12 mm.
  rain.Total.assign(66, -1.0f);
  rain.Total[0] = 0.0f;
  rain.Total[60] = 12.0f;
  struct FCase {
    const char* Name;
    float Time;
    std::vector<std::string> Texts;
  };
  // The model rises by 0.25 mm a slot. It stands at 15 mm at slot 60, the figure set beside the
  // daily reading, and at 16.25 mm at slot 65, which shows as 16 mm. A row comparing the reading
  // with the shown slot would print 16 in both places.
  std::vector<float> model(66);
  for (size_t k = 0; k < model.size(); ++k) {
    model[k] = 0.25f * static_cast<float>(k);
  }
  const FCase cases[] = {
      {"Start", 0.0f, {"    +0.00 m", "+0.00 m"}},
      {"DailyReading", 65 * 600.0f + 10.0f, {"12 mm (15 mm @7am)", "    16 mm"}},
  };
  for (const FCase& c : cases) {
    FQVKRunSnapshot at = run;
    at.ViewTime = c.Time;
    at.HUD.LevelGauges = {level};
    at.HUD.RainGauges = {rain};
    // The model's series ends at the shown slot. A time of 39010 s divided by 600 gives slot 65,
    // and one more for the end makes 66 entries; at time 0 a single entry is left.
    at.HUD.RainModelTotals = {std::vector<float>(
        model.begin(), model.begin() + static_cast<ptrdiff_t>(c.Time / 600.0f) + 1)};
    AQVKHUD hud;
    const auto canvas = QVKDrawFrame(hud, at, QVKScreens[0]);
    for (const std::string& text : c.Texts) {
      EXPECT_TRUE(HasText(*canvas, text)) << c.Name << ": " << text;
    }
  }
}

} // namespace
