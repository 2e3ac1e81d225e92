#pragma once
// Whole-file reads and writes, folder listing and creation. Every call reports failure as a
// flag plus a whole-sentence reason; nothing throws.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qvk {

// Text files: UTF-8 (with or without a byte-order mark) or UTF-16LE with a byte-order mark,
// returned as UTF-8. A UTF-16 file with an odd byte count or a broken surrogate fails.
bool ReadTextFile(const std::string& path, std::string& outUtf8, std::string* reason = nullptr);

enum class ETextEncoding { Utf8, AsciiOrUtf16LE };
// Written to an unguessable temporary name beside the target (created exclusively, never through
// a link), synced, and renamed into place, so a failed write or a crash never replaces a good
// file; a failure removes the temporary file. AsciiOrUtf16LE writes one byte per character when
// all are below 128 and UTF-16LE with a byte-order mark otherwise.
bool WriteTextFile(const std::string& path, const std::string& utf8,
                   ETextEncoding encoding = ETextEncoding::Utf8, std::string* reason = nullptr);

// The same atomic write of UTF-8 text, to a file that only its owner can read or write: the
// temporary file is created with mode 0600, so the text is never readable by others, not even
// for a moment.
bool WritePrivateTextFile(const std::string& path, const std::string& utf8,
                          std::string* reason = nullptr);

bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>& out, std::string* reason = nullptr);
// Reads exactly `bytes` bytes into `dst`; fails (with the file's real size in the reason) when the
// file is not exactly that long.
bool ReadFileExact(const std::string& path, void* dst, uint64_t bytes, std::string* reason = nullptr);
// Reads bytes [offset, offset + bytes) of the file into `dst`, so that threads can read the pieces
// of one large file side by side; fails when the file ends before them.
bool ReadFilePart(const std::string& path, uint64_t offset, void* dst, uint64_t bytes,
                  std::string* reason = nullptr);
bool WriteBinaryFile(const std::string& path, std::span<const uint8_t> data, std::string* reason = nullptr);
// Appends to a file (created when missing); used by logs of records such as history frames.
bool AppendBinaryFile(const std::string& path, std::span<const uint8_t> data, std::string* reason = nullptr);

// Whole reads and writes on an open descriptor, going on after interrupted calls. Each returns the
// bytes it moved, fewer only at the end of the file or on an error (then in `error` when given).
// A read at `offset` -1 reads from the descriptor's position, otherwise from that offset.
size_t WriteToDescriptor(int fd, const void* data, size_t bytes, int* error = nullptr);
size_t ReadFromDescriptor(int fd, void* data, size_t bytes, int64_t offset = -1);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Anything at all at the path, a link that leads nowhere included.
bool PathExists(const std::string& path);
// -1 when the file does not exist or is not a regular file.
int64_t FileSize(const std::string& path);
bool MakeDirectories(const std::string& path, std::string* reason = nullptr);
bool DeleteFile(const std::string& path, std::string* reason = nullptr);
bool DeleteDirectoryTree(const std::string& path, std::string* reason = nullptr);
bool MoveFile(const std::string& from, const std::string& to, std::string* reason = nullptr);
// Renames a file within its file system, failing instead of replacing anything at `to`; for
// copies set aside that must never overwrite an earlier one.
bool MoveFileNoReplace(const std::string& from, const std::string& to,
                       std::string* reason = nullptr);

// Reads that never follow a link: a link at the path (or anything but a regular file) is refused,
// and a file larger than maxBytes fails before anything is read. For files in folders that others
// may have written, such as downloads.
int64_t FileSizeNoFollow(const std::string& path); // -1 unless a regular file, not a link
bool ReadBinaryFileNoFollow(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes,
                            std::string* reason = nullptr);
// True when no part of `relative` (a path below `root`) that exists is a link or a special file,
// so a write at root/relative lands inside root.
bool IsLinkFreeBelow(const std::string& root, const std::string& relative);
// Copies a folder with everything below it to `to`, which must not exist. Links and special files
// are refused, not followed; on any failure what was copied is removed again.
bool CopyDirectoryTree(const std::string& from, const std::string& to,
                       std::string* reason = nullptr);
// Bytes of all regular files below a folder, at any depth, links not followed; 0 when missing.
int64_t DirectoryTreeSize(const std::string& path);
// Free and total bytes of the file system that holds `path` (which must exist).
bool GetDiskSpace(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes);

// Names (not paths) of the regular files in `dir` whose name ends with `suffix` (empty = all),
// sorted by name. A missing folder gives an empty list.
std::vector<std::string> ListFiles(const std::string& dir, const std::string& suffix = "");
std::vector<std::string> ListDirectories(const std::string& dir);

// Path helpers over std::filesystem, in UTF-8.
std::string JoinPath(const std::string& a, const std::string& b);
std::string AbsolutePath(const std::string& path);
bool IsAbsolutePath(const std::string& path);
// Resolves "..", "." and symbolic links of the parts that exist.
std::string CanonicalPath(const std::string& path);
// True when `path` (after CanonicalPath) lies inside `folder` (after CanonicalPath), not equal to it.
bool IsInsideFolder(const std::string& path, const std::string& folder);
std::string FileName(const std::string& path);
std::string BaseName(const std::string& path);   // file name without its last extension
std::string ParentPath(const std::string& path);

} // namespace qvk
