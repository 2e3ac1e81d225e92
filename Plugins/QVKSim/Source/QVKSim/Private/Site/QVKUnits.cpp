/*
 * Turns model values into text in metric or United States units and holds the process-wide choice
 * between them. Each formatter has two forms: the short one looks up the switch and hands it to
 * the one that takes it as an argument, where the conversion is done.
 */
#include "Site/QVKUnits.h"

#include "Platform/Core/QVKConfig.h"
#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* UnitsKey = "USUnits";
constexpr float CfsPerCms = 35.314724f;
constexpr float FeetPerMetre = 3.28084f;
constexpr float InchesPerMM = 0.03937008f;

// Keeps a huge decimals count from asking printf for a huge field; negative still means the
// default precision, as printf has it.
int SaneDecimals(int decimals) {
  return std::min(decimals, 20);
}

} // namespace

bool ReadUSUnitsSetting() {
  return qvk::Config::GetBool(UnitsKey, false);
}

bool& IsUSUnits() {
  // The setting is read once, at the first call. The reference returned lets SetUSUnits change the
  // same variable.
  static bool bUSUnits = ReadUSUnitsSetting();
  return bUSUnits;
}

bool SetUSUnits(bool bUSUnits, std::string* reason) {
  // The switch changes even when storing fails; the result speaks only for the stored setting.
  IsUSUnits() = bUSUnits;
  return qvk::Config::SetBool(UnitsKey, bUSUnits, reason);
}

std::string FormatFlow(float q) {
  return FormatFlow(q, IsUSUnits());
}

std::string FormatFlow(float q, bool bUSUnits) {
  if (bUSUnits) {
    // The decimals depend on the converted value: 0.2 m³/s shows as 7.1 cfs, 0.3 m³/s as 11 cfs.
    const float cfs = q * CfsPerCms;
    return qvk::Printf(cfs >= 10.f ? "%.0f cfs" : "%.1f cfs", cfs);
  }
  const char* format = q >= 10.f ? "%.0f m³/s" : (q >= 1.f ? "%.1f m³/s" : "%.2f m³/s");
  return qvk::Printf(format, q);
}

std::string FormatLength(float metres, int decimals) {
  return FormatLength(metres, decimals, IsUSUnits());
}

std::string FormatLength(float metres, int decimals, bool bUSUnits) {
  const int n = SaneDecimals(decimals);
  return bUSUnits ? qvk::Printf("%.*f ft", n, metres * FeetPerMetre)
                  : qvk::Printf("%.*f m", n, metres);
}

std::string FormatSignedLength(float metres) {
  return FormatSignedLength(metres, IsUSUnits());
}

std::string FormatSignedLength(float metres, bool bUSUnits) {
  // Built by appending: GCC 12 wrongly warns (-Wrestrict) on "literal" + std::string&&.
  std::string text(1, metres >= 0.f ? '+' : '-');
  // The sign is already written, so the magnitude goes in without one: -0.5 m gives "-0.50 m".
  text += FormatLength(std::abs(metres), 2, bUSUnits);
  return text;
}

std::string FormatRainRate(float r) {
  return FormatRainRate(r, IsUSUnits());
}

std::string FormatRainRate(float r, bool bUSUnits) {
  return bUSUnits ? qvk::Printf("%.2f in/h", r * InchesPerMM) : qvk::Printf("%.1f mm/h", r);
}
