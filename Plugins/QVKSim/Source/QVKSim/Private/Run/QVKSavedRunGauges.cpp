/*
 * Rebuilds the values of creek and tide gauges from the recorded frames of a run and the run
 * fields passed along with them. Creek gauges are first matched to recorded columns by name; that
 * column list then serves RestoreCreekGauges for the whole history and SetFrameGaugeFlows for one
 * set of values. A creek column that is missing or out of range reads as 0 instead of failing.
 */
#include "Run/QVKSavedRunGauges.h"

#include "Run/QVKRecordStep.h"

#include "Site/QVKGaugeValues.h"

#include <algorithm>

std::vector<int32_t> RecordedGaugeColumnsOf(const std::vector<FQVKCreekGauge>& gauges,
                                            const FQVKRunJsonFields& fields) {
  std::vector<int32_t> columns(gauges.size(), -1);
  if (fields.bHasGauges) {
    for (size_t g = 0; g < gauges.size(); ++g) {
      columns[g] = fields.GaugeColumn(gauges[g].Name);
    }
  }
  return columns;
}

// A gauge beyond the list takes its own index as its column, so an empty list means values in
// gauge order. RestoreCreekGauges does not use this: there such a gauge reads 0.
int32_t GaugeColumnOf(const std::vector<int32_t>& columns, size_t gauge) {
  return gauge < columns.size() ? columns[gauge] : static_cast<int32_t>(gauge);
}

namespace {

float ValueAtColumn(std::span<const float> values, int32_t column) {
  return column >= 0 && static_cast<size_t>(column) < values.size()
             ? values[static_cast<size_t>(column)]
             : 0.0f;
}

} // namespace

void RestoreCreekGauges(std::vector<FQVKCreekGauge>& gauges, const std::vector<int32_t>& columns,
                        const FQVKHistory& history, const FQVKRunJsonFields& fields,
                        EQVKGaugeRestore mode) {
  const int32_t frames = history.NumFrames();
  std::vector<std::vector<float>> values(static_cast<size_t>(std::max(frames, 0)));
  for (int32_t f = 0; f < frames; ++f) {
    values[static_cast<size_t>(f)] = history.GetFrameGauges(f);
  }
  for (size_t g = 0; g < gauges.size(); ++g) {
    FQVKCreekGauge& gauge = gauges[g];
    const int32_t column = g < columns.size() ? columns[g] : -1;
    gauge.PeakFlow = 0.0f;
    if (mode == EQVKGaugeRestore::Continue) {
      gauge.PeakTime = 0.0f;
    } else {
      gauge.bFedIn = false;
    }
    gauge.Recent.clear();
    for (int32_t f = 0; f < frames; ++f) {
      const float v = ValueAtColumn(values[static_cast<size_t>(f)], column);
      gauge.Recent.push_back(v);
      // The strict > keeps the time of the first of equal peaks. The peak is sought over all
      // frames before Recent is cut, so it may lie in a dropped sample.
      if (v > gauge.PeakFlow) {
        gauge.PeakFlow = v;
        gauge.PeakTime = history.GetFrameTime(f);
      }
    }
    gauge.RecentDropped = 0;
    if (gauge.Recent.size() > CreekRecentSamples) {
      // Only the newest samples stay, and Recent[i] then belongs to frame i + RecentDropped: 130
      // frames with a limit of 100 would leave frames 30 to 129.
      const size_t drop = gauge.Recent.size() - CreekRecentSamples;
      gauge.Recent.erase(gauge.Recent.begin(), gauge.Recent.begin() + static_cast<ptrdiff_t>(drop));
      gauge.RecentDropped = static_cast<int32_t>(drop);
    }
    if (mode == EQVKGaugeRestore::Continue) {
      gauge.Flow = gauge.Recent.empty() ? 0.0f : gauge.Recent.back();
    }
    gauge.Measured.clear();
    gauge.MeasuredPeak = 0.0f;
    if (const std::vector<float>* measured = fields.FindObserved(gauge.Name)) {
      gauge.Measured = *measured;
      for (const float v : *measured) {
        gauge.MeasuredPeak = std::max(gauge.MeasuredPeak, v);
      }
    }
  }
}

void CopyObservedTide(std::vector<FQVKTideGauge>& gauges, const FQVKRunJsonFields& fields) {
  for (FQVKTideGauge& gauge : gauges) {
    if (const std::vector<float>* measured = fields.FindObservedTide(gauge.Id)) {
      // The gauge keeps its number of slots: 40 measured values copied into 48 slots leave the
      // last 8 unchanged.
      const size_t n = std::min(measured->size(), gauge.Measured.size());
      std::copy_n(measured->begin(), n, gauge.Measured.begin());
    }
  }
}

void RefillTideGaugesFromFrames(std::vector<FQVKTideGauge>& gauges, const FQVKHistory& history,
                                int32_t lastFrame) {
  std::vector<float> levels;
  for (int32_t f = 0; f <= lastFrame && f < history.NumFrames(); ++f) {
    // A frame that cannot be read is skipped and fills no slots; `lastFrame` itself is included.
    if (history.ReadFrame(f, levels)) {
      FillTideGaugeSlots(gauges, RecordSlot(history.GetFrameTime(f)), levels);
    }
  }
}

void SetFrameGaugeFlows(std::vector<FQVKCreekGauge>& gauges, const std::vector<int32_t>& columns,
                        std::span<const float> values) {
  for (size_t g = 0; g < gauges.size(); ++g) {
    gauges[g].Flow = ValueAtColumn(values, GaugeColumnOf(columns, g));
  }
}
