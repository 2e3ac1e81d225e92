/*
 * Checks a date and time type that stores a count of ticks and converts it to and from calendar
 * fields, text and Unix seconds. A tick is 100 nanoseconds, counted from 1 January of year 1, so a
 * second is 10,000,000 ticks. Known dates fix the absolute values, a day-by-day walk checks the
 * calendar between them, and the remaining tests cover the dotted form, ISO 8601, format codes and
 * the Unix epoch. The parsing tests start from a marker value to show that a refused text leaves
 * the output unchanged.
 */
#include "Platform/Core/QVKDateTime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qvk::FDateTime;

// DayOfWeek has Monday as 1, as 1 January of year 1 shows, and DayOfYear starts at 1.
struct FKnownDate {
  int Year, Month, Day, Hour;
  int64_t Ticks;
  int DayOfWeek;
  int DayOfYear;
};

class KnownDates : public ::testing::TestWithParam<FKnownDate> {};

TEST_P(KnownDates, MatchTicksAndFields) {
  const FKnownDate& d = GetParam();
  const FDateTime time(d.Year, d.Month, d.Day, d.Hour);
  EXPECT_EQ(time.Ticks, d.Ticks);
  // Starts again from the expected ticks, so an error in the constructor cannot be hidden by the
  // same error in the field getters.
  const FDateTime fromTicks(d.Ticks);
  EXPECT_EQ(fromTicks.Year(), d.Year);
  EXPECT_EQ(fromTicks.Month(), d.Month);
  EXPECT_EQ(fromTicks.Day(), d.Day);
  EXPECT_EQ(fromTicks.Hour(), d.Hour);
  EXPECT_EQ(fromTicks.DayOfWeek(), d.DayOfWeek);
  EXPECT_EQ(fromTicks.DayOfYear(), d.DayOfYear);
}

// 1 March 1600 is day 61, 31 + 29 + 1, because 1600 divides by 400 and so is a leap year.
INSTANTIATE_TEST_SUITE_P(Calendar, KnownDates,
                         ::testing::Values(FKnownDate{1, 1, 1, 0, 0, 1, 1},
                                           FKnownDate{1600, 3, 1, 0, 504646848000000000LL, 3, 61},
                                           FKnownDate{1970, 1, 1, 0, 621355968000000000LL, 4, 1},
                                           FKnownDate{2000, 1, 1, 0, 630822816000000000LL, 6, 1},
                                           FKnownDate{2024, 2, 29, 0, 638447616000000000LL, 4, 60},
                                           FKnownDate{2026, 12, 24, 20, 639337392000000000LL, 4,
                                                      358}));

TEST(DateTimeFields, LastTickOfTheCalendar) {
  const FDateTime last(9999, 12, 31, 23, 59, 59, 999);
  // The constructor goes down to milliseconds, so the last second contributes 999 times 10,000
  // ticks and the number ends in 9990000.
  EXPECT_EQ(last.Ticks, 3155378975999990000LL);
  EXPECT_EQ(last.ToIso8601(), "9999-12-31T23:59:59.999Z");
  EXPECT_EQ(last.Date(), FDateTime(9999, 12, 31));
}

// Day 584388 is 1 January 1601, and 146097 days are exactly 400 Gregorian years; the 400 extra
// days run past the start of the next cycle.
TEST(DateTimeFields, EveryDayRoundTripsThroughItsFields) {
  // Day by day over four centuries covers every leap-year rule.
  for (int64_t day = 584388; day < 584388 + 146097 + 400; ++day) {
    // The extra 12345 ticks, a little over a millisecond, put the time inside the day, so the
    // fields must ignore the time of day to get back to its start.
    const FDateTime time(day * FDateTime::TicksPerDay + 12345);
    ASSERT_EQ(FDateTime(time.Year(), time.Month(), time.Day()).Ticks, day * FDateTime::TicksPerDay)
        << time.ToIso8601();
  }
}

struct FLeapCase {
  int Year;
  bool bLeap;
};

class LeapYears : public ::testing::TestWithParam<FLeapCase> {};

// The three functions must agree: a leap year has 29 days in February and accepts the 29th as a
// date.
TEST_P(LeapYears, FollowTheGregorianRule) {
  EXPECT_EQ(FDateTime::IsLeapYear(GetParam().Year), GetParam().bLeap);
  EXPECT_EQ(FDateTime::DaysInMonth(GetParam().Year, 2), GetParam().bLeap ? 29 : 28);
  EXPECT_EQ(FDateTime::IsValidDate(GetParam().Year, 2, 29), GetParam().bLeap);
}

// 1900 and 2100 divide by 100 but not by 400 and are ordinary years; 2000 and 2400 divide by 400
// and are leap years.
INSTANTIATE_TEST_SUITE_P(Years, LeapYears,
                         ::testing::Values(FLeapCase{1900, false}, FLeapCase{2000, true},
                                           FLeapCase{2023, false}, FLeapCase{2024, true},
                                           FLeapCase{2100, false}, FLeapCase{2400, true}));

struct FDateCheck {
  int Year, Month, Day;
  bool bValid;
};

class DateValidity : public ::testing::TestWithParam<FDateCheck> {};

TEST_P(DateValidity, RefusesImpossibleDates) {
  EXPECT_EQ(FDateTime::IsValidDate(GetParam().Year, GetParam().Month, GetParam().Day),
            GetParam().bValid);
}

// Valid years run from 1 to 9999, so 0 and 10000 are refused just like month 13 or day 0.
INSTANTIATE_TEST_SUITE_P(
    Dates, DateValidity,
    ::testing::Values(FDateCheck{2026, 4, 30, true}, FDateCheck{2026, 4, 31, false},
                      FDateCheck{2026, 0, 1, false}, FDateCheck{2026, 13, 1, false},
                      FDateCheck{2026, 1, 0, false}, FDateCheck{0, 1, 1, false},
                      FDateCheck{10000, 1, 1, false}, FDateCheck{1, 1, 1, true}));

// Serves both the dotted and the ISO tests; Ticks counts only when bOk is true.
struct FTextCase {
  const char* Text;
  bool bOk;
  int64_t Ticks;
};

class EngineTextParse : public ::testing::TestWithParam<FTextCase> {};

TEST_P(EngineTextParse, ReadsTheDottedForm) {
  // No accepted text gives -1 ticks, so the value shows whether a failed Parse wrote to the
  // output.
  FDateTime out(-1);
  ASSERT_EQ(FDateTime::Parse(GetParam().Text, out), GetParam().bOk) << GetParam().Text;
  EXPECT_EQ(out.Ticks, GetParam().bOk ? GetParam().Ticks : -1) << GetParam().Text;
}

constexpr int64_t ChristmasEve20h = 639337392000000000LL;

// A fraction of .125 adds 1,250,000 ticks, but a single digit is refused. Blanks around the text
// are accepted, other trailing characters are not. Hour 24, second 60 and a date without a time
// all fail.
INSTANTIATE_TEST_SUITE_P(
    Texts, EngineTextParse,
    ::testing::Values(
        FTextCase{"2026.12.24-20.00.00", true, ChristmasEve20h},
        FTextCase{"2026.12.24-20.00.00.125", true, ChristmasEve20h + 1250000},
        FTextCase{" 2026.12.24-20.00.00 ", true, ChristmasEve20h},
        FTextCase{"2026.02.29-00.00.00", false, 0}, FTextCase{"2026.13.01-00.00.00", false, 0},
        FTextCase{"2026.12.24-24.00.00", false, 0}, FTextCase{"2026.12.24-20.60.00", false, 0},
        FTextCase{"2026.12.24-20.00.60", false, 0}, FTextCase{"2026.12.24", false, 0},
        FTextCase{"2026.12.24-20.00.00x", false, 0}, FTextCase{"2026.12.24-20.00.00.1", false, 0},
        FTextCase{"2026-12-24T20:00:00", false, 0}, FTextCase{"", false, 0}));

TEST(EngineText, RoundTripsThroughToString) {
  // Whole seconds are used because ToString writes no fraction here, so nothing is lost on the way
  // back.
  const FDateTime start(2026, 12, 24, 20);
  EXPECT_EQ(start.ToString(), "2026.12.24-20.00.00");
  FDateTime back;
  ASSERT_TRUE(FDateTime::Parse(start.ToString(), back));
  EXPECT_EQ(back, start);
}

class Iso8601Parse : public ::testing::TestWithParam<FTextCase> {};

TEST_P(Iso8601Parse, AppliesOffsetsAndValidates) {
  FDateTime out(-1);
  ASSERT_EQ(FDateTime::ParseIso8601(GetParam().Text, out), GetParam().bOk) << GetParam().Text;
  EXPECT_EQ(out.Ticks, GetParam().bOk ? GetParam().Ticks : -1) << GetParam().Text;
}

// 2025-01-09 12:00 UTC.
constexpr int64_t Noon = 638720208000000000LL;
// Twelve hours of 3600 seconds before Noon, for texts that give a date and no time.
constexpr int64_t Midnight = Noon - 12 * 3600 * FDateTime::TicksPerSecond;

// The offset is subtracted to reach UTC: 04:00 at -08:00 is 12:00, and a text without an offset is
// read as UTC. 00:30 at +01:00 falls on the day before, 1800 seconds or 18,000,000,000 ticks ahead
// of midnight. Seven fraction digits reach single ticks. The text in year 1 is a valid date, but
// its offset would take it below tick 0, so it is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, Iso8601Parse,
    ::testing::Values(FTextCase{"2025-01-09T12:00:00Z", true, Noon},
                      FTextCase{"2025-01-09T12:00:00", true, Noon},
                      FTextCase{"2025-01-09T12:00Z", true, Noon},
                      FTextCase{"2025-01-09T04:00:00-08:00", true, Noon},
                      FTextCase{"2025-01-09T13:30:00+01:30", true, Noon},
                      FTextCase{"2025-01-09T12:00:00+00:00", true, Noon},
                      FTextCase{"2025-01-09T04:00:00-0800", true, Noon},
                      FTextCase{"2025-01-09T12:00:00.25Z", true, Noon + 2500000},
                      FTextCase{"2025-01-09T12:00:00.1234567Z", true, Noon + 1234567},
                      FTextCase{"2025-01-09", true, Midnight},
                      FTextCase{"2025-01-09T00:30:00+01:00", true, Midnight - 18000000000LL},
                      FTextCase{"2023-02-29", false, 0}, FTextCase{"2025-01-32", false, 0},
                      FTextCase{"2025-1-9", false, 0}, FTextCase{"2025-01-09T25:00:00Z", false, 0},
                      FTextCase{"2025-01-09T12:61:00Z", false, 0},
                      FTextCase{"2025-01-09T12:00:00+25:00", false, 0},
                      FTextCase{"2025-01-09T12:00:00Zjunk", false, 0},
                      FTextCase{"2025-01-09T12:00:00.Z", false, 0},
                      FTextCase{"0001-01-01T00:30:00+01:00", false, 0},
                      FTextCase{"2025-01-09T", false, 0}, FTextCase{"", false, 0}));

TEST(Iso8601, RoundTripsWithMilliseconds) {
  // Millisecond 45 must be written as .045; without the leading zero it would be read back as 450.
  const FDateTime time(2026, 2, 3, 14, 5, 9, 45);
  EXPECT_EQ(time.ToIso8601(), "2026-02-03T14:05:09.045Z");
  FDateTime back;
  ASSERT_TRUE(FDateTime::ParseIso8601(time.ToIso8601(), back));
  EXPECT_EQ(back, time);
}

struct FFormatCase {
  const char* Format;
  const char* Text;
};

class DateFormat : public ::testing::TestWithParam<FFormatCase> {};

TEST_P(DateFormat, WritesEachCode) {
  // The single-digit minute and second and the two-digit millisecond show up any missing zero
  // padding.
  EXPECT_EQ(FDateTime(2026, 12, 24, 20, 5, 9, 45).Format(GetParam().Format), GetParam().Text);
}

// %s writes milliseconds as three digits, and 20 hours becomes 08 with %I. An unknown code such as
// %q, or a lone % at the end, is copied as it stands.
INSTANTIATE_TEST_SUITE_P(Codes, DateFormat,
                         ::testing::Values(FFormatCase{"%Y-%m-%d %H.%M.%S ",
                                                       "2026-12-24 20.05.09 "},
                                           FFormatCase{"%Y%m%d%H%M", "202612242005"},
                                           FFormatCase{"%a %b %d %I %p %y", "Thu Dec 24 08 PM 26"},
                                           FFormatCase{"%s ms, 100%%", "045 ms, 100%"},
                                           FFormatCase{"%q and %", "%q and %"}));

// Hours 0 and 12 both show as 12, so a plain remainder by 12, which gives 0, would be wrong for
// them.
TEST(DateFormat, NoonAndMidnightOnTheTwelveHourClock) {
  EXPECT_EQ(FDateTime(2026, 1, 1, 0).Format("%I %p"), "12 AM");
  EXPECT_EQ(FDateTime(2026, 1, 1, 12).Format("%I %p"), "12 PM");
}

TEST(UnixSeconds, RoundTripAndFloorBeforeTheEpoch) {
  EXPECT_EQ(FDateTime::FromUnixSeconds(0), FDateTime(1970, 1, 1));
  EXPECT_EQ(FDateTime::FromUnixSeconds(1736424000), FDateTime(Noon));
  EXPECT_EQ(FDateTime(Noon).ToUnixSeconds(), 1736424000);
  // One tick before the epoch belongs to second -1. Integer division that cuts towards zero would
  // give 0, so the conversion has to round down.
  EXPECT_EQ(FDateTime(FDateTime(1970, 1, 1).Ticks - 1).ToUnixSeconds(), -1);
  const FDateTime now = FDateTime::UtcNow();
  // A wide range that only catches a wrong epoch or unit; it does rely on the machine's clock
  // being set sensibly.
  EXPECT_GE(now.Year(), 2024);
  EXPECT_LE(now.Year(), 2200);
}

} // namespace
