#pragma once
// Display units: the model computes in metres and m³/s; the user chooses metric or United States
// units for what is shown. The choice is the user setting "USUnits" of section "QVK".

#include <string>

// The process-wide switch (true = United States units), read from the user settings on first use.
bool& IsUSUnits();
// The stored setting as the next start of the program reads it.
bool ReadUSUnitsSetting();
// Sets the switch and writes it to the user settings file at once.
bool SetUSUnits(bool bUSUnits, std::string* reason = nullptr);

// Flips the units and makes the HUD measure its gauge columns afresh, since the texts change
// width with the units. A template so this folder needs no view code.
template <class THud> void ToggleUSUnits(THud& hud) {
  SetUSUnits(!IsUSUnits());
  hud.GaugeColumnCache = {};
}

std::string FormatFlow(float cubicMetresPerSecond);
std::string FormatFlow(float cubicMetresPerSecond, bool bUSUnits);
std::string FormatLength(float metres, int decimals);
std::string FormatLength(float metres, int decimals, bool bUSUnits);
std::string FormatSignedLength(float metres);
std::string FormatSignedLength(float metres, bool bUSUnits);
std::string FormatRainRate(float mmPerHour);
std::string FormatRainRate(float mmPerHour, bool bUSUnits);
