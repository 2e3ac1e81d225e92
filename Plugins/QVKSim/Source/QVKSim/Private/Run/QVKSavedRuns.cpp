/*
 * Finds, describes and deletes run folders, working from the disk at each call and keeping no list
 * in memory. A readable "run.json" decides whether a folder is listed; the other files only add
 * details, and a missing one leaves a default value. Deletion does not depend on the listing: it
 * resolves the path it is given and checks it against the runs folder itself.
 */
#include "Run/QVKSavedRuns.h"

#include "Run/QVKHistory.h"
#include "Run/QVKRunState.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

void SetReason(std::string* reason, std::string text) {
  if (reason) {
    *reason = std::move(text);
  }
}

// The leading fields of "state.bin" come before the per-compartment arrays, so a prefix of the
// file usually holds them; listing many large runs then reads little.
constexpr size_t StatePrefixBytes = 4u << 20;

bool ReadPrefix(const std::string& path, size_t bytes, std::vector<uint8_t>& out) {
  // The closer runs only for a non-null handle, so a failed fopen never reaches fclose.
  struct FCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  const std::unique_ptr<std::FILE, FCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    return false;
  }
  out.resize(bytes);
  // The second resize cuts the buffer to the bytes really read, so a short file or a read error
  // yields fewer bytes, not trailing zeros.
  out.resize(std::fread(out.data(), 1, bytes, file.get()));
  return true;
}

// Reads the time in seconds that starts the last non-empty row; a missing file, no data row or an
// unreadable number gives 0.
float LastRowHours(const std::string& folder) {
  std::string text;
  if (!qvk::ReadTextFile(qvk::JoinPath(folder, "frames.csv"), text)) {
    return 0.0f;
  }
  const std::vector<std::string> lines = qvk::Split(text, '\n');
  for (size_t l = lines.size(); l-- > 1;) {
    const std::string line = qvk::Trim(lines[l]);
    if (line.empty()) {
      continue;
    }
    float seconds = 0.0f;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), seconds);
    (void)end;
    // A damaged last row gives 0; earlier rows are not tried in its place.
    return ec == std::errc() && std::isfinite(seconds) ? seconds * (1.0f / 3600.0f) : 0.0f;
  }
  return 0.0f;
}

} // namespace

std::string QVKRunsDir() {
  return qvk::AbsolutePath(qvk::JoinPath(qvk::JoinPath(qvk::Paths::SavedDir(), "QVK"), "Runs"));
}

bool ReadRunStateHeader(const std::string& folder, int64_t& outRunStartTicks, float& outRunSeconds,
                        bool& outRealDates, std::string* reason) {
  const std::string path = qvk::JoinPath(folder, "state.bin");
  const int64_t size = qvk::FileSize(path);
  std::vector<uint8_t> bytes;
  // No more than the file holds, so a small state costs no 4 MiB buffer.
  if (size < 0 || !ReadPrefix(path, std::min(static_cast<size_t>(size), StatePrefixBytes), bytes)) {
    SetReason(reason, "The run state " + path + " is missing.");
    return false;
  }
  FQVKRunState state;
  bool bRead = ReadRunStateHeaderBytes(bytes, path, state, reason);
  // A failed parse is repeated on the whole file only when the prefix was shorter than the file;
  // otherwise more bytes could not help.
  if (!bRead && static_cast<uint64_t>(size) > bytes.size()) {
    bRead = qvk::ReadBinaryFile(path, bytes, reason) &&
            ReadRunStateHeaderBytes(bytes, path, state, reason);
  }
  if (!bRead) {
    return false;
  }
  outRunStartTicks = state.RunStartTicks;
  outRunSeconds = state.TEnd;
  outRealDates = state.bRealDates;
  return true;
}

std::vector<FQVKSavedRun> ListSavedRuns() {
  const std::string runsDir = QVKRunsDir();
  std::vector<FQVKSavedRun> runs;
  for (const std::string& name : qvk::ListDirectories(runsDir)) {
    const std::string folder = runsDir + "/" + name;
    std::string text;
    qvk::FJson json;
    if (!qvk::ReadTextFile(qvk::JoinPath(folder, "run.json"), text) ||
        !qvk::ParseJson(text, json) || !json.is_object()) {
      continue;
    }
    FQVKSavedRun run;
    run.Folder = folder;
    if (const auto it = json.find("title"); it != json.end() && it->is_string()) {
      run.Title = it->get<std::string>();
    }
    if (const auto it = json.find("started"); it != json.end() && it->is_string()) {
      if (!qvk::FDateTime::ParseIso8601(it->get<std::string>(), run.Started)) {
        run.Started = qvk::FDateTime();
      }
    }
    run.HoursRecorded = LastRowHours(folder);
    run.HistoryBytes = qvk::FileSize(qvk::JoinPath(folder, "history.bin"));
    // The result is ignored on purpose: the outputs stay untouched on failure, so a run without a
    // usable state is still listed, with start ticks 0 and length 0.
    ReadRunStateHeader(folder, run.RunStartTicks, run.RunSeconds, run.bRealDates);
    runs.push_back(std::move(run));
  }
  // Folder names begin with the start time, so they settle runs started in the same instant.
  std::sort(runs.begin(), runs.end(), [](const FQVKSavedRun& a, const FQVKSavedRun& b) {
    // Runs whose start did not parse hold 0 ticks and so sort behind the dated ones.
    return a.Started != b.Started ? a.Started > b.Started : a.Folder > b.Folder;
  });
  return runs;
}

bool DeleteSavedRun(const std::string& folder, std::string* reason) {
  if (folder.empty()) {
    SetReason(reason, "No run folder was named to delete.");
    return false;
  }
  const std::string runsDir = qvk::CanonicalPath(QVKRunsDir());
  // Links and ".." are resolved first, so neither can lead the deletion outside the runs folder.
  const std::string target = qvk::CanonicalPath(folder);
  if (!qvk::IsInsideFolder(target, runsDir)) {
    SetReason(reason, "The folder " + folder + " is not inside the runs folder " + runsDir +
                          "; only saved runs can be deleted.");
    return false;
  }
  if (IsRunFolderRecording(target)) {
    SetReason(reason,
              "The run in " + folder + " is being recorded; start another run before deleting it.");
    return false;
  }
  if (!qvk::DirectoryExists(target)) {
    // A path that is no directory counts as already deleted only if no file stands there either.
    if (qvk::FileExists(target)) {
      SetReason(reason, "The path " + folder + " is a file, not a run folder.");
      return false;
    }
    return true;
  }
  // The resolved path is deleted, the same one that passed the checks above, not the text the
  // caller gave.
  return qvk::DeleteDirectoryTree(target, reason);
}
