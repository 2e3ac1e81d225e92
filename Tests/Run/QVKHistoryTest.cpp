/*
 * Pins down how levels are turned into bytes, how frames.csv and history.bin fit together, and
 * what writing, resuming and reading promise. The level tests call EncodeLevels and DecodeLevels
 * directly; the others take a run through Begin, AddFrame and Flush, and read it back from the
 * writer or from a second history that has only the folder. MakeRun supplies known values and
 * Expected gives what a level may read back as. Each index row points to a block by offset and
 * size, so several tests check one file against the other.
 */
#include "Run/QVKHistory.h"

#include "Platform/Core/QVKCompression.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"

#include "Fixtures/QVKFixtureSites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

// A recorded run of a few hundred compartments with known levels and gauge flows.
struct FRecordedRun {
  std::vector<float> Baseline;
  std::vector<std::vector<float>> Levels; // per frame
  std::vector<std::vector<float>> Gauges; // per frame
  std::vector<float> Times;
};

// All values come from one generator in a fixed order, so equal arguments give an equal run with
// the same standard library. Adding a draw changes the values that follow it.
FRecordedRun MakeRun(size_t nodes, size_t frames, size_t gauges, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> bottom(-3.0f, 40.0f);
  // The range starts below zero, so some levels lie under the bottom and must read back as the
  // bottom itself.
  std::uniform_real_distribution<float> depth(-0.2f, 6.0f);
  std::uniform_real_distribution<float> flow(0.0f, 250.0f);
  FRecordedRun run;
  for (size_t n = 0; n < nodes; ++n) {
    run.Baseline.push_back(bottom(random));
  }
  for (size_t f = 0; f < frames; ++f) {
    // After the first, times are 600.3, 1200.3 and so on. An index that dropped the fraction would
    // miss the 0.05 s the tests allow.
    run.Times.push_back(static_cast<float>(f) * 600.0f + (f == 0 ? 0.0f : 0.3f));
    std::vector<float> levels;
    for (size_t n = 0; n < nodes; ++n) {
      levels.push_back(run.Baseline[n] + depth(random));
    }
    run.Levels.push_back(std::move(levels));
    std::vector<float> g;
    for (size_t i = 0; i < gauges; ++i) {
      g.push_back(flow(random));
    }
    run.Gauges.push_back(std::move(g));
  }
  return run;
}

void Record(FQVKHistory& history, const FRecordedRun& run) {
  for (size_t f = 0; f < run.Times.size(); ++f) {
    // AddFrame is given a copy to take over, because the tests compare with the run's own levels
    // afterwards.
    std::vector<float> levels = run.Levels[f];
    history.AddFrame(run.Times[f], std::move(levels), run.Gauges[f]);
  }
  history.Flush();
}

// What a level reads back as: centimetres above the bottom, from 0 to 655.35 m.
float Expected(float level, float bottom) {
  // The result is limited but not rounded to centimetres, so callers allow 0.0051 m: half a
  // centimetre and a little for float error. The upper limit is 65535 steps of 0.01 m, the most
  // two bytes hold.
  return std::clamp(level - bottom, 0.0f, 655.35f) + bottom;
}

class HistoryTest : public ::testing::Test {
protected:
  std::string Folder = qvk::test::NewTestFolder("history") + "/run";
  // Removes the parent, which also holds the numbered folders that one of the tests makes beside
  // this one.
  void TearDown() override { qvk::DeleteDirectoryTree(qvk::ParentPath(Folder)); }
};

struct FLevelCase {
  const char* Name;
  float Bottom;
  float Level;
  // The two stored bytes as one number, in centimetres above the bottom.
  uint32_t Stored;
  float ReadBack;
};

const std::vector<FLevelCase>& LevelCases() {
  // Values round to the nearest centimetre and stop at both ends: 1000 m above would be 100000, is
  // stored as 65535, and reads back as -1.5 + 655.35 = 653.85 m. Not a number is stored as 0. The
  // order matters, as the large map test picks entry 4 by its position.
  static const std::vector<FLevelCase> cases = {
      {"3 cm below the bottom", 2.0f, 1.97f, 0, 2.0f},
      {"at the bottom", 2.0f, 2.0f, 0, 2.0f},
      {"4 mm above", 0.0f, 0.004f, 0, 0.0f},
      {"6 mm above", 0.0f, 0.006f, 1, 0.01f},
      {"2.56 m above", 0.0f, 2.56f, 256, 2.56f},
      {"655.34 m above", 0.0f, 655.34f, 65534, 655.34f},
      {"1000 m above", -1.5f, 998.5f, 65535, -1.5f + 655.35f},
      {"not a number", 3.0f, std::nanf(""), 0, 3.0f},
      {"infinitely high", 3.0f, INFINITY, 65535, 3.0f + 655.35f},
      {"infinitely low", 3.0f, -INFINITY, 0, 3.0f},
  };
  return cases;
}

TEST(HistoryLevels, StoreCentimetresAboveTheBottom) {
  for (const FLevelCase& c : LevelCases()) {
    SCOPED_TRACE(c.Name);
    const std::vector<float> baseline{c.Bottom};
    std::vector<uint8_t> planes;
    EncodeLevels(std::vector<float>{c.Level}, baseline, planes);
    ASSERT_EQ(planes.size(), 2u);
    // The low byte comes first: 256 is stored as 0 and 1, and 0 | (1 << 8) gives 256 again.
    EXPECT_EQ(planes[0] | (planes[1] << 8), c.Stored);
    std::vector<float> levels;
    DecodeLevels(planes, baseline, levels);
    ASSERT_EQ(levels.size(), 1u);
    // ReadBack already includes the rounding to centimetres, so only float error is left to allow
    // for.
    EXPECT_NEAR(levels[0], c.ReadBack, 1e-4f);
  }
}

// A large map's levels are encoded in blocks: every level, at the edges of the blocks and in the
// last short one too, is stored as it would be alone.
TEST(HistoryLevels, ALargeMapStoresEachLevelAsAlone) {
  const std::vector<FLevelCase>& cases = LevelCases();
  const size_t block = size_t{1} << 16;
  // Three full blocks and a last one of 17 levels, 196625 in all. The edges chosen below are the
  // encoder's edges only as long as the value above equals its block size.
  const size_t n = 3 * block + 17;
  // The cases in turn, with a level stored above 0 on either side of every block's edge.
  const auto caseAt = [&](size_t i) -> const FLevelCase& {
    // Levels 65535 and 65536, on either side of the first edge, both get the 2.56 m case, stored
    // as 256. A level skipped there and left at zero would be noticed.
    const size_t edge = i % block;
    return edge == 0 || edge == block - 1 || i + 1 == n ? cases[4] : cases[i % cases.size()];
  };
  std::vector<float> levels(n);
  std::vector<float> baseline(n);
  for (size_t i = 0; i < n; ++i) {
    levels[i] = caseAt(i).Level;
    baseline[i] = caseAt(i).Bottom;
  }
  std::vector<uint8_t> planes;
  EncodeLevels(levels, baseline, planes);
  ASSERT_EQ(planes.size(), 2 * n);
  size_t wrong = 0;
  for (size_t i = 0; i < n; ++i) {
    const FLevelCase& c = caseAt(i);
    // The high byte lies n places after the low one, counted over the whole map. Blocks must not
    // show in the layout.
    if ((planes[i] | (planes[n + i] << 8)) != static_cast<int>(c.Stored)) {
      // Only the first wrong level is described. A fault in the encoder could otherwise print
      // thousands of messages, and the count below still fails the test.
      if (wrong++ == 0) {
        ADD_FAILURE() << "level " << i << " (" << c.Name << ") stored as "
                      << (planes[i] | (planes[n + i] << 8)) << ", not " << c.Stored;
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(HistoryLevels, PutAllLowBytesBeforeAllHighBytes) {
  const std::vector<float> baseline{0.0f, 0.0f, 0.0f};
  std::vector<uint8_t> planes;
  // The values are 0x0100, 0x0001 and 0xFFFF. Their low bytes are 00, 01, FF and their high bytes
  // 01, 00, FF, which is the expected order.
  EncodeLevels(std::vector<float>{2.56f, 0.01f, 655.35f}, baseline, planes);
  EXPECT_EQ(planes, (std::vector<uint8_t>{0x00, 0x01, 0xFF, 0x01, 0x00, 0xFF}));
}

TEST_F(HistoryTest, RecordedRunReadsBackFrameForFrame) {
  const FRecordedRun run = MakeRun(500, 8, 3);
  {
    // The writer goes out of scope before the reader opens the folder, so nothing can come from
    // its memory.
    FQVKHistory history;
    ASSERT_TRUE(history.Begin(Folder, run.Baseline, 3));
    Record(history, run);
    ASSERT_EQ(history.NumFrames(), 8);
    for (int32_t f = 0; f < 8; ++f) {
      // The writer gives back times and gauges exactly. A reader gets them from the text of the
      // index, with one decimal for times and two for gauges, hence the tolerances of 0.05 and
      // 0.005 further down.
      EXPECT_EQ(history.GetFrameTime(f), run.Times[f]);
      EXPECT_EQ(history.GetFrameGauges(f), run.Gauges[f]);
    }
  }
  // A reader that only has the folder gets the same frames.
  FQVKHistory reader;
  // Starts with a text so that the check for an empty note proves the call cleared it.
  std::string note = "unset";
  ASSERT_TRUE(reader.ReadFramesCsv(Folder, run.Baseline, &note));
  EXPECT_EQ(note, "");
  ASSERT_EQ(reader.NumFrames(), 8);
  // Reading a folder does not allow adding to it; that takes Resume.
  EXPECT_FALSE(reader.IsWritable());
  for (int32_t f = 0; f < 8; ++f) {
    SCOPED_TRACE(f);
    EXPECT_NEAR(reader.GetFrameTime(f), run.Times[f], 0.05f);
    const std::vector<float> gauges = reader.GetFrameGauges(f);
    ASSERT_EQ(gauges.size(), 3u);
    for (size_t g = 0; g < 3; ++g) {
      EXPECT_NEAR(gauges[g], run.Gauges[f][g], 0.005f);
    }
    std::vector<float> levels;
    ASSERT_TRUE(reader.ReadFrame(f, levels));
    ASSERT_EQ(levels.size(), run.Baseline.size());
    for (size_t n = 0; n < levels.size(); ++n) {
      ASSERT_NEAR(levels[n], Expected(run.Levels[f][n], run.Baseline[n]), 0.0051f) << n;
    }
  }
}

TEST_F(HistoryTest, EveryBlockHoldsTwoBytesPerCompartment) {
  const FRecordedRun run = MakeRun(321, 3, 0);
  FQVKHistory history;
  ASSERT_TRUE(history.Begin(Folder, run.Baseline, 0));
  Record(history, run);
  std::vector<uint8_t> file;
  ASSERT_TRUE(qvk::ReadBinaryFile(Folder + "/history.bin", file));

  std::string index;
  ASSERT_TRUE(qvk::ReadTextFile(Folder + "/frames.csv", index));
  const std::vector<std::string> lines = qvk::Split(index, '\n');
  ASSERT_EQ(lines.size(), 5u); // header, three rows, the empty rest after the last break
  EXPECT_EQ(lines[0], "time_s,offset,bytes");
  // Sums the sizes of the rows so far, which must equal the offset of the next block.
  int64_t expectedOffset = 0;
  for (size_t f = 0; f < 3; ++f) {
    const std::vector<std::string> row = qvk::Split(lines[f + 1], ',');
    ASSERT_EQ(row.size(), 3u);
    int64_t offset = 0;
    int32_t bytes = 0;
    ASSERT_TRUE(qvk::ParseInt64(row[1], offset));
    ASSERT_TRUE(qvk::ParseInt32(row[2], bytes));
    EXPECT_EQ(offset, expectedOffset); // blocks follow one another without gaps
    expectedOffset += bytes;
    std::vector<uint8_t> planes;
    const std::span block(file.data() + offset, static_cast<size_t>(bytes));
    // A block must unpack to 642 bytes, two for each of the 321 compartments.
    ASSERT_TRUE(qvk::ZstdDecompress(block, planes, 2 * 321));
    std::vector<uint8_t> expected;
    EncodeLevels(run.Levels[f], run.Baseline, expected);
    EXPECT_EQ(planes, expected);
  }
  // The last block ends where the file ends, so the rows account for the whole of it.
  EXPECT_EQ(expectedOffset, static_cast<int64_t>(file.size()));
}

TEST_F(HistoryTest, WritesTheIndexRowsInTheirFormat) {
  FQVKHistory history;
  ASSERT_TRUE(history.Begin(Folder, {0.0f}, 2));
  // Shows the rounding of the text: 600.04 becomes 600.0 and 2.254 becomes 2.25.
  history.AddFrame(600.04f, {1.0f}, std::vector<float>{1.5f, 2.254f});
  // Too few values are padded and too many cut, so every row keeps the header's width.
  history.AddFrame(1200.0f, {1.0f}, std::vector<float>{7.0f});
  history.AddFrame(1800.0f, {1.0f}, std::vector<float>{1.0f, 2.0f, 3.0f});
  history.Flush();
  std::string text;
  ASSERT_TRUE(qvk::ReadTextFile(Folder + "/frames.csv", text));
  const std::vector<std::string> lines = qvk::Split(text, '\n');
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "time_s,offset,bytes,gauge0_m3s,gauge1_m3s");
  // The three frames hold the same level, so their blocks are equally long and a third of the file
  // is the size of each.
  const int32_t bytes = static_cast<int32_t>(qvk::FileSize(Folder + "/history.bin") / 3);
  EXPECT_EQ(lines[1], qvk::Printf("600.0,0,%d,1.50,2.25", bytes));
  EXPECT_EQ(lines[2], qvk::Printf("1200.0,%d,%d,7.00,0.00", bytes, bytes));
  EXPECT_EQ(lines[3], qvk::Printf("1800.0,%d,%d,1.00,2.00", 2 * bytes, bytes));
  EXPECT_EQ(lines[4], "");
}

TEST_F(HistoryTest, DropsAFrameOfTheWrongSizeWithoutShiftingTheNext) {
  FQVKHistory history;
  ASSERT_TRUE(history.Begin(Folder, {0.0f, 1.0f, 2.0f}, 0));
  history.AddFrame(0.0f, {0.5f, 1.5f, 2.5f}, {});
  // Two levels for three compartments: this frame is dropped whole, without a row or a number, so
  // the one at 1200 s becomes frame 1.
  history.AddFrame(600.0f, {0.5f, 1.5f}, {});
  history.AddFrame(1200.0f, {0.7f, 1.7f, 2.7f}, {});
  history.Flush();
  ASSERT_EQ(history.NumFrames(), 2);
  EXPECT_EQ(history.GetFrameTime(1), 1200.0f);
  std::vector<float> levels;
  ASSERT_TRUE(history.ReadFrame(1, levels));
  EXPECT_NEAR(levels[2], 2.7f, 1e-4f);
}

TEST_F(HistoryTest, RecordsNothingBeforeBegin) {
  FQVKHistory history;
  history.AddFrame(0.0f, {}, {});
  history.Flush();
  EXPECT_EQ(history.NumFrames(), 0);
  // Without frames the answer is -1. Once there are frames, a time before the first gives frame 0.
  EXPECT_EQ(history.FindFrame(0.0f), -1);
  std::vector<float> levels;
  std::string reason;
  EXPECT_FALSE(history.ReadFrame(0, levels, &reason));
  EXPECT_NE(reason.find("no frame 0"), std::string::npos) << reason;
}

TEST_F(HistoryTest, FindsTheFrameToShowForATime) {
  FQVKHistory history;
  ASSERT_TRUE(history.Begin(Folder, {0.0f}, 0));
  for (const float t : {0.0f, 600.0f, 1200.0f}) {
    history.AddFrame(t, {0.0f}, {});
  }
  history.Flush();
  // A frame is already chosen one second before its time: 599.0 gives frame 1, while 598.5 still
  // gives frame 0. Times outside the recording give the first or the last frame.
  const struct {
    float Seconds;
    int32_t Frame;
  } cases[] = {{599.0f, 1}, {598.5f, 0}, {-50.0f, 0}, {5000.0f, 2}, {1199.0f, 2}, {0.0f, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(history.FindFrame(c.Seconds), c.Frame) << c.Seconds;
  }
}

TEST_F(HistoryTest, NeverBeginsOverAnEarlierRecording) {
  const FRecordedRun run = MakeRun(20, 2, 1);
  {
    FQVKHistory first;
    ASSERT_TRUE(first.Begin(Folder, run.Baseline, 1));
    Record(first, run);
  }
  // Taken before the refused Begin, to show that the refusal leaves the earlier recording as it
  // was.
  const int64_t bytes = qvk::FileSize(Folder + "/history.bin");
  FQVKHistory second;
  std::string reason;
  EXPECT_FALSE(second.Begin(Folder, run.Baseline, 1, &reason));
  EXPECT_NE(reason.find("already holds a recording"), std::string::npos) << reason;
  EXPECT_FALSE(second.IsWritable());
  EXPECT_EQ(qvk::FileSize(Folder + "/history.bin"), bytes);
  FQVKHistory reader;
  ASSERT_TRUE(reader.ReadFramesCsv(Folder, run.Baseline));
  EXPECT_EQ(reader.NumFrames(), 2);
}

TEST_F(HistoryTest, ResumeAppendsAfterEverythingInTheFile) {
  const FRecordedRun run = MakeRun(50, 4, 2);
  {
    FQVKHistory history;
    ASSERT_TRUE(history.Begin(Folder, run.Baseline, 2));
    for (size_t f = 0; f < 2; ++f) {
      std::vector<float> levels = run.Levels[f];
      history.AddFrame(run.Times[f], std::move(levels), run.Gauges[f]);
    }
  }
  // A block whose index row was lost stays in the file; new frames go after it.
  const std::vector<uint8_t> stray(37, 0xAB);
  // The file is now 37 bytes longer than its rows account for. If Resume placed new blocks by the
  // end of the last indexed one, their offsets would be 37 too small and frames 2 and 3 would not
  // read.
  ASSERT_TRUE(qvk::AppendBinaryFile(Folder + "/history.bin", stray));

  FQVKHistory resumed;
  ASSERT_TRUE(resumed.Resume(Folder, run.Baseline));
  EXPECT_TRUE(resumed.IsWritable());
  ASSERT_EQ(resumed.NumFrames(), 2);
  for (size_t f = 2; f < 4; ++f) {
    std::vector<float> levels = run.Levels[f];
    resumed.AddFrame(run.Times[f], std::move(levels), run.Gauges[f]);
  }
  resumed.Flush();

  FQVKHistory reader;
  ASSERT_TRUE(reader.ReadFramesCsv(Folder, run.Baseline));
  ASSERT_EQ(reader.NumFrames(), 4);
  for (int32_t f = 0; f < 4; ++f) {
    std::vector<float> levels;
    ASSERT_TRUE(reader.ReadFrame(f, levels)) << f;
    EXPECT_NEAR(levels[7], Expected(run.Levels[f][7], run.Baseline[7]), 0.0051f);
  }
}

// How the index of three recorded frames ends when the run is resumed: cut somewhere in its last
// row (which the reader leaves out), or whole. The frames appended afterwards must each get a row
// of their own.
struct FIndexEndCase {
  const char* Name;
  // A row ends in two gauge decimals and a line break, so 1 takes only the break and 3 takes the
  // decimals too.
  size_t CutBytes;    // taken off the end of frames.csv
  int32_t KeptFrames; // frames of the first run still indexed
};

TEST_F(HistoryTest, ResumeAppendsWholeRowsAfterACutLastRow) {
  const FIndexEndCase cases[] = {
      {"whole index", 0, 3},
      {"only the line break lost", 1, 2},
      {"cut inside the last gauge value", 3, 2},
      {"cut in the middle of the row", 12, 2},
      {"cut inside the time", 20, 2},
  };
  const FRecordedRun run = MakeRun(60, 5, 1);
  const std::string folder = Folder;
  for (const FIndexEndCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case needs its own folder, since Begin refuses one that is in use.
    Folder = folder + "_" + std::to_string(&c - cases);
    {
      FQVKHistory history;
      ASSERT_TRUE(history.Begin(Folder, run.Baseline, 1));
      for (size_t f = 0; f < 3; ++f) {
        std::vector<float> levels = run.Levels[f];
        history.AddFrame(run.Times[f], std::move(levels), run.Gauges[f]);
      }
    }
    std::string index;
    ASSERT_TRUE(qvk::ReadTextFile(Folder + "/frames.csv", index));
    // Entry 3 is the row of the third frame. With at least 21 characters and the line break, even
    // the cut of 20 leaves two characters of it.
    ASSERT_GT(qvk::Split(index, '\n')[3].size(), 20u); // each cut stays inside the last row
    ASSERT_TRUE(
        qvk::WriteTextFile(Folder + "/frames.csv", index.substr(0, index.size() - c.CutBytes)));

    FQVKHistory resumed;
    ASSERT_TRUE(resumed.Resume(Folder, run.Baseline));
    // A row that lost only its line break has all its numbers and still counts as cut.
    ASSERT_EQ(resumed.NumFrames(), c.KeptFrames);
    for (size_t f = 3; f < 5; ++f) {
      std::vector<float> levels = run.Levels[f];
      resumed.AddFrame(run.Times[f], std::move(levels), run.Gauges[f]);
    }
    resumed.Flush();

    FQVKHistory reader;
    std::string note = "unset";
    ASSERT_TRUE(reader.ReadFramesCsv(Folder, run.Baseline, &note));
    // An empty note shows that the cut row is gone from the index. Had it been left there, the
    // reader would have reported a damaged row.
    EXPECT_EQ(note, "");
    ASSERT_EQ(reader.NumFrames(), c.KeptFrames + 2);
    for (int32_t f = 0; f < reader.NumFrames(); ++f) {
      // Skips the frame that was cut off: with two kept, index 2 is recorded frame 2 - 2 + 3 = 3;
      // with three kept, index 3 is frame 3.
      const size_t recorded =
          f < c.KeptFrames ? static_cast<size_t>(f) : static_cast<size_t>(f - c.KeptFrames + 3);
      EXPECT_NEAR(reader.GetFrameTime(f), run.Times[recorded], 0.05f) << f;
      // at() throws if the row lost its gauges, where plain indexing would read out of bounds.
      EXPECT_NEAR(reader.GetFrameGauges(f).at(0), run.Gauges[recorded][0], 0.005f) << f;
      std::vector<float> levels;
      ASSERT_TRUE(reader.ReadFrame(f, levels)) << f;
      EXPECT_NEAR(levels[9], Expected(run.Levels[recorded][9], run.Baseline[9]), 0.0051f) << f;
    }
  }
  Folder = folder;
}

TEST_F(HistoryTest, RefusesToResumeAHistoryOneByteShort) {
  const FRecordedRun run = MakeRun(50, 2, 0);
  {
    FQVKHistory history;
    ASSERT_TRUE(history.Begin(Folder, run.Baseline, 0));
    Record(history, run);
  }
  std::vector<uint8_t> file;
  ASSERT_TRUE(qvk::ReadBinaryFile(Folder + "/history.bin", file));
  // The index still gives the last block its full size, so it now ends one byte beyond the file.
  file.pop_back();
  ASSERT_TRUE(qvk::WriteBinaryFile(Folder + "/history.bin", file));

  FQVKHistory resumed;
  std::string reason;
  // Reading such a folder merely leaves out the last frame, but resuming it is refused altogether.
  EXPECT_FALSE(resumed.Resume(Folder, run.Baseline, &reason));
  EXPECT_NE(reason.find("cut short"), std::string::npos) << reason;
  EXPECT_FALSE(resumed.IsWritable());
  // After a refused Resume, adding a frame must do nothing, and the unchanged file size proves it.
  resumed.AddFrame(1800.0f, std::vector<float>(run.Levels[0]), {});
  resumed.Flush();
  EXPECT_EQ(qvk::FileSize(Folder + "/history.bin"), static_cast<int64_t>(file.size()));
}

TEST_F(HistoryTest, ReadsIndexedFramesWhileFramesAreBeingWritten) {
  const FRecordedRun run = MakeRun(2000, 40, 1);
  FQVKHistory history;
  ASSERT_TRUE(history.Begin(Folder, run.Baseline, 1));
  std::atomic<bool> bDone{false};
  std::atomic<int> failures{0};
  std::thread reader([&] {
    std::vector<float> levels;
    while (!bDone.load()) {
      // A frame may be counted only once it can be read: the reader takes the count and at once
      // reads each frame below it, while later ones are still being written.
      const int32_t frames = history.NumFrames();
      for (int32_t f = 0; f < frames; ++f) {
        if (!history.ReadFrame(f, levels) || levels.size() != run.Baseline.size()) {
          failures.fetch_add(1);
        }
      }
    }
  });
  // Nothing between starting the thread and join may leave the test early, because destroying a
  // thread that has not been joined ends the program.
  Record(history, run);
  bDone = true;
  // The thread uses history and the counters by reference, so it has to finish before they go out
  // of scope.
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(history.NumFrames(), 40);
}

} // namespace
