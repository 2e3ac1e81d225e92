#pragma once
// A lock file that keeps two processes from doing the same work at once: it is created
// exclusively and holds the id of the process that made it, so a lock left behind by a process
// that is gone can be told apart from one in use, and is taken over.

#include <string>

namespace qvk {

enum class ELockResult {
  Acquired,      // this process holds the lock now
  HeldElsewhere, // a running process holds it (or the file is not one this code can judge)
  Failed,        // the file could not be created or taken over
};

class FLockFile {
public:
  FLockFile() = default;
  ~FLockFile(); // releases the lock
  FLockFile(const FLockFile&) = delete;
  FLockFile& operator=(const FLockFile&) = delete;

  // Creates `path` holding this process's id. A lock whose process no longer runs is taken over.
  // Anything but Acquired comes with a whole-sentence reason that names the file.
  ELockResult Acquire(const std::string& path, std::string* reason = nullptr);
  // Deletes the lock file when this process holds it and the file still holds this process's id.
  void Release();
  bool IsHeld() const { return bHeld; }

private:
  std::string Path;
  bool bHeld = false;
};

} // namespace qvk
