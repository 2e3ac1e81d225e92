/*
 * Checks how a snapshot of water levels becomes a recorded frame, gauge series, a tides.csv row
 * and level files. The free functions that pick slots, columns, depths and file names are tested
 * on tables of numbers, and the folder tests then run them together through RecordSnapshot. Two
 * schedules meet in that call: the record marks 600 s apart, kept in the record state, and the
 * time of the next level file, kept by the caller and moved on by the call. The recorder must have
 * begun a folder before files can appear there, and the tests flush it before they look.
 */
#include "Run/QVKRecordStep.h"

#include "Run/QVKRecordState.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"

#include "Fixtures/QVKFixtureSites.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

FQVKTideGauge TideGauge(const std::string& id, const std::string& name, int32_t node,
                        size_t slots = 10) {
  FQVKTideGauge gauge;
  gauge.Id = id;
  gauge.Name = name;
  gauge.Node = node;
  // -9999 marks a slot without a value, so a slot that was never filled can be told from a level
  // of 0. Ten slots of 600 s reach from 0 to 5400 s.
  gauge.Simulated.assign(slots, -9999.0f);
  return gauge;
}

FQVKCreekGauge CreekGauge(float flow) {
  FQVKCreekGauge gauge;
  gauge.Flow = flow;
  return gauge;
}

// Reaching the mark exactly is enough, while 1799.9 against 1800 is not. A pending request or a
// shown replay frame refuses the snapshot however late the clock is.
TEST(RecordStep, AsksForASnapshotOnlyWhenLiveAndDue) {
  const struct {
    const char* Name;
    bool bPending;
    int32_t ReplayFrame;
    float SimTime;
    float Next;
    bool bAsk;
  } cases[] = {
      {"a fresh run at its first frame", false, -1, 0.0f, 0.0f, true},
      {"before the mark", false, -1, 1799.9f, 1800.0f, false},
      {"at the mark", false, -1, 1800.0f, 1800.0f, true},
      {"already asked", true, -1, 2000.0f, 1800.0f, false},
      {"replaying", false, 3, 2000.0f, 1800.0f, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShouldRequestSnapshot(c.bPending, c.ReplayFrame, c.SimTime, c.Next), c.bAsk)
        << c.Name;
  }
}

// The slot is the nearest multiple of 600 s, but the next mark is the first multiple strictly
// after the clock. 1799.6 / 600 is 2.999, which gives slot 3 and next mark 1800; at 1800 itself
// the mark moves on to 2400.
TEST(RecordStep, TakesTheSlotOfTheSnapshotsOwnClock) {
  EXPECT_EQ(RecordSlot(1799.6f), 3);
  EXPECT_EQ(RecordSlot(899.0f), 1);
  EXPECT_EQ(RecordSlot(0.0f), 0);
  // -400 / 600 is -0.67 and must round to -1. Adding a half and cutting toward zero would give 0
  // and put a time before the start into the first slot.
  EXPECT_EQ(RecordSlot(-400.0f), -1);
  EXPECT_EQ(NextRecordMark(1799.6f), 1800.0f);
  EXPECT_EQ(NextRecordMark(1800.0f), 2400.0f);
  EXPECT_EQ(NextRecordMark(7200.4f), 7800.0f); // a run continued from its last frame
}

// Entry i of the columns says where gauge i goes. With {3, -1, 0} and 5 columns, gauge 0 lands in
// column 3, gauge 1 is dropped, gauge 2 lands in column 0 and the rest stay 0. A column past the
// count is dropped too. A list whose length differs from the gauges' is ignored, and the values
// keep the gauges' own order.
TEST(RecordStep, PutsEachCreekGaugeAtItsRecordedColumn) {
  const std::vector<FQVKCreekGauge> gauges{CreekGauge(10.0f), CreekGauge(11.0f), CreekGauge(12.0f)};
  const struct {
    const char* Name;
    std::vector<int32_t> Columns;
    int32_t Count;
    std::vector<float> Values;
  } cases[] = {
      {"a fresh run", {}, 0, {10.0f, 11.0f, 12.0f}},
      {"a continued run", {3, -1, 0}, 5, {12.0f, 0.0f, 0.0f, 10.0f, 0.0f}},
      {"a column beyond the frame", {1, 7, 0}, 2, {12.0f, 10.0f}},
      {"columns of another gauge list", {0, 1}, 2, {10.0f, 11.0f, 12.0f}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FrameGaugeValues(gauges, c.Columns, c.Count), c.Values) << c.Name;
  }
}

// GroundDepth is the level at Node less Ground, not below 0. Depth is the larger of that and the
// level at Node2 less Bottom: 2.0 - 1.5 = 0.5 against 3.5 - 2.0 = 1.5 gives 1.5. Node2 equal to
// Node counts as no second compartment, or the first case would give 2.0 instead of 0.5. A node
// outside the levels adds nothing.
TEST(RecordStep, FillsUserGaugeDepths) {
  const std::vector<float> levels{2.0f, 3.5f, 0.5f};
  const struct {
    const char* Name;
    int32_t Node;
    int32_t Node2;
    float Ground;
    float Bottom;
    float Depth;
    float GroundDepth;
  } cases[] = {
      {"water over the ground", 0, 0, 1.5f, 0.0f, 0.5f, 0.5f},
      {"dry ground", 2, 2, 1.0f, 0.0f, 0.0f, 0.0f},
      {"the deeper second compartment", 0, 1, 1.5f, 2.0f, 1.5f, 0.5f},
      {"a shallower second compartment", 0, 1, 1.5f, 3.4f, 0.5f, 0.5f},
      {"outside the snapshot, with a second compartment", 9, 1, 0.0f, 3.0f, 0.5f, 0.0f},
      {"outside the snapshot", 9, 9, 0.0f, 0.0f, 0.0f, 0.0f},
      {"a second compartment below its bottom", 2, 0, 1.0f, 5.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FQVKUserGauge gauge;
    gauge.Node = c.Node;
    gauge.Node2 = c.Node2;
    gauge.Ground = c.Ground;
    gauge.Bottom = c.Bottom;
    gauge.Depth.assign(4, -9999.0f);
    gauge.GroundDepth.assign(4, -9999.0f);
    std::vector<FQVKUserGauge> gauges{gauge};
    FillUserGaugeSlots(gauges, 2, levels);
    EXPECT_FLOAT_EQ(gauges[0].Depth[2], c.Depth);
    EXPECT_FLOAT_EQ(gauges[0].GroundDepth[2], c.GroundDepth);
    EXPECT_EQ(gauges[0].Depth[1], -9999.0f);
  }
  // A slot past a series is left alone.
  FQVKUserGauge shortGauge;
  shortGauge.Node = 0;
  shortGauge.Depth.assign(2, -9999.0f);
  shortGauge.GroundDepth.assign(4, -9999.0f);
  std::vector<FQVKUserGauge> gauges{shortGauge};
  // Slot 3 fits GroundDepth but not Depth, and still neither is written, so the two series stay in
  // step.
  FillUserGaugeSlots(gauges, 3, levels);
  EXPECT_EQ(gauges[0].GroundDepth[3], -9999.0f);
}

// A spacing of whole hours is named by the hour, another one by hour and minute. Times are cut
// down and not rounded, so 3599.9 s is 59 minutes.
TEST(RecordStep, NamesLevelFilesApart) {
  const struct {
    double Time;
    double Every;
    const char* Name;
  } cases[] = {
      {0.0, 6.0, "eta_000h.f32"},       {21600.4, 6.0, "eta_006h.f32"},
      {360000.0, 1.0, "eta_100h.f32"},  {1800.2, 0.5, "eta_000h30m.f32"},
      {5400.0, 1.5, "eta_001h30m.f32"}, {3599.9, 0.25, "eta_000h59m.f32"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LevelFileName(c.Time, c.Every), c.Name) << c.Time << " every " << c.Every;
  }
}

// A job's level files as the batch job hands them to the record state.
struct FLevelFiles {
  // A spacing of 0 means that no level files are written. With a spacing set, the next time of 0
  // makes the first snapshot due.
  double EveryH = 0.0;
  double NextTime = 0.0;
};

class RecordStepFolderTest : public ::testing::Test {
protected:
  // Folder is the "run" folder inside the test's own one, so the parent is deleted to leave
  // nothing behind.
  void TearDown() override { qvk::DeleteDirectoryTree(qvk::ParentPath(Folder)); }
  std::string Folder = qvk::test::NewTestFolder("record_step") + "/run";

  // Runs the arrived-snapshot branch at each time and lists the level files it left.
  std::vector<std::string> LevelFilesAfter(double everyHours, const std::vector<float>& times) {
    FQVKRecordState record;
    record.Begin(std::make_shared<FQVKHistory>());
    EXPECT_TRUE(record.GetRecorder()->Begin(Folder, {0.0f, 0.0f}, 0));
    FLevelFiles files{everyHours};
    std::vector<FQVKTideGauge> tides;
    std::vector<FQVKUserGauge> users;
    for (const float t : times) {
      // The second level is the snapshot's time, so the bytes of a level file tell which snapshot
      // it was written from.
      record.RecordSnapshot(t, {1.0f, t}, tides, users, {}, files.EveryH, files.NextTime);
    }
    record.GetRecorder()->Flush();
    return qvk::ListFiles(Folder, ".f32");
  }
};

TEST_F(RecordStepFolderTest, WritesAJobsLevelFilesWhenDue) {
  // The snapshot at 0.2 s writes hour 0 and moves the next time to 21600. 600 and 21000 are not
  // yet due, 21600.5 is, 22200 falls short of 43200, and 43200.2 writes hour 12.
  EXPECT_EQ(LevelFilesAfter(6.0, {0.2f, 600.0f, 21000.0f, 21600.5f, 22200.0f, 43200.2f}),
            (std::vector<std::string>{"eta_000h.f32", "eta_006h.f32", "eta_012h.f32"}));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(qvk::ReadBinaryFile(Folder + "/eta_006h.f32", bytes));
  ASSERT_EQ(bytes.size(), 8u);
  float level = 0.0f;
  // The file is plain 4-byte floats, one per compartment, so the second level starts at byte 4.
  std::memcpy(&level, bytes.data() + 4, 4);
  EXPECT_EQ(level, 21600.5f);
}

TEST_F(RecordStepFolderTest, LevelFilesMoreOftenThanHourlyKeepTheirOwnNames) {
  EXPECT_EQ(LevelFilesAfter(0.5, {0.0f, 600.0f, 1800.3f, 3600.0f, 5400.0f}),
            (std::vector<std::string>{"eta_000h00m.f32", "eta_000h30m.f32", "eta_001h00m.f32",
                                      "eta_001h30m.f32"}));
}

// 5500 s is 1.53 h and 7300 s is 2.03 h. Rounded to the nearest hour both would be named eta_002h,
// and one file would replace the other.
TEST_F(RecordStepFolderTest, LateSnapshotsOfAnHourlyJobKeepTheirOwnNames) {
  // Big steps per frame: each snapshot lands well past its mark.
  EXPECT_EQ(LevelFilesAfter(1.0, {0.0f, 5500.0f, 7300.0f}),
            (std::vector<std::string>{"eta_000h.f32", "eta_001h.f32", "eta_002h.f32"}));
}

// The clock waits at the next level file's time until the file is written, so that time must
// move past the snapshot's, also for a spacing a float cannot hold (0.001 h is 3.6 s).
TEST_F(RecordStepFolderTest, MovesTheNextLevelFilePastTheSnapshot) {
  const struct {
    const char* Name;
    double Every;
    float Time;
    float Next;
  } cases[] = {
      {"six-hourly, a late snapshot", 6.0, 21600.5f, 43200.0f},
      {"quarter-hourly, between two marks", 0.25, 900.0f, 1800.0f},
      {"a spacing a float rounds down", 0.001, 3.6f, 7.2f},
  };
  for (const auto& c : cases) {
    // Starting the due time at the snapshot's own time makes the write due at once, so what is
    // tested is where it moves to.
    double next = c.Time;
    ASSERT_TRUE(WriteLevelFileIfDue(Folder, c.Time, std::vector<float>{1.0f}, c.Every, next))
        << c.Name;
    EXPECT_EQ(LevelFileTime(c.Every, next), c.Next) << c.Name;
    // The next snapshot is at the earlier of the record mark and the level file's time. The mark
    // at 60000 s is far later than these files, so the file's time must win; with a spacing of 0
    // the file's time is ignored.
    EXPECT_EQ(NextSnapshotTime(600.0f * 100.0f, c.Every, next), c.Next) << c.Name;
  }
  EXPECT_EQ(NextSnapshotTime(1200.0f, 0.0, 900.0), 1200.0f); // a run that writes no files
}

// A job's level file between two 600 s marks gets a snapshot of its own, which records no frame.
TEST_F(RecordStepFolderTest, ALevelFileBetweenTwoMarksRecordsNoFrame) {
  FQVKRecordState record;
  record.Begin(std::make_shared<FQVKHistory>());
  FQVKHistory& recorder = *record.GetRecorder();
  ASSERT_TRUE(recorder.Begin(Folder, {0.0f}, 0));
  FLevelFiles files{0.25, 900.0};
  // The first mark is recorded, the next at 1200 s, and the level file's snapshot is asked for.
  std::vector<FQVKTideGauge> noTides;
  std::vector<FQVKUserGauge> noUsers;
  for (const float t : {0.0f, 600.0f}) {
    // A spacing of 0 keeps these two snapshots from writing level files or moving the due time
    // from 900 s.
    record.RecordSnapshot(t, {0.5f}, noTides, noUsers, {}, 0.0, files.NextTime);
  }
  ASSERT_TRUE(record.RequestSnapshotIfDue(-1, 900.0f, 900.0f));
  recorder.Flush();
  const int32_t framesBefore = recorder.NumFrames();
  std::vector<FQVKTideGauge> tides{TideGauge("9414523", "Redwood City", 0)};
  std::vector<FQVKUserGauge> users;
  // At 900 s the next mark is still 1200 s, so the call writes the level file, moves its time by
  // 900 s to 1800 and clears the request, and leaves the marks alone.
  record.RecordSnapshot(900.0f, {0.5f}, tides, users, {}, files.EveryH, files.NextTime);
  recorder.Flush();
  EXPECT_FALSE(record.IsSnapshotPending());
  EXPECT_EQ(record.GetNextRecordTime(), 1200.0f);
  EXPECT_EQ(files.NextTime, 1800.0);
  EXPECT_EQ(recorder.NumFrames() - framesBefore, 0);
  EXPECT_EQ(qvk::ListFiles(Folder, ".f32"), (std::vector<std::string>{"eta_000h15m.f32"}));
  EXPECT_FALSE(qvk::FileExists(Folder + "/tides.csv"));
  // 900 s would round to slot 2, so this is the slot a wrongly recorded frame would have filled.
  EXPECT_EQ(tides[0].Simulated[2], -9999.0f);
}

TEST_F(RecordStepFolderTest, RecordsASnapshot) {
  std::vector<FQVKTideGauge> tides{TideGauge("9414523", "Redwood City", 1),
                                   TideGauge("SCVWD-7", "Alviso Slough", 8)};
  std::vector<FQVKUserGauge> users;
  const std::vector<FQVKCreekGauge> creeks{CreekGauge(4.5f), CreekGauge(0.25f)};
  FQVKRecordState record;
  record.Begin(std::make_shared<FQVKHistory>());
  ASSERT_TRUE(record.GetRecorder()->Begin(Folder, {0.0f, 0.0f, 0.0f}, 2));
  FQVKHistory& recorder = *record.GetRecorder();
  FLevelFiles files;
  // The request is made first so that RecordSnapshot has a pending flag to clear.
  ASSERT_TRUE(record.RequestSnapshotIfDue(-1, 0.0f, 0.0f));

  // 1799.6 s fills slot 3 and leaves the next mark at 1800; 2400 s fills slot 4 and moves it to
  // 3000.
  record.RecordSnapshot(1799.6f, {0.5f, 1.23456f, 2.0f}, tides, users, creeks, files.EveryH,
                        files.NextTime);
  EXPECT_EQ(record.GetNextRecordTime(), 1800.0f);
  record.RecordSnapshot(2400.0f, {0.5f, 1.5f, 2.0f}, tides, users, creeks, files.EveryH,
                        files.NextTime);
  recorder.Flush();

  EXPECT_FALSE(record.IsSnapshotPending());
  EXPECT_EQ(record.GetNextRecordTime(), 3000.0f);
  EXPECT_FLOAT_EQ(tides[0].Simulated[3], 1.23456f);
  EXPECT_FLOAT_EQ(tides[0].Simulated[4], 1.5f);
  EXPECT_EQ(tides[0].Simulated[2], -9999.0f);
  EXPECT_EQ(tides[1].Simulated[3], -9999.0f); // its compartment is not in the snapshot

  ASSERT_EQ(recorder.NumFrames(), 2);
  // A frame keeps the snapshot's own clock, not the mark it was taken for.
  EXPECT_EQ(recorder.GetFrameTime(0), 1799.6f);
  EXPECT_EQ(recorder.GetFrameGauges(1), (std::vector<float>{4.5f, 0.25f}));

  std::string text;
  ASSERT_TRUE(qvk::ReadTextFile(Folder + "/tides.csv", text));
  // The header is written once for both rows. Levels have four decimals, so 1.23456 becomes
  // 1.2346, and a gauge outside the snapshot leaves an empty cell to keep the columns aligned.
  EXPECT_EQ(text, "time_s,9414523_Redwood_City,SCVWD-7_Alviso_Slough\r\n"
                  "1799.6,1.2346,\r\n"
                  "2400.0,1.5000,\r\n");
}

TEST_F(RecordStepFolderTest, WritesNoTidesFileWithoutWaterLevelGauges) {
  FQVKRecordState record;
  record.Begin(std::make_shared<FQVKHistory>());
  FQVKHistory& recorder = *record.GetRecorder();
  ASSERT_TRUE(recorder.Begin(Folder, {0.0f}, 0));
  FLevelFiles files;
  std::vector<FQVKTideGauge> tides;
  std::vector<FQVKUserGauge> users;
  record.RecordSnapshot(0.0f, {0.5f}, tides, users, {}, files.EveryH, files.NextTime);
  recorder.Flush();
  // Having no gauges skips the tides file alone; the frame is still recorded and the mark still
  // moves.
  EXPECT_FALSE(qvk::FileExists(Folder + "/tides.csv"));
  EXPECT_EQ(recorder.NumFrames(), 1);
  EXPECT_EQ(record.GetNextRecordTime(), 600.0f);
}

TEST(RecordStep, WritesTidesCsvInOneBytePerCharacter) {
  // The accented letter takes two bytes in UTF-8 but must come out as a single question mark.
  const std::vector<FQVKTideGauge> gauges{TideGauge("X1", "Río Seco", 0)};
  EXPECT_EQ(TidesCsvHeader(gauges), "time_s,X1_R?o_Seco\r\n");
}

} // namespace
