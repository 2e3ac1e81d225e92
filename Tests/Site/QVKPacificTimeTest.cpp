#include "Site/QVKPacificTime.h"

#include <gtest/gtest.h>

using qvk::FDateTime;

TEST(QVKPacificTime, DaylightTimeSwitchesOnTheRightDaysOfEachEra) {
  // The last minute of standard time and the first of daylight time on the local clock, then the
  // last minute of daylight time and the first of standard time.
  const struct {
    int Year, StartMonth, StartDay, EndMonth, EndDay;
  } switches[] = {
      {2026, 3, 8, 11, 1},  {2017, 3, 12, 11, 5}, {2007, 3, 11, 11, 4},  {2006, 4, 2, 10, 29},
      {1999, 4, 4, 10, 31}, {1987, 4, 5, 10, 25}, {1986, 4, 27, 10, 26}, {1982, 4, 25, 10, 31},
  };
  for (const auto& s : switches) {
    SCOPED_TRACE(s.Year);
    EXPECT_FALSE(IsPacificDaylightTime(FDateTime(s.Year, s.StartMonth, s.StartDay, 1, 59)));
    EXPECT_TRUE(IsPacificDaylightTime(FDateTime(s.Year, s.StartMonth, s.StartDay, 2, 0)));
    EXPECT_TRUE(IsPacificDaylightTime(FDateTime(s.Year, s.EndMonth, s.EndDay, 1, 59)));
    EXPECT_FALSE(IsPacificDaylightTime(FDateTime(s.Year, s.EndMonth, s.EndDay, 2, 0)));
  }
  // Early March and early November lie in standard time before 2007.
  EXPECT_FALSE(IsPacificDaylightTime(FDateTime(2006, 3, 20, 12)));
  EXPECT_FALSE(IsPacificDaylightTime(FDateTime(1998, 11, 2, 12)));
  EXPECT_TRUE(IsPacificDaylightTime(FDateTime(2006, 10, 28, 12)));
  EXPECT_FALSE(IsPacificDaylightTime(FDateTime(2026, 1, 15, 12)));
  EXPECT_TRUE(IsPacificDaylightTime(FDateTime(2026, 7, 4, 12)));
}

TEST(QVKPacificTime, ConversionsAroundTheSwitches) {
  const struct {
    const char* Case;
    FDateTime Utc, Local;
  } toLocal[] = {
      {"autumn, still daylight", FDateTime(2026, 11, 1, 9, 30), FDateTime(2026, 11, 1, 2, 30)},
      {"autumn, standard again", FDateTime(2026, 11, 1, 10, 0), FDateTime(2026, 11, 1, 2, 0)},
      {"spring, last standard minute", FDateTime(2026, 3, 8, 9, 59), FDateTime(2026, 3, 8, 1, 59)},
      {"spring, first daylight minute", FDateTime(2026, 3, 8, 10, 0), FDateTime(2026, 3, 8, 3, 0)},
      {"old rule, October daylight", FDateTime(2006, 10, 29, 8, 30),
       FDateTime(2006, 10, 29, 1, 30)},
      {"old rule, March standard", FDateTime(2006, 3, 20, 20, 0), FDateTime(2006, 3, 20, 12, 0)},
  };
  for (const auto& c : toLocal) {
    EXPECT_EQ(UtcToPacific(c.Utc), c.Local) << c.Case;
  }
  EXPECT_EQ(PacificToUtc(FDateTime(2026, 12, 24, 20)), FDateTime(2026, 12, 25, 4));
  EXPECT_EQ(PacificToUtc(FDateTime(2026, 7, 4, 12)), FDateTime(2026, 7, 4, 19));
  EXPECT_EQ(PacificZoneName(FDateTime(2026, 7, 4, 12)), "PDT");
  EXPECT_EQ(PacificZoneName(FDateTime(2026, 12, 24, 20)), "PST");
}

TEST(QVKPacificTime, PresentIsOnThePacificClock) {
  const FDateTime before = UtcToPacific(FDateTime::UtcNow());
  const FDateTime now = PacificNow();
  EXPECT_GE(now, before);
  EXPECT_LE(now.Ticks - before.Ticks, 60 * FDateTime::TicksPerSecond);
}

TEST(QVKDateText, ShortForms) {
  const FDateTime christmasEve(2026, 12, 24, 20, 0);
  const struct {
    bool bWeekday, bYear, bTime;
    const char* Text;
  } cases[] = {
      {false, true, true, "Dec 24 2026 20:00"},
      {true, true, true, "Thu Dec 24 2026 20:00"},
      {true, false, false, "Thu Dec 24"},
      {false, false, true, "Dec 24 20:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateText(christmasEve, c.bWeekday, c.bYear, c.bTime), c.Text);
  }
  EXPECT_EQ(FormatDateText(FDateTime(2017, 2, 5, 7, 5), true, false, true), "Sun Feb 5 07:05");
  EXPECT_EQ(FormatDateText(FDateTime(2024, 1, 1), true, true, false), "Mon Jan 1 2024");
}
