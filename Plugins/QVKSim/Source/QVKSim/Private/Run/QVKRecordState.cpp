/*
 * Tracks when the next frame of a run is due and passes each arriving snapshot to the level files,
 * the gauges and the recorder. Begin or Resume must supply the recorder before RecordSnapshot,
 * which uses it unchecked. A request sets the pending flag and the snapshot's arrival clears it.
 */
#include "Run/QVKRecordState.h"

#include "Run/QVKRunFolder.h"

void FQVKRecordState::Begin(std::shared_ptr<FQVKHistory> recorder) {
  Recorder = std::move(recorder);
  NextRecordTime = 0.0f;
  bSnapshotPending = false;
  RecordedGaugeColumns.clear();
  RecordedGaugeCount = 0;
}

// Continues from the mark after the last recorded time; unlike Begin, it leaves the gauge columns
// alone.
void FQVKRecordState::Resume(std::shared_ptr<FQVKHistory> recorder, float lastTime) {
  Recorder = std::move(recorder);
  NextRecordTime = NextRecordMark(lastTime);
  bSnapshotPending = false;
}

// False means no write exists or it is still running and `bWait` is not set. The write is released
// once its outcome is taken, so each outcome is delivered once.
bool FQVKRecordState::TakeFilesOutcome(bool bWait, std::string& outProblem) {
  if (!FilesWrite || (!bWait && !FilesWrite->IsDone())) {
    return false;
  }
  outProblem = FilesWrite->Wait();
  FilesWrite.reset();
  return true;
}

std::string FQVKRecordState::GetFolder() const {
  return Recorder ? Recorder->GetFolder() : std::string();
}

// Only moves the mark earlier, so that a snapshot at the end time is recorded even between two
// regular marks.
void FQVKRecordState::RecordEndAt(float endTime) {
  if (NextRecordTime > endTime) {
    NextRecordTime = endTime;
  }
}

bool FQVKRecordState::RequestSnapshotIfDue(int32_t replayFrame, float simTime, float dueTime) {
  if (!ShouldRequestSnapshot(bSnapshotPending, replayFrame, simTime, dueTime)) {
    return false;
  }
  bSnapshotPending = true;
  return true;
}

void FQVKRecordState::SetGaugeColumns(std::vector<int32_t> columns, int32_t count) {
  RecordedGaugeColumns = std::move(columns);
  RecordedGaugeCount = count;
}

void FQVKRecordState::RecordSnapshot(float time, std::vector<float> levels,
                                     std::vector<FQVKTideGauge>& tideGauges,
                                     std::vector<FQVKUserGauge>& userGauges,
                                     const std::vector<FQVKCreekGauge>& creekGauges,
                                     double levelsEveryH, double& inOutNextLevelsTime) {
  const std::string folder = Recorder->GetFolder();
  // Cleared before the early return below, so a snapshot taken just for a level file also ends the
  // wait.
  bSnapshotPending = false;
  WriteLevelFileIfDue(folder, time, levels, levelsEveryH, inOutNextLevelsTime);
  if (time < NextRecordTime) {
    return; // a level file's snapshot between two marks
  }
  const int32_t slot = RecordSlot(time);
  FillTideGaugeSlots(tideGauges, slot, levels);
  // A run keeps recording when one of its text files cannot be written.
  if (!tideGauges.empty() && !folder.empty()) {
    AppendTidesCsv(folder, tideGauges, time, levels);
  }
  FillUserGaugeSlots(userGauges, slot, levels);
  const std::vector<float> gaugeValues =
      FrameGaugeValues(creekGauges, RecordedGaugeColumns, RecordedGaugeCount);
  // The levels are moved away here, so everything that reads them has to come before.
  Recorder->AddFrame(time, std::move(levels), gaugeValues);
  NextRecordTime = NextRecordMark(time);
}
