#pragma once
// The gauges of a saved run put back from its recording, for its replay and its continuation:
// each creek gauge found by name among the run's recorded gauge columns, its recent flows and
// peak from the frames, the measured series the run's record kept, and the modelled water levels
// of the water-level gauges.

#include "Run/QVKHistory.h"
#include "Run/QVKRunFolder.h"

#include "Site/QVKGauges.h"
#include "Site/QVKUserGauges.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Creek gauge -> gauge column of the recorded frames: the first name of the run's "gauges" equal
// to the gauge's (ASCII case ignored); -1 when the run lists no such name or no list.
std::vector<int32_t> RecordedGaugeColumnsOf(const std::vector<FQVKCreekGauge>& gauges,
                                            const FQVKRunJsonFields& fields);

// The column of creek gauge `gauge`: its entry of `columns`, else its place in the list.
int32_t GaugeColumnOf(const std::vector<int32_t>& columns, size_t gauge);

enum class EQVKGaugeRestore {
  // A saved run viewed: peaks found anew keep their old time when none is higher; the shown
  // frame sets the flows; no gauge is fed in.
  Replay,
  // A run going on: peaks from nothing and each flow the last recorded one; fed-in gauges stay.
  Continue,
};

// Each creek gauge's recent flows and peak from the recorded frames (frame 0 to the last) and its
// measured flows from the run's record.
void RestoreCreekGauges(std::vector<FQVKCreekGauge>& gauges, const std::vector<int32_t>& columns,
                        const FQVKHistory& history, const FQVKRunJsonFields& fields,
                        EQVKGaugeRestore mode);

// The water-level gauges' measured series from the run's "observed_tide", from slot 0 as far as
// both reach.
void CopyObservedTide(std::vector<FQVKTideGauge>& gauges, const FQVKRunJsonFields& fields);

// The water-level gauges' modelled series from frames 0 to `lastFrame` (frames that cannot be
// read are skipped).
void RefillTideGaugesFromFrames(std::vector<FQVKTideGauge>& gauges, const FQVKHistory& history,
                                int32_t lastFrame);

// The creek gauges' flows of a shown frame's gauge values (0 for a column outside them).
void SetFrameGaugeFlows(std::vector<FQVKCreekGauge>& gauges, const std::vector<int32_t>& columns,
                        std::span<const float> values);

// A recording as the user gauges' rebuild reads it.
class FQVKHistoryLevels : public IQVKRecordedLevels {
public:
  explicit FQVKHistoryLevels(std::shared_ptr<const FQVKHistory> history)
      : History(std::move(history)) {}
  int32_t NumFrames() const override { return History->NumFrames(); }
  float GetFrameTime(int32_t frame) const override { return History->GetFrameTime(frame); }
  bool ReadFrame(int32_t frame, std::vector<float>& levels) const override {
    return History->ReadFrame(frame, levels);
  }

private:
  std::shared_ptr<const FQVKHistory> History;
};
