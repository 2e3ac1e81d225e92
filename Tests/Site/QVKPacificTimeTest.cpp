#include "Site/QVKPacificTime.h"

#include <gtest/gtest.h>

#include <span>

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

// Both changes of several years, on both rules; each change happens at 02:00 on the local clock.
struct FClockChange {
  int Year;
  int Month;
  int Day;
  bool bSpring;
};

constexpr FClockChange ClockChanges[] = {
    {2026, 3, 8, true},  {2026, 11, 1, false},  {2024, 3, 10, true}, {2024, 11, 3, false},
    {2023, 3, 12, true}, {2023, 11, 5, false},  {2007, 3, 11, true}, {2007, 11, 4, false},
    {2006, 4, 2, true},  {2006, 10, 29, false}, {1990, 4, 1, true},  {1990, 10, 28, false},
};

// Clock times on the day of a change: universal time and the Pacific local time it shows.
struct FClockCase {
  const char* Name;
  int UtcHour, UtcMinute;
  int LocalHour, LocalMinute;
};

// Spring: standard time ends at 10:00 UTC and the clock jumps from 02:00 to 03:00.
constexpr FClockCase SpringToLocal[] = {
    {"the hour before, standard time", 9, 0, 1, 0},
    {"the last standard minute", 9, 59, 1, 59},
    {"the change, daylight time", 10, 0, 3, 0},
    {"the hour after", 11, 0, 4, 0},
};
// Autumn: daylight time ends at 09:00 UTC and the clock goes back from 02:00 to 01:00.
constexpr FClockCase AutumnToLocal[] = {
    {"the hour before, daylight time", 7, 30, 0, 30}, {"the repeated hour, first pass", 8, 0, 1, 0},
    {"the last daylight minute", 8, 59, 1, 59},       {"the change, standard time", 9, 0, 1, 0},
    {"the repeated hour, second pass", 9, 59, 1, 59}, {"the hour after", 10, 0, 2, 0},
};
// Spring: local times in the gap count as daylight time.
constexpr FClockCase SpringToUtc[] = {
    {"the hour before", 9, 0, 1, 0},
    {"the last standard minute", 9, 59, 1, 59},
    {"the missing hour counts as daylight time", 9, 0, 2, 0},
    {"inside the missing hour", 9, 30, 2, 30},
    {"the first daylight minute", 10, 0, 3, 0},
    {"the hour after", 11, 0, 4, 0},
};
// Autumn: the repeated local hour counts as daylight time, its first pass.
constexpr FClockCase AutumnToUtc[] = {
    {"the hour before", 7, 30, 0, 30},
    {"the repeated hour counts as daylight time", 8, 0, 1, 0},
    {"the end of the repeated hour", 8, 59, 1, 59},
    {"the first hour of standard time", 10, 0, 2, 0},
    {"the hour after", 11, 0, 3, 0},
};

TEST(QVKPacificTime, ConversionsAroundEachChange) {
  for (const FClockChange& change : ClockChanges) {
    const auto at = [&](int hour, int minute) {
      return FDateTime(change.Year, change.Month, change.Day, hour, minute);
    };
    using FCases = std::span<const FClockCase>;
    const FCases toLocal = change.bSpring ? FCases(SpringToLocal) : FCases(AutumnToLocal);
    for (const FClockCase& c : toLocal) {
      EXPECT_EQ(UtcToPacific(at(c.UtcHour, c.UtcMinute)), at(c.LocalHour, c.LocalMinute))
          << change.Year << "-" << change.Month << "-" << change.Day << " UTC to local: " << c.Name;
    }
    const FCases toUtc = change.bSpring ? FCases(SpringToUtc) : FCases(AutumnToUtc);
    for (const FClockCase& c : toUtc) {
      EXPECT_EQ(PacificToUtc(at(c.LocalHour, c.LocalMinute)), at(c.UtcHour, c.UtcMinute))
          << change.Year << "-" << change.Month << "-" << change.Day << " local to UTC: " << c.Name;
    }
  }
}

TEST(QVKPacificTime, ConversionsAwayFromTheChanges) {
  const struct {
    const char* Case;
    FDateTime Utc, Local;
  } toLocal[] = {
      {"old rule, October daylight", FDateTime(2006, 10, 29, 8, 30),
       FDateTime(2006, 10, 29, 1, 30)},
      {"old rule, March standard", FDateTime(2006, 3, 20, 20, 0), FDateTime(2006, 3, 20, 12, 0)},
      {"new year", FDateTime(2027, 1, 1, 7, 59), FDateTime(2026, 12, 31, 23, 59)},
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
