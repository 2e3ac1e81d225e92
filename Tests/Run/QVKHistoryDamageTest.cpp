/*
 * Records a three-frame run to disk, spoils its index or its block file in one chosen way, and
 * checks what a fresh FQVKHistory makes of the folder. The fixture's SetUp writes the recording, a
 * case's Damage edits frames.csv or history.bin in place, ReadFramesCsv reopens the folder, and
 * ReadFrame is compared with the levels FrameLevels computes again. Frame times lie 600 s apart,
 * which is how a frame that was read is matched to the one recorded. The last two tests disturb
 * the files while the writer still has them in use, and expect the lost frame to keep its number.
 */
#include "Run/QVKHistory.h"

#include "Platform/Core/QVKCompression.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"

#include "Fixtures/QVKFixtureSites.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

// Two bytes are stored per compartment, so an uncompressed frame is 800 bytes. Blocks must stay
// large enough for the cases that cut, overwrite or replace part of one.
constexpr size_t Nodes = 400;

std::vector<float> Baseline() {
  std::vector<float> b(Nodes);
  for (size_t n = 0; n < Nodes; ++n) {
    // Bottoms run from -2 to 14 m, so some lie below zero and neighbours differ.
    b[n] = static_cast<float>(n % 17) - 2.0f;
  }
  return b;
}

// Frame f raises every compartment by a different amount, so blocks differ and a frame read
// from the wrong place shows.
std::vector<float> FrameLevels(size_t f) {
  std::vector<float> levels = Baseline();
  for (size_t n = 0; n < Nodes; ++n) {
    // The rise is a whole number of centimetres from 0 to 8.99 m, which is the step the history
    // stores. Compartment 123 rises 8.61 m in frame 0, 0.92 m in frame 1 (992 % 900 = 92) and 2.23
    // m in frame 2.
    levels[n] += 0.01f * static_cast<float>((n * 7 + f * 131) % 900);
  }
  return levels;
}

// EXPECT is used because ASSERT needs a function that returns nothing. After a failed read the
// test is marked failed but carries on with the text as it stands.
std::string ReadText(const std::string& path) {
  std::string text;
  EXPECT_TRUE(qvk::ReadTextFile(path, text));
  return text;
}

// A failed ASSERT in here leaves only this helper, not the test that called it.
void WriteText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(qvk::WriteBinaryFile(
      path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
}

// A file that ends in a line break gives an empty last entry. WriteLines joins with the same
// break, so an edited index keeps its ending.
std::vector<std::string> Lines(const std::string& path) {
  return qvk::Split(ReadText(path), '\n');
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  WriteText(path, qvk::Join(lines, "\n"));
}

struct FRow {
  int64_t Offset = 0;
  int32_t Bytes = 0;
};

// Takes the second and third fields and ignores the time and the gauges. The size check comes
// first in the chain, so a line with too few fields is reported without reading past the pieces,
// and the row stays at zeros.
FRow RowOf(const std::string& line) {
  const std::vector<std::string> pieces = qvk::Split(line, ',');
  FRow row;
  EXPECT_TRUE(pieces.size() >= 3 && qvk::ParseInt64(pieces[1], row.Offset) &&
              qvk::ParseInt32(pieces[2], row.Bytes))
      << line;
  return row;
}

// The members are public because the damage functions get the fixture as a plain reference and
// call Index() and History() from outside it.
class HistoryDamageTest : public ::testing::Test {
public:
  void SetUp() override {
    // There is no Flush here: the cases count on the history's destructor having put all three
    // frames into the files by the time SetUp returns.
    FQVKHistory history;
    ASSERT_TRUE(history.Begin(Folder, Baseline(), 1));
    for (size_t f = 0; f < 3; ++f) {
      // Times are 0, 600 and 1200 s with gauge values 0.5, 1.5 and 2.5. The rows written out by
      // hand in the cases below repeat these numbers, so both must change together.
      history.AddFrame(static_cast<float>(f) * 600.0f, FrameLevels(f),
                       std::vector<float>{static_cast<float>(f) + 0.5f});
    }
  }
  // Deletes the parent folder, so the sibling folders the tests make by adding a suffix to Folder
  // go with it.
  void TearDown() override { qvk::DeleteDirectoryTree(qvk::ParentPath(Folder)); }

  // Index() and History() build their paths from this on each call, so a test that changes Folder
  // moves all helpers to the new recording.
  std::string Folder = qvk::test::NewTestFolder("history_damage") + "/run";
  std::string Index() const { return Folder + "/frames.csv"; }
  std::string History() const { return Folder + "/history.bin"; }
};

// What a damaged folder must give: whether it opens, how many frames the index keeps, which of
// them can be read, and words the reason (or the note of what was left out) must hold.
struct FDamageCase {
  const char* Name;
  std::function<void(const HistoryDamageTest&)> Damage;
  bool bOpens;
  // Counts the rows the index keeps, including frames whose block turns out unreadable. It is
  // checked only when the folder opens.
  int32_t Frames;
  // Its length also sets how many frames are tried, so a folder that must not open has an empty
  // list.
  std::vector<bool> Readable;
  // Empty words on a folder that opens mean more than "anything goes": the note must then be empty
  // too.
  const char* Words;
  const char* FrameWords = ""; // the reason of the first unreadable frame
};

TEST_F(HistoryDamageTest, IsRefusedOrReadAsFarAsItIsSound) {
  // A negative count is taken from the end: -5 drops the last five bytes, while 0 leaves an empty
  // file.
  const auto cutHistory = [](int64_t keep) {
    return [keep](const HistoryDamageTest& t) {
      std::vector<uint8_t> file;
      ASSERT_TRUE(qvk::ReadBinaryFile(t.History(), file));
      file.resize(static_cast<size_t>(keep < 0 ? static_cast<int64_t>(file.size()) + keep : keep));
      ASSERT_TRUE(qvk::WriteBinaryFile(t.History(), file));
    };
  };
  const auto editLine = [](size_t line, std::function<std::string(std::string)> edit) {
    return [line, edit](const HistoryDamageTest& t) {
      std::vector<std::string> lines = Lines(t.Index());
      lines[line] = edit(lines[line]);
      WriteLines(t.Index(), lines);
    };
  };
  // Edits a copy of one block and puts it back at the same offset. The length must not change, or
  // the blocks behind it would no longer start where their rows say.
  const auto overwriteBlock = [](size_t line, std::function<void(std::vector<uint8_t>&)> edit) {
    return [line, edit](const HistoryDamageTest& t) {
      const FRow row = RowOf(Lines(t.Index())[line]);
      std::vector<uint8_t> file;
      ASSERT_TRUE(qvk::ReadBinaryFile(t.History(), file));
      std::vector<uint8_t> block(file.begin() + row.Offset, file.begin() + row.Offset + row.Bytes);
      edit(block);
      ASSERT_EQ(block.size(), static_cast<size_t>(row.Bytes));
      std::copy(block.begin(), block.end(), file.begin() + row.Offset);
      ASSERT_TRUE(qvk::WriteBinaryFile(t.History(), file));
    };
  };

  // Damage that shows in the index or against the file's size costs a frame its row, so the count
  // falls to 2. Damage inside a block shows only when that block is read, so all three frames stay
  // and one of them fails.
  const FDamageCase cases[] = {
      {"sound", [](const HistoryDamageTest&) {}, true, 3, {true, true, true}, ""},
      {"history cut inside the last block",
       cutHistory(-5),
       true,
       2,
       {true, true},
       "beyond the end"},
      {"history cut to nothing", cutHistory(0), false, 0, {}, "no readable frame"},
      {"history missing",
       [](const HistoryDamageTest& t) { ASSERT_TRUE(qvk::DeleteFile(t.History())); },
       false,
       0,
       {},
       "has no history.bin"},
      {"a row missing from the index",
       [](const HistoryDamageTest& t) {
         std::vector<std::string> lines = Lines(t.Index());
         // Entry 2 is frame 1. What remains is valid, with only a gap between the two blocks, so
         // no note is expected, and index 1 now means the frame at 1200 s.
         lines.erase(lines.begin() + 2);
         WriteLines(t.Index(), lines);
       },
       true,
       2,
       {true, true},
       ""},
      {"a row that is not numbers",
       editLine(2, [](std::string) { return "600.0,abc,12,1.5"; }),
       true,
       2,
       {true, true},
       "damaged and left out (the first at line 3)"},
      {"a row with an empty offset",
       editLine(2, [](std::string) { return "600.0,,12,1.5"; }),
       true,
       2,
       {true, true},
       "1 row of"},
      {"a row without its gauge value",
       editLine(3, [](std::string line) { return line.substr(0, line.rfind(',')); }),
       true,
       2,
       {true, true},
       "damaged"},
      {"a negative offset",
       editLine(1,
                [](std::string line) { return qvk::Printf("0.0,-4,%d,0.50", RowOf(line).Bytes); }),
       true,
       2,
       {true, true},
       "damaged"},
      {"a size of zero",
       editLine(2,
                [](std::string line) {
                  // The true offset is kept so that the size is the only thing wrong with the row.
                  const FRow row = RowOf(line);
                  return qvk::Printf("600.0,%lld,0,1.5", static_cast<long long>(row.Offset));
                }),
       true,
       2,
       {true, true},
       "damaged"},
      {"a block overlapping the one before",
       editLine(3,
                [](std::string) {
                  return "1200.0,10,50,2.5"; // starts inside frame 0's block
                }),
       true,
       2,
       {true, true},
       "damaged"},
      {"a size far beyond the file",
       editLine(3,
                [](std::string line) {
                  // The size still fits in 32 bits, so the row parses and has to be refused by
                  // comparing the block's end with the file's.
                  const FRow row = RowOf(line);
                  return qvk::Printf("1200.0,%lld,2000000000,2.5",
                                     static_cast<long long>(row.Offset));
                }),
       true,
       2,
       {true, true},
       "beyond the end"},
      {"an offset near 2^63, whose block end would wrap",
       editLine(3, [](std::string) { return "1200.0,9223372036854775800,50,2.5"; }),
       true,
       2,
       {true, true},
       "damaged and left out (the first at line 4)"},
      {"the largest offset with a size of one byte",
       editLine(3, [](std::string) { return "1200.0,9223372036854775807,1,2.5"; }),
       true,
       2,
       {true, true},
       "damaged"},
      {"an offset far beyond the file that does not wrap",
       editLine(3, [](std::string) { return "1200.0,4611686018427387904,50,2.5"; }),
       true,
       2,
       {true, true},
       "beyond the end"},
      {"times out of order",
       editLine(3,
                [](std::string line) {
                  // Offset and size stay correct. Only the time is wrong, since 50 s comes before
                  // the 600 s of the row above.
                  const FRow row = RowOf(line);
                  return qvk::Printf("50.0,%lld,%d,2.50", static_cast<long long>(row.Offset),
                                     row.Bytes);
                }),
       true,
       2,
       {true, true},
       "damaged"},
      {"the last row cut while written",
       [](const HistoryDamageTest& t) {
         // Gauges are written with two decimals, so the row loses "50" and its line break and ends
         // in "2.". That can still pass for a number, yet the row must not be kept.
         std::string text = ReadText(t.Index());
         WriteText(t.Index(), text.substr(0, text.size() - 3));
       },
       true,
       2,
       {true, true},
       "damaged"},
      {"trailing blank lines",
       [](const HistoryDamageTest& t) { WriteText(t.Index(), ReadText(t.Index()) + "\n \n\n"); },
       true,
       3,
       {true, true, true},
       ""},
      {"not a frame index",
       editLine(0, [](std::string) { return "time,level"; }),
       false,
       0,
       {},
       "is not a frame index"},
      {"only the header",
       [](const HistoryDamageTest& t) { WriteText(t.Index(), Lines(t.Index())[0] + "\n"); },
       false,
       0,
       {},
       "no readable frame"},
      {"index missing",
       [](const HistoryDamageTest& t) { ASSERT_TRUE(qvk::DeleteFile(t.Index())); },
       false,
       0,
       {},
       "could not be read"},
      {"a frame from another codec",
       overwriteBlock(2,
                      [](std::vector<uint8_t>& block) {
                        // The start of a block of another compressor, not zstd's magic number.
                        block[0] = 0x8C;
                        block[1] = 0x0A;
                        block[2] = 0x00;
                        block[3] = 0x00;
                      }),
       true,
       3,
       {true, false, true},
       "",
       "recorded by another program"},
      {"a damaged block",
       overwriteBlock(3,
                      [](std::vector<uint8_t>& block) {
                        // The front half stays as it was, so the block still begins like zstd data
                        // and is reported as damaged, not as another program's. XOR with a value
                        // other than zero changes each byte it touches.
                        for (size_t i = block.size() / 2; i < block.size(); ++i) {
                          block[i] ^= 0x5A;
                        }
                      }),
       true,
       3,
       {true, true, false},
       "",
       "is damaged"},
      {"a block that holds another frame size",
       overwriteBlock(1,
                      [](std::vector<uint8_t>& block) {
                        std::vector<uint8_t> other;
                        // Ten bytes are compressed properly, so decompression has nothing to
                        // complain of at the start, but 10 is not the 800 bytes a frame needs. The
                        // rest of the old block stays behind them.
                        ASSERT_TRUE(qvk::ZstdCompress(std::vector<uint8_t>(10, 1), other));
                        // Without this check the copy could run past the end of the block.
                        ASSERT_LE(other.size(), block.size());
                        std::copy(other.begin(), other.end(), block.begin());
                      }),
       true,
       3,
       {false, true, true},
       "",
       "bytes were expected"},
  };
  // Keeps the base name, so each case adds its number to this and not to the previous case's
  // folder.
  std::string folder = Folder;
  for (const FDamageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case damages a fresh copy of the same recording.
    Folder = folder + "_" + std::to_string(&c - cases);
    // Called by hand on top of the run made before the test. The new folder name is needed because
    // Begin refuses a folder that already holds a recording.
    SetUp();
    c.Damage(*this);

    FQVKHistory reader;
    std::string reason;
    EXPECT_EQ(reader.ReadFramesCsv(Folder, Baseline(), &reason), c.bOpens) << reason;
    // Searching for empty words finds them at position 0, so this passes for cases without words.
    // The next check then demands silence from those that open.
    EXPECT_NE(reason.find(c.Words), std::string::npos) << reason;
    if (std::string(c.Words).empty() && c.bOpens) {
      EXPECT_EQ(reason, "");
    }
    if (c.bOpens) {
      ASSERT_EQ(reader.NumFrames(), c.Frames);
    }
    for (int32_t f = 0; f < static_cast<int32_t>(c.Readable.size()); ++f) {
      std::vector<float> levels;
      std::string why;
      const bool bRead = reader.ReadFrame(f, levels, &why);
      EXPECT_EQ(bRead, c.Readable[f]) << "frame " << f << ": " << why;
      if (bRead) {
        // A frame that reads is the frame recorded at that time, never another one.
        const size_t recorded = static_cast<size_t>(reader.GetFrameTime(f) / 600.0f + 0.5f);
        // Rounding the time gives the recorded number whatever the index in the reader: 1200 / 600
        // + 0.5 = 2.5, cut to 2. With a row missing, index 1 is thus compared with frame 2.
        const std::vector<float> expected = FrameLevels(recorded);
        ASSERT_EQ(levels.size(), Nodes);
        // The tolerance is a little over half a centimetre, the rounding of a stored level.
        EXPECT_NEAR(levels[123], expected[123], 0.006f);
      } else {
        EXPECT_NE(why.find(c.FrameWords), std::string::npos) << why;
      }
    }
  }
  Folder = folder;
}

// A write that stops part-way (the disk filled up) must not move the frames after it.
TEST_F(HistoryDamageTest, AShortWriteIsMarkedMissingAndLaterFramesKeepTheirPlace) {
  FQVKHistory history;
  const std::string folder = Folder + "_short";
  ASSERT_TRUE(history.Begin(folder, Baseline(), 1));
  history.AddFrame(0.0f, FrameLevels(0), std::vector<float>{1.0f});
  // The first block must be in the file before its size is taken as the place where the next one
  // starts.
  history.Flush();
  const int64_t firstEnd = qvk::FileSize(folder + "/history.bin");
  // A second block of about this size can't fit into the 20 extra bytes allowed below. It also
  // leaves frames.csv, bound by the same limit, room for its few short rows.
  ASSERT_GT(firstEnd, 200);

  // Files may grow only a little past the first block: the second block is cut off part-way.
  void (*const previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limit = saved;
  // With a first block of 300 bytes, no file could grow past 320. Only the soft limit is lowered,
  // since a lowered hard limit could not be raised again without privileges. The signal is ignored
  // because it would otherwise end the process instead of letting the write fail.
  limit.rlim_cur = static_cast<rlim_t>(firstEnd + 20);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  history.AddFrame(600.0f, FrameLevels(1), std::vector<float>{2.0f});
  // Makes the write happen while the limit still holds.
  history.Flush();
  // The limit goes back before the signal handler, so no write can meet the limit with the default
  // action in force.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, previous);

  history.AddFrame(1200.0f, FrameLevels(2), std::vector<float>{3.0f});
  history.Flush();

  ASSERT_EQ(history.NumFrames(), 3);
  EXPECT_TRUE(history.IsFrameMissing(1));
  EXPECT_EQ(history.LastRecordedFrame(), 2);
  // The gauges of a missing frame are kept, as only its levels were lost.
  EXPECT_EQ(history.GetFrameGauges(1), std::vector<float>{2.0f});
  const std::vector<std::string> lines = Lines(folder + "/frames.csv");
  ASSERT_EQ(lines.size(), 5u);
  // A size of -1 marks the missing frame, and its offset is where the block would have begun.
  EXPECT_EQ(lines[2], qvk::Printf("600.0,%lld,-1,2.00", static_cast<long long>(firstEnd)));
  EXPECT_EQ(RowOf(lines[3]).Offset, firstEnd); // the cut-off part of frame 1 was taken back

  // The same checks run on the writer itself and then, for the null entry, on a history reopened
  // from the folder.
  for (FQVKHistory* reader : {&history, static_cast<FQVKHistory*>(nullptr)}) {
    FQVKHistory reopened;
    if (!reader) {
      ASSERT_TRUE(reopened.ReadFramesCsv(folder, Baseline()));
      reader = &reopened;
    }
    std::vector<float> levels;
    std::string why;
    EXPECT_FALSE(reader->ReadFrame(1, levels, &why));
    EXPECT_NE(why.find("was not recorded"), std::string::npos) << why;
    for (const int32_t f : {0, 2}) {
      ASSERT_TRUE(reader->ReadFrame(f, levels)) << f;
      EXPECT_NEAR(levels[200], FrameLevels(static_cast<size_t>(f))[200], 0.006f);
    }
  }
  qvk::DeleteDirectoryTree(folder);
}

TEST_F(HistoryDamageTest, AFrameWhoseHistoryFileVanishedIsMarkedMissing) {
  FQVKHistory history;
  const std::string folder = Folder + "_vanished";
  ASSERT_TRUE(history.Begin(folder, Baseline(), 1));
  // Begin has created the file by now. The writer must not start a new one in its place, which the
  // last check confirms.
  ASSERT_TRUE(qvk::DeleteFile(folder + "/history.bin"));
  history.AddFrame(0.0f, FrameLevels(0), std::vector<float>{1.0f});
  history.Flush();
  ASSERT_EQ(history.NumFrames(), 1);
  EXPECT_TRUE(history.IsFrameMissing(0));
  // -1 means that no frame at all has levels on disk.
  EXPECT_EQ(history.LastRecordedFrame(), -1);
  EXPECT_FALSE(qvk::FileExists(folder + "/history.bin"));
  qvk::DeleteDirectoryTree(folder);
}

} // namespace
