/*
 * Wraps file, folder and path operations for Linux, reporting failures as a return value plus an
 * optional sentence in reason. Whole-file writes go through WriteAtomically, which fills a
 * temporary file beside the target and renames it over the target; appending works on the file
 * directly. Whole-file reads check the type and size first and hand over their result only when
 * complete, except where the caller supplies the buffer. Functions that use symlink_status or
 * O_NOFOLLOW look at a link itself, while the others see what it points to. The descriptor loops
 * at the end carry the partial reads and writes for the functions above them.
 */
#include "Platform/Core/QVKFiles.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qvk {

namespace {

void SetReason(std::string* reason, std::string text) {
  if (reason) {
    *reason = std::move(text);
  }
}

std::string ErrnoText(int error) {
  return std::strerror(error);
}

struct FFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FFilePtr = std::unique_ptr<std::FILE, FFileCloser>;

fs::path ToPath(const std::string& path) {
  return fs::path(path);
}

// Refuses folders and special files before reading, so a read never blocks on a pipe or device.
bool CheckRegularFile(const std::string& path, uint64_t& size, std::string* reason) {
  std::error_code ec;
  // status follows links, so a link to a regular file is accepted.
  const fs::file_status status = fs::status(ToPath(path), ec);
  if (ec || !fs::exists(status)) {
    SetReason(reason, "The file " + path + " does not exist.");
    return false;
  }
  if (!fs::is_regular_file(status)) {
    SetReason(reason, "The path " + path + " is not a regular file.");
    return false;
  }
  size = fs::file_size(ToPath(path), ec);
  if (ec) {
    SetReason(reason, "The size of the file " + path + " could not be read: " + ec.message() + ".");
    return false;
  }
  return true;
}

// Into a byte vector or straight into a string, so a text file is held once, not twice.
template <class TBytes> bool ReadAll(const std::string& path, TBytes& out, std::string* reason) {
  uint64_t size = 0;
  if (!CheckRegularFile(path, size, reason)) {
    return false;
  }
  // Containers cannot hold more than this, so the size is checked before the cast and the
  // allocation below.
  if (size > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
    SetReason(reason, "The file " + path + " is too large to read.");
    return false;
  }
  FFilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    SetReason(reason, "The file " + path + " could not be opened: " + ErrnoText(errno) + ".");
    return false;
  }
  // The size was taken before the open. If the file shrinks in between, the read comes up short
  // and fails; bytes added in between are not read.
  TBytes data(static_cast<size_t>(size), 0);
  const size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), file.get());
  if (got != data.size()) {
    SetReason(reason, Printf("The file %s could not be read completely (%zu of %zu bytes).",
                             path.c_str(), got, data.size()));
    return false;
  }
  out = std::move(data);
  return true;
}

bool EnsureParentFolder(const std::string& path, std::string* reason) {
  const fs::path parent = ToPath(path).parent_path();
  // A bare file name has no parent part and lies in the current folder, so there is nothing to
  // create.
  if (parent.empty()) {
    return true;
  }
  return MakeDirectories(parent.string(), reason);
}

// A name no other process can guess, so nobody can plant a link there before we open it.
std::string RandomSuffix() {
  uint8_t bytes[12] = {};
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked for, so the rest is requested again.
  while (got < sizeof(bytes)) {
    const ssize_t n = ::getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n <= 0) {
      break;
    }
    got += static_cast<size_t>(n);
  }
  if (got < sizeof(bytes)) {
    // No random source: still unique within the process; the exclusive open keeps it safe.
    static std::atomic<uint64_t> counter{0};
    // The counter sits above bit 40, so calls that read the same clock value still get different
    // mixes.
    const uint64_t mix =
        static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (counter.fetch_add(1) << 40);
    std::memcpy(bytes, &mix, sizeof(mix));
  }
  static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (const uint8_t b : bytes) {
    suffix += Digits[b % 36];
  }
  return suffix;
}

// Owns one file descriptor and closes it on destruction; -1 means it holds none. Copying is
// disabled because two owners would close the same number twice, and the second close could hit an
// unrelated file opened since.
class FDescriptor {
public:
  explicit FDescriptor(int fd = -1) : Fd(fd) {}
  ~FDescriptor() { Close(); }
  FDescriptor(const FDescriptor&) = delete;
  FDescriptor& operator=(const FDescriptor&) = delete;
  int Get() const { return Fd; }
  void Reset(int fd) {
    Close();
    Fd = fd;
  }
  // The error of the close, 0 when it went well.
  int Close() {
    // The member is cleared before closing, so a second Close, or the destructor after one, does
    // nothing and returns 0.
    const int fd = std::exchange(Fd, -1);
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

private:
  int Fd;
};

bool WriteWhole(int fd, std::span<const uint8_t> data, int& error) {
  return WriteToDescriptor(fd, data.data(), data.size(), &error) == data.size();
}

// Makes the rename itself durable. Some file systems cannot sync a folder; that is no failure.
int SyncFolder(const std::string& folder) {
  FDescriptor dir(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) {
    return errno;
  }
  if (::fsync(dir.Get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    return errno;
  }
  return 0;
}

// Writes to a fresh, unguessable name beside the target, syncs it and renames it into place, so
// readers see the old file or the whole new one, even after a crash or power loss.
// `mode` is the new file's permission before the umask; the file has it from its creation on.
bool WriteAtomically(const std::string& path, std::span<const uint8_t> data, std::string* reason,
                     mode_t mode = 0666) {
  std::error_code ec;
  if (fs::is_directory(ToPath(path), ec)) {
    SetReason(reason, "The path " + path + " is a folder, not a file.");
    return false;
  }
  if (!EnsureParentFolder(path, reason)) {
    return false;
  }
  std::string temporary;
  FDescriptor file;
  // Callers pass the error text in, so errno is read before Close and unlink can change it. While
  // temporary is empty nothing has been created and nothing is unlinked.
  const auto fail = [&](const std::string& why) {
    file.Close();
    if (!temporary.empty()) {
      ::unlink(temporary.c_str());
    }
    SetReason(reason, "The file " + path + " could not be written: " + why + ".");
    return false;
  };
  // Exclusive and without following links: a name that is taken, by anything, is never reused.
  for (int attempt = 0; attempt < 16 && file.Get() < 0; ++attempt) {
    const std::string candidate = path + ".tmp-" + RandomSuffix();
    const int fd =
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      temporary = candidate;
      // From here on, fail also removes the temporary file.
      file.Reset(fd);
    } else if (errno != EEXIST) {
      // Only a taken name is worth another try; a missing permission, for example, would fail the
      // same way again.
      return fail(ErrnoText(errno));
    }
  }
  if (file.Get() < 0) {
    return fail("no free temporary name was found beside it");
  }
  int error = 0;
  if (!WriteWhole(file.Get(), data, error)) {
    return fail(ErrnoText(error));
  }
  // The data must be on disk before the rename. In the other order a power loss could leave the
  // final name on a file with missing contents.
  if (::fsync(file.Get()) != 0) {
    return fail(ErrnoText(errno));
  }
  // Some file systems report a failed write only at close, so the result is checked while the old
  // file is still in place.
  if (const int closeError = file.Close(); closeError != 0) {
    return fail(ErrnoText(closeError));
  }
  // Replaces the name itself: if path is a link, the link gives way to the new file and its target
  // stays as it was.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return fail(ErrnoText(errno));
  }
  // Too late for fail: the temporary name is gone and the new contents are in place. A false
  // result here therefore does not mean that the old file is still there.
  if (const int syncError = SyncFolder(ToPath(path).parent_path().string()); syncError != 0) {
    SetReason(reason, "The file " + path + " was replaced, but its folder could not be synced: " +
                          ErrnoText(syncError) + ".");
    return false;
  }
  return true;
}

std::string Utf16BEToLE(std::string_view bytes) {
  std::string swapped(bytes);
  // Swaps the two bytes of each unit: 00 41 becomes 41 00. An odd last byte would stay as it is,
  // but the caller has refused that case.
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) {
    std::swap(swapped[i], swapped[i + 1]);
  }
  return swapped;
}

} // namespace

// Picks the encoding by the byte order mark: FF FE or FE FF means UTF-16, and anything else is
// passed on as UTF-8 without checking it. The mark is removed in each case, so it does not end up
// in front of the first line.
bool ReadTextFile(const std::string& path, std::string& outUtf8, std::string* reason) {
  std::string data;
  if (!ReadAll(path, data, reason)) {
    return false;
  }
  const std::string_view bytes(data);
  // char may be signed, in which case the byte FF would compare as -1 and not as 0xFF.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
  const bool bUtf16LE = bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
  const bool bUtf16BE = bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF;
  if (bUtf16LE || bUtf16BE) {
    const std::string_view body = bytes.substr(2);
    if (body.size() % 2 != 0) {
      SetReason(reason,
                "The UTF-16 text file " + path + " is truncated (it has an odd number of bytes).");
      return false;
    }
    std::string text;
    if (!Utf16LEToUtf8(bUtf16LE ? std::string(body) : Utf16BEToLE(body), text)) {
      SetReason(reason, "The UTF-16 text file " + path + " holds a broken surrogate pair.");
      return false;
    }
    outUtf8 = std::move(text);
    return true;
  }
  const bool bUtf8Bom = bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF;
  if (bUtf8Bom) {
    data.erase(0, 3);
  }
  outUtf8 = std::move(data);
  return true;
}

// With AsciiOrUtf16LE, pure ASCII is written unchanged, and one other character switches the whole
// file to UTF-16 with a mark: "é" becomes FF FE E9 00. UTF-8 is written without a mark, which
// ReadTextFile accepts.
bool WriteTextFile(const std::string& path, const std::string& utf8, ETextEncoding encoding,
                   std::string* reason) {
  std::string bytes;
  const bool bAscii = std::all_of(utf8.begin(), utf8.end(),
                                  [](char c) { return static_cast<unsigned char>(c) < 128; });
  if (encoding == ETextEncoding::AsciiOrUtf16LE && !bAscii) {
    bytes = "\xFF\xFE" + Utf8ToUtf16LE(utf8);
  } else {
    bytes = utf8;
  }
  return WriteAtomically(
      path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), reason);
}

// Read and write for the owner only. The permission is given at creation, so there is no moment at
// which others could open the file.
bool WritePrivateTextFile(const std::string& path, const std::string& utf8, std::string* reason) {
  return WriteAtomically(path,
                         std::span(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()),
                         reason, S_IRUSR | S_IWUSR);
}

bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>& out, std::string* reason) {
  return ReadAll(path, out, reason);
}

// Fails unless the file has exactly the given length. dst must hold that many bytes and may be
// partly filled when a read fails.
bool ReadFileExact(const std::string& path, void* dst, uint64_t bytes, std::string* reason) {
  uint64_t size = 0;
  if (!CheckRegularFile(path, size, reason)) {
    return false;
  }
  if (size != bytes) {
    SetReason(reason, Printf("The file %s is %llu bytes long; %llu bytes were expected.",
                             path.c_str(), static_cast<unsigned long long>(size),
                             static_cast<unsigned long long>(bytes)));
    return false;
  }
  // An empty file needs no buffer, so dst may be null here; the file must still exist.
  if (bytes == 0) {
    return true;
  }
  if (!dst) {
    SetReason(reason, "The file " + path + " has no buffer to be read into.");
    return false;
  }
  FFilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    SetReason(reason, "The file " + path + " could not be opened: " + ErrnoText(errno) + ".");
    return false;
  }
  // fread takes size_t; large files are read in pieces so any 64-bit size works.
  auto* target = static_cast<uint8_t*>(dst);
  uint64_t done = 0;
  while (done < bytes) {
    // A file of 2.5 GiB is read as 1, 1 and 0.5 GiB. A short piece ends the loop, and the total is
    // compared afterwards.
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(bytes - done, 1ull << 30));
    const size_t got = std::fread(target + done, 1, piece, file.get());
    done += got;
    if (got != piece) {
      break;
    }
  }
  if (done != bytes) {
    SetReason(reason, Printf("The file %s could not be read completely (%llu of %llu bytes).",
                             path.c_str(), static_cast<unsigned long long>(done),
                             static_cast<unsigned long long>(bytes)));
    return false;
  }
  return true;
}

bool WriteBinaryFile(const std::string& path, std::span<const uint8_t> data, std::string* reason) {
  return WriteAtomically(path, data, reason);
}

// Writes to the file in place, unlike WriteBinaryFile, so a failure can leave part of the data at
// its end. The file is created if missing, even when data is empty.
bool AppendBinaryFile(const std::string& path, std::span<const uint8_t> data, std::string* reason) {
  if (!EnsureParentFolder(path, reason)) {
    return false;
  }
  FFilePtr file(std::fopen(path.c_str(), "ab"));
  if (!file) {
    SetReason(reason,
              "The file " + path + " could not be opened for appending: " + ErrnoText(errno) + ".");
    return false;
  }
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file.get()) != data.size()) {
    SetReason(reason, "The file " + path + " could not be appended to: " + ErrnoText(errno) + ".");
    return false;
  }
  // fclose flushes what is still buffered, so a full disk may show only there. The pointer is
  // released first because the deleter would ignore that error.
  std::FILE* raw = file.release();
  if (std::fclose(raw) != 0) {
    SetReason(reason, "The file " + path + " could not be appended to: " + ErrnoText(errno) + ".");
    return false;
  }
  return true;
}

// Follows links: a link to a file counts, a dangling one does not.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(ToPath(path), ec);
}

bool DirectoryExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(ToPath(path), ec);
}

// Looks at the name itself, so a dangling link counts as existing here although FileExists and
// DirectoryExists deny it.
bool PathExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(fs::symlink_status(ToPath(path), ec));
}

// Returns -1 for a missing path, a folder or an error, which keeps an empty file (0) distinct.
int64_t FileSize(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(ToPath(path), ec)) {
    return -1;
  }
  const uintmax_t size = fs::file_size(ToPath(path), ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

bool MakeDirectories(const std::string& path, std::string* reason) {
  std::error_code ec;
  if (path.empty()) {
    SetReason(reason, "No folder was named to create.");
    return false;
  }
  if (fs::is_directory(ToPath(path), ec)) {
    return true;
  }
  fs::create_directories(ToPath(path), ec);
  // Another process may have created the folder in the meantime; what counts is that it is there
  // now.
  if (ec && !fs::is_directory(ToPath(path))) {
    SetReason(reason, "The folder " + path + " could not be created: " + ec.message() + ".");
    return false;
  }
  return true;
}

bool DeleteFile(const std::string& path, std::string* reason) {
  std::error_code ec;
  // The status of the name itself, so a link can be deleted even when it dangles, and its target
  // is left alone.
  const fs::file_status status = fs::symlink_status(ToPath(path), ec);
  if (ec || !fs::exists(status)) {
    SetReason(reason, "The file " + path + " does not exist.");
    return false;
  }
  if (fs::is_directory(status)) {
    SetReason(reason, "The path " + path + " is a folder, not a file.");
    return false;
  }
  if (!fs::remove(ToPath(path), ec) || ec) {
    SetReason(reason, "The file " + path + " could not be deleted: " + ec.message() + ".");
    return false;
  }
  return true;
}

bool DeleteDirectoryTree(const std::string& path, std::string* reason) {
  std::error_code ec;
  // A link to a folder is refused here, so the tree behind it is not touched.
  if (path.empty() || !fs::is_directory(fs::symlink_status(ToPath(path), ec))) {
    SetReason(reason, "The folder " + path + " does not exist.");
    return false;
  }
  // Deletes entry by entry, so an error can leave the tree partly removed.
  fs::remove_all(ToPath(path), ec);
  if (ec) {
    SetReason(reason, "The folder " + path + " could not be deleted: " + ec.message() + ".");
    return false;
  }
  return true;
}

// Moves files and folders, creating the target's parent folder if needed. Within one file system
// the rename replaces an existing target file.
bool MoveFile(const std::string& from, const std::string& to, std::string* reason) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(ToPath(from), ec))) {
    SetReason(reason, "The path " + from + " does not exist.");
    return false;
  }
  if (!EnsureParentFolder(to, reason)) {
    return false;
  }
  fs::rename(ToPath(from), ToPath(to), ec);
  std::error_code targetError;
  // The copy below runs only onto a free name, because its cleanup removes whatever is at the
  // target and would otherwise delete something that was there before.
  const bool bTargetFree = !fs::exists(fs::symlink_status(ToPath(to), targetError));
  if (ec == std::errc::cross_device_link && bTargetFree) {
    // Another disk: copy, and remove the source only once the copy is whole.
    std::error_code copyError;
    fs::copy(ToPath(from), ToPath(to), fs::copy_options::recursive, copyError);
    if (copyError) {
      std::error_code ignored;
      fs::remove_all(ToPath(to), ignored);
      ec = copyError;
    } else {
      // If the source cannot be removed, the move is reported as failed although the copy at the
      // target is whole.
      fs::remove_all(ToPath(from), ec);
    }
  }
  if (ec) {
    SetReason(reason,
              "The path " + from + " could not be moved to " + to + ": " + ec.message() + ".");
    return false;
  }
  return true;
}

// Fails when the target name is taken, with the check and the move as one step in the kernel.
// Unlike MoveFile it does not create the target's parent folder.
bool MoveFileNoReplace(const std::string& from, const std::string& to, std::string* reason) {
  const auto fail = [&](int error) {
    SetReason(reason,
              "The path " + from + " could not be moved to " + to + ": " + ErrnoText(error) + ".");
    return false;
  };
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // These two errors say that the flag or the call is not supported. Others, such as EEXIST for a
  // taken name, are final.
  if (errno != EINVAL && errno != ENOSYS) {
    return fail(errno);
  }
  // A file system without the no-replace rename: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) != 0) {
    return fail(errno);
  }
  if (::unlink(from.c_str()) != 0) {
    // Saved because the unlink that takes back the new name may change errno.
    const int error = errno;
    ::unlink(to.c_str());
    return fail(error);
  }
  return true;
}

// Like FileSize, but a link in the last part of the path gives -1 instead of its target's size.
int64_t FileSizeNoFollow(const std::string& path) {
  std::error_code ec;
  if (path.empty()) {
    return -1;
  }
  const fs::file_status status = fs::symlink_status(ToPath(path), ec);
  if (ec || !fs::is_regular_file(status)) {
    return -1;
  }
  return FileSize(path);
}

bool ReadBinaryFileNoFollow(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes,
                            std::string* reason) {
  // O_NOFOLLOW makes open fail with ELOOP on a link in the last part of the path. O_NONBLOCK keeps
  // the open from waiting when the name is a pipe, which the type check below then refuses.
  FDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) {
    SetReason(reason, errno == ELOOP
                          ? "The path " + path + " is a link, which is not followed."
                          : "The file " + path + " could not be opened: " + ErrnoText(errno) + ".");
    return false;
  }
  struct stat info {};
  // Asks the open descriptor rather than the path, so the file checked is the one that is read.
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    SetReason(reason, "The path " + path + " is not a regular file.");
    return false;
  }
  const auto size = static_cast<uint64_t>(info.st_size);
  // A file of exactly maxBytes is accepted. The limit is tested before the buffer is allocated.
  if (size > maxBytes) {
    SetReason(reason, Printf("The file %s is %llu bytes long, more than the %llu expected.",
                             path.c_str(), static_cast<unsigned long long>(size),
                             static_cast<unsigned long long>(maxBytes)));
    return false;
  }
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (ReadFromDescriptor(file.Get(), data.data(), data.size(), 0) != data.size()) {
    SetReason(reason, "The file " + path + " could not be read completely.");
    return false;
  }
  out = std::move(data);
  return true;
}

// Tests each part in turn: for "a/b" it looks at root/a and then root/a/b. root itself is not
// tested and may be a link. Special files such as pipes also give false.
bool IsLinkFreeBelow(const std::string& root, const std::string& relative) {
  fs::path at = ToPath(root);
  for (const fs::path& part : ToPath(relative)) {
    at /= part;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(at, ec);
    if (ec || !fs::exists(status)) {
      return true; // nothing below a missing part can be a link yet
    }
    if (!fs::is_directory(status) && !fs::is_regular_file(status)) {
      return false;
    }
  }
  return true;
}

bool CopyDirectoryTree(const std::string& from, const std::string& to, std::string* reason) {
  std::error_code ec;
  // The target must be free because a failed copy removes it as a whole.
  if (fs::exists(fs::symlink_status(ToPath(to), ec))) {
    SetReason(reason, "The folder " + to + " is there already.");
    return false;
  }
  const auto fail = [&](const std::string& why) {
    std::error_code ignored;
    fs::remove_all(ToPath(to), ignored);
    SetReason(reason, "The folder " + from + " could not be copied to " + to + ": " + why + ".");
    return false;
  };
  if (!fs::is_directory(fs::symlink_status(ToPath(from), ec)) ||
      !fs::create_directories(ToPath(to), ec)) {
    return fail(ec ? ec.message() : "it is not a folder");
  }
  fs::recursive_directory_iterator it(ToPath(from), ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Rebuilds the entry's place under the target: copying "x" to "y", "x/b/c" goes to "y/b/c". A
    // folder is visited before its contents, so its copy exists by the time they arrive.
    const fs::path target = ToPath(to) / it->path().lexically_relative(ToPath(from));
    std::error_code typeError;
    const fs::file_status status = it->symlink_status(typeError);
    if (typeError) {
      return fail(typeError.message());
    }
    std::error_code copyError;
    if (fs::is_directory(status)) {
      fs::create_directory(target, copyError);
    } else if (fs::is_regular_file(status)) {
      fs::copy_file(it->path(), target, copyError);
    } else {
      // One link or special file fails the whole copy, so the result is not silently missing an
      // entry.
      return fail(it->path().string() + " is a link or a special file");
    }
    if (copyError) {
      return fail(copyError.message());
    }
  }
  // An iteration error ends the loop just as the last entry does; without this check a partial
  // copy would pass as complete.
  if (ec) {
    return fail(ec.message());
  }
  if (const int syncError = SyncFolder(to); syncError != 0) {
    return fail(ErrnoText(syncError));
  }
  return true;
}

// Adds up file lengths, not the space taken on disk. Links are skipped, a missing folder gives 0,
// and a file whose size cannot be read adds nothing.
int64_t DirectoryTreeSize(const std::string& path) {
  int64_t total = 0;
  std::error_code ec;
  if (path.empty() || !fs::is_directory(fs::symlink_status(ToPath(path), ec))) {
    return 0;
  }
  fs::recursive_directory_iterator it(ToPath(path), ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError) && !it->is_symlink(typeError)) {
      const uintmax_t size = it->file_size(typeError);
      total += typeError ? 0 : static_cast<int64_t>(size);
    }
  }
  return total;
}

bool GetDiskSpace(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes) {
  std::error_code ec;
  const fs::space_info info = fs::space(ToPath(path), ec);
  if (ec || info.capacity == static_cast<uintmax_t>(-1)) {
    return false;
  }
  // available is what an ordinary process may use, which can be less than the free space when some
  // is reserved. Both outputs stay unchanged on failure.
  freeBytes = info.available;
  totalBytes = info.capacity;
  return true;
}

namespace {
// Returns bare names without the folder. Links count as what they point to, and a missing folder
// gives an empty list.
std::vector<std::string> ListEntries(const std::string& dir, bool bFolders,
                                     const std::string& suffix) {
  std::vector<std::string> names;
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(ToPath(dir), ec)) {
    return names;
  }
  fs::directory_iterator it(ToPath(dir), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    const bool bMatch = bFolders ? it->is_directory(typeError) : it->is_regular_file(typeError);
    if (typeError || !bMatch) {
      continue;
    }
    std::string name = it->path().filename().string();
    if (suffix.empty() || EndsWith(name, suffix)) {
      names.push_back(std::move(name));
    }
  }
  // The file system returns entries in no fixed order, so sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}
} // namespace

std::vector<std::string> ListFiles(const std::string& dir, const std::string& suffix) {
  return ListEntries(dir, false, suffix);
}

std::vector<std::string> ListDirectories(const std::string& dir) {
  return ListEntries(dir, true, "");
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) {
    return b;
  }
  // Joining with an empty path would add a trailing separator, turning "x" into "x/".
  if (b.empty()) {
    return a;
  }
  // If b is absolute it replaces a: "/x" joined with "/y" gives "/y".
  return (ToPath(a) / ToPath(b)).string();
}

namespace {
std::string WithoutTrailingSeparator(fs::path path) {
  std::string text = path.string();
  // The length check keeps the root folder "/" from becoming empty.
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  return text;
}
} // namespace

// Works on the text without resolving links: "/x/./y/../z/" becomes "/x/z". An empty path means
// the current folder.
std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(ToPath(path.empty() ? "." : path), ec);
  if (ec) {
    return path;
  }
  return WithoutTrailingSeparator(absolute.lexically_normal());
}

bool IsAbsolutePath(const std::string& path) {
  return ToPath(path).is_absolute();
}

// Resolves links in the part of the path that exists and keeps the rest as text, so it also works
// for a file not yet created.
std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(ToPath(AbsolutePath(path)), ec);
  if (ec) {
    return AbsolutePath(path);
  }
  return WithoutTrailingSeparator(canonical.lexically_normal());
}

// Compares part by part after resolving both paths, so "/data/ab" is not inside "/data/a" although
// the text starts the same.
bool IsInsideFolder(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) {
    return false;
  }
  const fs::path inner = ToPath(CanonicalPath(path));
  const fs::path outer = ToPath(CanonicalPath(folder));
  auto innerIt = inner.begin();
  for (auto outerIt = outer.begin(); outerIt != outer.end(); ++outerIt) {
    if (outerIt->empty()) {
      continue;
    }
    if (innerIt == inner.end() || *innerIt != *outerIt) {
      return false;
    }
    ++innerIt;
  }
  while (innerIt != inner.end() && innerIt->empty()) {
    ++innerIt;
  }
  // Something must be left over after the folder's own parts; a folder is therefore not inside
  // itself.
  return innerIt != inner.end();
}

std::string FileName(const std::string& path) {
  return ToPath(path).filename().string();
}

// Drops the last extension only: "x.tar.gz" gives "x.tar".
std::string BaseName(const std::string& path) {
  return ToPath(path).stem().string();
}

std::string ParentPath(const std::string& path) {
  return ToPath(path).parent_path().string();
}

// Repeats until everything is written, because write may accept just part of the data. Returns the
// bytes written; error is set only when that is less than asked for.
size_t WriteToDescriptor(int fd, const void* data, size_t bytes, int* error) {
  const auto* from = static_cast<const char*>(data);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::write(fd, from + done, bytes - done);
    // A signal interrupted the call before anything was written, so it is simply repeated.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (error != nullptr) {
        *error = n < 0 ? errno : ENOSPC;
      }
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

bool ReadFilePart(const std::string& path, uint64_t offset, void* dst, uint64_t bytes,
                  std::string* reason) {
  // Returns before the file is opened, so reading nothing succeeds even for a missing file.
  if (bytes == 0) {
    return true;
  }
  // pread takes a signed offset and returns a signed count, so larger values are refused before
  // the casts.
  if (!dst || offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
      bytes > static_cast<uint64_t>(std::numeric_limits<ssize_t>::max())) {
    SetReason(reason, "The file " + path + " has no place for the part to be read.");
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetReason(reason, "The file " + path + " could not be opened: " + ErrnoText(errno) + ".");
    return false;
  }
  const size_t done =
      ReadFromDescriptor(fd, dst, static_cast<size_t>(bytes), static_cast<int64_t>(offset));
  ::close(fd);
  if (done != bytes) {
    SetReason(reason, Printf("The file %s could not be read completely (%llu of %llu bytes from "
                             "byte %llu).",
                             path.c_str(), static_cast<unsigned long long>(done),
                             static_cast<unsigned long long>(bytes),
                             static_cast<unsigned long long>(offset)));
    return false;
  }
  return true;
}

// A negative offset reads from the descriptor's current position and advances it; otherwise pread
// leaves that position alone. A result below bytes means the end of the file or an error.
size_t ReadFromDescriptor(int fd, void* data, size_t bytes, int64_t offset) {
  auto* to = static_cast<char*>(data);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n =
        offset < 0 ? ::read(fd, to + done, bytes - done)
                   : ::pread(fd, to + done, bytes - done,
                             static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

} // namespace qvk
