// The worker's part of a download: unpack, measure, hash and write one file, and the re-check of
// a file kept from an earlier attempt. Touches nothing but the file system below the partial
// folder.

#include "Web/QVKMapDownloads.h"

#include "Platform/Core/QVKCompression.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKHash.h"
#include "Platform/Core/QVKText.h"

namespace {

bool Sha1Matches(const FQVKMapFile& file, const std::vector<uint8_t>& data) {
  return file.Sha1.empty() || qvk::EqualsIgnoreCase(qvk::Sha1Hex(data), file.Sha1);
}

} // namespace

std::string VerifyAndWriteMapFile(const FQVKMapFile& file, const std::string& partialFolder,
                                  std::vector<uint8_t> bytes) {
  const char* path = file.Path.c_str();
  if (!IsSafeMapFilePath(file.Path)) {
    return file.Path + " is not a path inside the map folder";
  }
  std::vector<uint8_t> data;
  if (file.ZSize <= 0) {
    data = std::move(bytes);
  } else {
    if (static_cast<int64_t>(bytes.size()) != file.ZSize) {
      return qvk::Printf("%s: got %lld bytes, expected %lld", path,
                         static_cast<long long>(bytes.size()), static_cast<long long>(file.ZSize));
    }
    if (file.Size > MaxMapFileBytes) {
      return qvk::Printf("%s is too large to unpack", path);
    }
    // A negative size is refused before any unpacking.
    if (file.Size < 0 ||
        !qvk::ZlibDecompress(bytes, data, static_cast<uint64_t>(file.Size), nullptr,
                             static_cast<uint64_t>(std::max<int64_t>(file.Size, 1)))) {
      return qvk::Printf("%s: could not unpack", path);
    }
  }
  if (static_cast<int64_t>(data.size()) != file.Size) {
    return qvk::Printf("%s: %lld bytes, expected %lld", path, static_cast<long long>(data.size()),
                       static_cast<long long>(file.Size));
  }
  if (!Sha1Matches(file, data)) {
    return qvk::Printf("%s: checksum does not match", path);
  }
  const std::string destination = qvk::JoinPath(partialFolder, file.Path);
  // A link among the folders on the way would carry the write out of the map folder; one at the
  // file itself is replaced by the rename, never written through.
  if (!qvk::IsLinkFreeBelow(partialFolder, qvk::ParentPath(file.Path))) {
    return qvk::Printf("could not write %s (a link stands in the way)", destination.c_str());
  }
  // Written under a temporary name and renamed, so a crash never leaves a part-written file
  // that a later attempt would take for whole.
  if (!qvk::MakeDirectories(qvk::ParentPath(destination)) ||
      !qvk::WriteBinaryFile(destination, data)) {
    return qvk::Printf("could not write %s (disk full?)", destination.c_str());
  }
  return {};
}

bool IsKeptMapFileWhole(const FQVKMapFile& file, const std::string& partialFolder) {
  if (!IsSafeMapFilePath(file.Path) || !qvk::IsLinkFreeBelow(partialFolder, file.Path) ||
      file.Size < 0) {
    return false;
  }
  std::vector<uint8_t> data;
  return qvk::ReadBinaryFileNoFollow(qvk::JoinPath(partialFolder, file.Path), data,
                                     static_cast<uint64_t>(file.Size)) &&
         static_cast<int64_t>(data.size()) == file.Size && Sha1Matches(file, data);
}
