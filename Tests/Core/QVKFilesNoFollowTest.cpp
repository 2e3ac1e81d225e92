// Reads, checks and copies that never follow a link, for folders that others may have written.

#include "Platform/Core/QVKFiles.h"

#include "Core/QVKTestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using qvk::test::FTestFolder;

// A folder with a file, a nested folder, a link to a file outside and a pipe.
struct FLinkyFolder {
  // The tree holds two regular files, of 5 and 3 bytes, and the tests count on these sizes.
  // WriteTextFile also makes root and sub, so the links and the pipe must come after it.
  explicit FLinkyFolder(const FTestFolder& folder) : Root(folder.Path("root")) {
    EXPECT_TRUE(qvk::WriteTextFile(folder.Path("outside.txt"), "secret"));
    EXPECT_TRUE(qvk::WriteTextFile(Root + "/file.txt", "12345"));
    EXPECT_TRUE(qvk::WriteTextFile(Root + "/sub/deep.txt", "abc"));
    EXPECT_EQ(::symlink(folder.Path("outside.txt").c_str(), (Root + "/link.txt").c_str()), 0);
    // This link leads to the folder that holds root itself, so a walk that followed it would come
    // back into root again and again.
    EXPECT_EQ(::symlink(folder.Path().c_str(), (Root + "/linkdir").c_str()), 0);
    // Opening a pipe for reading normally waits for a writer, and there is none here, so a reader
    // that did not refuse it would hang the test.
    EXPECT_EQ(::mkfifo((Root + "/pipe").c_str(), 0600), 0);
  }
  std::string Root;
};

// The limit is inclusive: 5 bytes pass with a limit of 5 and fail with 4. Only the last part of a
// path is held to the rule, so linkdir/outside.txt is read although linkdir is a link. Links
// higher up are the concern of IsLinkFreeBelow.
TEST(NoFollowReads, OnlyRegularFilesWithinTheirLimit) {
  FTestFolder folder;
  const FLinkyFolder f(folder);
  const struct {
    const char* Name;
    uint64_t Max;
    bool bOk;
  } cases[] = {{"file.txt", 5, true},
               {"file.txt", 4, false},
               {"link.txt", 100, false},
               {"pipe", 100, false},
               {"sub", 100, false},
               {"missing", 100, false},
               {"linkdir/outside.txt", 100, true}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes;
    std::string reason;
    EXPECT_EQ(qvk::ReadBinaryFileNoFollow(f.Root + "/" + c.Name, bytes, c.Max, &reason), c.bOk)
        << c.Name;
    EXPECT_EQ(reason.empty(), c.bOk) << c.Name << ": " << reason;
  }
  EXPECT_EQ(qvk::FileSizeNoFollow(f.Root + "/file.txt"), 5);
  EXPECT_EQ(qvk::FileSizeNoFollow(f.Root + "/link.txt"), -1);
  EXPECT_EQ(qvk::FileSizeNoFollow(f.Root + "/pipe"), -1);
}

// Here every part below the root counts, the last one included. Parts that do not exist yet pass,
// as in sub/new/x.bin, so a path can be checked before it is created. A pipe fails although it is
// no link, and an empty path stands for the root itself.
TEST(NoFollowReads, LinksOnTheWayBelowARoot) {
  FTestFolder folder;
  const FLinkyFolder f(folder);
  const struct {
    const char* Relative;
    bool bFree;
  } cases[] = {{"file.txt", true},      {"sub/deep.txt", true},
               {"sub/new/x.bin", true}, {"linkdir/outside.txt", false},
               {"linkdir", false},      {"link.txt", false},
               {"pipe", false},         {"", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(qvk::IsLinkFreeBelow(f.Root, c.Relative), c.bFree) << c.Relative;
  }
}

TEST(FolderCopies, CopyWholeOrNothing) {
  FTestFolder folder;
  ASSERT_TRUE(qvk::WriteTextFile(folder.Path("plain/a.txt"), "12345"));
  ASSERT_TRUE(qvk::WriteTextFile(folder.Path("plain/b/c.txt"), "abc"));
  ASSERT_TRUE(qvk::CopyDirectoryTree(folder.Path("plain"), folder.Path("copy")));
  std::string text;
  ASSERT_TRUE(qvk::ReadTextFile(folder.Path("copy/b/c.txt"), text));
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(qvk::DirectoryTreeSize(folder.Path("copy")), 8);
  std::string reason;
  // The target exists from the first copy, and a copy never merges into a folder that is already
  // there.
  EXPECT_FALSE(qvk::CopyDirectoryTree(folder.Path("plain"), folder.Path("copy"), &reason));

  // A link or a pipe stops the copy, and nothing of it is left.
  const FLinkyFolder f(folder);
  EXPECT_FALSE(qvk::CopyDirectoryTree(f.Root, folder.Path("bad"), &reason));
  EXPECT_FALSE(qvk::PathExists(folder.Path("bad")));
  EXPECT_FALSE(reason.empty());
  // Sizes count files, never what links lead to.
  EXPECT_EQ(qvk::DirectoryTreeSize(f.Root), 8);
  // A link given as the starting folder is not followed either, so it counts as 0 bytes.
  EXPECT_EQ(qvk::DirectoryTreeSize(f.Root + "/linkdir"), 0);
}

} // namespace
