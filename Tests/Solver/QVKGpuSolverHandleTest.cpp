// The game-thread handle: its commands, their order, the values that flow back and the
// readbacks that must not outlive a reset.
#include "QVKSolverHarness.h"

#include "Platform/Compute/QVKRecordingDevice.h"
#include "Platform/Compute/QVKRenderThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace qvk::test {
namespace {

// Names of the render commands run while it lives.
class FCommandLog {
public:
  // The flush runs what was queued before the log existed, so Take reports only commands that come
  // after it. A test that builds its harness first therefore has no setup commands in the list.
  FCommandLog() {
    FlushRenderingCommands();
    FRenderCommandQueue::Get().SetObserver([this](const std::string& name) {
      std::lock_guard<std::mutex> lock(Mutex);
      Names.push_back(name);
    });
  }
  // The observer holds a pointer to this log, so it is taken off before Names and Mutex go.
  ~FCommandLog() { FRenderCommandQueue::Get().SetObserver(nullptr); }
  std::vector<std::string> Take() {
    // Commands still waiting would be missing from the list, so they are run first. The flush
    // comes before the lock because the observer takes the same mutex for each name.
    FlushRenderingCommands();
    std::lock_guard<std::mutex> lock(Mutex);
    // Moving the list out leaves the member empty, so a second Take returns only the names since
    // the first.
    return std::move(Names);
  }

private:
  std::mutex Mutex;
  std::vector<std::string> Names;
};

// The solver never gets Init here. The flow list is emptied, while the probe's three outputs must
// keep what the caller put in them.
TEST(SolverHandle, WithoutAStateEveryCallIsEmptyAndQueuesNothing) {
  FCommandLog log;
  {
    FQVKGpuSolver solver;
    EXPECT_EQ(solver.GetClock(), 0.0f);
    std::vector<float> flows{1.0f};
    solver.CopyGaugeFlows(flows);
    EXPECT_TRUE(flows.empty());
    // Three different values, so a write to one of them, or a swap, would show.
    float rain = 7.0f;
    float a = 8.0f;
    float b = 9.0f;
    EXPECT_FALSE(solver.GetProbe(rain, a, b));
    EXPECT_EQ(rain, 7.0f);
    EXPECT_EQ(a, 8.0f);
    EXPECT_EQ(b, 9.0f);
    const FQVKBatchResult r = solver.RunBatch(100);
    EXPECT_EQ(r.SimTime, 0.0f);
    EXPECT_EQ(r.Steps, 0);
    EXPECT_EQ(r.WallSeconds, 0.0);
    EXPECT_TRUE(r.Record.empty());
    solver.Steps(3);
    solver.Reset();
    solver.SetSolver(true, 3);
    EXPECT_FALSE(solver.IsReady());
  }
  // Taken after the inner scope, so the list also covers the destructor: with no state there is no
  // QVKRelease to queue.
  EXPECT_TRUE(log.Take().empty());
}

TEST(SolverHandle, CommandsRunInTheOrderQueuedAndTheStateGoesWithTheLastOne) {
  auto site = MakeCellsSite(3, 10.0f);
  FCommandLog log;
  std::weak_ptr<FQVKGpuSolverState> watch;
  {
    FQVKGpuSolver solver;
    solver.Init(site, 8);
    solver.SetSolver(true, 5);
    solver.Steps(10);
    // A weak pointer, since a shared one would keep the state alive and the last check could not
    // pass.
    watch = solver.State;
    FlushRenderingCommands();
    EXPECT_TRUE(solver.IsReady());
    EXPECT_TRUE(watch.lock()->bUseLts);
    EXPECT_EQ(watch.lock()->MaxLevel, 5);
  }
  // Take flushes, so the QVKRelease queued by the destructor has run by the time the weak pointer
  // is checked. Checked before the flush, the state could still be held by that command.
  EXPECT_EQ(log.Take(),
            (std::vector<std::string>{"QVKInit", "QVKSetSolver", "QVKSteps", "QVKRelease"}));
  EXPECT_TRUE(watch.expired());
}

TEST(SolverHandle, SetSolverKeepsTheLevelCountBetweenZeroAndEight) {
  // Pairs of the level count asked for and the one stored: 12 is cut to 8 and -3 raised to 0.
  const std::pair<int32_t, int32_t> cases[] = {{12, 8}, {0, 0}, {-3, 0}, {5, 5}};
  auto site = MakeCellsSite(1, 10.0f);
  FSolverHarness run(site);
  for (const auto& [asked, stored] : cases) {
    run.Solver.SetSolver(false, asked);
    run.Flush();
    EXPECT_EQ(run.State().MaxLevel, stored) << asked;
    EXPECT_EQ(run.State().SubIdx, 0);
  }
}

// The clock readback of a frame before a reset still arrives after it; it must be dropped.
TEST(SolverHandle, AClockReadBeforeAResetIsNeverDeliveredAfterIt) {
  auto site = MakeCellsSite(2, 10.0f);
  site->DtMax = 5.0f;
  site->StartClock = 20.0f;
  FSolverHarness run(site);
  run.Frame(10);
  // A frame without steps still moves readbacks along. The clock it delivers is 20 s + 10 steps of
  // 5 s = 70 s.
  run.Frame(0);
  EXPECT_EQ(run.Solver.GetClock(), 70.0f);
  run.Frame(0); // a copy of 70 s is on its way
  run.Solver.Reset();
  run.Flush();
  EXPECT_EQ(run.Solver.GetClock(), 20.0f);
  // These two frames give the old copy its chance to arrive; if it were accepted, the clock would
  // jump from 20 s back to 70 s.
  run.Frame(0);
  EXPECT_EQ(run.Solver.GetClock(), 20.0f);
  run.Frame(0);
  EXPECT_EQ(run.Solver.GetClock(), 20.0f);
}

TEST(SolverHandle, ASnapshotTakenBeforeAResetIsDroppedAndTheNextOneServed) {
  auto site = MakeCellsSite(2, 10.0f);
  site->NodeEta0 = {3.0f, 4.0f};
  // The rain lifts the levels above 3 and 4, so a snapshot from before the reset could not pass
  // for one taken after it.
  SetConstantForcing(*site, {1.0e-4f});
  site->SoilQuick = 1.0f;
  FSolverHarness run(site);
  run.Frame(5);
  run.Solver.RequestEtaSnapshot();
  run.Frame(5); // the copy of the raised levels is queued
  run.Solver.Reset();
  run.Frame(0);
  std::vector<float> levels;
  float clock = -1.0f;
  EXPECT_FALSE(run.Solver.TakeEtaSnapshot(levels, clock));
  run.Solver.RequestEtaSnapshot();
  // One frame queues the copy and the next delivers it. No step has run since the reset, so the
  // start levels and a clock of 0 s are expected exactly.
  run.Frame(0);
  run.Frame(0);
  ASSERT_TRUE(run.Solver.TakeEtaSnapshot(levels, clock));
  EXPECT_EQ(levels, (std::vector<float>{3.0f, 4.0f}));
  EXPECT_EQ(clock, 0.0f);
}

TEST(SolverHandle, LevelSnapshotsArriveWhilePausedOneAtATime) {
  auto site = MakeCellsSite(2, 10.0f);
  site->NodeEta0 = {1.0f, 2.0f};
  site->DtMax = 4.0f;
  FSolverHarness run(site);
  run.Frame(3);
  run.Solver.RequestEtaSnapshot();
  // A second request before the first is served adds nothing: one Take succeeds and the next
  // returns false.
  run.Solver.RequestEtaSnapshot();
  run.Frame(0);
  run.Frame(0);
  std::vector<float> levels;
  float clock = 0.0f;
  ASSERT_TRUE(run.Solver.TakeEtaSnapshot(levels, clock));
  EXPECT_EQ(levels, (std::vector<float>{1.0f, 2.0f}));
  // Three steps of 4 s; the paused frames add no time.
  EXPECT_EQ(clock, 12.0f);
  EXPECT_FALSE(run.Solver.TakeEtaSnapshot(levels, clock));
  run.Solver.RequestEtaSnapshot();
  run.Frame(0);
  run.Frame(0);
  EXPECT_TRUE(run.Solver.TakeEtaSnapshot(levels, clock));
}

TEST(SolverHandle, AStepSnapshotWaitsForAFrameWithStepsAndMarksOnlyItsLastStep) {
  FScopedFolder folder("dt");
  FTwoBasinsOptions o;
  o.Crest = 0.0f;
  o.StartLevelA = 2.0f;
  o.StartLevelB = 1.0f;
  auto site = LoadFixture(MakeTwoBasins(folder / "site", o));
  ASSERT_TRUE(site);
  auto recorder = std::make_shared<FRecordingComputeDevice>(std::make_shared<FCpuComputeDevice>(2));
  FSolverHarness run(site, recorder);
  run.Solver.RequestDtSnapshot();
  // Frames without steps leave the request pending, and the frame of three steps below serves it.
  run.Frame(0);
  run.Frame(0);
  std::vector<float> steps;
  float clock = 0.0f;
  EXPECT_FALSE(run.Solver.TakeDtSnapshot(steps, clock));
  recorder->Clear();
  run.Frame(3);
  int diag = 0;
  int stepsBefore = 0;
  for (const FDispatchRecord& r : recorder->Records()) {
    if (r.Kernel == EQVKKernel::ClockCS) {
      ++stepsBefore;
    }
    if (r.Kernel == EQVKKernel::NodeDtCS) {
      diag += r.ParamsAs<FQVKSimParameters>()->DtDiag != 0 ? 1 : 0;
      // Within a step NodeDtCS comes before ClockCS, so two clocks counted means that the third
      // and last step is under way.
      EXPECT_EQ(r.ParamsAs<FQVKSimParameters>()->DtDiag != 0, stepsBefore == 2);
    }
  }
  // The loop's check would also pass if NodeDtCS never ran in the last step; this count rules that
  // out.
  EXPECT_EQ(diag, 1);
  run.Frame(0);
  ASSERT_TRUE(run.Solver.TakeDtSnapshot(steps, clock));
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_LT(steps[0], 1e9f);
  EXPECT_EQ(steps[0], steps[1]); // one link limits both
  EXPECT_GT(clock, 0.0f);
}

TEST(SolverHandle, APlainStepIsSevenPassesAndTheSoilPassesRunOncePerFrame) {
  auto site = MakeCellsSite(130, 10.0f);
  // No compartment drains anything, yet the drain passes are expected below: having the arrays is
  // what brings them in, not the values.
  site->NodeDrainCap.assign(130, 0.0f);
  site->NodeDrainTo.assign(130, -1);
  auto recorder = std::make_shared<FRecordingComputeDevice>();
  FSolverHarness run(site, recorder);
  // Drops whatever the setup recorded, so that Records()[1] is the first step's NodeDtCS.
  recorder->Clear();
  run.Frame(2);
  const std::vector<std::string> step = {"LinkAreaCS",  "NodeDtCS",    "ClockCS",     "LinkFluxCS",
                                         "NodeScaleCS", "LinkScaleCS", "NodeUpdateCS"};
  std::vector<std::string> expected = step;
  expected.insert(expected.end(), step.begin(), step.end());
  expected.insert(expected.end(), {"SoilCS", "DrainOutCS", "DrainInCS", "SoilClockCS"});
  EXPECT_EQ(recorder->Names(), expected);
  EXPECT_EQ(recorder->Records()[1].GroupsX, 3u); // 130 compartments in groups of 64
  recorder->Clear();
  run.Frame(0);
  EXPECT_TRUE(recorder->Names().empty());
}

TEST(SolverHandle, LocalTimeSteppingRunsWholeCycles) {
  auto site = MakeCellsSite(4, 10.0f);
  auto recorder = std::make_shared<FRecordingComputeDevice>();
  FSolverHarness run(site, recorder);
  run.Solver.SetSolver(true, 3);
  recorder->Clear();
  run.Frame(20); // 24 sub-steps: three cycles of eight
  const std::vector<std::string> names = recorder->Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "LtsLinkAreaFirstCS"), 3);
  // Each cycle's first sub-step uses LtsLinkAreaFirstCS instead, which leaves 7 of 8 in three
  // cycles: 21.
  EXPECT_EQ(std::count(names.begin(), names.end(), "LtsLinkAreaFluxCS"), 21);
  EXPECT_EQ(std::count(names.begin(), names.end(), "LtsRecordCS"), 3);
  EXPECT_EQ(std::count(names.begin(), names.end(), "LtsLinkMeanCS"), 3);
  EXPECT_EQ(std::count(names.begin(), names.end(), "SoilCS"), 1);
  EXPECT_EQ(run.State().SubIdx, 0);
}

TEST(SolverHandle, ArraysOfTheWrongSizeAreIgnored) {
  FScopedFolder folder("sizes");
  auto site = LoadFixture(MakeTwoBasins(folder / "site"));
  ASSERT_TRUE(site);
  FSolverHarness run(site);
  FCommandLog log;
  run.Solver.ShowFrame({1.0f, 2.0f, 3.0f}, 5.0f);
  // One crest height against two prefix entries: the handle itself refuses lists that don't match,
  // so no command is queued.
  run.Solver.SetCrests({0.0f}, {0.0f, 0.0f}, {1.0f}, {0.0f});
  run.Solver.SetDrains({0.0f});
  EXPECT_TRUE(log.Take().empty());
  // Sizes that fit the handle but not the link's crest offsets are dropped on the render side.
  run.Solver.SetCrests({0.0f, 0.5f}, {0.0f, 0.0f}, {3.0f}, {0.5f});
  run.Flush();
  EXPECT_EQ(run.Floats(run.State().LinkCMin), (std::vector<float>{1.0f}));
  run.Solver.ShowFrame({1.0f, 2.0f}, 5.0f);
  // Four strips, as the link has. Each prefix entry sums the heights before it (0, 0, 0, 0.2) and
  // the total is 0.7. The lowest crest is given as 3, not the true 0, so that the readback shows
  // this call's value arrived.
  run.Solver.SetCrests({0.0f, 0.0f, 0.2f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.2f}, {3.0f}, {0.7f});
  // The first QVKCrests is the call dropped on the render side: it was queued and run, but changed
  // nothing.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"QVKCrests", "QVKShowFrame", "QVKCrests"}));
  EXPECT_TRUE(run.State().bShowFrame);
  EXPECT_EQ(run.Floats(run.State().ShowEta), (std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(run.Floats(run.State().LinkCMin), (std::vector<float>{3.0f}));
  EXPECT_EQ(run.Floats(run.State().Crest)[3], 0.5f);
  run.Solver.ClearShow();
  run.Flush();
  EXPECT_FALSE(run.State().bShowFrame);
}

TEST(SolverHandle, TheProbeIsOffForAnUnknownCompartmentAndStaleForNewOnes) {
  auto site = MakeCellsSite(3, 10.0f);
  FSolverHarness run(site);
  float rain = 0.0f;
  float a = 0.0f;
  float b = 0.0f;
  // The site has compartments 0 to 2, so 3 is unknown and the probe stays off.
  run.Solver.SetProbe(true, {10.0f, -10.0f}, 0, 3);
  EXPECT_FALSE(run.State().bProbeOn);
  run.Solver.SetProbe(true, {10.0f, -10.0f}, 0, 1);
  {
    FScopeLock lock(run.State().Lock);
    run.State().bProbeValid = true; // as if a result had arrived
  }
  // Only the point moves, so the result is kept; the next call swaps compartment 0 for 2, which
  // makes it stale.
  run.Solver.SetProbe(true, {50.0f, -10.0f}, 0, 1);
  EXPECT_TRUE(run.Solver.GetProbe(rain, a, b));
  run.Solver.SetProbe(true, {50.0f, -10.0f}, 2, 1);
  EXPECT_FALSE(run.Solver.GetProbe(rain, a, b));
}

TEST(SolverHandle, ABatchRunStepsToTheEndAndReadsTheRecordsBack) {
  FScopedFolder folder("batch");
  FTwoBasinsOptions o;
  o.Crest = 0.5f;
  o.StartLevelA = 2.0f;
  auto site = LoadFixture(MakeTwoBasins(folder / "site", o));
  ASSERT_TRUE(site);
  site->TEnd = 3600.0f;
  site->RecordEvery = 600.0f;
  site->DtMax = 5.0f;
  FSolverHarness run(site, nullptr, 8);
  const FQVKBatchResult r = run.Solver.RunBatch(100);
  EXPECT_EQ(r.SimTime, 3600.0f);
  // Batches run whole. Steps of at most 5 s need at least 720 to reach 3600 s, so the count is 800
  // or more, while the clock stays at the end time.
  EXPECT_EQ(r.Steps % 100, 0);
  EXPECT_GE(r.Steps, 3600 / 5);
  // Eight records of two levels, matching the 8 given to the harness. The record times from 0 to
  // 3600 s are seven and would fill only 14.
  ASSERT_EQ(r.Record.size(), 16u);
  EXPECT_EQ(r.Record[0], 2.0f);
  EXPECT_NE(r.Record[2], 2.0f); // the levels at 600 s
  ASSERT_EQ(r.EtaPeak.size(), 2u);
  // The first basin only loses water over the crest, so its peak is its start level.
  EXPECT_EQ(r.EtaPeak[0], 2.0f);
  EXPECT_EQ(run.Solver.GetClock(), 3600.0f);
  // At the end already: one batch.
  EXPECT_EQ(run.Solver.RunBatch(100).Steps, 100);
}

} // namespace
} // namespace qvk::test
