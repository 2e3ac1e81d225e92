// Continuing a saved run from its last recorded frame: the inputs its launch made, the timed
// actions whose hour has passed, the remaining ones fired, and the recording appended in place.

#include "QVKSavedRunTestWorld.h"

#include "Run/QVKRecordStep.h"
#include "Run/QVKRunState.h"
#include "Site/QVKStormProfiles.h"
#include "Solver/QVKGpuSolver.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

namespace {

using ::testing::HasSubstr;

// What a launch leaves in the shared network, the start levels left aside.
struct FNetworkInputs {
  std::vector<float> Crest, CrestPrefix, LinkCMin, LinkCSum;
  TQVKSiteArray<float> LinkInvN;
  std::vector<float> NodeDrainCap, NodePlan, Forcing, Tide, NodeInitLoss, NodeRecharge;
  std::vector<int32_t> NodeDrainTo;
  std::vector<uint32_t> NodeInflow;
  int32_t NumForce = 0;
  float TEnd = 0.0f;
  // Compares field by field and exactly, so a field added above joins the check by itself,
  // provided Inputs fills it.
  bool operator==(const FNetworkInputs&) const = default;
};

// Copies the arrays, so a result stays as it was while the network changes. The values go in by
// position and have to follow the order of the struct's fields: two arrays of the same type
// swapped here would still compile. NodeEta0 is left out, as a continued run starts from its last
// frame and not from the launch's levels.
FNetworkInputs Inputs(const FQVKSiteNetwork& s) {
  return {s.Crest,        s.CrestPrefix, s.LinkCMin,   s.LinkCSum, s.LinkInvN,
          s.NodeDrainCap, s.NodePlan,    s.Forcing,    s.Tide,     s.NodeInitLoss,
          s.NodeRecharge, s.NodeDrainTo, s.NodeInflow, s.NumForce, s.TEnd};
}

class SavedRunContinueTest : public FQVKSavedRunTest {
protected:
  // Levees raised, channels deepened, drains and roughness of the scenario, and three timed
  // actions: two early ones and one late in the run.
  FQVKScenarioSpec BusyScenario() const {
    FQVKScenarioSpec s = SiteScenario("Busy");
    s.Levees = EQVKLevees::Built2025;
    s.ChannelDeepen = 1.5f;
    s.ChannelWidth = 10.0f;
    s.StormDrainMMH = 20.0f;
    s.InitialLossMM = 5.0f;
    // The third value is the hour. Hours 0.25 and 0.5 pass before the recording stops and hour 9
    // comes after it, which the test below relies on.
    s.Actions = {ActionAt(EQVKActionType::LeveeBreach, 2, 0.25f, 3.6f),
                 ActionAt(EQVKActionType::Berm, 0, 0.5f, 7.0f),
                 ActionAt(EQVKActionType::LeveeBreach, 3, 9.0f, 3.6f)};
    return s;
  }
  void RunToEnd() {
    // The bound of 5000 ticks turns a run that does not end into a failure instead of a hang.
    for (int32_t i = 0; i < 5000 && !Actor->bRunEnded; ++i) {
      Tick();
    }
    ASSERT_TRUE(Actor->bRunEnded);
    Tick(5); // the last frame arrives a frame or two after the end
    // Flushed so that the files hold the last frame when a test reads them.
    Actor->Record.GetRecorder()->Flush();
  }
};

TEST_F(SavedRunContinueTest, GoesOnToItsEndWithItsInputsAndItsHistoryIntact) {
  const FQVKScenarioSpec spec = BusyScenario();
  const std::string folder = RecordWithJob(spec, 120);
  const FFrames before = ReadFrames(folder);
  ASSERT_FALSE(before.Times.empty());
  const float c = before.Times.back();
  // The last frame must fall between the second action at 0.5 h and the third at 9 h, or the
  // checks of NextTimedAction further down would prove nothing.
  ASSERT_GT(c, 0.5f * 3600.0f);
  ASSERT_LT(c, 9.0f * 3600.0f);

  MakeViewer();
  std::string reason;
  ASSERT_TRUE(Actor->ContinueRun(folder, reason)) << reason;
  EXPECT_EQ(Actor->StatusLabel.substr(Actor->StatusLabel.find("  [")),
            qvk::Printf("  [continued from %.1f h]", c / 3600.0));
  EXPECT_EQ(Actor->Site->StartClock, c);
  EXPECT_EQ(Actor->SimTime, c);
  EXPECT_FALSE(Actor->Replay.IsSavedRun());
  EXPECT_TRUE(Actor->Record.GetRecorder()->IsWritable());
  // Recording goes on at the next mark after c, not at c, whose frame is already in the file.
  EXPECT_EQ(Actor->Record.GetNextRecordTime(), NextRecordMark(c));
  EXPECT_EQ(Actor->NextTimedAction, 2) << "the actions before the last frame are applied again";

  // The network holds what a new run of the scenario holds once those two actions have fired.
  {
    // A second actor launches the same scenario as a new run. It is not ticked here, so its two
    // early actions are applied by hand. The block ends it before the continued run goes on.
    qvk::UWorld freshWorld;
    const auto fresh = freshWorld.SpawnActor<AQVKSiteActor>("SiteActor");
    fresh->Services.Pages = Pages;
    fresh->bShowStartPageOnPlay = false;
    fresh->bShowScenarioPageOnPlay = false;
    freshWorld.BeginPlay();
    fresh->StartScenario(spec);
    ASSERT_TRUE(fresh->Solver);
    for (int32_t a = 0; a < 2; ++a) {
      fresh->ApplyFloodAction(fresh->TimedActions[static_cast<size_t>(a)]);
    }
    EXPECT_TRUE(Inputs(*Actor->Site) == Inputs(*fresh->Site));
    fresh->Solver->Release();
    fresh->Solver.reset();
    qvk::FlushRenderingCommands();
  }
  EXPECT_EQ(Actor->Site->NodeEta0, before.Levels.back()) << "it starts from its last frame";

  RunToEnd();
  EXPECT_EQ(Actor->NextTimedAction, 3) << "the late action fires in the continuation";
  const FFrames after = ReadFrames(folder);
  ASSERT_GT(after.Times.size(), before.Times.size());
  // The frames recorded before the continuation must come back unchanged and in their old places,
  // so times and levels are compared exactly.
  for (size_t f = 0; f < before.Times.size(); ++f) {
    EXPECT_EQ(after.Times[f], before.Times[f]) << "frame " << f;
    EXPECT_EQ(after.Levels[f], before.Levels[f]) << "frame " << f;
  }
  std::vector<float> marks;
  // The new frames lie on the marks after c, with one more at the end. The loop stops short of
  // TEnd, so an end that falls on a mark is listed once.
  for (float t = NextRecordMark(c); t < Actor->Site->TEnd; t += RecordEverySeconds) {
    marks.push_back(t);
  }
  marks.push_back(Actor->Site->TEnd);
  EXPECT_EQ(std::vector<float>(after.Times.begin() + static_cast<ptrdiff_t>(before.Times.size()),
                               after.Times.end()),
            marks);
  // Continued once, the run carries every input from now on.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(qvk::ReadBinaryFile(folder + "/state.bin", bytes));
  FQVKRunState state;
  ASSERT_TRUE(ReadRunStateBytes(bytes, "state.bin", state));
  EXPECT_EQ(state.Version, QVKRunStateVersion);
}

// Cuts the fields of a later version off "state.bin" and writes `version` into it.
void MakeOlderState(const std::string& folder, int32_t version, int32_t nodes) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(qvk::ReadBinaryFile(folder + "/state.bin", bytes));
  // The cut takes two blocks off the end, each of 4 bytes and then 4 for a compartment: 2 * (4 + 4
  // * 100) = 808 bytes for 100 compartments. It is right as long as those blocks come last in the
  // file.
  const size_t v3Fields = 2 * (4 + 4 * static_cast<size_t>(nodes));
  bytes.resize(bytes.size() - v3Fields);
  // The version fills the first four bytes, lowest byte first, so 2 is written as 2, 0, 0, 0.
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(version) >> (8 * i));
  }
  ASSERT_TRUE(qvk::WriteBinaryFile(folder + "/state.bin", bytes));
}

// With a version 2 state ContinueRun launches the scenario again, and that launch takes up
// ContinueFolder and moves on to the last frame. Continuing also rewrites state.bin in the current
// version, which the last check reads back.
TEST_F(SavedRunContinueTest, AnOlderRunStartsItsScenarioAgainAndContinuesAtItsLaunch) {
  const std::string folder = RecordWithJob(SiteScenario(), 60);
  const FFrames before = ReadFrames(folder);
  MakeOlderState(folder, 2, Fixture.Site.NumNodes);
  MakeViewer();
  std::string reason;
  ASSERT_TRUE(Actor->ContinueRun(folder, reason)) << reason;
  EXPECT_TRUE(Actor->ContinueFolder.empty()) << "the launch took it";
  // At time 0 a run started afresh would pass the next check too.
  ASSERT_GT(before.Times.back(), 0.0f);
  EXPECT_EQ(Actor->SimTime, before.Times.back());
  EXPECT_THAT(Actor->StatusLabel, HasSubstr("  [continued from "));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(qvk::ReadBinaryFile(folder + "/state.bin", bytes));
  FQVKRunState state;
  ASSERT_TRUE(ReadRunStateBytes(bytes, "state.bin", state));
  EXPECT_EQ(state.Version, QVKRunStateVersion);
}

// ContinueRun returns true here, as the launch itself reports why it cannot run. ContinueFolder
// has to be empty even so: left set, it could make the next launch go on in the old run's folder.
TEST_F(SavedRunContinueTest, AnOlderDateRunThatCannotStartLeavesNoFolderForTheNextLaunch) {
  const std::string folder = RecordWithJob(SiteScenario(), 60);
  MakeOlderState(folder, 2, Fixture.Site.NumNodes);
  std::string text;
  ASSERT_TRUE(qvk::ReadTextFile(folder + "/run.json", text));
  qvk::FJson json;
  ASSERT_TRUE(qvk::ParseJson(text, json));
  json["scenario"]["Base"] = "DateTime";
  ASSERT_TRUE(qvk::WriteTextFile(folder + "/run.json", json.dump()));
  MakeViewer();
  std::string reason;
  EXPECT_TRUE(Actor->ContinueRun(folder, reason)) << "its start says why it cannot run";
  EXPECT_TRUE(Actor->ContinueFolder.empty());
  Actor->StartScenario(SiteScenario("Next"));
  EXPECT_THAT(Actor->StatusLabel, ::testing::StartsWith("Next")) << "a run of its own";
  EXPECT_NE(Actor->Record.GetFolder(), folder);
}

struct FRefusalCase {
  const char* Name;
  bool bWholeRun;
  // Changes the copy of a recording in the given folder; the second argument supplies the
  // compartment count for MakeOlderState.
  std::function<void(const std::string& folder, const FQVKSavedRunTest&)> Damage;
  const char* Reason;
};

TEST_F(SavedRunContinueTest, RunsThatCannotGoOnAreRefusedAndTheRunOnScreenStays) {
  // The two recordings serve as sources and stay as they are; a case works on a copy of one of
  // them.
  const std::string whole = RecordWithJob(SiteScenario("Whole"));
  const std::string stopped = RecordWithJob(SiteScenario("Stopped"), 60);
  const std::vector<FRefusalCase> cases = {
      {"a run that reached its end", true, [](const std::string&, const auto&) {},
       "it already reached the end of its 12 hours"},
      {"a history cut short", false,
       [](const std::string& f, const auto&) {
         std::filesystem::resize_file(f + "/history.bin",
                                      std::filesystem::file_size(f + "/history.bin") - 1);
       },
       "its recording could not be opened"},
      {"an older Right Now run", false,
       [](const std::string& f, const auto& t) {
         // Both changes are needed: an older state alone would have its scenario launched again,
         // as a test above shows.
         MakeOlderState(f, 2, t.Fixture.Site.NumNodes);
         std::string text;
         ASSERT_TRUE(qvk::ReadTextFile(f + "/run.json", text));
         qvk::FJson json;
         ASSERT_TRUE(qvk::ParseJson(text, json));
         json["scenario"]["Base"] = "RightNow";
         ASSERT_TRUE(qvk::WriteTextFile(f + "/run.json", json.dump()));
       },
       "it is a Right Now run recorded before runs saved enough to continue them"},
      {"a run on another map", false,
       [](const std::string& f, const auto&) {
         std::string text;
         ASSERT_TRUE(qvk::ReadTextFile(f + "/run.json", text));
         qvk::FJson json;
         ASSERT_TRUE(qvk::ParseJson(text, json));
         json["site_hash"] = "0000000000000000";
         ASSERT_TRUE(qvk::WriteTextFile(f + "/run.json", json.dump()));
       },
       "it was run on land data that is no longer installed ("},
      {"a state with a rain setting that is not a number", false,
       [](const std::string& f, const auto&) {
         std::vector<uint8_t> bytes;
         ASSERT_TRUE(qvk::ReadBinaryFile(f + "/state.bin", bytes));
         FQVKRunState state;
         ASSERT_TRUE(ReadRunStateBytes(bytes, "state.bin", state));
         // The state is read and written by the run state's own functions, so the layout stays
         // valid and the value alone causes the refusal.
         state.RainHill = std::numeric_limits<float>::infinity();
         ASSERT_TRUE(qvk::WriteBinaryFile(f + "/state.bin", WriteRunStateBytes(state)));
       },
       "its state.bin cannot be used: it holds values that are not numbers"},
  };
  MakeViewer();
  Actor->StartScenario(SiteScenario("On screen"));
  Tick(3);
  // Plain pointers to compare identity: a refusal must leave the same solver and recorder in
  // place, not new ones with equal contents.
  const FQVKGpuSolver* solver = Actor->Solver.get();
  const FQVKHistory* recorder = Actor->Record.GetRecorder().get();
  const FNetworkInputs inputs = Inputs(*Actor->Site);
  int32_t n = 0;
  for (const FRefusalCase& c : cases) {
    const std::string folder = Temp / ("refused_" + std::to_string(n++));
    std::filesystem::copy(c.bWholeRun ? whole : stopped, folder,
                          std::filesystem::copy_options::recursive);
    c.Damage(folder, *this);
    // Read after the damage and before the attempt, so a difference found later comes from
    // ContinueRun.
    const std::vector<uint8_t> history = [&] {
      std::vector<uint8_t> bytes;
      qvk::ReadBinaryFile(folder + "/history.bin", bytes);
      return bytes;
    }();
    std::string reason;
    EXPECT_FALSE(Actor->ContinueRun(folder, reason)) << c.Name;
    EXPECT_THAT(reason, HasSubstr(c.Reason)) << c.Name;
    EXPECT_EQ(Actor->Solver.get(), solver) << c.Name << ": the run on screen goes on";
    EXPECT_EQ(Actor->Record.GetRecorder().get(), recorder) << c.Name;
    EXPECT_TRUE(Inputs(*Actor->Site) == inputs) << c.Name;
    std::vector<uint8_t> historyAfter;
    qvk::ReadBinaryFile(folder + "/history.bin", historyAfter);
    EXPECT_EQ(historyAfter, history) << c.Name << ": the recording is untouched";
  }
}

TEST_F(SavedRunContinueTest, TheStartPageSaysWhyARunCannotBeContinued) {
  MakeViewer();
  Actor->ContinueFromStartPage(Temp / "no such run");
  // StartPage() is dereferenced next, so the test ends here when there is no page.
  ASSERT_TRUE(StartPage());
  EXPECT_EQ(StartPage()->Message,
            "That run can't be continued: its run.json is missing or unreadable.");
}

} // namespace
