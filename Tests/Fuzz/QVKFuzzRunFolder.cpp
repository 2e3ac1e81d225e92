// Fuzz target of the run-folder readers: one file of a small sound run folder (frames.csv,
// history.bin, state.bin, run.json) is replaced by the input, and the folder is then read the
// ways replay, continuation, comparison and the list of saved runs read it.

#include "QVKFuzzFolder.h"

#include "Run/QVKHistory.h"
#include "Run/QVKRunFolder.h"
#include "Run/QVKRunState.h"
#include "Run/QVKSavedRuns.h"

#include "Site/QVKSiteReader.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Json/QVKJsonConverter.h"

#include "Fixtures/QVKFixtureSites.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// In the order the input's first byte picks them.
const std::vector<std::string> FileNames = {"frames.csv", "history.bin", "state.bin", "run.json"};

// Stays null until LLVMFuzzerInitialize fills it, then is held for the whole process, since the
// saved folder and the site both lie under it.
std::unique_ptr<qvk::test::FScopedFolder> Root;
qvk::fuzz::FFuzzFolder Folder;
FQVKSiteNetwork Site;
// One bottom level per compartment. Every recording is read against it, and its size is the size a
// frame's levels must have.
std::vector<float> Baseline;

// The abort is what makes libFuzzer count the input as a crash and keep it; a plain return would
// let the finding pass.
void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Goes on to the state bytes only when the folder as a whole was read. A refused folder is an
// accepted outcome, but a refused state must say why.
void ReadRunFiles(const std::string& folder) {
  qvk::FJson json;
  FQVKScenarioSpec scenario;
  std::vector<uint8_t> bytes;
  std::string reason;
  if (ReadRunFolder(folder, json, scenario, bytes, reason)) {
    const FQVKRunJsonFields fields = ReadRunJsonFields(json);
    // These are the gauge names given to StartRunRecord, so the lookups ask for stations the sound
    // run was made with.
    static_cast<void>(fields.GaugeColumn("Coyote Creek"));
    static_cast<void>(fields.FindObserved("Coyote Creek"));
    static_cast<void>(fields.FindObservedTide("9414523"));
    FQVKRunState state;
    if (ReadRunStateBytes(bytes, "state.bin", state, &reason)) {
      // The state is applied to a copy, so nothing it changes in the network can carry over to the
      // next input.
      FQVKSiteNetwork site = Site;
      static_cast<void>(ApplyRunState(state, site, &reason));
      // A state that reads must write and read again.
      FQVKRunState again;
      if (!ReadRunStateBytes(WriteRunStateBytes(state), "state.bin", again, &reason)) {
        Fail("A run state that reads does not read back from its own bytes.");
      }
    } else if (reason.empty()) {
      Fail("A run state was refused without a reason.");
    }
  }
  int64_t ticks = 0;
  float seconds = 0.0f;
  bool bRealDates = false;
  // Stands outside the branch above, so the header is read from the folder even when the full read
  // refused it. Either result is accepted.
  static_cast<void>(ReadRunStateHeader(folder, ticks, seconds, bRealDates, &reason));
}

// Opens the folder twice with separate FQVKHistory objects: once to read frames back, once to
// resume the recording. The second starts with nothing left from the first and runs even if the
// first was refused.
void ReadRecording(const std::string& folder) {
  FQVKHistory reader;
  std::string reason;
  if (reader.ReadFramesCsv(folder, Baseline, &reason)) {
    // The cap bounds the work of one input: the sound recording of 3 frames is read whole, one
    // that claims 1000 frames only up to 32.
    const int32_t frames = std::min(reader.NumFrames(), 32);
    for (int32_t f = 0; f < frames; ++f) {
      std::vector<float> levels;
      // A frame may fail to read; only one that reads and then has a level count other than the
      // compartments' is an error.
      if (reader.ReadFrame(f, levels, &reason) && levels.size() != Baseline.size()) {
        Fail("A frame read into a level array of the wrong size.");
      }
      static_cast<void>(reader.GetFrameGauges(f));
    }
    static_cast<void>(reader.FindFrame(600.0f));
    static_cast<void>(reader.LastRecordedFrame());
  } else if (reason.empty()) {
    Fail("A recording was refused without a reason.");
  }
  FQVKHistory continued;
  static_cast<void>(continued.Resume(folder, Baseline, &reason));
}

} // namespace

// libFuzzer calls this once before the first input. The saved folder is set first, before
// QVKRunsDir() is asked for, and the site must load before its bottoms can serve as the baseline.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Root = std::make_unique<qvk::test::FScopedFolder>("fuzz_run_folder");
  qvk::Paths::SetSavedDir(*Root / "Saved");
  const qvk::test::FFixtureSite f = qvk::test::MakeFlatBasin(*Root / "site");
  std::string error;
  if (!f.Ok || !ReadSiteFolder(Site, f.Folder, error)) {
    std::fprintf(stderr, "The fuzz site cannot be made: %s %s\n", f.Error.c_str(), error.c_str());
    std::abort();
  }
  Baseline = CompartmentBottoms(Site);

  FQVKRunRecordInputs inputs;
  inputs.Title = "Fuzz run";
  inputs.SiteFolder = f.Folder;
  inputs.Scenario.Name = "Fuzz run";
  inputs.CreekGauges = {{"Coyote Creek", {1.0f, -1.0f, 3.5f}}};
  inputs.TideGauges = {{"9414523", {-9999.0f, 1.25f}}};
  // Taken at 20:00, the later of the two dates given to StartRunRecord. They lie eight hours
  // apart, as noon Pacific standard time and the same moment in UTC do.
  const FQVKRunState state =
      CaptureRunState(Site, qvk::FDateTime(2026, 1, 15, 20, 0, 0).Ticks, 0.0f, true, false);
  FQVKRunRecord record =
      StartRunRecord(inputs, Site, state, QVKRunsDir(), qvk::FDateTime(2026, 1, 15, 12, 0, 0),
                     qvk::FDateTime(2026, 1, 15, 20, 0, 0));
  if (!record.Recorder || !record.Problem.empty()) {
    std::fprintf(stderr, "The fuzz run folder cannot be made: %s\n", record.Problem.c_str());
    std::abort();
  }
  // Adds frames at 0, 600 and 1200 seconds, so the FindFrame(600.0f) call in ReadRecording has an
  // exact match in the sound recording.
  for (int f = 0; f < 3; ++f) {
    std::vector<float> levels = Baseline;
    for (size_t n = 0; n < levels.size(); ++n) {
      // Raises each level by 0 to 0.6 above its bottom, in a pattern that shifts with the frame:
      // compartment 6 gets 0.6 in frame 0 and 0 in frame 1, as (6 + 1) % 7 is 0.
      levels[n] += 0.1f * static_cast<float>((n + static_cast<size_t>(f)) % 7);
    }
    record.Recorder->AddFrame(600.0f * static_cast<float>(f), std::move(levels),
                              std::vector<float>{0.5f + static_cast<float>(f)});
  }
  record.Recorder.reset(); // waits for the frames and closes the recording
  // Must follow the reset above: Remember copies the files as they are at that moment, and Restore
  // later writes those copies back.
  Folder.Remember(record.Folder, FileNames);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Nothing was replaced for an empty input, so leaving without Restore is right here.
  if (!Folder.Replace(data, size)) {
    return 0;
  }
  ReadRunFiles(Folder.GetFolder());
  ReadRecording(Folder.GetFolder());
  static_cast<void>(ListSavedRuns());
  // Comes after every reader, the list of saved runs included, so that all of them meet the
  // replaced file and the next input starts from the sound folder.
  Folder.Restore();
  return 0;
}
