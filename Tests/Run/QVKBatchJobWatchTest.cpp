// The batch job's watch of each frame without an actor: which result a frame's state calls for,
// the countdown after the run's end, and the stop file.

#include "Run/QVKBatchJob.h"

#include "Platform/Core/QVKFiles.h"

#include "Fixtures/QVKFixtureSites.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Steps a batch job through single frames by hand: a test opens a job without a run, passes the
// wall clock, the simulated seconds and the run's started and ended flags to Check, and reads back
// the verdict. The table rows each use a fresh job, so no countdown or written result carries over
// from one row to the next. The other tests keep one job over several calls, because the countdown
// and the written result are state held inside it.
struct FWatchCase {
  const char* Name;
  double WallSeconds; // since the job started
  bool bRunStarted;
  bool bRunEnded;
  bool bWriteResult;
  const char* Status;
  bool bKeepRunning;
};

TEST(BatchJobWatch, TheFramesStateCallsForAResultOrKeepsTheRunGoing) {
  const qvk::test::FScopedFolder folder("batch_job_watch");
  // EndedStartsTheCountdown differs from the limit rows: bKeepRunning is already false while no
  // result is due, so a false there doesn't by itself mean that a result has to be written.
  const FWatchCase cases[] = {
      {"Running", 60.0, true, false, false, "", true},
      {"WaitingForItsLaunch", 600.0, false, false, false, "", true},
      {"NotLaunchedInHalfAnHour", FQVKBatchJob::StartLimitSeconds + 1.0, false, false, true,
       "failed", false},
      {"PastItsWallClockLimit", 6.0 * 3600.0 + 1.0, true, false, true, "timeout", false},
      {"EndedStartsTheCountdown", 60.0, true, true, false, "", false},
  };
  for (const FWatchCase& c : cases) {
    FQVKBatchJob job;
    std::string reason;
    // Opening at 100 s rather than 0 shows that limits count from the opening. The first row is
    // checked at 160 s, which is 60 s into the job.
    ASSERT_TRUE(job.OpenWithoutRun(folder.Path + "/job.json", 100.0, &reason)) << reason;
    const FQVKJobCheck check =
        job.Check(100.0 + c.WallSeconds, 7200.0f, c.bRunStarted, c.bRunEnded);
    EXPECT_EQ(check.bWriteResult, c.bWriteResult) << c.Name;
    EXPECT_EQ(check.Status, c.Status) << c.Name;
    EXPECT_EQ(check.bKeepRunning, c.bKeepRunning) << c.Name;
  }
}

TEST(BatchJobWatch, ReportsDoneOnTheLastFrameOfTheCountdown) {
  const qvk::test::FScopedFolder folder("batch_job_countdown");
  FQVKBatchJob job;
  std::string reason;
  ASSERT_TRUE(job.OpenWithoutRun(folder.Path + "/job.json", 0.0, &reason)) << reason;
  // Counting from 1 and stopping short of FinishFrames makes FinishFrames - 1 silent calls, so the
  // call after the loop is the one that completes the countdown.
  for (int32_t frame = 1; frame < FQVKBatchJob::FinishFrames; ++frame) {
    EXPECT_FALSE(job.Check(1.0, 3600.0f, true, true).bWriteResult) << "frame " << frame;
  }
  const FQVKJobCheck done = job.Check(1.0, 3600.0f, true, true);
  EXPECT_TRUE(done.bWriteResult);
  EXPECT_EQ(done.Status, "done");
  EXPECT_EQ(done.Message, "ran to 3600 s");
}

TEST(BatchJobWatch, TheStopFileAbortsOnceAndIsRemoved) {
  const qvk::test::FScopedFolder folder("batch_job_stop");
  FQVKBatchJob job;
  std::string reason;
  ASSERT_TRUE(job.OpenWithoutRun(folder.Path + "/job.json", 0.0, &reason)) << reason;
  const std::string stop = folder.Path + "/job.abort.request";
  // The file is empty: its presence alone is the request. Its name is the job file's with .json
  // replaced by .abort.request.
  ASSERT_TRUE(qvk::WriteTextFile(stop, "", qvk::ETextEncoding::Utf8));
  const FQVKJobCheck check = job.Check(1.0, 1234.4f, true, false);
  EXPECT_EQ(check.Status, "aborted");
  EXPECT_EQ(check.Message, "stopped on request at sim t = 1234 s");
  EXPECT_FALSE(qvk::FileExists(stop));
}

TEST(BatchJobWatch, NothingIsWatchedWithoutAJobOrAfterItsResult) {
  const qvk::test::FScopedFolder folder("batch_job_after");
  FQVKBatchJob none;
  // A job that was never opened has no start to measure from, so even a huge clock value must not
  // produce a reason to keep running.
  EXPECT_FALSE(none.Check(1.0e9, 0.0f, false, false).bKeepRunning);
  FQVKBatchJob job;
  std::string reason;
  ASSERT_TRUE(job.OpenWithoutRun(folder.Path + "/job.json", 0.0, &reason)) << reason;
  EXPECT_EQ(job.WriteResult("failed", "the test says so", {}, [] { return 1.0; }), 1);
  EXPECT_TRUE(job.IsResultWritten());
  // An unlaunched run at this clock value is far beyond the start limit, so only the result
  // already written keeps Check from asking for a second one.
  const FQVKJobCheck after = job.Check(1.0e9, 0.0f, false, false);
  EXPECT_FALSE(after.bWriteResult);
  EXPECT_FALSE(after.bKeepRunning);
  EXPECT_TRUE(qvk::FileExists(folder.Path + "/job.result.json"));
}

} // namespace
