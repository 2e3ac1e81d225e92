/*
 * Keeps the creek gauges' simulated flow figures up to date and turns simulated and measured
 * series into a line of text. The update is called as the simulation advances and carries its
 * state in the gauges and the caller's next sample time. The two describing functions keep no
 * state: they walk parallel arrays of hours, simulated and measured values, as far as the shortest
 * reaches.
 */
#include "Site/QVKGaugeValues.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>

namespace {

// Marks -9999 as missing while letting ordinary negative values through, which water levels below
// the datum need.
bool IsValue(float v) {
  return std::isfinite(v) && v > -9998.0f;
}

std::string HoursText(float hours) {
  return qvk::Printf("%.1f h", static_cast<double>(hours));
}

} // namespace

// Measured holds one reading per slot of GaugeSlotSeconds. At 2.25 slots, with 10 in slot 2 and 14
// in slot 3, the result is 11. Empty data, a negative time or NaN gives -1.
float FQVKCreekGauge::ValueAt(float t) const {
  if (Measured.empty() || !(t >= 0.0f)) {
    return -1.0f;
  }
  const size_t n = Measured.size();
  const double u = static_cast<double>(t) / GaugeSlotSeconds;
  // Limited as a double before the cast, so a time far past the end stays in range and yields the
  // last reading.
  const size_t i = static_cast<size_t>(std::min(std::floor(u), static_cast<double>(n - 1)));
  const size_t j = std::min(i + 1, n - 1);
  const float a = Measured[i];
  if (a < 0.0f) {
    return a;
  }
  const float b = Measured[j];
  // With no reading to interpolate towards, the earlier one is held.
  if (b < 0.0f) {
    return a;
  }
  const double f = std::clamp(u - static_cast<double>(i), 0.0, 1.0);
  return static_cast<float>(a + f * (b - a));
}

void UpdateCreekGauges(std::vector<FQVKCreekGauge>& gauges, float& nextCreekSampleTime,
                       float previousTime, float simTime,
                       const FQVKCopyGaugeFlows& copyGaugeFlows) {
  if (!copyGaugeFlows || gauges.empty()) {
    return;
  }
  // Time has gone back by more than a second, so peaks and recent samples of the earlier run are
  // cleared. This comes before the copy, so it happens even if no flows are available.
  if (previousTime > simTime + 1.0f) {
    for (FQVKCreekGauge& g : gauges) {
      g.Flow = 0.0f;
      g.PeakFlow = 0.0f;
      g.PeakTime = 0.0f;
      g.RecentDropped = 0;
      g.Recent.clear();
    }
    nextCreekSampleTime = 0.0f;
  }
  std::vector<float> flows;
  // The flows are matched to gauges by index, so a differing count rejects them all. The sample
  // time is then not advanced, and a due sample waits for a later call.
  if (!copyGaugeFlows(flows) || flows.size() != gauges.size()) {
    return;
  }
  // Decided once before the loop, so all gauges take their sample in the same call.
  const bool bDue = nextCreekSampleTime <= simTime;
  for (size_t i = 0; i < gauges.size(); ++i) {
    FQVKCreekGauge& g = gauges[i];
    g.Flow = flows[i];
    if (g.Flow > g.PeakFlow) {
      g.PeakFlow = g.Flow;
      g.PeakTime = simTime;
    }
    if (bDue) {
      g.Recent.push_back(g.Flow);
      if (g.Recent.size() > CreekRecentSamples) {
        // Drops the oldest sample to keep the length bounded; RecentDropped remembers how many
        // have gone from the front.
        g.Recent.erase(g.Recent.begin());
        ++g.RecentDropped;
      }
    }
  }
  if (bDue) {
    // The next slot boundary strictly after simTime: 2.4 slots gives 3, and exactly 3 gives 4, so
    // a slot is not sampled twice.
    nextCreekSampleTime = static_cast<float>(
        (std::floor(static_cast<double>(simTime) / GaugeSlotSeconds) + 1.0) * GaugeSlotSeconds);
  }
}

std::string DescribeCreekGauge(std::span<const float> hours, std::span<const float> simulated,
                               std::span<const float> measured) {
  const size_t n = std::min({hours.size(), simulated.size(), measured.size()});
  // Simulated values that mean "no value" take no part, or -9999 would read as a peak or volume.
  size_t simPeak = n;
  // The index n means no peak found yet. Peaks are sought in each series separately, so they may
  // come from hours where the other has no value.
  size_t measuredPeak = n;
  for (size_t i = 0; i < n; ++i) {
    if (IsValue(simulated[i]) && (simPeak == n || simulated[i] > simulated[simPeak])) {
      simPeak = i;
    }
    if (IsValue(measured[i]) && (measuredPeak == n || measured[i] > measured[measuredPeak])) {
      measuredPeak = i;
    }
  }
  if (simPeak == n) {
    return "no model values";
  }
  double simVolume = 0.0;
  double measuredVolume = 0.0;
  for (size_t i = 1; i < n; ++i) {
    // Both series need values at both ends of a step, so the two volumes cover the same hours and
    // can be compared.
    if (!IsValue(measured[i]) || !IsValue(measured[i - 1]) || !IsValue(simulated[i]) ||
        !IsValue(simulated[i - 1])) {
      continue;
    }
    const double dt = (static_cast<double>(hours[i]) - hours[i - 1]) * 3600.0;
    // Trapezoid rule: 10 and 20 m³/s an hour apart add 15 * 3600 = 54000 m³.
    simVolume += (static_cast<double>(simulated[i]) + simulated[i - 1]) / 2.0 * dt;
    measuredVolume += (static_cast<double>(measured[i]) + measured[i - 1]) / 2.0 * dt;
  }
  const double sim = simulated[simPeak];
  if (measuredPeak == n) {
    return qvk::Printf("Sim peak %.0f m³/s at %s. No USGS readings for these hours.", sim,
                       HoursText(hours[simPeak]).c_str());
  }
  const double meas = measured[measuredPeak];
  std::string text =
      qvk::Printf("Peak: sim %.0f m³/s at %s, measured %.0f m³/s at %s", sim,
                  HoursText(hours[simPeak]).c_str(), meas, HoursText(hours[measuredPeak]).c_str());
  // Near-zero measured peaks would make the percentage meaningless or divide by zero. Sim 120
  // against measured 100 reads +20%.
  if (meas > 0.5) {
    const double shift = std::fabs(static_cast<double>(hours[simPeak]) - hours[measuredPeak]);
    text += qvk::Printf(" (sim %+.0f%%, %.1f h %s).", (sim - meas) * 100.0 / meas, shift,
                        hours[simPeak] <= hours[measuredPeak] ? "earlier" : "later");
  } else {
    text += ".";
  }
  if (measuredVolume > 1.0) {
    text += qvk::Printf("  Water past the gauge: sim %.1f, measured %.1f million m³ (sim %+.0f%%).",
                        simVolume / 1e6, measuredVolume / 1e6,
                        (simVolume - measuredVolume) * 100.0 / measuredVolume);
  }
  return text;
}

std::string DescribeTideGauge(std::span<const float> hours, std::span<const float> simulated,
                              std::span<const float> measured) {
  const size_t n = std::min({hours.size(), simulated.size(), measured.size()});
  size_t k = 0;
  double sum = 0.0;
  double sum2 = 0.0;
  size_t simPeak = n;
  size_t measuredPeak = n;
  for (size_t i = 0; i < n; ++i) {
    // Unlike the creek text, a sample counts only when both series have a value, so differences
    // and peaks use the same hours.
    if (!IsValue(measured[i]) || !IsValue(simulated[i])) {
      continue;
    }
    ++k;
    const double d = static_cast<double>(simulated[i]) - measured[i];
    sum += d;
    sum2 += d * d;
    if (simPeak == n || simulated[i] > simulated[simPeak]) {
      simPeak = i;
    }
    if (measuredPeak == n || measured[i] > measured[measuredPeak]) {
      measuredPeak = i;
    }
  }
  if (k == 0) {
    return "No NOAA readings for these hours.";
  }
  const double mean = sum / static_cast<double>(k);
  // Root mean square, so opposite errors do not cancel: +0.1 and -0.1 m average to 0 but give a
  // typical difference of 0.1 m.
  const double typical = std::sqrt(sum2 / static_cast<double>(k));
  return qvk::Printf("Sim minus measured: average %+.2f m, typical difference %.2f m.  Highest: "
                     "sim %.2f m at %s, measured %.2f m at %s (NAVD88).",
                     mean, typical, static_cast<double>(simulated[simPeak]),
                     HoursText(hours[simPeak]).c_str(), static_cast<double>(measured[measuredPeak]),
                     HoursText(hours[measuredPeak]).c_str());
}
