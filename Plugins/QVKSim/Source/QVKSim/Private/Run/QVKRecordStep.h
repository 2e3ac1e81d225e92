#pragma once
// The live-recording step of every frame: ask the solver for a level snapshot at each 600 s
// mark (and at each of a job's level files), and when one arrives fill the gauges' series,
// append "tides.csv", write a job's level file when due and hand the frame to the recorder. The
// solver's clock waits at the next mark until its snapshot has been recorded, so every record
// holds the levels of its own mark.

#include "Run/QVKHistory.h"

#include "Site/QVKGauges.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr float RecordEverySeconds = 600.0f;

// True when the step should ask the solver for a snapshot now: none pending, the run is live
// (`replayFrame` < 0) and the clock has reached the next mark.
bool ShouldRequestSnapshot(bool bEtaSnapshotPending, int32_t replayFrame, float simTime,
                           float nextRecordTime);

// The clock time of a job's next level file (`nextLevelsTime` in seconds), as the solver's clock
// can land on it; infinite when the job writes none (`everyHours` 0 or less).
float LevelFileTime(double everyHours, double nextLevelsTime);
// The time of the next snapshot: the next 600 s mark or the next level file, whichever is first.
float NextSnapshotTime(float nextRecordTime, double everyHours, double nextLevelsTime);

// Gauge slot of a time: RoundToInt(t / 600).
int32_t RecordSlot(float seconds);

// The first 600 s mark after `time`.
float NextRecordMark(float time);

// The pieces of FQVKRecordState::RecordSnapshot, each usable alone.
void FillTideGaugeSlots(std::vector<FQVKTideGauge>& gauges, int32_t slot,
                        std::span<const float> levels);
void FillUserGaugeSlots(std::vector<FQVKUserGauge>& gauges, int32_t slot,
                        std::span<const float> levels);
// The frame's gauge values: one per creek gauge in list order, or, with the columns of a
// continued recording (one per gauge), `recordedGaugeCount` values with each gauge at its column.
std::vector<float> FrameGaugeValues(const std::vector<FQVKCreekGauge>& gauges,
                                    const std::vector<int32_t>& recordedGaugeColumns,
                                    int32_t recordedGaugeCount);

// "tides.csv": the header (written only when the file is new) and one row per snapshot.
std::string TidesCsvHeader(const std::vector<FQVKTideGauge>& gauges);
std::string TidesCsvRow(float time, const std::vector<FQVKTideGauge>& gauges,
                        std::span<const float> levels);
bool AppendTidesCsv(const std::string& folder, const std::vector<FQVKTideGauge>& gauges, float time,
                    std::span<const float> levels, std::string* reason = nullptr);

// The name of a job's level file for a snapshot at `time`: "eta_%03dh.f32" with the whole hour
// when files are a whole number of hours apart, else "eta_%03dh%02dm.f32" with the whole minute,
// so files written more often than hourly never share a name.
std::string LevelFileName(double time, double everyHours);
// Writes the level file when due (`everyHours` > 0 and `time` at or past LevelFileTime) and
// moves `nextTime` on to the next multiple of the spacing whose clock time lies after `time`.
bool WriteLevelFileIfDue(const std::string& folder, float time, std::span<const float> levels,
                         double everyHours, double& nextTime, std::string* reason = nullptr);
