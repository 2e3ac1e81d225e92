#pragma once
// Date-time ticks: 100 ns since 0001-01-01 00:00:00 in the proleptic Gregorian calendar. Which
// zone a value is in is the caller's business (UTC in binary files, Pacific in scenarios).

#include <cstdint>
#include <string>

namespace qvk {

struct FDateTime {
  int64_t Ticks = 0;

  static constexpr int64_t TicksPerSecond = 10'000'000;
  static constexpr int64_t TicksPerDay = 86'400LL * TicksPerSecond;

  FDateTime() = default;
  explicit FDateTime(int64_t ticks) : Ticks(ticks) {}
  FDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0);

  static bool IsValidDate(int year, int month, int day);
  static int DaysInMonth(int year, int month);
  static bool IsLeapYear(int year);
  static FDateTime UtcNow();
  static FDateTime FromUnixSeconds(int64_t seconds);

  int Year() const; int Month() const; int Day() const;
  int Hour() const; int Minute() const; int Second() const; int Millisecond() const;
  int DayOfWeek() const;  // 0 = Sunday
  int DayOfYear() const;  // 1-based
  int64_t ToUnixSeconds() const;
  FDateTime Date() const; // midnight of the same day

  // strftime-like: %Y %m %d %H %M %S %s (milliseconds) %y %b (Jan) %a (Mon) %I %p %%.
  std::string Format(const std::string& fmt) const;
  // "%Y.%m.%d-%H.%M.%S" (the engine's default text), and ISO 8601 "YYYY-MM-DDTHH:MM:SS[.sss][Z]".
  std::string ToString() const;
  std::string ToIso8601() const;  // with milliseconds and a "Z"
  static bool Parse(const std::string& text, FDateTime& out);        // "%Y.%m.%d-%H.%M.%S[.sss]"
  static bool ParseIso8601(const std::string& text, FDateTime& out); // offsets are applied (to UTC)

  friend bool operator==(FDateTime a, FDateTime b) { return a.Ticks == b.Ticks; }
  friend auto operator<=>(FDateTime a, FDateTime b) { return a.Ticks <=> b.Ticks; }
  FDateTime operator+(int64_t ticks) const { return FDateTime(Ticks + ticks); }
};

// High-resolution wall-clock seconds since an arbitrary start.
double PlatformSeconds();

} // namespace qvk
