// Replay of recorded frames: a saved run recorded by a batch job, frame by frame and by time, the
// frames of a live run, the refusal of damaged run folders, and the newly-flooded scan.

#include "QVKSavedRunTestWorld.h"

#include "Run/QVKNewlyFlooded.h"
#include "Run/QVKRunState.h"
#include "Solver/QVKGpuSolver.h"

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <functional>

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

class SavedRunReplayTest : public FQVKSavedRunTest {};

TEST_F(SavedRunReplayTest, ShowsEachRecordedFrameWithItsLevels) {
  const std::string folder = RecordWithJob(SiteScenario());
  // The expected times and levels are read from the folder through a separate history, so they do
  // not depend on what the viewer loaded.
  const FFrames recorded = ReadFrames(folder);
  ASSERT_GE(recorded.Times.size(), 10u);
  MakeViewer();
  std::string reason;
  ASSERT_TRUE(Actor->ReplaySavedRun(folder, reason)) << reason;
  // The saved run's upload must be done, or the next frame waits for it and shows nothing yet.
  qvk::FlushRenderingCommands();
  EXPECT_TRUE(Actor->Replay.IsSavedRun());
  EXPECT_THAT(Actor->StatusLabel, EndsWith("  [saved run]"));

  const auto count = static_cast<int32_t>(recorded.Times.size());
  for (int32_t f = 0; f < count; ++f) {
    // Opening the run already stands on frame 0, so the first pass checks it without a step. Each
    // later pass moves one frame on and ticks before the levels are compared.
    if (f > 0) {
      Actor->StepReplay(1);
    }
    Tick();
    ASSERT_EQ(Actor->Replay.GetFrame(), f);
    EXPECT_EQ(Actor->Replay.GetTime(), recorded.Times[static_cast<size_t>(f)]);
    EXPECT_EQ(ShownLevels(), recorded.Levels[static_cast<size_t>(f)]) << "frame " << f;
  }
  // A saved run has no live water to go back to: stepping and seeking stop at its ends.
  Actor->StepReplay(1);
  EXPECT_EQ(Actor->Replay.GetFrame(), count - 1);
  Actor->StepReplay(-1000);
  EXPECT_EQ(Actor->Replay.GetFrame(), 0);
  Actor->SeekReplay(1.0e7f);
  EXPECT_EQ(Actor->Replay.GetFrame(), count - 1);
  // A seek need not hit a recorded time: 200 s after frame 3 still gives frame 3.
  Actor->SeekReplay(recorded.Times[3] + 200.0f);
  EXPECT_EQ(Actor->Replay.GetFrame(), 3);
  Tick();
  EXPECT_EQ(ShownLevels(), recorded.Levels[3]);
  EXPECT_EQ(Actor->StepGovernor.GetStepsThisFrame(), 0) << "a saved run takes no steps";
}

// One way of moving through a live run's frames. Act gets the time of the newest frame, because
// the recording decides it and the table cannot know it beforehand.
struct FLiveStepCase {
  const char* Name;
  std::function<void(AQVKSiteActor&, float newest)> Act;
  int32_t Frame; // -1 = live; counted back from the newest frame when below -1
};

TEST_F(SavedRunReplayTest, LiveRunStepsAndSeeksThroughItsFramesAndBackToLive) {
  const std::vector<FLiveStepCase> cases = {
      {"back one from live shows the newest", [](AQVKSiteActor& a, float) { a.StepReplay(-1); },
       -2},
      {"on from the newest goes live",
       [](AQVKSiteActor& a, float) {
         // Stepping back first puts the newest frame on screen, so ending at -1 shows that the
         // second step went live and not that nothing happened.
         a.StepReplay(-1);
         a.StepReplay(1);
       },
       -1},
      {"far back shows the first", [](AQVKSiteActor& a, float) { a.StepReplay(-20); }, 0},
      {"a seek 250 s past the newest shows it",
       [](AQVKSiteActor& a, float newest) { a.SeekReplay(newest + 250.0f); }, -2},
      {"a seek 301 s past the newest goes live",
       [](AQVKSiteActor& a, float newest) {
         // Starts the seek from a replayed frame, two before the newest, so that reaching live is
         // a real change. Together with the case of 250 s, this brackets how far past the newest
         // frame a seek may go before it means the live water.
         a.StepReplay(-3);
         a.SeekReplay(newest + 301.0f);
       },
       -1},
  };
  MakeViewer();
  Actor->StartScenario(SiteScenario("Live"));
  ASSERT_TRUE(Actor->Record.GetRecorder());
  // Ticks until ten frames are recorded. The limit of 2000 ends the loop if recording stalls, and
  // the check of the count below then fails.
  for (int32_t i = 0; i < 2000 && Actor->Record.GetRecorder()->NumFrames() < 10; ++i) {
    Tick();
  }
  // The count and the newest time are read once and used by every case, so the run must not record
  // more frames in the meantime.
  Actor->bPaused = true;
  Tick(2);
  Actor->Record.GetRecorder()->Flush();
  const int32_t count = Actor->Record.GetRecorder()->NumFrames();
  ASSERT_GE(count, 10);
  const float newest = Actor->Record.GetRecorder()->GetFrameTime(count - 1);
  std::vector<float> newestLevels;
  ASSERT_TRUE(Actor->Record.GetRecorder()->ReadFrame(count - 1, newestLevels));
  for (const FLiveStepCase& c : cases) {
    c.Act(*Actor, newest);
    Tick();
    // Turns the table's value into a frame number. With 10 frames, -2 becomes 10 + 1 - 2 = 9, the
    // newest; -1 (live) and 0 (the first) pass through unchanged.
    const int32_t want = c.Frame < -1 ? count + 1 + c.Frame : c.Frame;
    EXPECT_EQ(Actor->Replay.GetFrame(), want) << c.Name;
    if (want == -1) {
      EXPECT_TRUE(ShownLevels().empty()) << c.Name << ": the live water is shown again";
    } else if (want == count - 1) {
      EXPECT_EQ(ShownLevels(), newestLevels) << c.Name;
    }
    // Goes back to the live water, so each case starts from the same place whatever the one before
    // it showed.
    Actor->LeaveReplay();
  }
}

// What must stay of the run on screen when a saved run is refused.
struct FRunOnScreen {
  // The solver and recorder are compared by address: replacing either one counts as a change, even
  // if the new one holds the same values.
  const FQVKGpuSolver* Solver = nullptr;
  const FQVKHistory* Recorder = nullptr;
  std::string Label;
  std::vector<float> Crest;
  std::vector<float> Forcing;
  std::vector<float> NodePlan;
  float TEnd = 0.0f;
  // Compares member by member and floats exactly, with no tolerance. A NaN in one of the vectors
  // would make even an unchanged run compare unequal.
  bool operator==(const FRunOnScreen&) const = default;
};

// Copies the label and the vectors, so a later change to the actor does not alter an earlier
// snapshot. The actor must have a site loaded, as its fields are read through the pointer; a null
// solver or recorder is simply recorded as null.
FRunOnScreen OnScreen(const AQVKSiteActor& a) {
  return {a.Solver.get(),  a.Record.GetRecorder().get(),
          a.StatusLabel,   a.Site->Crest,
          a.Site->Forcing, a.Site->NodePlan,
          a.Site->TEnd};
}

// Overwrites four bytes from `at`, lowest byte first: 9 becomes 09 00 00 00. The cast to unsigned
// makes the shift well defined for negative values too. The caller must make sure that `at` + 4
// does not pass the end of the bytes.
void SetInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<size_t>(i)] =
        static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  }
}

// One way to spoil a copied run folder. Reason is looked for anywhere in the refusal, so a case
// may give just the part that matters and leave out wording that depends on the folder.
struct FDamageCase {
  const char* Name;
  std::function<void(const std::string& folder, const qvk::test::FFixtureSite&)> Damage;
  const char* Reason;
};

// The cases outlive this call, so those that use the helpers below capture them by value; a
// reference would dangle once the table is returned.
std::vector<FDamageCase> DamageCases() {
  // Parses run.json, changes it and writes it back, so the file stays valid JSON and the refusal
  // must come from the changed value. The ASSERT macros return from the lambda they stand in,
  // which is why it returns nothing.
  const auto rewriteJson = [](const std::string& folder,
                              const std::function<void(qvk::FJson&)>& change) {
    std::string text;
    ASSERT_TRUE(qvk::ReadTextFile(folder + "/run.json", text));
    qvk::FJson json;
    ASSERT_TRUE(qvk::ParseJson(text, json));
    change(json);
    ASSERT_TRUE(qvk::WriteTextFile(folder + "/run.json", json.dump()));
  };
  // Does the same for state.bin through the run's own reader and writer. The file keeps its proper
  // layout, so a case reaches the check of the value it changed instead of failing as unreadable.
  const auto rewriteState = [](const std::string& folder,
                               const std::function<void(FQVKRunState&)>& change) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(qvk::ReadBinaryFile(folder + "/state.bin", bytes));
    FQVKRunState state;
    ASSERT_TRUE(ReadRunStateBytes(bytes, "state.bin", state));
    change(state);
    ASSERT_TRUE(qvk::WriteBinaryFile(folder + "/state.bin", WriteRunStateBytes(state)));
  };
  return {
      {"no run.json",
       [](const std::string& f, const auto&) { std::filesystem::remove(f + "/run.json"); },
       "the run's run.json is missing or unreadable"},
      {"a scenario that is not an object",
       [=](const std::string& f, const auto&) {
         rewriteJson(f, [](qvk::FJson& j) { j["scenario"] = 3; });
       },
       "the run's scenario could not be read"},
      {"no state.bin",
       [](const std::string& f, const auto&) { std::filesystem::remove(f + "/state.bin"); },
       "the run's state.bin is missing"},
      {"a state.bin cut short",
       [](const std::string& f, const auto&) {
         // The file is still there but too short, which must give another reason than the missing
         // file above. What follows the colon is left open.
         std::filesystem::resize_file(f + "/state.bin", 40);
       },
       "the run's state.bin cannot be used: "},
      {"a state.bin of an unknown version",
       [](const std::string& f, const auto&) {
         std::vector<uint8_t> bytes;
         ASSERT_TRUE(qvk::ReadBinaryFile(f + "/state.bin", bytes));
         // The version is the first number in the file, and the reason has to quote the 9 written
         // here.
         SetInt32(bytes, 0, 9);
         ASSERT_TRUE(qvk::WriteBinaryFile(f + "/state.bin", bytes));
       },
       "the run's state.bin cannot be used: it has the version 9"},
      {"a tide that is not a number",
       [=](const std::string& f, const auto&) {
         rewriteState(f, [](FQVKRunState& s) { s.Tide[1] = std::nanf(""); });
       },
       "the run's state.bin cannot be used: it holds values that are not numbers"},
      {"an inflow column outside the forcing table",
       [=](const std::string& f, const auto&) {
         // The compartment and the column both appear in the reason, so changing either number
         // here means changing the text below as well.
         rewriteState(f, [](FQVKRunState& s) { s.NodeInflow[2] = 40; });
       },
       "the run's state.bin cannot be used: compartment 2 takes forcing column 40"},
      {"a run longer than any run",
       [=](const std::string& f, const auto&) {
         // Large but finite, so it is the limit on the run length that refuses it and not the
         // check for values that are not numbers.
         rewriteState(f, [](FQVKRunState& s) { s.TEnd = 1.0e9f; });
       },
       "the run's state.bin cannot be used: its run length"},
      {"plan areas of another compartment count",
       [=](const std::string& f, const auto&) {
         rewriteState(f, [](FQVKRunState& s) {
           // Both per-compartment lists grow by one, from 40 to 41, so they still agree with each
           // other and the mismatch is with the land.
           s.NodePlan.push_back(1.0f);
           s.NodeInflow.push_back(0);
         });
       },
       "its state.bin does not fit the land: it has plan areas for 41 compartments"},
      {"another compartment count",
       [=](const std::string& f, const auto&) {
         rewriteJson(f, [](qvk::FJson& j) { j["nodes"] = 41; });
       },
       "it was run on land data that is no longer installed ("},
      {"another map of as many compartments",
       [=](const std::string& f, const auto&) {
         // The compartment count stays right here, so the hash alone has to give the other map
         // away.
         rewriteJson(f, [](qvk::FJson& j) { j["site_hash"] = "0123456789abcdef"; });
       },
       "it was run on land data that is no longer installed ("},
      {"no frame index",
       [](const std::string& f, const auto&) { std::filesystem::remove(f + "/frames.csv"); },
       "it has no recorded frames"},
  };
}

TEST_F(SavedRunReplayTest, DamagedRunFoldersAreRefusedAndTheRunOnScreenStays) {
  const std::string recorded = RecordWithJob(SiteScenario());
  MakeViewer();
  Actor->StartScenario(SiteScenario("On screen"));
  ASSERT_TRUE(Actor->Solver);
  Tick(3);
  // Taken after the ticks. Nothing ticks in the loop below, so any difference from this snapshot
  // comes from the refused replay.
  const FRunOnScreen before = OnScreen(*Actor);
  int32_t n = 0;
  for (const FDamageCase& c : DamageCases()) {
    // Every case spoils its own fresh copy, damaged_0, damaged_1 and so on, so the damage does not
    // add up and the recorded run stays whole.
    const std::string folder = Temp / ("damaged_" + std::to_string(n++));
    std::filesystem::copy(recorded, folder, std::filesystem::copy_options::recursive);
    c.Damage(folder, Fixture);
    std::string reason;
    EXPECT_FALSE(Actor->ReplaySavedRun(folder, reason)) << c.Name;
    EXPECT_THAT(reason, HasSubstr(c.Reason)) << c.Name;
    EXPECT_TRUE(OnScreen(*Actor) == before) << c.Name << ": the run on screen is untouched";
    EXPECT_FALSE(Actor->Replay.IsSavedRun()) << c.Name;
  }
}

TEST_F(SavedRunReplayTest, TheStartPageSaysWhyARunCannotBeReplayed) {
  MakeViewer();
  // The folder does not exist, so this takes the same refusal as a missing run.json. The start
  // page wraps that reason in a sentence of its own.
  Actor->ReplayFromStartPage(Temp / "no such run");
  ASSERT_TRUE(StartPage());
  EXPECT_EQ(StartPage()->Message,
            "That run can't be replayed: the run's run.json is missing or unreadable.");
}

TEST_F(SavedRunReplayTest, NewlyFloodedViewScansTheFramesAndShowsTheFloodedLand) {
  const std::string folder = RecordWithJob(SiteScenario());
  const FFrames recorded = ReadFrames(folder);
  MakeViewer();
  std::string reason;
  ASSERT_TRUE(Actor->ReplaySavedRun(folder, reason)) << reason;
  // The saved run's upload must be done, or the next frame waits for it and shows nothing yet.
  qvk::FlushRenderingCommands();
  Tick();
  // Each look at the clock is 0.03 s later: one frame is read per frame of the game loop.
  *Clock = 0.0;
  // Replaces the viewer's clock, which stands still between calls and so would not use up a time
  // budget within a frame. The lambda shares ownership of the clock value.
  Actor->Services.Now = [clock = Clock] { return *clock += 0.03; };
  Actor->ToggleNewlyFloodedView();
  ASSERT_TRUE(Actor->Peaks.IsViewOn());
  Tick();
  EXPECT_EQ(Actor->Peaks.GetScanFrame(), 1) << "the budget ends the scan for this frame";
  // The HUD's progress and banner read the scan's end and the peaks' time.
  const FQVKHUDSnapshot scanning = Actor->MakeRunSnapshot().HUD;
  EXPECT_EQ(scanning.PeakScanEnd, static_cast<int32_t>(recorded.Times.size()));
  EXPECT_FLOAT_EQ(scanning.PeakFrameTime, recorded.Times.back());
  // One recorded frame is read per tick, so as many ticks as there are frames are enough. The scan
  // frame goes back to -1 when the scan is done.
  for (size_t i = 0; i < recorded.Times.size() && Actor->Peaks.GetScanFrame() >= 0; ++i) {
    Tick();
  }
  ASSERT_EQ(Actor->Peaks.GetScanFrame(), -1);

  // The expected peaks are worked out separately, as the highest level of each compartment over
  // all frames: levels of 3.0, 4.2 and 3.9 give 4.2.
  std::vector<float> peak = recorded.Levels.front();
  for (const std::vector<float>& frame : recorded.Levels) {
    for (size_t i = 0; i < frame.size(); ++i) {
      peak[i] = std::max(peak[i], frame[i]);
    }
  }
  EXPECT_EQ(Actor->Peaks.GetPeakLevels(), peak);
  // The early levels are taken from the actor itself, so this checks the classification and its
  // display but not how those levels were chosen.
  const FQVKNewlyFlooded expected = ClassifyNewlyFlooded(
      *Actor->Site, peak, recorded.Levels.front(), Actor->Peaks.GetEarlyLevels());
  EXPECT_GT(expected.Count, 0) << "the gap in the levee floods land";
  EXPECT_EQ(Actor->Peaks.GetNewlyFloodedCount(), expected.Count);
  EXPECT_EQ(ShownLevels(), expected.Shown);
  // A step leaves the view, and the replayed frame is shown again.
  Actor->StepReplay(0);
  EXPECT_FALSE(Actor->Peaks.IsViewOn());
  Tick();
  EXPECT_EQ(ShownLevels(), recorded.Levels[static_cast<size_t>(Actor->Replay.GetFrame())]);
}

} // namespace
