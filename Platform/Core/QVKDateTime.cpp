/*
 * Converts between a signed count of 100 ns ticks and calendar fields, and formats and parses the
 * texts for them. A tick count splits by floor division into a day number and a time of day, and
 * CivilFromDays turns the day number into year, month and day; DaysFromCivil goes the other way
 * for the constructor and the parsers. The parsers read through FReader, check the ranges, and
 * assign their output only on success. No time zone is stored, so callers must know which zone a
 * value is in.
 */
#include "Platform/Core/QVKDateTime.h"

#include "Platform/Core/QVKText.h"

#include <chrono>
#include <cstddef>

namespace qvk {

namespace {

constexpr int64_t TicksPerMillisecond = FDateTime::TicksPerSecond / 1000;
constexpr int64_t TicksPerMinute = 60 * FDateTime::TicksPerSecond;
constexpr int64_t TicksPerHour = 60 * TicksPerMinute;
// Days from 0001-01-01 to 1970-01-01.
constexpr int64_t UnixEpochDays = 719162;
constexpr int64_t UnixEpochTicks = UnixEpochDays * FDateTime::TicksPerDay;

// Rounds towards minus infinity, where C++ division rounds towards zero. One tick before
// 0001-01-01 must fall on day -1; plain division would put it on day 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// For a positive b the result lies in 0 to b-1, even when a is negative.
int64_t FloorMod(int64_t a, int64_t b) {
  return a - FloorDiv(a, b) * b;
}

// Days since 0001-01-01 of a proleptic Gregorian date (month 1-12).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // The year is counted from March, which puts the leap day at its very end. January and February
  // therefore belong to the year before.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = FloorDiv(year, 400);
  const int64_t yearOfEra = year - era * 400;
  const int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
  // (153 * m + 2) / 5 gives the days before month m counted from March: m = 1 gives 31 (March), m
  // = 2 gives 61 (March and April).
  const int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
  // For 1970-01-01 the March year is 1969, so era 4, year 369 and day of year 306. The day of era
  // is 134685 + 92 - 3 + 306 = 135080, and 4 * 146097 + 135080 - 306 = 719162, the value of
  // UnixEpochDays.
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 306 days separate 0000-03-01 (the era's origin) from 0001-01-01.
  return era * 146097 + dayOfEra - 306;
}

struct FCivil {
  int64_t Year;
  int Month;
  int Day;
};

// The inverse of DaysFromCivil, using the same March-based years and 400-year eras of 146097 days.
FCivil CivilFromDays(int64_t days) {
  const int64_t shifted = days + 306;
  const int64_t era = FloorDiv(shifted, 146097);
  const int64_t dayOfEra = shifted - era * 146097;
  // Takes the leap days out before dividing by 365. Day 1460 is the leap day that ends year 3:
  // (1460 - 1) / 365 = 3, whereas 1460 / 365 would already give year 4.
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Inverts the month formula: day 306 gives (1530 + 2) / 153 = 10, which is January, and 306 -
  // 306 + 1 makes it the 1st.
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

FCivil CivilOf(int64_t ticks) {
  return CivilFromDays(FloorDiv(ticks, FDateTime::TicksPerDay));
}

int64_t TimeOfDay(int64_t ticks) {
  return FloorMod(ticks, FDateTime::TicksPerDay);
}

constexpr const char* MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* DayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A small cursor over the text being parsed; every read checks the bounds.
struct FReader {
  // A view only, so the string being parsed must outlive the reader; the parsers keep it in a
  // local variable.
  std::string_view Text;
  size_t At = 0;

  bool Done() const { return At == Text.size(); }
  bool Peek(char c) const { return At < Text.size() && Text[At] == c; }
  bool Take(char c) {
    if (!Peek(c)) {
      return false;
    }
    ++At;
    return true;
  }
  bool IsDigitAt(size_t i) const { return i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; }
  // Exactly `count` digits.
  bool Digits(int count, int& out) {
    // out is written only when all digits are there, but the cursor may have moved on failure. The
    // parsers give up at that point.
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (!IsDigitAt(At)) {
        return false;
      }
      value = value * 10 + (Text[At] - '0');
      ++At;
    }
    out = value;
    return true;
  }
  // A decimal fraction of a second, in ticks; digits past 100 ns are dropped.
  bool FractionTicks(int64_t& out) {
    if (!IsDigitAt(At)) {
      return false;
    }
    int64_t ticks = 0;
    // The first digit is worth 1,000,000 ticks and each next one a tenth of that: "25" gives
    // 2,500,000 ticks, a quarter second. After seven digits the scale is 0, so further digits are
    // consumed but add nothing.
    int64_t scale = FDateTime::TicksPerSecond / 10;
    while (IsDigitAt(At)) {
      ticks += (Text[At] - '0') * scale;
      scale /= 10;
      ++At;
    }
    out = ticks;
    return true;
  }
};

// Second 60 is refused, so a text with a leap second does not parse.
bool ValidTime(int hour, int minute, int second) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

// Checks no ranges: hour 24 simply lands on the next day. The parsers validate their fields before
// they get here.
int64_t TicksOf(int year, int month, int day, int hour, int minute, int second) {
  return DaysFromCivil(year, month, day) * FDateTime::TicksPerDay + hour * TicksPerHour +
         minute * TicksPerMinute + second * FDateTime::TicksPerSecond;
}

} // namespace

FDateTime::FDateTime(int year, int month, int day, int hour, int minute, int second, int ms)
    : Ticks(TicksOf(year, month, day, hour, minute, second) + ms * TicksPerMillisecond) {}

bool FDateTime::IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Returns 0 for a month outside 1 to 12, which also keeps the table index in range.
int FDateTime::DaysInMonth(int year, int month) {
  static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) {
    return 0;
  }
  return (month == 2 && IsLeapYear(year)) ? 29 : Days[month - 1];
}

bool FDateTime::IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

FDateTime FDateTime::UtcNow() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  // The clock counts from 1970 and is cast to units of 100 ns, so its count can be added to
  // UnixEpochTicks directly.
  const int64_t hundredNs =
      std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>>(
          sinceEpoch)
          .count();
  return FDateTime(UnixEpochTicks + hundredNs);
}

FDateTime FDateTime::FromUnixSeconds(int64_t seconds) {
  return FDateTime(UnixEpochTicks + seconds * TicksPerSecond);
}

int FDateTime::Year() const {
  return static_cast<int>(CivilOf(Ticks).Year);
}
int FDateTime::Month() const {
  return CivilOf(Ticks).Month;
}
int FDateTime::Day() const {
  return CivilOf(Ticks).Day;
}
int FDateTime::Hour() const {
  return static_cast<int>(TimeOfDay(Ticks) / TicksPerHour);
}
int FDateTime::Minute() const {
  return static_cast<int>((TimeOfDay(Ticks) / TicksPerMinute) % 60);
}
int FDateTime::Second() const {
  return static_cast<int>((TimeOfDay(Ticks) / TicksPerSecond) % 60);
}
int FDateTime::Millisecond() const {
  return static_cast<int>((TimeOfDay(Ticks) / TicksPerMillisecond) % 1000);
}

int FDateTime::DayOfWeek() const {
  // 0001-01-01 was a Monday.
  return static_cast<int>(FloorMod(FloorDiv(Ticks, TicksPerDay) + 1, 7));
}

int FDateTime::DayOfYear() const {
  const FCivil civil = CivilOf(Ticks);
  return static_cast<int>(FloorDiv(Ticks, TicksPerDay) - DaysFromCivil(civil.Year, 1, 1) + 1);
}

// Floors, so half a second before 1970 gives -1 rather than 0.
int64_t FDateTime::ToUnixSeconds() const {
  return FloorDiv(Ticks - UnixEpochTicks, TicksPerSecond);
}

FDateTime FDateTime::Date() const {
  return FDateTime(Ticks - TimeOfDay(Ticks));
}

std::string FDateTime::Format(const std::string& fmt) const {
  const FCivil civil = CivilOf(Ticks);
  const int hour = Hour();
  std::string out;
  for (size_t i = 0; i < fmt.size(); ++i) {
    // A lone '%' at the end of the format has no code after it and is copied as it is.
    if (fmt[i] != '%' || i + 1 >= fmt.size()) {
      out += fmt[i];
      continue;
    }
    const char code = fmt[++i];
    switch (code) {
    case 'Y':
      out += Printf("%04lld", static_cast<long long>(civil.Year));
      break;
    case 'y':
      out += Printf("%02lld", static_cast<long long>(FloorMod(civil.Year, 100)));
      break;
    case 'm':
      out += Printf("%02d", civil.Month);
      break;
    case 'd':
      out += Printf("%02d", civil.Day);
      break;
    case 'H':
      out += Printf("%02d", hour);
      break;
    case 'I':
      // The 12-hour clock has no hour 0: hours 0 and 12 both print as 12, and 13 prints as 01.
      out += Printf("%02d", hour % 12 == 0 ? 12 : hour % 12);
      break;
    case 'p':
      out += hour < 12 ? "AM" : "PM";
      break;
    case 'M':
      out += Printf("%02d", Minute());
      break;
    case 'S':
      out += Printf("%02d", Second());
      break;
    case 's':
      out += Printf("%03d", Millisecond());
      break;
    case 'b':
      out += MonthNames[civil.Month - 1];
      break;
    case 'a':
      out += DayNames[DayOfWeek()];
      break;
    case '%':
      out += '%';
      break;
    default:
      // Unknown codes stay as written, which makes a mistyped format visible.
      out += '%';
      out += code;
      break;
    }
  }
  return out;
}

std::string FDateTime::ToString() const {
  return Format("%Y.%m.%d-%H.%M.%S");
}

// The "Z" is appended without any conversion, so the value must already be in UTC.
std::string FDateTime::ToIso8601() const {
  return Format("%Y-%m-%dT%H:%M:%S.%sZ");
}

bool FDateTime::Parse(const std::string& text, FDateTime& out) {
  const std::string trimmed = Trim(text);
  FReader r{trimmed};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  if (!r.Digits(4, year) || !r.Take('.') || !r.Digits(2, month) || !r.Take('.') ||
      !r.Digits(2, day) || !r.Take('-') || !r.Digits(2, hour) || !r.Take('.') ||
      !r.Digits(2, minute) || !r.Take('.') || !r.Digits(2, second)) {
    return false;
  }
  // Milliseconds are optional, but a dot after the seconds must be followed by exactly three
  // digits.
  if (r.Take('.') && !r.Digits(3, ms)) {
    return false;
  }
  if (!r.Done() || !IsValidDate(year, month, day) || !ValidTime(hour, minute, second)) {
    return false;
  }
  out = FDateTime(year, month, day, hour, minute, second, ms);
  return true;
}

// Accepts a date alone as midnight, and a time with or without seconds. A fraction is read only
// after seconds, and a time without a zone is taken as it stands.
bool FDateTime::ParseIso8601(const std::string& text, FDateTime& out) {
  const std::string trimmed = Trim(text);
  FReader r{trimmed};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t fraction = 0;
  if (!r.Digits(4, year) || !r.Take('-') || !r.Digits(2, month) || !r.Take('-') ||
      !r.Digits(2, day)) {
    return false;
  }
  if (!IsValidDate(year, month, day)) {
    return false;
  }
  int64_t offsetTicks = 0;
  if (!r.Done()) {
    if (!r.Take('T') && !r.Take('t')) {
      return false;
    }
    if (!r.Digits(2, hour) || !r.Take(':') || !r.Digits(2, minute)) {
      return false;
    }
    if (r.Take(':')) {
      if (!r.Digits(2, second)) {
        return false;
      }
      if ((r.Take('.') || r.Take(',')) && !r.FractionTicks(fraction)) {
        return false;
      }
    }
    if (!ValidTime(hour, minute, second)) {
      return false;
    }
    if (r.Take('Z') || r.Take('z')) {
      // UTC already.
    } else if (r.Peek('+') || r.Peek('-')) {
      const int sign = r.Take('-') ? -1 : 1;
      r.Take('+');
      int offsetHours = 0;
      int offsetMinutes = 0;
      if (!r.Digits(2, offsetHours)) {
        return false;
      }
      // Offsets may be written as +05, +0530 or +05:30.
      if (!r.Done()) {
        r.Take(':');
        if (!r.Digits(2, offsetMinutes)) {
          return false;
        }
      }
      if (offsetHours > 23 || offsetMinutes > 59) {
        return false;
      }
      // With +02:00, 2024-01-01T00:30 becomes 22:30 on 2023-12-31, because the offset is
      // subtracted below.
      offsetTicks = sign * (offsetHours * TicksPerHour + offsetMinutes * TicksPerMinute);
    }
    if (!r.Done()) {
      return false;
    }
  }
  // A local time of +hh:mm is that much ahead of UTC.
  const int64_t ticks = TicksOf(year, month, day, hour, minute, second) + fraction - offsetTicks;
  // A valid date can still leave years 1 to 9999 through its offset: 0001-01-01T00:00+01:00 gives
  // negative ticks.
  if (ticks < 0 || ticks >= DaysFromCivil(10000, 1, 1) * TicksPerDay) {
    return false;
  }
  out = FDateTime(ticks);
  return true;
}

double PlatformSeconds() {
  // Fixed by the first call, which returns about 0. The steady clock does not jump when the system
  // time is changed.
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace qvk
