/*
 * Tests the lock file against real processes and real files: each case prepares what lies at the
 * path, tries to take the lock, then checks the result, the reason and what is left on disk.
 * Owners are simulated by writing process ids: this process, its parent, which still runs, and a
 * child that has ended. The later tests cover release by the destructor, release after another
 * process took the file over, and a folder that does not exist.
 */
#include "Platform/Core/QVKLockFile.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKProcess.h"

#include "QVKTestFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using qvk::ELockResult;

std::string Pid(int64_t id) {
  return std::to_string(id) + "\n";
}

// The id of a process that has run and is gone.
int64_t GoneProcessId() {
  // The child leaves through _exit, so it runs no exit handlers and does not flush its copy of the
  // parent's output buffers.
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  // Until it is waited for, an ended child stays a zombie and its id still counts as in use.
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

std::string ReadText(const std::string& path) {
  std::string text;
  return qvk::ReadTextFile(path, text) ? text : "(none)";
}

// What lies at the lock's path before it is taken, and what taking it gives.
struct FLockCase {
  const char* Name;
  std::function<void(const std::string& path)> Before;
  ELockResult Result;
  const char* Words; // in the reason; empty when acquired
};

TEST(LockFile, IsTakenOnlyFromNoOneOrFromAProcessThatIsGone) {
  const std::string self = Pid(qvk::CurrentProcessId());
  // The returned function holds its own copy of the text, as it runs long after this call has
  // ended.
  const auto write = [](std::string text) {
    return [text](const std::string& path) { ASSERT_TRUE(qvk::WriteTextFile(path, text)); };
  };
  const FLockCase cases[] = {
      {"no lock", [](const std::string&) {}, ELockResult::Acquired, ""},
      {"a stale lock", write(Pid(GoneProcessId())), ELockResult::Acquired, ""},
      {"a running process's lock", write(Pid(::getppid())), ELockResult::HeldElsewhere,
       "still running"},
      {"this program's own lock", write(self), ELockResult::HeldElsewhere, "(this program)"},
      {"an empty file", write(""), ELockResult::HeldElsewhere, "holds no process id"},
      {"another kind of file", write("locked by Ann\n"), ELockResult::HeldElsewhere,
       "holds no process id"},
      {"process id 0", write("0\n"), ELockResult::HeldElsewhere, "holds no process id"},
      {"a folder", [](const std::string& path) { ASSERT_TRUE(qvk::MakeDirectories(path)); },
       ELockResult::Failed, "is not a file"},
  };
  for (const FLockCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const qvk::test::FTestFolder folder;
    const std::string path = folder.Path("job.lock");
    c.Before(path);
    // Read after the preparation, so that a refused attempt can be compared with exactly what it
    // found.
    const std::string before = ReadText(path);

    qvk::FLockFile lock;
    std::string reason;
    EXPECT_EQ(lock.Acquire(path, &reason), c.Result) << reason;
    EXPECT_EQ(lock.IsHeld(), c.Result == ELockResult::Acquired);
    if (c.Result == ELockResult::Acquired) {
      EXPECT_EQ(ReadText(path), self);
      lock.Release();
      EXPECT_FALSE(qvk::FileExists(path));
    } else {
      EXPECT_NE(reason.find(c.Words), std::string::npos) << reason;
      EXPECT_NE(reason.find(path), std::string::npos) << reason;
      EXPECT_EQ(ReadText(path), before); // another's lock is left as it was
    }
    // No helper file may stay beside the lock: one file is expected while the lock exists,
    // otherwise none.
    EXPECT_EQ(qvk::ListFiles(folder.Path()).size(), qvk::FileExists(path) ? 1u : 0u);
  }
}

TEST(LockFile, IsReleasedWhenItGoesAndOnlyWhileItIsStillOurs) {
  const qvk::test::FTestFolder folder;
  const std::string path = folder.Path("job.lock");
  {
    // Release is not called in this block, so the file must go with the object. The second attempt
    // is refused even though the id in the file is that of its own process.
    qvk::FLockFile lock;
    ASSERT_EQ(lock.Acquire(path), ELockResult::Acquired);
    qvk::FLockFile second;
    EXPECT_EQ(second.Acquire(path), ELockResult::HeldElsewhere);
  }
  EXPECT_FALSE(qvk::FileExists(path));

  qvk::FLockFile lock;
  ASSERT_EQ(lock.Acquire(path), ELockResult::Acquired);
  // Another process has taken the file over meanwhile: its lock is not ours to delete.
  const std::string other = Pid(::getppid());
  ASSERT_TRUE(qvk::WriteTextFile(path, other));
  lock.Release();
  EXPECT_EQ(ReadText(path), other);
}

TEST(LockFile, ReportsAFolderWhereNoLockCanBeMade) {
  const qvk::test::FTestFolder folder;
  // The folder "missing" is never made, so creating the file in it has to fail.
  const std::string path = folder.Path("missing/job.lock");
  qvk::FLockFile lock;
  std::string reason;
  EXPECT_EQ(lock.Acquire(path, &reason), ELockResult::Failed);
  EXPECT_NE(reason.find("could not be created"), std::string::npos) << reason;
  EXPECT_FALSE(lock.IsHeld());
}

} // namespace
