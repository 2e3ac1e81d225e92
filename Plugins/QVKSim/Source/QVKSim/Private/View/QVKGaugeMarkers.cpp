/*
 * Turns a gauge's series and the shown slot into the short text beside its map marker. Each search
 * runs backwards from the slot, so a gap in the data shows the latest earlier reading, and a label
 * shrinks to the bare name when nothing is found. Nothing is kept between calls.
 */
#include "View/QVKGaugeMarkers.h"

#include "Site/QVKUnits.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>

bool IsAboveFloodFlow(float flow, float floodFlow) {
  return floodFlow > 0.0f && floodFlow <= flow;
}

float NewestGaugeValue(std::span<const float> series, int32_t slot) {
  if (slot < 0) {
    return NoGaugeValue;
  }
  // The end is exclusive and capped by the series' length: slot 5 on three values starts the
  // search at index 2.
  const size_t end = std::min(series.size(), static_cast<size_t>(slot) + 1);
  for (size_t i = end; i > 0; --i) {
    if (!IsMissingGaugeValue(series[i - 1])) {
      return series[i - 1];
    }
  }
  return NoGaugeValue;
}

std::string UserGaugeMarkerLabel(const FQVKUserGauge& gauge, int32_t slot) {
  const float snapped = NewestGaugeValue(gauge.Depth, slot);
  const float here = NewestGaugeValue(gauge.GroundDepth, slot);
  if (IsMissingGaugeValue(snapped)) {
    return gauge.Name;
  }
  if (gauge.bMoved && !IsMissingGaugeValue(here)) {
    return qvk::Printf("%s  %s (here %s)", gauge.Name.c_str(), FormatLength(snapped, 2).c_str(),
                       FormatLength(here, 2).c_str());
  }
  return qvk::Printf("%s  %s", gauge.Name.c_str(), FormatLength(snapped, 2).c_str());
}

std::string RainGaugeMarkerLabel(const FQVKRainGauge& gauge, int32_t slot, bool bUSUnits) {
  if (slot < 0) {
    return gauge.Name;
  }
  const size_t end = std::min(gauge.Total.size(), static_cast<size_t>(slot) + 1);
  for (size_t i = end; i > 0; --i) {
    const float total = gauge.Total[i - 1];
    // A negative total counts as no reading, and NaN fails this test too.
    if (total >= 0.0f) {
      return bUSUnits ? qvk::Printf("%s  %.2f in", gauge.Name.c_str(), total * 0.03937008)
                      : qvk::Printf("%s  %.0f mm", gauge.Name.c_str(), static_cast<double>(total));
    }
  }
  return gauge.Name;
}
