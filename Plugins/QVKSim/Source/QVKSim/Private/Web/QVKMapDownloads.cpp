// The catalogue read last, the one running download and the per-map errors, and the steps of a
// download: next file or piece, its request, its check on a worker, and the install at the end.

#include "Web/QVKMapDownloads.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Http/QVKHttp.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>

namespace {

// State of one download, carried from callback to callback. FileIndex is the file being worked on,
// PartIndex and PartBuffer gather its pieces, and Entry is the job's own copy, so a newly fetched
// catalogue does not disturb it.
struct FQVKMapDownloadJob {
  FQVKMapEntry Entry;
  int32_t FileIndex = 0;
  // Finished files, counted in download bytes (packed size where there is one) like TotalBytes;
  // CurrentFileBytes adds the file under way.
  int64_t BytesDone = 0;
  int64_t CurrentFileBytes = 0;
  int32_t PartIndex = 0;
  std::vector<uint8_t> PartBuffer;
  int64_t TotalBytes = 1;
  std::string Status;
  bool bCancelled = false;
  // The request in flight, abandoned through this flag; null when none.
  std::shared_ptr<std::atomic<bool>> Request;
  // The partial folder, fixed at the start (the maps folder cannot change while a job runs).
  std::string PartialFolder;
  // The file kept from an earlier attempt that failed its re-check, so it is asked for again.
  int32_t RecheckFailedFile = -1;
};

std::vector<FQVKMapEntry> Catalog;
// The one lasting owner of the job; callbacks hold weak references. Resetting it is what makes
// their late answers count for nothing.
std::shared_ptr<FQVKMapDownloadJob> Job;
// Keyed by the id in lower case: ids compare without regard to case.
std::map<std::string, std::string> Errors;
FQVKMapDownloadLimits Limits;

using FJobRef = std::weak_ptr<FQVKMapDownloadJob>;

// The job a callback was made for, when it is still the running one.
FQVKMapDownloadJob* Current(const FJobRef& ref) {
  // The raw pointer stays good only while Job holds the same object, so it must not be used after
  // FinishMapDownload.
  const std::shared_ptr<FQVKMapDownloadJob> job = ref.lock();
  return job && job == Job ? job.get() : nullptr;
}

bool IsWebLocation(const std::string& location) {
  const std::string head = qvk::ToLower(location.substr(0, 8));
  return qvk::StartsWith(head, "http://") || qvk::StartsWith(head, "https://");
}

void DownloadNextMapFile();

// Ends the job either way: a text records a failure, an empty one starts the install. Job is gone
// afterwards, so callers return at once and touch no reference into it.
void FinishMapDownload(const std::string& error) {
  if (!Job) {
    return;
  }
  // Entry and folder are copied because the reset below destroys the job they belong to.
  const FQVKMapEntry entry = Job->Entry;
  const std::string partial = Job->PartialFolder;
  Job.reset();
  const std::string key = qvk::ToLower(entry.Id);
  if (!error.empty()) {
    Errors[key] = error; // the partial folder stays for the next attempt
    return;
  }
  // A map without its site header would count as not installed and could never be read.
  if (qvk::FileSizeNoFollow(qvk::JoinPath(partial, "header.json")) < 0) {
    Errors[key] = "the download has no header.json, so the map was not put in place";
    return;
  }
  // For an installed map this is the folder it already has, in whichever search root, so an update
  // replaces it there. That root may be on another file system than the partial folder.
  const std::string target = GetMapFolder(entry.Id);
  std::string aside;
  if (qvk::PathExists(target)) {
    aside = SetMapFolderAside(target, qvk::FileName(target) + "_" + MapFolderStamp());
    if (aside.empty()) {
      Errors[key] = "could not move the old copy aside (is a run using it?)";
      return;
    }
  }
  if (!PutMapFolderInPlace(partial, target)) {
    // Never leave the user without the map: the old copy goes back where it was.
    if (!aside.empty()) {
      qvk::MoveFileNoReplace(aside, target);
    }
    Errors[key] = "could not put the map in place";
    return;
  }
  // `.version` only marks a partial folder for resuming; an installed map is read through
  // map_version.json, written next.
  const std::string versionFile = qvk::JoinPath(target, ".version");
  if (qvk::PathExists(versionFile)) {
    qvk::DeleteFile(versionFile);
  }
  qvk::WriteTextFile(qvk::JoinPath(target, "map_version.json"),
                     MapVersionJson(entry.Id, entry.Version), qvk::ETextEncoding::AsciiOrUtf16LE);
  Errors.erase(key);
}

// Runs on the game thread with the worker's result; an empty error means the file was checked and
// written, and the job moves on.
void OnMapFileChecked(const FJobRef& ref, const std::string& error) {
  FQVKMapDownloadJob* job = Current(ref);
  if (job == nullptr) {
    return;
  }
  if (job->bCancelled) {
    FinishMapDownload("Cancelled");
    return;
  }
  if (!error.empty()) {
    FinishMapDownload(error);
    return;
  }
  job->BytesDone += MapFileDownloadSize(job->Entry.Files[static_cast<size_t>(job->FileIndex)]);
  // These bytes are now in BytesDone and would otherwise be counted twice in the progress.
  job->CurrentFileBytes = 0;
  ++job->FileIndex;
  DownloadNextMapFile();
}

// Hands a whole file to a worker, which checks it and writes it into the partial folder.
void CheckMapFile(std::vector<uint8_t> bytes) {
  const FQVKMapFile& file = Job->Entry.Files[static_cast<size_t>(Job->FileIndex)];
  Job->Status = qvk::Printf("Checking %s", file.Path.c_str());
  // The shared holder lets the task be copied without duplicating the file's bytes.
  auto work = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  // The worker gets its own copies of the file entry and folder, since the job may end while it
  // runs. Job itself is touched only back on the game thread, through the weak reference.
  qvk::Tasks::Launch([ref = FJobRef(Job), file, partial = Job->PartialFolder, work] {
    std::string error = VerifyAndWriteMapFile(file, partial, std::move(*work));
    work->clear();
    qvk::GameThread::Post([ref, error = std::move(error)] { OnMapFileChecked(ref, error); });
  });
}

std::string TooMuchText(const FQVKMapFile& file) {
  return qvk::Printf("%s: the server sent more than the %lld bytes expected", file.Path.c_str(),
                     static_cast<long long>(MapFileDownloadSize(file)));
}

// Takes one answer: an unsplit file goes straight to its check, while pieces are gathered until
// all have come.
void AddMapFilePart(std::vector<uint8_t> bytes) {
  const FQVKMapFile& file = Job->Entry.Files[static_cast<size_t>(Job->FileIndex)];
  if (file.Parts < 1) {
    CheckMapFile(std::move(bytes));
    return;
  }
  // Tested before the bytes are added, so the buffer never outgrows the announced size: with 100
  // expected and 60 held, a piece of 50 makes 110 and ends the download.
  if (static_cast<int64_t>(Job->PartBuffer.size() + bytes.size()) > MapFileDownloadSize(file)) {
    FinishMapDownload(TooMuchText(file));
    return;
  }
  Job->PartBuffer.insert(Job->PartBuffer.end(), bytes.begin(), bytes.end());
  ++Job->PartIndex;
  Job->CurrentFileBytes = static_cast<int64_t>(Job->PartBuffer.size());
  // PartIndex already counts the piece just added: with 3 parts, 1 and 2 ask for another and 3
  // joins them.
  if (Job->PartIndex < file.Parts) {
    DownloadNextMapFile();
    return;
  }
  // Both the index and the buffer must be back at their start before the next file, because
  // DownloadNextMapFile looks for kept files only then.
  Job->PartIndex = 0;
  std::vector<uint8_t> joined = std::move(Job->PartBuffer);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  Job->PartBuffer.clear();
  CheckMapFile(std::move(joined));
}

void OnMapFileResponse(const FJobRef& ref, const std::string& name,
                       const qvk::FHttpResponse& response) {
  FQVKMapDownloadJob* job = Current(ref);
  if (job == nullptr) {
    return;
  }
  // The request is over; its flag is dropped so that a later cancel does not signal it.
  job->Request.reset();
  if (job->bCancelled) {
    FinishMapDownload("Cancelled");
    return;
  }
  const FQVKMapFile& file = job->Entry.Files[static_cast<size_t>(job->FileIndex)];
  // Must come before the general failure test, which would report an oversized answer as a missing
  // connection.
  if (!response.bSucceeded && response.bTooLarge) {
    FinishMapDownload(TooMuchText(file));
    return;
  }
  if (!response.bSucceeded) {
    FinishMapDownload("no connection to the download server");
    return;
  }
  if (response.Status != 200) {
    FinishMapDownload(
        qvk::Printf("server answered %d for %s", static_cast<int>(response.Status), name.c_str()));
    return;
  }
  AddMapFilePart(std::vector<uint8_t>(response.Body.begin(), response.Body.end()));
}

// Asks for the file at FileIndex (or its next piece), from the server or the folder on disk.
void RequestMapFile() {
  const FQVKMapFile& file = Job->Entry.Files[static_cast<size_t>(Job->FileIndex)];
  // The plain name serves the disk path and the messages; the web address below uses the
  // percent-encoded one.
  const std::string name = MapFileRequestName(Job->Entry.Id, file, Job->PartIndex, false);
  Job->Status = qvk::Printf("Downloading %s (%d of %d)", file.Path.c_str(), Job->FileIndex + 1,
                            static_cast<int>(Job->Entry.Files.size()));
  // What this request may still bring: the file's download size less its pieces so far.
  const int64_t expected = std::max<int64_t>(
      MapFileDownloadSize(file) - static_cast<int64_t>(Job->PartBuffer.size()), 0);
  const std::string location = GetMapCatalogUrl();
  // A catalogue on disk has its map files beside it. They are read during this call, and pieces
  // follow one another through nested calls until the whole file goes to a worker.
  if (!IsWebLocation(location)) {
    std::vector<uint8_t> bytes;
    const std::string path = qvk::JoinPath(MapBaseUrl(location), name);
    if (!qvk::ReadBinaryFileNoFollow(path, bytes, static_cast<uint64_t>(expected))) {
      // The read fails both for an absent file and for one over the limit; the size on disk tells
      // which message fits.
      FinishMapDownload(qvk::FileSizeNoFollow(path) > expected ? TooMuchText(file)
                                                               : "missing on the server: " + name);
      return;
    }
    AddMapFilePart(std::move(bytes));
    return;
  }
  qvk::FHttpRequest request;
  request.Url =
      MapBaseUrl(location) + "/" + MapFileRequestName(Job->Entry.Id, file, Job->PartIndex, true);
  request.MaxBodyBytes = std::max<int64_t>(expected, 1);
  // The time allowed grows with the size: 50,000,000 bytes at a rate of 1,000,000 add 50 seconds
  // to the minimum. The floor of 1 keeps a rate of zero from dividing by zero.
  request.TimeoutSeconds =
      Limits.MinTimeoutSeconds +
      static_cast<float>(static_cast<double>(expected) /
                         static_cast<double>(std::max<int64_t>(Limits.TimeoutBytesPerSecond, 1)));
  request.LowSpeedBytesPerSecond = Limits.LowSpeedBytesPerSecond;
  request.LowSpeedSeconds = Limits.LowSpeedSeconds;
  const FJobRef ref = Job;
  // The pieces already held are added, so the progress of a split file does not fall back when its
  // next piece starts.
  request.OnProgress = [ref](int64_t received, int64_t) {
    if (FQVKMapDownloadJob* job = Current(ref)) {
      job->CurrentFileBytes = received + static_cast<int64_t>(job->PartBuffer.size());
    }
  };
  // The request shares ownership of the flag, so it stays valid for the transport even after the
  // job is gone.
  Job->Request = std::make_shared<std::atomic<bool>>(false);
  request.Cancel = Job->Request;
  qvk::Http::GetTransport()->Send(
      std::move(request),
      [ref, name](const qvk::FHttpResponse& response) { OnMapFileResponse(ref, name, response); });
}

// The file at FileIndex was found at its full size in the partial folder; a worker reads it
// again and checks its SHA-1, since a size alone says nothing of what the bytes are.
void RecheckKeptMapFile() {
  const FQVKMapFile& file = Job->Entry.Files[static_cast<size_t>(Job->FileIndex)];
  Job->Status = qvk::Printf("Checking %s", file.Path.c_str());
  qvk::Tasks::Launch([ref = FJobRef(Job), file, partial = Job->PartialFolder] {
    const bool bWhole = IsKeptMapFileWhole(file, partial);
    qvk::GameThread::Post([ref, bWhole] {
      FQVKMapDownloadJob* job = Current(ref);
      if (job == nullptr) {
        return;
      }
      if (job->bCancelled) {
        FinishMapDownload("Cancelled");
        return;
      }
      if (bWhole) {
        job->BytesDone +=
            MapFileDownloadSize(job->Entry.Files[static_cast<size_t>(job->FileIndex)]);
        ++job->FileIndex;
      } else {
        // Makes the loop in DownloadNextMapFile stop at this file and request it; its size still
        // matches, so without the mark it would be checked again without end.
        job->RecheckFailedFile = job->FileIndex;
      }
      DownloadNextMapFile();
    });
  });
}

// The step every stage returns to: it skips files already kept, then requests the next file or
// piece, or finishes when none is left. It may end the job before returning.
void DownloadNextMapFile() {
  if (!Job) {
    return;
  }
  if (Job->bCancelled) {
    FinishMapDownload("Cancelled");
    return;
  }
  const auto count = static_cast<int32_t>(Job->Entry.Files.size());
  // Files kept from an earlier attempt are looked at only between files, never between pieces.
  while (Job->FileIndex < count && Job->PartIndex == 0 && Job->PartBuffer.empty() &&
         Job->FileIndex != Job->RecheckFailedFile) {
    const FQVKMapFile& file = Job->Entry.Files[static_cast<size_t>(Job->FileIndex)];
    if (!IsSafeMapFilePath(file.Path)) {
      FinishMapDownload(file.Path + " is not a path inside the map folder");
      return;
    }
    // The kept file is compared with its unpacked size, not with the download size used for
    // progress.
    const bool bKept =
        qvk::IsLinkFreeBelow(Job->PartialFolder, file.Path) &&
        qvk::FileSizeNoFollow(qvk::JoinPath(Job->PartialFolder, file.Path)) == file.Size;
    if (!bKept) {
      break;
    }
    // With a digest the worker decides and calls back here later; without one, the matching size
    // is all there is to go by.
    if (!file.Sha1.empty()) {
      RecheckKeptMapFile();
      return;
    }
    // Kept files count as downloaded, so a resumed download starts its progress where it stands
    // and can still reach the end.
    Job->BytesDone += MapFileDownloadSize(file);
    ++Job->FileIndex;
  }
  if (Job->FileIndex >= count) {
    FinishMapDownload("");
    return;
  }
  RequestMapFile();
}

} // namespace

FQVKMapDownloadLimits GetMapDownloadLimits() {
  return Limits;
}

void SetMapDownloadLimits(const FQVKMapDownloadLimits& limits) {
  Limits = limits;
}

// On failure `done` gets the error together with the catalogue read last, which stays in place.
// For a location on disk it runs before this function returns, for a web address later.
void FetchMapList(std::function<void(const std::vector<FQVKMapEntry>&, const std::string&)> done) {
  const std::string location = GetMapCatalogUrl();
  const auto finish = [done](const std::string& text, std::string error) {
    std::vector<FQVKMapEntry> list;
    // Parsing goes into a separate list, so a broken answer never replaces the good catalogue.
    if (error.empty() && ParseMapList(text, list, error)) {
      Catalog = std::move(list);
    }
    if (done) {
      done(Catalog, error);
    }
  };
  if (!IsWebLocation(location)) {
    std::string text;
    if (!qvk::ReadTextFile(location, text)) {
      finish("", "no map list at " + location);
      return;
    }
    finish(text, "");
    return;
  }
  qvk::FHttpRequest request;
  request.Url = location;
  request.TimeoutSeconds = Limits.CatalogTimeoutSeconds;
  // A catalogue is a few kilobytes a map; anything near this is no catalogue.
  request.MaxBodyBytes = int64_t{16} << 20;
  qvk::Http::GetTransport()->Send(std::move(request), [finish](const qvk::FHttpResponse& response) {
    if (response.bTooLarge) {
      finish("", "the map list could not be read");
    } else if (!response.bSucceeded) {
      finish("", "no connection to the download server");
    } else if (response.Status != 200) {
      finish("", qvk::Printf("the download server answered %d", static_cast<int>(response.Status)));
    } else {
      finish(response.Body, "");
    }
  });
}

const std::vector<FQVKMapEntry>& GetMapList() {
  return Catalog;
}

// False means the download was refused and nothing changed. True means it was accepted, though it
// may already have failed; GetMapDownloadError then holds the reason.
bool StartMapDownload(const FQVKMapEntry& entry) {
  if (Job || !IsValidMapId(entry.Id) || entry.Files.empty() ||
      !std::all_of(entry.Files.begin(), entry.Files.end(), IsValidMapFile)) {
    return false;
  }
  Errors.erase(qvk::ToLower(entry.Id));
  Job = std::make_shared<FQVKMapDownloadJob>();
  Job->Entry = entry;
  Job->TotalBytes = std::max<int64_t>(MapEntryDownloadSize(entry), 1);

  const std::string partial = GetPartialFolder(entry.Id);
  Job->PartialFolder = partial;
  if (qvk::PathExists(partial)) {
    std::string version;
    const bool bSameVersion =
        qvk::IsLinkFreeBelow(qvk::ParentPath(partial), qvk::FileName(partial)) &&
        qvk::DirectoryExists(partial) &&
        qvk::ReadTextFile(qvk::JoinPath(partial, ".version"), version) &&
        qvk::EqualsIgnoreCase(version, entry.Version);
    // Only a partial folder of the same version is resumed. Another is set aside whole, since
    // files of two versions could otherwise end up in one map.
    if (!bSameVersion &&
        SetMapFolderAside(partial, entry.Id + "_partial_" + MapFolderStamp()).empty()) {
      FinishMapDownload("could not set aside the earlier download in " + partial);
      return true;
    }
  }
  // Written before the first file, so that a download broken off at any later point can be
  // recognised and resumed.
  const std::string versionFile = qvk::JoinPath(partial, ".version");
  if (!qvk::MakeDirectories(partial) ||
      !qvk::WriteTextFile(versionFile, entry.Version, qvk::ETextEncoding::AsciiOrUtf16LE)) {
    FinishMapDownload(qvk::Printf("could not write %s (disk full?)", versionFile.c_str()));
    return true;
  }
  DownloadNextMapFile();
  return true;
}

// Only marks the job; it ends with "Cancelled" at its next callback or step. Until then
// IsMapDownloadBusy stays true and no other download can start.
void CancelMapDownload() {
  if (!Job) {
    return;
  }
  Job->bCancelled = true;
  if (Job->Request) {
    Job->Request->store(true);
  }
}

bool IsMapDownloadBusy() {
  return Job != nullptr;
}

bool IsDownloadingMap(const std::string& id) {
  return Job && qvk::EqualsIgnoreCase(Job->Entry.Id, id);
}

float GetMapDownloadProgress(std::string* status) {
  if (!Job) {
    if (status != nullptr) {
      status->clear();
    }
    return 0.0f;
  }
  if (status != nullptr) {
    *status = Job->Status;
  }
  // With 30 bytes done, 20 of the current file and 200 in total this gives 0.25.
  const double fraction = static_cast<double>(Job->BytesDone + Job->CurrentFileBytes) /
                          static_cast<double>(std::max<int64_t>(Job->TotalBytes, 1));
  return static_cast<float>(std::clamp(fraction, 0.0, 1.0));
}

std::string GetMapDownloadError(const std::string& id) {
  const auto it = Errors.find(qvk::ToLower(id));
  return it == Errors.end() ? std::string() : it->second;
}

// The order matters: an installed map is judged by its version before errors are looked at, so a
// failed update still shows as UpdateAvailable and Failed appears only for a map that is not
// installed.
EQVKMapState GetMapState(const FQVKMapEntry& entry) {
  if (IsDownloadingMap(entry.Id)) {
    return EQVKMapState::Downloading;
  }
  const std::string installed = GetInstalledMapVersion(entry.Id);
  if (!installed.empty()) {
    return qvk::EqualsIgnoreCase(installed, "local") ||
                   qvk::EqualsIgnoreCase(installed, entry.Version)
               ? EQVKMapState::Installed
               : EQVKMapState::UpdateAvailable;
  }
  return Errors.count(qvk::ToLower(entry.Id)) > 0 ? EQVKMapState::Failed
                                                  : EQVKMapState::NotInstalled;
}

void ResetMapDownloadsForTests() {
  // The request is told to stop before its job is dropped; an answer that still arrives finds no
  // current job and is ignored.
  if (Job && Job->Request) {
    Job->Request->store(true);
  }
  Job.reset();
  Catalog.clear();
  Errors.clear();
  Limits = FQVKMapDownloadLimits();
}
