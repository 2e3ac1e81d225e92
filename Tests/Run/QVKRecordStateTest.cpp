// Where a recording stands: when a level snapshot is asked for, that a new recording starts
// from the first mark, and that a run's end between two marks is recorded.

#include "Run/QVKRecordState.h"

#include <gtest/gtest.h>

namespace {

struct FRequestCase {
  const char* Name;
  bool bPending;
  int32_t ReplayFrame;
  float SimTime;
  float DueTime;
  bool bAsked;
};

TEST(RecordState, AsksForASnapshotOnceWhenLiveAndDue) {
  const FRequestCase cases[] = {
      {"DueAndLive", false, -1, 600.0f, 600.0f, true},
      {"PastDue", false, -1, 700.0f, 600.0f, true},
      {"NotYetDue", false, -1, 599.0f, 600.0f, false},
      {"AlreadyPending", true, -1, 600.0f, 600.0f, false},
      {"Replaying", false, 0, 600.0f, 600.0f, false},
  };
  for (const FRequestCase& c : cases) {
    FQVKRecordState record;
    if (c.bPending) {
      // A live request that is due at time 0 raises the pending flag, so the request under test
      // meets one that is already waiting.
      ASSERT_TRUE(record.RequestSnapshotIfDue(-1, 0.0f, 0.0f)) << c.Name;
    }
    EXPECT_EQ(record.RequestSnapshotIfDue(c.ReplayFrame, c.SimTime, c.DueTime), c.bAsked) << c.Name;
    // A refused request leaves an earlier one standing: the flag ends up set if it was set before
    // or if this call asked.
    EXPECT_EQ(record.IsSnapshotPending(), c.bPending || c.bAsked) << c.Name;
  }
}

TEST(RecordState, ANewRecordingStartsFromTheFirstMark) {
  FQVKRecordState record;
  record.SetGaugeColumns({2, 0}, 3);
  ASSERT_TRUE(record.RequestSnapshotIfDue(-1, 0.0f, 0.0f));
  // An end at -5 s pulls the next record time below 0, so the 0 checked after Begin shows that
  // Begin resets it.
  record.RecordEndAt(-5.0f);
  record.Begin(std::make_shared<FQVKHistory>());
  EXPECT_TRUE(record.GetRecorder());
  EXPECT_EQ(record.GetNextRecordTime(), 0.0f);
  EXPECT_FALSE(record.IsSnapshotPending());
  EXPECT_TRUE(record.GetGaugeColumns().empty());
  EXPECT_EQ(record.GetGaugeCount(), 0);
  EXPECT_EQ(record.GetFolder(), "") << "a recorder not yet begun writes nowhere";
  // With no recorder given, the state holds none, and GetFolder must still answer instead of
  // reaching through the null pointer.
  record.Begin(nullptr);
  EXPECT_FALSE(record.GetRecorder());
  EXPECT_EQ(record.GetFolder(), "");
}

struct FEndCase {
  const char* Name;
  float SnapshotTime;
  float End;
  float NextRecordTime;
};

TEST(RecordState, ARunEndingBetweenTwoMarksRecordsItsEnd) {
  const FEndCase cases[] = {
      {"EndBeforeTheNextMark", 600.0f, 900.0f, 900.0f},
      {"EndOnTheNextMark", 600.0f, 1200.0f, 1200.0f},
      {"EndAfterTheNextMark", 600.0f, 5000.0f, 1200.0f},
  };
  for (const FEndCase& c : cases) {
    FQVKRecordState record;
    record.Begin(std::make_shared<FQVKHistory>());
    std::vector<FQVKTideGauge> tides;
    std::vector<FQVKUserGauge> users;
    double nextLevels = 0.0;
    record.RecordSnapshot(c.SnapshotTime, {0.5f}, tides, users, {}, 0.0, nextLevels);
    // The snapshot at 600 s has put the next mark at 1200 s, and the end replaces it only when it
    // comes earlier: 900 gives 900, while 5000 leaves 1200.
    record.RecordEndAt(c.End);
    EXPECT_EQ(record.GetNextRecordTime(), c.NextRecordTime) << c.Name;
  }
}

} // namespace
