#pragma once
// Where the recording of a run stands: its recorder, the next 600 s mark, the level snapshot
// asked of the solver and not yet arrived, and the gauge columns of a continued recording. The
// main loop asks it whether a snapshot is due and hands it each snapshot that arrives.

#include "Run/QVKHistory.h"
#include "Run/QVKRecordStep.h"

#include "Site/QVKGauges.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FQVKRunFilesWrite;

class FQVKRecordState {
public:
  // A new recording (null: the run is not recorded): the first mark is at 0, nothing is pending
  // and the gauges are recorded in list order.
  void Begin(std::shared_ptr<FQVKHistory> recorder);
  // A recording reopened to go on from simulated time `lastTime`: the next mark is the first 600 s
  // mark after it and nothing is pending; the gauge columns are set apart (SetGaugeColumns).
  void Resume(std::shared_ptr<FQVKHistory> recorder, float lastTime);
  // The recorder of a run shown or written elsewhere; the marks stay as they are.
  void SetRecorder(std::shared_ptr<FQVKHistory> recorder) { Recorder = std::move(recorder); }
  const std::shared_ptr<FQVKHistory>& GetRecorder() const { return Recorder; }
  // The write of the recording's run.json, still under way as the run begins; null: none.
  void SetFilesWrite(std::shared_ptr<FQVKRunFilesWrite> header) { FilesWrite = std::move(header); }
  // True once that write is done (waited for when `bWait`), with why run.json could not be
  // written in `outProblem` (empty when it was); its outcome is taken once. False while it is
  // under way, or when there is none.
  bool TakeFilesOutcome(bool bWait, std::string& outProblem);
  // The folder the recording writes to; empty without one.
  std::string GetFolder() const;

  float GetNextRecordTime() const { return NextRecordTime; }
  // A run ends between two marks: its end is recorded as well.
  void RecordEndAt(float endTime);
  bool IsSnapshotPending() const { return bSnapshotPending; }
  // True when a snapshot should be asked for now: none pending, the run is live (`replayFrame`
  // < 0) and the clock has reached `dueTime`. Asking marks it pending.
  bool RequestSnapshotIfDue(int32_t replayFrame, float simTime, float dueTime);

  // Creek gauge -> gauge column of the recorded frames, and the columns per frame, of a
  // recording continued from another run's.
  void SetGaugeColumns(std::vector<int32_t> columns, int32_t count);
  const std::vector<int32_t>& GetGaugeColumns() const { return RecordedGaugeColumns; }
  int32_t GetGaugeCount() const { return RecordedGaugeCount; }

  // Records an arrived snapshot taken at `time` (see the record step); a job's level files
  // come every `levelsEveryH` simulated hours, the next at `inOutNextLevelsTime`. Needs a
  // recorder.
  void RecordSnapshot(float time, std::vector<float> levels, std::vector<FQVKTideGauge>& tideGauges,
                      std::vector<FQVKUserGauge>& userGauges,
                      const std::vector<FQVKCreekGauge>& creekGauges, double levelsEveryH,
                      double& inOutNextLevelsTime);

private:
  std::shared_ptr<FQVKHistory> Recorder;
  std::shared_ptr<FQVKRunFilesWrite> FilesWrite;
  float NextRecordTime = 0.0f; // a multiple of RecordEverySeconds, or the run's end
  bool bSnapshotPending = false;
  // Empty and 0 for a run recorded from its beginning (one value per creek gauge in list order).
  std::vector<int32_t> RecordedGaugeColumns;
  int32_t RecordedGaugeCount = 0;
};
