/*
 * Records a run's water levels to disk frame by frame and reads them back. AddFrame queues a job
 * on the pipe, where WriteFrame packs and compresses the levels, appends the block to history.bin
 * and then a row to frames.csv. LoadIndex rebuilds the frame list from those rows, and ReadFrame
 * undoes the packing for one frame. Begin, Resume or ReadFramesCsv must come first, as they set
 * the folder and the baseline that decoding needs. The lock guards the frames, folder and baseline
 * that readers share with the pipe; a global list holds the folders being written.
 */
#include "Run/QVKHistory.h"

#include "Platform/Core/QVKCheckedMath.h"
#include "Platform/Core/QVKCompression.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Tasks/QVKFreshPages.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* HistoryFileName = "history.bin";
constexpr const char* IndexFileName = "frames.csv";
// LoadIndex checks these three column names one by one, so changing them makes existing recordings
// unreadable. The gauge columns follow them.
constexpr const char* IndexHeader = "time_s,offset,bytes";
constexpr int HistoryZstdLevel = 3;

void SetReason(std::string* reason, std::string text) {
  if (reason) {
    *reason = std::move(text);
  }
}

// ----- folders with a writable recorder -----

std::mutex RecordingMutex;
std::vector<std::string> RecordingFolders; // canonical; one entry per writable recorder

void RegisterRecording(const std::string& folder) {
  const std::lock_guard lock(RecordingMutex);
  RecordingFolders.push_back(qvk::CanonicalPath(folder));
}

// Removes a single entry, so a second recorder registered on the same folder keeps its own mark.
void UnregisterRecording(const std::string& folder) {
  const std::string canonical = qvk::CanonicalPath(folder);
  const std::lock_guard lock(RecordingMutex);
  const auto it = std::find(RecordingFolders.begin(), RecordingFolders.end(), canonical);
  if (it != RecordingFolders.end()) {
    RecordingFolders.erase(it);
  }
}

// ----- history.bin -----

// Appends one block and reports where it starts. The start is taken from the file itself, and a
// block that could not be written completely is cut off again, so later blocks never shift.
bool AppendBlock(const std::string& path, std::span<const uint8_t> block, int64_t& offset) {
  // Opened without O_CREAT: the file must already exist. If it was removed during a run, the frame
  // becomes a missing one instead of starting a new file in which the earlier offsets would mean
  // nothing.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return false;
  }
  // Set before writing, so the caller knows the file's end even when the write fails.
  offset = static_cast<int64_t>(info.st_size);
  const size_t done = qvk::WriteToDescriptor(fd, block.data(), block.size());
  if (done < block.size()) {
    if (done > 0 && ::ftruncate(fd, static_cast<off_t>(offset)) != 0 && ::fstat(fd, &info) == 0) {
      // The partial block stays; the next frame goes after it.
      offset = static_cast<int64_t>(info.st_size);
    }
    ::close(fd);
    return false;
  }
  // A failed close counts as a failed write. The bytes may stay in the file, but the next block
  // takes its start from the file's real size and goes after them.
  return ::close(fd) == 0;
}

// Reads `bytes` bytes at `offset`; false when the file is shorter.
bool ReadBlock(const std::string& path, int64_t offset, int32_t bytes, std::vector<uint8_t>& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // The count must not be negative. ReadFrame limits it beforehand, so a damaged index row cannot
  // ask for a huge buffer.
  out.resize(static_cast<size_t>(bytes));
  const size_t done = qvk::ReadFromDescriptor(fd, out.data(), out.size(), offset);
  ::close(fd);
  return done == out.size();
}

// The largest block a frame of `planeBytes` can compress to, with room for zstd's framing.
int64_t MaxBlockBytes(int64_t planeBytes) {
  // For a million compartments the planes take 2000000 bytes, and the limit is 2000000 + 15625 +
  // 4096 = 2019721.
  return planeBytes + planeBytes / 128 + 4096;
}

// ----- frames.csv -----

std::string IndexRow(const FQVKHistoryFrame& frame) {
  // A missing frame is written with -1 as its size. Times keep one decimal, so a frame read back
  // later may differ slightly from the time held in memory during recording.
  std::string row =
      QVKFixedText(frame.Time, 1) + qvk::Printf(",%lld,%d", static_cast<long long>(frame.Offset),
                                                frame.bMissing ? -1 : frame.Bytes);
  for (const float value : frame.GaugeValues) {
    // "nan" would make the row unreadable; a flow that is not a number is recorded as none.
    row += ',';
    row += QVKFixedText(std::isfinite(value) ? value : 0.0f, 2);
  }
  row += "\n";
  return row;
}

// Two gauges give "time_s,offset,bytes,gauge0_m3s,gauge1_m3s".
std::string IndexHeaderLine(int32_t gaugeCount) {
  std::string header = IndexHeader;
  for (int32_t d = 0; d < gaugeCount; ++d) {
    header += qvk::Printf(",gauge%d_m3s", d);
  }
  return header + "\n";
}

// One parsed row; false when a field is not a number or the row has the wrong width.
bool ParseIndexRow(std::string_view line, size_t gaugeCount, FQVKHistoryFrame& out) {
  const std::vector<std::string> pieces = qvk::Split(line, ',');
  if (pieces.size() != 3 + gaugeCount) {
    return false;
  }
  float time = 0.0f;
  int64_t offset = 0;
  int32_t bytes = 0;
  int64_t end = 0;
  // Sizes must be positive, except for -1, the mark of a missing frame; 0 is refused.
  if (!qvk::ParseFloat(pieces[0], time) || !std::isfinite(time) ||
      !qvk::ParseInt64(pieces[1], offset) || offset < 0 || !qvk::ParseInt32(pieces[2], bytes) ||
      (bytes <= 0 && bytes != -1)) {
    return false;
  }
  // A block must end inside a 64-bit file: an offset near 2^63 plus its size would wrap.
  if (bytes > 0 && !qvk::CheckedAdd(offset, bytes, end)) {
    return false;
  }
  FQVKHistoryFrame frame;
  frame.Time = time;
  frame.Offset = offset;
  frame.bMissing = bytes == -1;
  frame.Bytes = frame.bMissing ? 0 : bytes;
  frame.GaugeValues.reserve(gaugeCount);
  for (size_t g = 0; g < gaugeCount; ++g) {
    float value = 0.0f;
    if (!qvk::ParseFloat(pieces[3 + g], value) || !std::isfinite(value)) {
      return false;
    }
    frame.GaugeValues.push_back(value);
  }
  // Assigned only once every field has been read, so a refused row leaves the caller's frame
  // untouched.
  out = std::move(frame);
  return true;
}

std::string Plural(int64_t count, const char* one, const char* many) {
  return qvk::Printf("%lld %s", static_cast<long long>(count), count == 1 ? one : many);
}

} // namespace

// Uses to_chars because it ignores the locale: a decimal comma would split a value into two
// columns of the index. The largest double has 309 digits before the point, which leaves room in
// the buffer for the sign, the point and the few decimals used here.
std::string QVKFixedText(double value, int decimals) {
  char text[400];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(text, end) : std::string("0");
}

// ----- level encoding -----

void EncodeLevels(std::span<const float> levels, std::span<const float> baseline,
                  std::vector<uint8_t>& out) {
  // Each level becomes a 16-bit count of hundredths above its baseline, with all low bytes first
  // and all high bytes after them. A level 12.34 above its bottom gives 1234, stored as low byte
  // 210 and high byte 4.
  const size_t n = std::min(levels.size(), baseline.size());
  // A large map's planes take their fresh pages side by side rather than one by one as they are
  // zeroed; the blocks below write every byte.
  qvk::MakeRoomInFreshPages(out, 2 * n);
  out.resize(2 * n);
  uint8_t* const low = out.data();
  uint8_t* const high = out.data() + n;
  const float* const level = levels.data();
  const float* const bottom = baseline.data();
  // A run's last record stands between its last step and its end: a large map's levels go in
  // blocks side by side, each a loop without branches that the compiler puts in vector lanes.
  constexpr size_t Block = size_t{1} << 16;
  const auto encode = [&](int64_t k) {
    const size_t end = std::min(n, (static_cast<size_t>(k) + 1) * Block);
    for (size_t i = static_cast<size_t>(k) * Block; i < end; ++i) {
      // Rounded in single precision; the negated test also sends NaN to the bottom, and the
      // top holds at 65535 counts however high (or infinite) the level.
      const float counts = (level[i] - bottom[i]) * 100.0f + 0.5f;
      // Anything less than 0.005 above the bottom, or below it, becomes 0; the ceiling of 65535
      // counts stands for 655.35 above the bottom.
      const float kept = counts >= 1.0f ? std::min(std::floor(counts), 65535.0f) : 0.0f;
      const auto v = static_cast<uint32_t>(static_cast<int32_t>(kept));
      low[i] = static_cast<uint8_t>(v & 0xFF);
      high[i] = static_cast<uint8_t>(v >> 8);
    }
  };
  // The block count rounds up: 100000 levels make two blocks, the second ending at 100000. Each
  // block writes only its own stretch of both planes, so they need no lock.
  qvk::Tasks::ParallelFor(static_cast<int64_t>((n + Block - 1) / Block), encode);
}

void DecodeLevels(std::span<const uint8_t> planes, std::span<const float> baseline,
                  std::vector<float>& out) {
  // The high plane is looked for at n, so the baseline must have as many entries as the one used
  // for encoding; a shorter one would read high bytes from the wrong place.
  const size_t n = std::min(baseline.size(), planes.size() / 2);
  out.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v =
        static_cast<uint32_t>(planes[i]) | (static_cast<uint32_t>(planes[n + i]) << 8);
    // Comes back within about half a hundredth of the recorded level, except where encoding
    // clamped it: a level below its bottom returns as the bottom itself.
    out[i] = static_cast<float>(v) * 0.01f + baseline[i];
  }
}

// ----- recorder -----

struct FQVKHistory::FFrameJob {
  float Time = 0.0f;
  std::vector<float> Levels;
  std::vector<float> Gauges;
  // Shared rather than copied for each frame; the vector is const, so a queued job and the readers
  // can use it at the same time.
  std::shared_ptr<const std::vector<float>> Baseline;
  std::string Folder;
};

// Starts with an empty baseline instead of a null pointer, because the methods dereference it
// without a check.
FQVKHistory::FQVKHistory() : Baseline(std::make_shared<const std::vector<float>>()) {}

// Queued jobs hold a pointer to this object, so they must finish before any member goes away. The
// folder is unregistered only after the last write.
FQVKHistory::~FQVKHistory() {
  Pipe.WaitUntilEmpty();
  if (bRegistered) {
    UnregisterRecording(Folder);
  }
}

// The pipe must be empty when this is called. The old folder is unregistered while Folder still
// names it, and bWritable stays false until the caller has succeeded, so after a failed start
// AddFrame drops its frames.
void FQVKHistory::Retarget(const std::string& folder, std::vector<float> baseline) {
  if (bRegistered) {
    UnregisterRecording(Folder);
    bRegistered = false;
  }
  bWritable = false;
  const qvk::FScopeLock lock(Lock);
  Folder = qvk::AbsolutePath(folder);
  Baseline = std::make_shared<const std::vector<float>>(std::move(baseline));
  Frames.clear();
}

bool FQVKHistory::Begin(const std::string& folder, std::vector<float> baseline, int32_t gaugeCount,
                        std::string* reason) {
  // A job still queued would change WriteOffset and add its frame to the new run's list.
  Pipe.WaitUntilEmpty();
  Retarget(folder, std::move(baseline));
  WriteOffset = 0;
  GaugeCount = std::max(gaugeCount, 0);
  if (!qvk::MakeDirectories(Folder, reason)) {
    return false;
  }
  const std::string indexPath = qvk::JoinPath(Folder, IndexFileName);
  const std::string historyPath = qvk::JoinPath(Folder, HistoryFileName);
  // Either file alone is enough to refuse, so the remains of an incomplete recording are not
  // overwritten.
  if (qvk::FileExists(indexPath) || qvk::FileExists(historyPath)) {
    SetReason(reason, "The folder " + Folder +
                          " already holds a recording; a new run never writes over it.");
    return false;
  }
  // The empty history file is needed here, since AppendBlock only opens an existing one.
  if (!qvk::WriteTextFile(indexPath, IndexHeaderLine(GaugeCount), qvk::ETextEncoding::Utf8,
                          reason) ||
      !qvk::WriteBinaryFile(historyPath, {}, reason)) {
    return false;
  }
  // Reached only when both files are in place, so a folder where Begin failed is never reported as
  // recording.
  bWritable = true;
  RegisterRecording(Folder);
  bRegistered = true;
  return true;
}

void FQVKHistory::AddFrame(float time, std::vector<float>&& levels,
                           std::span<const float> gaugeValues) {
  // Drops the frame without a message. Levels of another length could not be matched to the
  // baseline, and a time that is not finite would make its index row unreadable. The caller's
  // vector is moved from only after this check.
  if (!bWritable || levels.size() != Baseline->size() || !std::isfinite(time)) {
    return;
  }
  auto job = std::make_shared<FFrameJob>();
  job->Time = time;
  job->Levels = std::move(levels);
  // Every row keeps the header's width, so the reader never has to guess a column.
  job->Gauges.assign(static_cast<size_t>(GaugeCount), 0.0f);
  std::copy_n(gaugeValues.begin(), std::min(gaugeValues.size(), job->Gauges.size()),
              job->Gauges.begin());
  job->Baseline = Baseline;
  job->Folder = Folder;
  // The job captures this object, which is why the destructor and every method that changes the
  // target wait for the pipe first.
  Pipe.Launch([this, job] { WriteFrame(*job); });
}

void FQVKHistory::WriteFrame(const FFrameJob& job) {
  std::vector<uint8_t> planes;
  EncodeLevels(job.Levels, *job.Baseline, planes);
  std::vector<uint8_t> block;
  // The frame stores its block size in 32 bits, so a larger block is treated like a failed
  // compression.
  const bool bCompressed = qvk::ZstdCompress(planes, block, HistoryZstdLevel) &&
                           block.size() <= static_cast<size_t>(std::numeric_limits<int32_t>::max());

  FQVKHistoryFrame frame;
  frame.Time = job.Time;
  frame.Offset = WriteOffset;
  frame.GaugeValues = job.Gauges;
  const std::string historyPath = qvk::JoinPath(job.Folder, HistoryFileName);
  // AppendBlock replaces the offset with the file's real end. WriteOffset is therefore only the
  // value recorded for a frame that never got as far as the file.
  if (bCompressed && AppendBlock(historyPath, block, frame.Offset)) {
    frame.Bytes = static_cast<int32_t>(block.size());
    WriteOffset = frame.Offset + frame.Bytes;
  } else {
    // A failed frame still gets its row and its place in the list, so the time line shows the gap.
    frame.bMissing = true;
    WriteOffset = frame.Offset;
  }
  // The row follows the block, so the index does not list a block before it was written. If the
  // program stops in between, the block stays unlisted and later blocks go after it.
  const std::string row = IndexRow(frame);
  qvk::AppendBinaryFile(qvk::JoinPath(job.Folder, IndexFileName),
                        std::span(reinterpret_cast<const uint8_t*>(row.data()), row.size()));
  // Taken only for the insertion, so readers never wait for compression or disk work. A frame
  // becomes visible to them only after its write was attempted.
  const qvk::FScopeLock lock(Lock);
  Frames.push_back(std::move(frame));
}

void FQVKHistory::Flush() {
  Pipe.WaitUntilEmpty();
}

// Expects Folder to be set by Retarget. On success the reason may still hold a note about rows
// left out, so text in it does not mean failure. `listedEnd` gets the furthest block end named by
// any sound row, including blocks the file no longer holds.
bool FQVKHistory::LoadIndex(std::string* reason, int64_t& listedEnd) {
  listedEnd = 0;
  const std::string indexPath = qvk::JoinPath(Folder, IndexFileName);
  const std::string historyPath = qvk::JoinPath(Folder, HistoryFileName);
  std::string text;
  std::string why;
  if (!qvk::ReadTextFile(indexPath, text, &why)) {
    SetReason(reason, "The frame index could not be read. " + why);
    return false;
  }
  const int64_t historyBytes = qvk::FileSize(historyPath);
  if (historyBytes < 0) {
    SetReason(reason, "The recording in " + Folder + " has no " + HistoryFileName + ".");
    return false;
  }
  std::vector<std::string> lines = qvk::Split(text, '\n');
  // Every row ends with a line break; text after the last one is a row cut off while written.
  const bool bCutLastRow = !lines.empty() && !qvk::Trim(lines.back()).empty();
  // The piece after the last line break is dropped: empty in a complete file, otherwise the cut
  // row noted above.
  lines.pop_back();
  if (lines.empty()) {
    SetReason(reason, "The frame index " + indexPath + " is empty.");
    return false;
  }
  std::string header = lines[0];
  if (!header.empty() && header.back() == '\r') {
    header.pop_back();
  }
  const std::vector<std::string> columns = qvk::Split(header, ',');
  if (columns.size() < 3 || columns[0] != "time_s" || columns[1] != "offset" ||
      columns[2] != "bytes") {
    SetReason(reason, "The file " + indexPath + " is not a frame index: its first line is not \"" +
                          IndexHeader + "...\".");
    return false;
  }
  // The gauge count comes from the width of the header alone; the names of those columns are not
  // checked.
  const size_t gaugeCount = columns.size() - 3;

  std::vector<FQVKHistoryFrame> frames;
  int64_t damaged = 0;
  int64_t firstDamagedLine = 0;
  int64_t beyondEnd = 0;
  int64_t blockEnd = 0;
  float lastTime = -std::numeric_limits<float>::infinity();
  for (size_t l = 1; l < lines.size(); ++l) {
    const std::string line = qvk::Trim(lines[l]);
    if (line.empty()) {
      continue;
    }
    FQVKHistoryFrame frame;
    // Times may repeat but not go back, because FindFrame stops at the first later frame.
    bool bSound = ParseIndexRow(line, gaugeCount, frame) && frame.Time >= lastTime;
    // Blocks follow one another; a block that starts inside the one before is damage.
    bSound = bSound && (frame.bMissing || frame.Offset >= blockEnd);
    if (!bSound) {
      damaged += 1;
      firstDamagedLine = firstDamagedLine == 0 ? static_cast<int64_t>(l) + 1 : firstDamagedLine;
      continue;
    }
    lastTime = frame.Time;
    if (frame.bMissing) {
      frames.push_back(std::move(frame));
      continue;
    }
    // Cannot overflow, as ParseIndexRow has already checked this sum.
    const int64_t end = frame.Offset + frame.Bytes;
    blockEnd = end;
    listedEnd = std::max(listedEnd, end);
    // Both end marks were moved before this test, so later rows are still checked against this
    // block and Resume can tell that the file was cut.
    if (end > historyBytes) {
      beyondEnd += 1;
      continue;
    }
    frames.push_back(std::move(frame));
  }
  if (bCutLastRow) {
    damaged += 1;
    firstDamagedLine =
        firstDamagedLine == 0 ? static_cast<int64_t>(lines.size()) + 1 : firstDamagedLine;
  }

  std::string note;
  if (damaged > 0) {
    note += qvk::Printf("%s of %s %s damaged and left out (the first at line %lld).",
                        Plural(damaged, "row", "rows").c_str(), indexPath.c_str(),
                        damaged == 1 ? "was" : "were", static_cast<long long>(firstDamagedLine));
  }
  if (beyondEnd > 0) {
    note +=
        std::string(note.empty() ? "" : " ") +
        qvk::Printf("%s beyond the end of %s (%lld bytes long) %s left out.",
                    Plural(beyondEnd, "frame lies", "frames lie").c_str(), historyPath.c_str(),
                    static_cast<long long>(historyBytes), beyondEnd == 1 ? "and was" : "and were");
  }
  const bool bAnyRecorded =
      std::any_of(frames.begin(), frames.end(), [](const auto& f) { return !f.bMissing; });
  {
    const qvk::FScopeLock lock(Lock);
    Frames = std::move(frames);
  }
  // Frames has already been replaced at this point, so after this failure the list may still hold
  // missing frames.
  if (!bAnyRecorded) {
    SetReason(reason, "The recording in " + Folder + " holds no readable frame." +
                          (note.empty() ? "" : " " + note));
    return false;
  }
  // Taken from the file, so frames added after Resume get rows as wide as the existing ones.
  GaugeCount = static_cast<int32_t>(gaugeCount);
  SetReason(reason, note);
  return true;
}

// Opens a recording for reading only: bWritable stays false, and the folder is not registered as
// being recorded.
bool FQVKHistory::ReadFramesCsv(const std::string& folder, std::vector<float> baseline,
                                std::string* reason) {
  Pipe.WaitUntilEmpty();
  Retarget(folder, std::move(baseline));
  int64_t listedEnd = 0;
  return LoadIndex(reason, listedEnd);
}

bool FQVKHistory::Resume(const std::string& folder, std::vector<float> baseline,
                         std::string* reason) {
  Pipe.WaitUntilEmpty();
  Retarget(folder, std::move(baseline));
  int64_t listedEnd = 0;
  std::string note;
  if (!LoadIndex(&note, listedEnd)) {
    SetReason(reason, note);
    return false;
  }
  const int64_t historyBytes = qvk::FileSize(qvk::JoinPath(Folder, HistoryFileName));
  // ReadFramesCsv tolerates blocks beyond the file's end, but appending cannot: new blocks would
  // fill the offsets that old rows still name, and those rows would then point at other frames'
  // data.
  if (historyBytes < listedEnd) {
    SetReason(reason,
              qvk::Printf("The file %s is %lld bytes long, but its frame index lists "
                          "blocks up to byte %lld; it was cut short.",
                          qvk::JoinPath(Folder, HistoryFileName).c_str(),
                          static_cast<long long>(historyBytes), static_cast<long long>(listedEnd)));
    return false;
  }
  // A row cut off while written has lost its line break, and the next row would join it; the
  // index is cut back to its last whole row, which drops only the row the reader leaves out.
  const std::string indexPath = qvk::JoinPath(Folder, IndexFileName);
  std::vector<uint8_t> index;
  if (!qvk::ReadBinaryFile(indexPath, index, reason)) {
    return false;
  }
  if (!index.empty() && index.back() != '\n') {
    // The search runs backwards, and base() points just after the break it found, so only the
    // unfinished text is erased. A file without any break does not get here, since LoadIndex
    // refuses it.
    const auto lastBreak = std::find(index.rbegin(), index.rend(), uint8_t{'\n'});
    index.erase(lastBreak.base(), index.end());
    std::string why;
    if (!qvk::WriteBinaryFile(indexPath, index, &why)) {
      SetReason(reason, "The cut last row of " + indexPath + " could not be taken off. " + why);
      return false;
    }
  }
  // Anything already in the file stays before the new frames.
  WriteOffset = historyBytes;
  bWritable = true;
  RegisterRecording(Folder);
  bRegistered = true;
  SetReason(reason, note);
  return true;
}

int32_t FQVKHistory::NumFrames() const {
  // The getters lock because the pipe may be adding a frame, which can move the whole vector in
  // memory.
  const qvk::FScopeLock lock(Lock);
  return static_cast<int32_t>(Frames.size());
}

float FQVKHistory::GetFrameTime(int32_t frame) const {
  const qvk::FScopeLock lock(Lock);
  // An index out of range gives 0, which is also a valid frame time, so callers have to check the
  // range themselves.
  return frame >= 0 && frame < static_cast<int32_t>(Frames.size()) ? Frames[frame].Time : 0.0f;
}

std::vector<float> FQVKHistory::GetFrameGauges(int32_t frame) const {
  const qvk::FScopeLock lock(Lock);
  if (frame < 0 || frame >= static_cast<int32_t>(Frames.size())) {
    return {};
  }
  return Frames[frame].GaugeValues;
}

bool FQVKHistory::IsFrameMissing(int32_t frame) const {
  const qvk::FScopeLock lock(Lock);
  // An index out of range counts as missing, so a false result means that the frame exists and has
  // a block.
  return frame < 0 || frame >= static_cast<int32_t>(Frames.size()) || Frames[frame].bMissing;
}

int32_t FQVKHistory::LastRecordedFrame() const {
  const qvk::FScopeLock lock(Lock);
  for (int32_t f = static_cast<int32_t>(Frames.size()) - 1; f >= 0; --f) {
    if (!Frames[f].bMissing) {
      return f;
    }
  }
  return -1;
}

// Finds the last frame at or before the given time, with one second of tolerance. With frames at
// 0, 600 and 1200, a time of 599.5 gives frame 1 and 300 gives frame 0. Times before the first
// frame give 0, and the result may be a missing frame.
int32_t FQVKHistory::FindFrame(float seconds) const {
  const qvk::FScopeLock lock(Lock);
  if (Frames.empty()) {
    return -1;
  }
  for (size_t f = 0; f < Frames.size(); ++f) {
    if (Frames[f].Time > seconds + 1.0f) {
      return f == 0 ? 0 : static_cast<int32_t>(f) - 1;
    }
  }
  return static_cast<int32_t>(Frames.size()) - 1;
}

bool FQVKHistory::ReadFrame(int32_t frame, std::vector<float>& outLevels,
                            std::string* reason) const {
  FQVKHistoryFrame entry;
  std::string folder;
  std::shared_ptr<const std::vector<float>> baseline;
  {
    const qvk::FScopeLock lock(Lock);
    if (frame < 0 || frame >= static_cast<int32_t>(Frames.size())) {
      SetReason(reason, qvk::Printf("There is no frame %d; the recording holds %zu frames.", frame,
                                    Frames.size()));
      return false;
    }
    // Copied under the lock so that the slow disk read runs without it. The shared pointer keeps
    // this baseline alive even if the recorder is pointed at another folder meanwhile.
    entry = Frames[frame];
    folder = Folder;
    baseline = Baseline;
  }
  if (entry.bMissing) {
    SetReason(reason, qvk::Printf("Frame %d (at %.1f s) was not recorded: its write failed.", frame,
                                  static_cast<double>(entry.Time)));
    return false;
  }
  const std::string path = qvk::JoinPath(folder, HistoryFileName);
  const int64_t planeBytes = 2 * static_cast<int64_t>(baseline->size());
  // Checked before ReadBlock sizes its buffer from this number.
  if (entry.Bytes > MaxBlockBytes(planeBytes)) {
    SetReason(reason, qvk::Printf("Frame %d of %s claims %d bytes, more than a frame of %zu "
                                  "compartments can take.",
                                  frame, path.c_str(), entry.Bytes, baseline->size()));
    return false;
  }
  std::vector<uint8_t> block;
  if (!ReadBlock(path, entry.Offset, entry.Bytes, block)) {
    SetReason(reason,
              qvk::Printf("Frame %d could not be read: %s is missing or ends before "
                          "byte %lld.",
                          frame, path.c_str(), static_cast<long long>(entry.Offset + entry.Bytes)));
    return false;
  }
  if (!qvk::IsZstdFrame(block)) {
    SetReason(reason, qvk::Printf("Frame %d of %s is not zstd data; it was recorded by another "
                                  "program and is not read.",
                                  frame, path.c_str()));
    return false;
  }
  std::vector<uint8_t> planes;
  std::string why;
  if (!qvk::ZstdDecompress(block, planes, static_cast<uint64_t>(planeBytes), &why)) {
    SetReason(reason,
              qvk::Printf("Frame %d of %s is damaged. %s", frame, path.c_str(), why.c_str()));
    return false;
  }
  // The caller's levels are touched only here, so they keep their old content on every failure.
  DecodeLevels(planes, *baseline, outLevels);
  return true;
}

std::string FQVKHistory::GetFolder() const {
  const qvk::FScopeLock lock(Lock);
  return Folder;
}

int32_t FQVKHistory::NumCompartments() const {
  const qvk::FScopeLock lock(Lock);
  // Zero until a baseline has been set.
  return static_cast<int32_t>(Baseline->size());
}

bool IsRunFolderRecording(const std::string& folder) {
  if (folder.empty()) {
    return false;
  }
  // The registered folders are stored in canonical form, so the given one must be converted too,
  // or another spelling of the same path would not match.
  const std::string target = qvk::CanonicalPath(folder);
  const std::lock_guard lock(RecordingMutex);
  return std::any_of(RecordingFolders.begin(), RecordingFolders.end(),
                     [&](const auto& f) { return f == target || qvk::IsInsideFolder(f, target); });
}
