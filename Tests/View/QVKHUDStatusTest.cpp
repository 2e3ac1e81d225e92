// The bottom panel's words and graphs: clock and compass texts, the site name, time, status and
// hint lines, the Current Values block and the hour lines of the time line.

#include "QVKHUDTestRun.h"

#include "Site/QVKUnits.h"

#include "Platform/Core/QVKDateTime.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Draws single HUD frames onto a recording canvas and checks the texts, positions and font sizes
// that were recorded, so no pixels are compared. The drawing tests take the run from QVKReadyRun,
// change the fields they are about, pass it through QVKDrawFrame and search the canvas for the
// result. The time line's rectangle is read from the HUD after the frame, because drawing is what
// sets it. The clock, compass and creek sorting rules are called directly, without a canvas.
bool HasText(const qvk::FRecordingCanvas& canvas, const std::string& text) {
  return canvas.FindText(text) != nullptr;
}

// A text exactly at y counts as below it. The order given by the canvas is kept, because the hour
// labels are compared as a whole list.
std::vector<std::string> TextsBelow(const qvk::FRecordingCanvas& canvas, float y) {
  std::vector<std::string> out;
  for (const qvk::FCanvasRecord* r : canvas.OfKind(qvk::ECanvasOp::Text)) {
    if (r->Y >= y) {
      out.push_back(r->Text);
    }
  }
  return out;
}

TEST(HUDStatus, ClockAndCompassTexts) {
  struct FClock {
    const char* Name;
    float Seconds;
    const char* Text;
  };
  // Seconds are cut off, not rounded: 3719 s is 61.98 minutes and reads 01:01. Hours run on past
  // 24 and past two digits, and a negative or NaN time falls back to 00:00 instead of reaching the
  // arithmetic.
  const FClock clocks[] = {
      {"UnderAMinute", 59.9f, "00:00"},
      {"AnHour", 3600.0f, "01:00"},
      {"HundredHours", 360000.0f, "100:00"},
      {"Negative", -5.0f, "00:00"},
      {"NotANumber", std::numeric_limits<float>::quiet_NaN(), "00:00"},
      {"Minutes", 3660.0f + 59.0f, "01:01"},
  };
  for (const FClock& c : clocks) {
    EXPECT_EQ(AQVKHUD::FormatClock(c.Seconds), c.Text) << c.Name;
  }
  struct FCompass {
    const char* Name;
    float Degrees;
    const char* Point;
  };
  // Sixteen points of 22.5 degrees each, centred on their direction, so north runs from 348.75 up
  // to but not including 11.25. Angles outside 0 to 360 wrap first: -90 becomes 270, which is W,
  // and 720 becomes 0.
  const FCompass points[] = {
      {"JustNorth", 11.24f, "N"}, {"HalfGoesUp", 11.25f, "NNE"}, {"MinusNinety", -90.0f, "W"},
      {"TwoTurns", 720.0f, "N"},  {"LastSector", 348.75f, "N"},  {"BeforeIt", 348.7f, "NNW"},
      {"South", 180.0f, "S"},
  };
  for (const FCompass& c : points) {
    EXPECT_EQ(AQVKHUD::CompassPoint(c.Degrees), c.Point) << c.Name;
  }
}

TEST(HUDStatus, TimeAndHourLinesWithAndWithoutRealDates) {
  struct FCase {
    const char* Name;
    bool bRealDates;
    float Warmup;
    float RunSeconds;
    float Shown;
    std::string TimeText;
    bool bDim;
    std::vector<std::string> Labels;
    std::string SecondLineEnd;
  };
  // In the first case the shown time is 2 h into the run and the warm-up takes 6 h, so the clock
  // reads 2 - 6 = -4 h. Its labels count from the end of the warm-up, where "start" stands: 54 h
  // of run go from -6h to +48h in steps of 6 h. The plain day has no offset and steps by 2 h.
  const FCase cases[] = {
      {"WarmupSixHoursOfFiftyFour",
       true,
       21600.0f,
       54.0f * 3600.0f,
       7200.0f,
       "T- 04:00",
       true,
       {"-6h", "start", "+6h", "+12h", "+18h", "+24h", "+30h", "+36h", "+42h", "+48h"},
       "  warm-up"},
      {"PlainDay",
       false,
       0.0f,
       86400.0f,
       3600.0f,
       "T+ 01:00",
       false,
       {"0h", "2h", "4h", "6h", "8h", "10h", "12h", "14h", "16h", "18h", "20h", "22h", "24h"},
       "of 24:00"},
  };
  for (const FCase& c : cases) {
    FQVKRunSnapshot run = QVKReadyRun();
    run.RunSeconds = c.RunSeconds;
    run.ViewTime = c.Shown;
    run.SimTime = c.Shown;
    run.HUD.bRealDates = c.bRealDates;
    run.HUD.ScenarioOffset = c.Warmup;
    // 2026-12-01 08:00 UTC.
    run.HUD.RunStartTicks = qvk::FDateTime::FromUnixSeconds(1796112000).Ticks;
    AQVKHUD hud;
    const auto canvas = QVKDrawFrame(hud, run, QVKScreens[0]);
    const qvk::FCanvasRecord* time = canvas->FindText(c.TimeText);
    ASSERT_NE(time, nullptr) << c.Name;
    EXPECT_EQ(time->Colour.R < 0.9f, c.bDim) << c.Name;
    // The hour labels sit under the time line, so its bottom edge is where the search begins.
    const float labelsY = hud.TimelineRect.Top + hud.TimelineRect.Height;
    std::vector<std::string> labels;
    for (const std::string& text : TextsBelow(*canvas, labelsY)) {
      // Other texts can lie below that edge too. The length limit and the closing 'h' pick out
      // labels such as "+48h" and leave the longer lines alone.
      if (text.size() <= 5 && (text.back() == 'h' || text == "start")) {
        labels.push_back(text);
      }
    }
    EXPECT_EQ(labels, c.Labels) << c.Name;
    // With real dates the second line opens with the weekday, and 2026-12-01 is a Tuesday. Without
    // them it opens with "of", followed by the run's length.
    const qvk::FCanvasRecord* second = canvas->FindTextStartingWith(c.bRealDates ? "Tue" : "of");
    ASSERT_NE(second, nullptr) << c.Name;
    EXPECT_TRUE(second->Text.ends_with(c.SecondLineEnd)) << c.Name << ": " << second->Text;
  }
}

TEST(HUDStatus, SpeedPauseAndReplayLines) {
  struct FCase {
    const char* Name;
    float Speed;
    bool bPaused;
    int32_t ReplayFrame;
    bool bSavedRun;
    const char* Status;
    const char* Hint;
  };
  // Speeds under 10 show one decimal, so 9.96 reads "10.0x" while 10 reads "10x". The hint changes
  // its unit with the size: 120 simulated seconds become 2.0 min and 7200 become 2.0 h.
  // ReplayFrame -1 means no replay. A saved run in replay offers no way back to live, so its hint
  // names the graph click instead.
  const FCase cases[] = {
      {"JustUnderTen", 9.96f, false, -1, false, "10.0x real time  30 fps, 40 steps",
       "1 s on screen = 10 s simulated"},
      {"Ten", 10.0f, false, -1, false, "10x real time  30 fps, 40 steps",
       "1 s on screen = 10 s simulated"},
      {"Minutes", 120.0f, false, -1, false, "120x real time  30 fps, 40 steps",
       "1 s on screen = 2.0 min simulated"},
      {"Hours", 7200.0f, false, -1, false, "7200x real time  30 fps, 40 steps",
       "1 s on screen = 2.0 h simulated"},
      {"Paused", 120.0f, true, -1, false, "PAUSED", "1 s on screen = 2.0 min simulated"},
      {"Replay", 120.0f, false, 3, false, "REPLAY (run paused)",
       ", .:step 10 min   L:back to live"},
      {"SavedRun", 120.0f, false, 3, true, "SAVED RUN", ", .:step 10 min   Click graph:jump"},
  };
  for (const FCase& c : cases) {
    FQVKRunSnapshot run = QVKReadyRun();
    run.SimSpeed = c.Speed;
    run.bPaused = c.bPaused;
    run.ReplayFrame = c.ReplayFrame;
    run.bSavedRun = c.bSavedRun;
    AQVKHUD hud;
    const auto canvas = QVKDrawFrame(hud, run, QVKScreens[0]);
    EXPECT_TRUE(HasText(*canvas, c.Status)) << c.Name;
    EXPECT_TRUE(HasText(*canvas, c.Hint)) << c.Name;
  }
}

TEST(HUDStatus, SiteNamesAndTitlesFitTheirRoom) {
  struct FCase {
    const char* Name;
    std::string SiteName;
    std::vector<std::string> Lines;
  };
  // 314 px hold 52 characters of the test font at 1080 lines.
  const std::string longWord(60, 'w');
  // The first line of the two-line name is exactly 52 characters long, so it just fits and the
  // next word moves down. A single word of 60 characters has no space to break at and is drawn
  // whole, past the room it has.
  const FCase cases[] = {
      {"ColonCuts", "Alviso West: detail 2 m", {"Alviso West"}},
      {"OneLongWordStaysWhole", longWord, {longWord}},
      {"TwoLines",
       "Palo Alto and East Palo Alto with Menlo Park and the Baylands nature preserve",
       {"Palo Alto and East Palo Alto with Menlo Park and the", "Baylands nature preserve"}},
  };
  for (const FCase& c : cases) {
    FQVKRunSnapshot run = QVKReadyRun();
    run.SiteName = c.SiteName;
    AQVKHUD hud;
    const auto canvas = QVKDrawFrame(hud, run, QVKScreens[0]);
    // A negative y means no line has been seen yet, so the 17 px line spacing is checked from the
    // second line on.
    float y = -1.0f;
    for (const std::string& line : c.Lines) {
      const qvk::FCanvasRecord* r = canvas->FindText(line);
      ASSERT_NE(r, nullptr) << c.Name << ": " << line;
      EXPECT_FLOAT_EQ(r->X, 42.0f) << c.Name;
      if (y >= 0.0f) {
        EXPECT_FLOAT_EQ(r->Y, y + 17.0f) << c.Name;
      }
      y = r->Y;
    }
  }
  // A run title wider than 0.56 of the screen is scaled down, then cut with an ellipsis.
  FQVKRunSnapshot run = QVKReadyRun();
  // 400 characters are still too wide at the smallest scale of 0.85, so both steps apply: the font
  // goes from 12 to 10.2 px and the text is cut to fit 0.56 * 1920 = 1075.2 px. The three bytes
  // checked at the end are the ellipsis in UTF-8.
  run.StatusLabel = std::string(400, 'x');
  AQVKHUD hud;
  const auto canvas = QVKDrawFrame(hud, run, QVKScreens[0]);
  const qvk::FCanvasRecord* title = canvas->FindTextStartingWith("xxxx");
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->Text.ends_with("\xE2\x80\xA6"));
  EXPECT_FLOAT_EQ(title->Font.PixelSize, 12.0f * 0.85f);
  EXPECT_LE(title->W, 0.56f * 1920.0f);
}

TEST(HUDStatus, CurrentValuesNameTheTideColumnsAndTheCreeks) {
  FQVKRunSnapshot run = QVKReadyRun();
  run.HUD.TideColumnNames = {"south_bay_tide", "golden gate"};
  run.HUD.TidesNow = {0.5f, 1.25f};
  // Creek i flows i + 1, so creeks 11 down to 8 are the largest, with 12 to 9. Creeks 0 to 7 are
  // left over and sum to 1 + 2 + ... + 8 = 36.
  for (int i = 0; i < 12; ++i) {
    run.HUD.Inflows.push_back({"creek " + std::to_string(i), static_cast<float>(i + 1)});
  }
  AQVKHUD hud;
  const auto canvas = QVKDrawFrame(hud, run, QVKScreens[0]);
  EXPECT_TRUE(HasText(*canvas, "South Bay Tide:"));
  EXPECT_TRUE(HasText(*canvas, "Golden Gate:"));
  EXPECT_TRUE(HasText(*canvas, "1.25 m"));
  // Two tide lines and the rain line leave room for five lines of creeks: the four largest,
  // then the other eight summed.
  const std::vector<std::string> creeks{"Creek 11:", "Creek 10:", "Creek 9:", "Creek 8:"};
  for (const std::string& creek : creeks) {
    EXPECT_TRUE(HasText(*canvas, creek)) << creek;
  }
  EXPECT_FALSE(HasText(*canvas, "Creek 7:"));
  EXPECT_TRUE(HasText(*canvas, "8 more creeks:"));
  EXPECT_TRUE(HasText(*canvas, FormatFlow(36.0f, false)));
  const qvk::FCanvasRecord* value = canvas->FindText("1.25 m");
  EXPECT_FLOAT_EQ(value->X + value->W, 1920.0f - 42.0f) << "values end at the block's right edge";

  // With a single tide column the label is plain "Tide:", whatever the column is called.
  FQVKRunSnapshot single = QVKReadyRun();
  single.HUD.TideColumnNames = {"golden_gate"};
  const auto plain = QVKDrawFrame(hud, single, QVKScreens[0]);
  EXPECT_TRUE(HasText(*plain, "Tide:"));
}

// At 800 px wide the frame stops before the time line, so its rectangle keeps zero width.
// HitTimeline must then refuse a click, or the user could jump in time on a graph that isn't
// there.
TEST(HUDStatus, ANarrowWindowEndsAfterTheCurrentValues) {
  AQVKHUD hud;
  const auto canvas = QVKDrawFrame(hud, QVKReadyRun(), {"Narrow", 800.0f, 1080.0f});
  EXPECT_TRUE(HasText(*canvas, "Current Values"));
  EXPECT_EQ(hud.TimelineRect.Width, 0.0f);
  EXPECT_EQ(canvas->FindTextStartingWith("WASD:fly"), nullptr);
  float seconds = 0.0f;
  EXPECT_FALSE(hud.HitTimeline({500.0, 900.0}, seconds));
}

} // namespace

namespace {

// The second value of a pair is the inflow's index. It breaks ties in rising order, so creeks with
// equal flow get a fixed order whatever order they came in.
TEST(HUDStatus, CreekInflowsSortLargestFirstAndEqualFlowsByInflow) {
  using FPairs = std::vector<std::pair<float, int32_t>>;
  const struct {
    const char* Name;
    FPairs In;
    FPairs Out;
  } cases[] = {
      {"LargestFirst", {{1.0f, 0}, {3.0f, 1}, {2.0f, 2}}, {{3.0f, 1}, {2.0f, 2}, {1.0f, 0}}},
      {"EqualFlowsByInflow", {{5.0f, 2}, {5.0f, 0}, {5.0f, 1}}, {{5.0f, 0}, {5.0f, 1}, {5.0f, 2}}},
      {"TiesAmongOthers",
       {{1.0f, 3}, {4.0f, 2}, {1.0f, 1}, {4.0f, 0}},
       {{4.0f, 0}, {4.0f, 2}, {1.0f, 1}, {1.0f, 3}}},
  };
  for (const auto& c : cases) {
    FPairs pairs = c.In;
    SortCreekInflows(pairs);
    EXPECT_EQ(pairs, c.Out) << c.Name;
  }
}

} // namespace
