/*
 * Checks the file helpers against real files on disk: text decoding and encoding, atomic and
 * private writes, exact reads, appending, listing, moving, deleting and path tests. Nearly every
 * test makes its own FTestFolder, puts raw bytes there with WriteRaw, calls one helper and looks
 * at the result through ReadRaw or a listing. Tables of named cases drive the encoding, size and
 * path tests. Failures are checked as closely as successes: what stood on disk must survive, and
 * the reason must often name the path. Some tests change process-wide state, such as the umask or
 * the file-size limit, and have to restore it or run in a child process.
 */
#include "Platform/Core/QVKFiles.h"

#include "QVKTestFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using qvk::test::FTestFolder;

std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// Reads without any decoding, so byte order marks and zero bytes stay visible to the caller. It
// returns a value, and ASSERT_TRUE works only in functions returning void, hence EXPECT_TRUE.
std::string ReadRaw(const std::string& path) {
  std::vector<uint8_t> data;
  EXPECT_TRUE(qvk::ReadBinaryFile(path, data));
  return {data.begin(), data.end()};
}

void WriteRaw(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(qvk::WriteBinaryFile(path, Bytes(bytes)));
}

// One file content and what ReadTextFile must make of it. The meaning of Text depends on bOk.
struct FTextReadCase {
  const char* Name;
  // A std::string with an explicit length where needed, because UTF-16 content holds zero bytes
  // that would end a plain literal early.
  std::string Raw;
  bool bOk;
  std::string Text; // expected text, or a part of the reason on failure
};

class TextFileRead : public ::testing::TestWithParam<FTextReadCase> {};

// On success the text must match exactly. On failure the caller's string must keep its earlier
// value, which the preset "untouched" shows, and the reason must hold both the path and the
// expected word.
TEST_P(TextFileRead, DecodesOrRefuses) {
  const FTestFolder folder;
  const std::string path = folder.Path("text.txt");
  WriteRaw(path, GetParam().Raw);
  std::string text = "untouched";
  std::string reason;
  ASSERT_EQ(qvk::ReadTextFile(path, text, &reason), GetParam().bOk) << reason;
  if (GetParam().bOk) {
    EXPECT_EQ(text, GetParam().Text);
  } else {
    EXPECT_EQ(text, "untouched");
    EXPECT_NE(reason.find(path), std::string::npos) << reason;
    EXPECT_NE(reason.find(GetParam().Text), std::string::npos) << reason;
  }
}

// The pair case stores D834 DD1E low byte first: 0x10000 + (0x34 << 10) + 0x11E gives U+1D11E,
// which is F0 9D 84 9E in UTF-8. The odd case has three bytes after the mark, so its second unit
// is cut. Literals are split after FE because a hex escape would otherwise take the following A as
// one more digit.
INSTANTIATE_TEST_SUITE_P(
    Encodings, TextFileRead,
    ::testing::Values(FTextReadCase{"PlainUtf8", "caf\xC3\xA9\n", true, "caf\xC3\xA9\n"},
                      FTextReadCase{"Utf8BomStripped", "\xEF\xBB\xBFkey=1", true, "key=1"},
                      FTextReadCase{"Empty", "", true, ""},
                      FTextReadCase{"Utf16LE",
                                    std::string("\xFF\xFE"
                                                "A\0\xE9\0",
                                                6),
                                    true, "A\xC3\xA9"},
                      FTextReadCase{"Utf16LESurrogatePair",
                                    std::string("\xFF\xFE\x34\xD8\x1E\xDD", 6), true,
                                    "\xF0\x9D\x84\x9E"},
                      FTextReadCase{"Utf16BE", std::string("\xFE\xFF\0A\0B", 6), true, "AB"},
                      FTextReadCase{"Utf16LEOddByteCount",
                                    std::string("\xFF\xFE"
                                                "A\0B",
                                                5),
                                    false, "truncated"},
                      FTextReadCase{"Utf16LELoneHighSurrogate",
                                    std::string("\xFF\xFE\x34\xD8"
                                                "A\0",
                                                6),
                                    false, "surrogate"},
                      FTextReadCase{"Utf16LELoneLowSurrogate", std::string("\xFF\xFE\x1E\xDD", 4),
                                    false, "surrogate"},
                      FTextReadCase{"Utf16LEEndsInHighSurrogate",
                                    std::string("\xFF\xFE\x34\xD8", 4), false, "surrogate"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A text, the encoding asked for and the exact bytes that must result, byte order mark included.
struct FTextWriteCase {
  const char* Name;
  std::string Text;
  qvk::ETextEncoding Encoding;
  std::string Raw; // the bytes on disk
};

class TextFileWrite : public ::testing::TestWithParam<FTextWriteCase> {};

// Comparing the raw bytes first matters: a writer and a reader sharing the same mistake would
// still pass the round trip.
TEST_P(TextFileWrite, WritesBytesAndReadsBack) {
  const FTestFolder folder;
  const std::string path = folder.Path("out.txt");
  ASSERT_TRUE(qvk::WriteTextFile(path, GetParam().Text, GetParam().Encoding));
  EXPECT_EQ(ReadRaw(path), GetParam().Raw);
  std::string back;
  ASSERT_TRUE(qvk::ReadTextFile(path, back));
  EXPECT_EQ(back, GetParam().Text);
}

// AsciiOrUtf16LE picks by content: "abc" and a line feed stay four bytes without a mark, while one
// character outside ASCII turns the whole file into UTF-16. There the two characters take 2 + 2 +
// 4 = 8 bytes, counting the mark.
INSTANTIATE_TEST_SUITE_P(
    Encodings, TextFileWrite,
    ::testing::Values(FTextWriteCase{"Utf8", "caf\xC3\xA9", qvk::ETextEncoding::Utf8,
                                     "caf\xC3\xA9"},
                      FTextWriteCase{"AsciiStaysOneBytePerCharacter", "abc\n",
                                     qvk::ETextEncoding::AsciiOrUtf16LE, "abc\n"},
                      FTextWriteCase{"NonAsciiBecomesUtf16LE", "\xC3\xA9\xF0\x9D\x84\x9E",
                                     qvk::ETextEncoding::AsciiOrUtf16LE,
                                     std::string("\xFF\xFE\xE9\0\x34\xD8\x1E\xDD", 8)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(AtomicWrite, ReplacesTheFileAndLeavesNoTemporary) {
  const FTestFolder folder;
  const std::string path = folder.Path("data.bin");
  WriteRaw(path, "old contents");
  WriteRaw(path, "new");
  EXPECT_EQ(ReadRaw(path), "new");
  // Comparing the whole listing, not just looking for data.bin, is what would reveal a leftover
  // temporary file.
  EXPECT_EQ(qvk::ListFiles(folder.Path()), std::vector<std::string>{"data.bin"});
}

// Under an umask that would let everyone read, a private file is still only its owner's, whether
// it is new or replaces a file that others could read.
TEST(AtomicWrite, PrivateTextIsOnlyTheOwners) {
  const FTestFolder folder;
  const std::string fresh = folder.Path("fresh.json");
  const std::string replaced = folder.Path("replaced.json");
  // The file to be replaced starts out readable by others, so a write that took over its old mode
  // would be caught.
  WriteRaw(replaced, "{}");
  ::chmod(replaced.c_str(), 0644);
  // The umask belongs to the whole process. Both results are kept in variables and asserted only
  // after it is restored, because a failing ASSERT leaves the test at once and would pass a zero
  // mask on to later tests.
  const mode_t oldMask = ::umask(0);
  const bool bFresh = qvk::WritePrivateTextFile(fresh, "{\"a\": 1}");
  const bool bReplaced = qvk::WritePrivateTextFile(replaced, "{\"b\": 2}");
  ::umask(oldMask);
  ASSERT_TRUE(bFresh);
  ASSERT_TRUE(bReplaced);
  for (const std::string& path : {fresh, replaced}) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask 0777 drops the file type bits from st_mode and leaves the permissions, where 0600
    // means read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
  EXPECT_EQ(ReadRaw(replaced), "{\"b\": 2}");
  EXPECT_EQ(qvk::ListFiles(folder.Path()).size(), 2u); // no temporary left
}

TEST(AtomicWrite, CreatesMissingParentFolders) {
  const FTestFolder folder;
  const std::string path = folder.Path("a/b/data.bin");
  WriteRaw(path, "x");
  EXPECT_EQ(ReadRaw(path), "x");
}

// Runs in a child process: a file-size limit makes the write fail half-way, as a full disk would.
void WriteOverLimitAndExit(const std::string& folder, const std::string& path) {
  // By default SIGXFSZ ends the process. Ignored, it lets the write call return an error instead,
  // which is the path under test.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{1024, 1024};
  setrlimit(RLIMIT_FSIZE, &limit);
  std::string reason;
  // The data is 1 MiB against a limit of 1 KiB, so the write must break off after it has begun.
  const bool bWritten = qvk::WriteBinaryFile(path, std::vector<uint8_t>(1 << 20, 7), &reason);
  std::vector<uint8_t> back;
  const bool bOldKept = qvk::ReadBinaryFile(path, back) && back == Bytes("good");
  // One entry means the old data.bin alone; a half-written temporary would make it two.
  const bool bNoTemporary = qvk::ListFiles(folder).size() == 1;
  const bool bNamed = reason.find(path) != std::string::npos;
  // The exit code is all the parent sees, so the four checks are folded into it: 0 only if the
  // write failed, the old content stands, nothing is left over and the reason names the path.
  std::exit(!bWritten && bOldKept && bNoTemporary && bNamed ? 0 : 1);
}

TEST(AtomicWrite, FailedWriteKeepsTheOldFile) {
  const FTestFolder folder;
  const std::string path = folder.Path("data.bin");
  WriteRaw(path, "good");
  // The child keeps the lowered limit and the ignored signal to itself, so later tests can still
  // write large files.
  EXPECT_EXIT(WriteOverLimitAndExit(folder.Path(), path), ::testing::ExitedWithCode(0), "");
}

// Someone who can write to the folder plants links at every name an earlier release chose for its
// temporary file (the target's name, ".tmp-", the process id and a counter). Neither the link's
// target nor the links themselves may be touched by the write.
TEST(AtomicWrite, NeverFollowsALinkAtAGuessableTemporaryName) {
  const FTestFolder folder;
  const std::string path = folder.Path("user_gauges.json");
  const std::string victim = folder.Path("victim.txt");
  WriteRaw(victim, "precious");
  WriteRaw(path, "old");
  std::vector<std::string> planted;
  for (int counter = 0; counter < 1000; ++counter) {
    // The write below runs in this same process, so getpid gives the id that such a name would
    // carry.
    planted.push_back(path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter));
    ASSERT_EQ(::symlink(victim.c_str(), planted.back().c_str()), 0);
  }
  std::string reason;
  ASSERT_TRUE(qvk::WriteBinaryFile(path, Bytes("new"), &reason)) << reason;
  EXPECT_EQ(ReadRaw(victim), "precious");
  EXPECT_EQ(ReadRaw(path), "new");
  // is_symlink looks at the path itself, so this shows the target is a real file and not one of
  // the links moved into place.
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  for (const std::string& link : planted) {
    ASSERT_TRUE(std::filesystem::is_symlink(link)) << link;
  }
  // The listing counts the 1000 links, since they lead to a regular file, plus the victim and the
  // target: 1002 entries.
  EXPECT_EQ(qvk::ListFiles(folder.Path()).size(), planted.size() + 2) << "no temporary is left";
}

// The refusal must leave the folder standing; replacing it with a file would lose whatever it
// holds.
TEST(AtomicWrite, RefusesAFolderAsTarget) {
  const FTestFolder folder;
  ASSERT_TRUE(qvk::MakeDirectories(folder.Path("sub")));
  std::string reason;
  EXPECT_FALSE(qvk::WriteBinaryFile(folder.Path("sub"), Bytes("x"), &reason));
  EXPECT_TRUE(qvk::DirectoryExists(folder.Path("sub")));
  EXPECT_FALSE(reason.empty());
}

struct FExactCase {
  const char* Name;
  uint64_t Bytes;
  bool bOk;
};

class ReadExact : public ::testing::TestWithParam<FExactCase> {};

// The file has 3 bytes. Asking for 2 fails just like asking for 4, so a file that has grown is
// noticed as well as one cut short, and the reason gives the real size in both cases.
TEST_P(ReadExact, NeedsTheExactSize) {
  const FTestFolder folder;
  const std::string path = folder.Path("three.bin");
  WriteRaw(path, "abc");
  // Eight bytes leave room for the largest request of 4, so no case can write past the end.
  std::vector<char> buffer(8, '-');
  std::string reason;
  ASSERT_EQ(qvk::ReadFileExact(path, buffer.data(), GetParam().Bytes, &reason), GetParam().bOk);
  if (GetParam().bOk) {
    EXPECT_EQ(std::string(buffer.data(), 3), "abc");
  } else {
    EXPECT_NE(reason.find("is 3 bytes long"), std::string::npos) << reason;
    EXPECT_NE(reason.find(path), std::string::npos) << reason;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadExact,
                         ::testing::Values(FExactCase{"Exact", 3, true},
                                           FExactCase{"Shorter", 2, false},
                                           FExactCase{"Longer", 4, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FileReads, MissingFileFailsWithItsName) {
  const FTestFolder folder;
  const std::string path = folder.Path("missing.bin");
  std::vector<uint8_t> data;
  std::string reason;
  EXPECT_FALSE(qvk::ReadBinaryFile(path, data, &reason));
  EXPECT_NE(reason.find(path), std::string::npos);
  char byte = 0;
  EXPECT_FALSE(qvk::ReadFileExact(path, &byte, 1, &reason));
  // A size of -1 marks a failure and keeps it apart from an empty file, whose size is 0.
  EXPECT_EQ(qvk::FileSize(path), -1);
}

TEST(FileReads, FolderIsNotReadAsAFile) {
  const FTestFolder folder;
  std::string text;
  std::string reason;
  EXPECT_FALSE(qvk::ReadTextFile(folder.Path(), text, &reason));
  EXPECT_EQ(qvk::FileSize(folder.Path()), -1);
}

TEST(FileAppend, CreatesThenAppends) {
  const FTestFolder folder;
  // The log folder does not exist yet, so the first append has to create both the folder and the
  // file.
  const std::string path = folder.Path("log/frames.bin");
  ASSERT_TRUE(qvk::AppendBinaryFile(path, Bytes("ab")));
  ASSERT_TRUE(qvk::AppendBinaryFile(path, Bytes("cd")));
  EXPECT_EQ(ReadRaw(path), "abcd");
  EXPECT_EQ(qvk::FileSize(path), 4);
}

TEST(FolderListing, SortedFilteredAndSeparated) {
  const FTestFolder folder;
  // The names are written out of order, so a listing in order of creation would not pass as
  // sorted.
  for (const char* name : {"b.json", "a.json", "c.txt"}) {
    WriteRaw(folder.Path(name), "x");
  }
  // A folder whose name ends in .json must not slip through the suffix filter into the list of
  // files.
  ASSERT_TRUE(qvk::MakeDirectories(folder.Path("z.json")));
  ASSERT_TRUE(qvk::MakeDirectories(folder.Path("d")));
  EXPECT_EQ(qvk::ListFiles(folder.Path(), ".json"), (std::vector<std::string>{"a.json", "b.json"}));
  EXPECT_EQ(qvk::ListFiles(folder.Path()).size(), 3u);
  EXPECT_EQ(qvk::ListDirectories(folder.Path()), (std::vector<std::string>{"d", "z.json"}));
  EXPECT_TRUE(qvk::ListFiles(folder.Path("missing")).empty());
}

TEST(FileOperations, MoveAndDelete) {
  const FTestFolder folder;
  WriteRaw(folder.Path("a/one.bin"), "1");
  std::string reason;
  // The move takes a whole folder and creates the missing parent "moved" on the way.
  ASSERT_TRUE(qvk::MoveFile(folder.Path("a"), folder.Path("moved/a"), &reason)) << reason;
  EXPECT_TRUE(qvk::FileExists(folder.Path("moved/a/one.bin")));
  // DeleteFile refuses a folder; only DeleteDirectoryTree removes one. A second delete of the same
  // file also counts as a failure, not as already done.
  EXPECT_FALSE(qvk::DeleteFile(folder.Path("moved/a"), &reason));
  EXPECT_TRUE(qvk::DeleteFile(folder.Path("moved/a/one.bin")));
  EXPECT_FALSE(qvk::DeleteFile(folder.Path("moved/a/one.bin"), &reason));
  EXPECT_TRUE(qvk::DeleteDirectoryTree(folder.Path("moved")));
  EXPECT_FALSE(qvk::DirectoryExists(folder.Path("moved")));
  EXPECT_FALSE(qvk::MoveFile(folder.Path("missing"), folder.Path("x"), &reason));
}

TEST(FileOperations, MoveWithoutReplacingNeverOverwrites) {
  struct FCase {
    const char* Name;
    const char* Existing; // what stands at the target first; nullptr: nothing
    bool bMoved;
  };
  const FCase cases[] = {
      {"free target", nullptr, true},
      {"a file stands there", "earlier", false},
      {"an empty file stands there", "", false},
  };
  for (const FCase& c : cases) {
    const FTestFolder folder;
    const std::string from = folder.Path("user_gauges.json");
    const std::string to = folder.Path("user_gauges.json.bad");
    WriteRaw(from, "broken");
    // This tests the pointer, not the length, so the row with an empty text still creates an empty
    // file, and that too must block the move.
    if (c.Existing) {
      WriteRaw(to, c.Existing);
    }
    std::string reason;
    EXPECT_EQ(qvk::MoveFileNoReplace(from, to, &reason), c.bMoved) << c.Name;
    // Existing is null only in the row that moves, and there the other branch is taken, so no null
    // pointer reaches the comparison.
    EXPECT_EQ(ReadRaw(to), c.bMoved ? "broken" : c.Existing) << c.Name;
    EXPECT_EQ(qvk::FileExists(from), !c.bMoved) << c.Name;
    EXPECT_EQ(reason.empty(), c.bMoved) << c.Name << ": " << reason;
  }
}

TEST(FileOperations, MoveToAnotherDiskCopiesThenRemoves) {
  const FTestFolder folder;
  // The target lies outside the test folder, so this test has to remove it itself. The process id
  // keeps runs at the same time apart.
  const std::string other = "/dev/shm/qvk_core_move_" + std::to_string(::getpid());
  struct stat shm {};
  struct stat here {};
  // Different st_dev values mean different file systems, between which a plain rename cannot work.
  // Without two of them the copying path would not be reached, so the test is skipped.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(folder.Path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  WriteRaw(folder.Path("map/part/a.bin"), "abc");
  std::string reason;
  ASSERT_TRUE(qvk::MoveFile(folder.Path("map"), other, &reason)) << reason;
  EXPECT_EQ(ReadRaw(other + "/part/a.bin"), "abc");
  EXPECT_FALSE(qvk::DirectoryExists(folder.Path("map")));
  std::error_code ignored;
  // The overload with an error code does not throw, so trouble while clearing up cannot fail the
  // test.
  std::filesystem::remove_all(other, ignored);
}

struct FInsideCase {
  const char* Name;
  // Relative to the test folder, not to the maps folder it is compared with.
  const char* Path;
  bool bInside;
};

class InsideFolder : public ::testing::TestWithParam<FInsideCase> {};

TEST_P(InsideFolder, ComparesWholePathParts) {
  const FTestFolder folder;
  ASSERT_TRUE(qvk::MakeDirectories(folder.Path("maps/bay")));
  ASSERT_TRUE(qvk::MakeDirectories(folder.Path("maps2")));
  EXPECT_EQ(qvk::IsInsideFolder(folder.Path(GetParam().Path), folder.Path("maps")),
            GetParam().bInside);
}

// maps2 begins with the same letters as maps, so comparing plain text would wrongly accept it.
// Dot-dot parts are resolved first: maps/bay/../../maps2 becomes maps2, while maps/bay/../bay
// becomes maps/bay. The folder does not count as inside itself.
INSTANTIATE_TEST_SUITE_P(
    Paths, InsideFolder,
    ::testing::Values(FInsideCase{"Child", "maps/bay", true},
                      FInsideCase{"NotYetCreated", "maps/bay/new/file.bin", true},
                      FInsideCase{"TheFolderItself", "maps", false},
                      FInsideCase{"TheFolderWithSlash", "maps/", false},
                      FInsideCase{"SiblingWithSamePrefix", "maps2", false},
                      FInsideCase{"EscapesWithDotDot", "maps/bay/../../maps2", false},
                      FInsideCase{"DotDotStaysInside", "maps/bay/../bay", true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(InsideFolderLinks, SymbolicLinkOutOfTheFolderIsOutside) {
  const FTestFolder folder;
  ASSERT_TRUE(qvk::MakeDirectories(folder.Path("maps")));
  ASSERT_TRUE(qvk::MakeDirectories(folder.Path("elsewhere")));
  std::filesystem::create_directory_symlink(folder.Path("elsewhere"), folder.Path("maps/link"));
  // By its text the path lies in maps, but the link leads to elsewhere. The file does not exist,
  // so the link must be resolved even when the end of the path is missing.
  EXPECT_FALSE(qvk::IsInsideFolder(folder.Path("maps/link/file"), folder.Path("maps")));
}

TEST(PathHelpers, NamesAndNormalisedPaths) {
  EXPECT_EQ(qvk::FileName("/a/b/run.json"), "run.json");
  // Only the last extension goes, so job.result.json keeps its .result.
  EXPECT_EQ(qvk::BaseName("/a/b/job.result.json"), "job.result");
  EXPECT_EQ(qvk::ParentPath("/a/b/run.json"), "/a/b");
  EXPECT_EQ(qvk::AbsolutePath("/a/b/../c/./d/"), "/a/c/d");
  EXPECT_EQ(qvk::JoinPath("/a", "b"), "/a/b");
  // An absolute second part stands on its own, so a site given as a full path is kept.
  EXPECT_EQ(qvk::JoinPath("/project", "/tmp/site"), "/tmp/site");
}

} // namespace
