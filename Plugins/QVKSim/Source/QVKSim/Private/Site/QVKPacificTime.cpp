#include "Site/QVKPacificTime.h"

#include "Platform/Core/QVKText.h"

#include <cstdint>

namespace {

constexpr int64_t TicksPerHour = 3600LL * qvk::FDateTime::TicksPerSecond;

// Day of the month of the first Sunday on or after `day`.
int SundayOnOrAfter(int year, int month, int day) {
  const int dayOfWeek = qvk::FDateTime(year, month, day).DayOfWeek(); // 0 = Sunday
  return day + (7 - dayOfWeek) % 7;
}

int LastSunday(int year, int month) {
  const int lastDay = qvk::FDateTime::DaysInMonth(year, month);
  return lastDay - qvk::FDateTime(year, month, lastDay).DayOfWeek();
}

struct FDaylightSpan {
  bool bObserved = false;
  qvk::FDateTime Start; // local standard clock, 02:00
  qvk::FDateTime End;   // local daylight clock, 02:00
};

// The rule in force in California for `year`: the federal rules since 1967 and the state's own
// before that. Old dates matter: gauge records and reported floods reach back decades.
FDaylightSpan DaylightSpan(int year) {
  FDaylightSpan span;
  int startMonth = 0, startDay = 0, endMonth = 0, endDay = 0;
  if (year >= 2007) {
    startMonth = 3, startDay = SundayOnOrAfter(year, 3, 8);
    endMonth = 11, endDay = SundayOnOrAfter(year, 11, 1);
  } else if (year >= 1987) {
    startMonth = 4, startDay = SundayOnOrAfter(year, 4, 1);
    endMonth = 10, endDay = LastSunday(year, 10);
  } else if (year == 1974) {
    startMonth = 1, startDay = 6;
    endMonth = 10, endDay = LastSunday(year, 10);
  } else if (year == 1975) {
    startMonth = 2, startDay = 23;
    endMonth = 10, endDay = LastSunday(year, 10);
  } else if (year >= 1962) {
    startMonth = 4, startDay = LastSunday(year, 4);
    endMonth = 10, endDay = LastSunday(year, 10);
  } else if (year >= 1950) {
    startMonth = 4, startDay = LastSunday(year, 4);
    endMonth = 9, endDay = LastSunday(year, 9);
  } else {
    return span;
  }
  span.bObserved = true;
  span.Start = qvk::FDateTime(year, startMonth, startDay, 2);
  span.End = qvk::FDateTime(year, endMonth, endDay, 2);
  return span;
}

} // namespace

bool IsPacificDaylightTime(qvk::FDateTime local) {
  const FDaylightSpan span = DaylightSpan(local.Year());
  return span.bObserved && local >= span.Start && local < span.End;
}

qvk::FDateTime PacificToUtc(qvk::FDateTime local) {
  return local + (IsPacificDaylightTime(local) ? 7 : 8) * TicksPerHour;
}

qvk::FDateTime UtcToPacific(qvk::FDateTime utc) {
  // The changes are instants: spring at 02:00 standard time (10:00 UTC), autumn at 02:00 daylight
  // time (09:00 UTC). Testing the local clock instead would keep daylight time an hour too long
  // in autumn, since 02:00 to 03:00 standard time still reads as daylight time there.
  const qvk::FDateTime standard = utc + (-8 * TicksPerHour);
  const FDaylightSpan span = DaylightSpan(standard.Year());
  const bool bDaylight =
      span.bObserved && utc >= span.Start + 8 * TicksPerHour && utc < span.End + 7 * TicksPerHour;
  return bDaylight ? utc + (-7 * TicksPerHour) : standard;
}

std::string PacificZoneName(qvk::FDateTime local) {
  return IsPacificDaylightTime(local) ? "PDT" : "PST";
}

qvk::FDateTime PacificNow() {
  return UtcToPacific(qvk::FDateTime::UtcNow());
}

std::string FormatDateText(qvk::FDateTime time, bool bWithWeekday, bool bWithYear, bool bWithTime) {
  static constexpr const char* Days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string text;
  if (bWithWeekday) {
    text += Days[(time.DayOfWeek() + 6) % 7];
    text += ' ';
  }
  const int month = time.Month();
  text += qvk::Printf("%s %d", Months[(month >= 1 && month <= 12) ? month - 1 : 0], time.Day());
  if (bWithYear) {
    text += qvk::Printf(" %d", time.Year());
  }
  if (bWithTime) {
    text += qvk::Printf(" %02d:%02d", time.Hour(), time.Minute());
  }
  return text;
}
