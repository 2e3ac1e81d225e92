#include "Platform/Core/QVKLockFile.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKProcess.h"
#include "Platform/Core/QVKText.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvk {

namespace {

// A lock holds a process id and a line break; anything longer is not a lock of ours.
constexpr size_t MaxLockBytes = 64;

void SetReason(std::string* reason, std::string text) {
  if (reason) {
    *reason = std::move(text);
  }
}

std::string ErrnoText(int error) {
  return std::strerror(error);
}

std::string LockText(int64_t processId) {
  return std::to_string(processId) + "\n";
}

enum class ELockRead { Read, Missing, NotAFile, Unreadable };

// The text of an existing lock file. Opened without blocking, so that a pipe or device put in
// its place cannot stall the program.
ELockRead ReadLock(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENOENT ? ELockRead::Missing : ELockRead::Unreadable;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return ELockRead::NotAFile;
  }
  char buffer[MaxLockBytes + 1];
  const size_t done = ReadFromDescriptor(fd, buffer, sizeof buffer);
  ::close(fd);
  out.assign(buffer, done);
  return ELockRead::Read;
}

// The process id a lock holds; false when the text is not one id (an empty or foreign file).
bool ParseProcessId(const std::string& text, int64_t& out) {
  if (text.size() > MaxLockBytes) {
    return false;
  }
  const std::string trimmed = Trim(text);
  int64_t id = 0;
  if (trimmed.empty() || trimmed.find_first_not_of("0123456789") != std::string::npos ||
      !ParseInt64(trimmed, id) || id <= 0) {
    return false;
  }
  out = id;
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  return WriteToDescriptor(fd, text.data(), text.size()) == text.size();
}

} // namespace

FLockFile::~FLockFile() {
  Release();
}

ELockResult FLockFile::Acquire(const std::string& path, std::string* reason) {
  Release();
  const int64_t self = CurrentProcessId();
  const std::string mine = LockText(self);
  // A few rounds: a lock released or taken over by another process meanwhile is looked at again.
  for (int round = 0; round < 3; ++round) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const bool bWritten = WriteAll(fd, mine);
      const int writeError = errno;
      if (::close(fd) != 0 || !bWritten) {
        ::unlink(path.c_str());
        SetReason(reason, "The lock file " + path +
                              " could not be written: " + ErrnoText(writeError) + ".");
        return ELockResult::Failed;
      }
      Path = path;
      bHeld = true;
      return ELockResult::Acquired;
    }
    if (errno != EEXIST) {
      SetReason(reason,
                "The lock file " + path + " could not be created: " + ErrnoText(errno) + ".");
      return ELockResult::Failed;
    }

    std::string held;
    switch (ReadLock(path, held)) {
    case ELockRead::Missing:
      continue; // released since
    case ELockRead::NotAFile:
      SetReason(reason, "The lock path " + path + " is not a file; nothing can be locked there.");
      return ELockResult::Failed;
    case ELockRead::Unreadable:
      SetReason(reason, "The lock file " + path +
                            " exists but could not be read: " + ErrnoText(errno) + ".");
      return ELockResult::HeldElsewhere;
    case ELockRead::Read:
      break;
    }
    int64_t owner = 0;
    if (!ParseProcessId(held, owner)) {
      // Locks are written whole by one write, so this one is being made right now or is not ours.
      SetReason(reason, "The lock file " + path +
                            " holds no process id; delete it if no other run is using it.");
      return ELockResult::HeldElsewhere;
    }
    if (IsProcessRunning(owner)) {
      SetReason(reason,
                Printf("The lock file %s belongs to process %lld, which is still running%s.",
                       path.c_str(), static_cast<long long>(owner),
                       owner == self ? " (this program)" : ""));
      return ELockResult::HeldElsewhere;
    }

    // The owner is gone. The stale lock is moved aside under a name of this process before it is
    // deleted: of two processes taking it over at once only one can move it, and a new lock that
    // a running process made meanwhile is recognised by its text and given back.
    const std::string aside = path + ".stale." + std::to_string(self);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
      if (errno == ENOENT) {
        continue;
      }
      SetReason(reason, "The stale lock file " + path +
                            " could not be taken over: " + ErrnoText(errno) + ".");
      return ELockResult::Failed;
    }
    std::string moved;
    if (ReadLock(aside, moved) != ELockRead::Read || moved != held) {
      // Linked back, it cannot replace a lock made in the meantime by yet another process.
      if (::link(aside.c_str(), path.c_str()) == 0 || errno == EEXIST) {
        ::unlink(aside.c_str());
      } else {
        ::rename(aside.c_str(), path.c_str());
      }
      SetReason(reason, "The lock file " + path +
                            " was taken by another process while its stale lock was replaced.");
      return ELockResult::HeldElsewhere;
    }
    ::unlink(aside.c_str());
  }
  SetReason(reason, "The lock file " + path + " kept changing while it was being taken.");
  return ELockResult::HeldElsewhere;
}

void FLockFile::Release() {
  if (!bHeld) {
    return;
  }
  bHeld = false;
  std::string held;
  // A lock that another process has taken over since is its lock now.
  if (ReadLock(Path, held) == ELockRead::Read && held == LockText(CurrentProcessId())) {
    ::unlink(Path.c_str());
  }
  Path.clear();
}

} // namespace qvk
