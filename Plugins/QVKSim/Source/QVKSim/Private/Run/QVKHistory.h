#pragma once
// The recorder of one run folder: the compartments' water levels every record interval in
// "history.bin" (one zstd block per frame) and their index with the creek-gauge flows in
// "frames.csv". Frames are encoded, compressed and appended on a task pipe, so the game thread
// only hands the level array over.

#include "Platform/Tasks/QVKTasks.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// One entry of the frame index.
struct FQVKHistoryFrame {
  float Time = 0.0f;              // simulated seconds
  int64_t Offset = 0;             // of the block in "history.bin"
  int32_t Bytes = 0;              // compressed size of the block
  std::vector<float> GaugeValues; // creek-gauge flows, m3/s, in column order
  // The frame's block could not be written; its time and gauge values are kept, its levels are
  // not. "frames.csv" lists such a frame with the size -1.
  bool bMissing = false;
};

// Levels are stored as centimetres above the compartment's bottom in 16 bits: a frame of N
// compartments is N low bytes followed by N high bytes.
void EncodeLevels(std::span<const float> levels, std::span<const float> baseline,
                  std::vector<uint8_t>& out);
// `planes` must hold 2 x baseline.size() bytes.
void DecodeLevels(std::span<const uint8_t> planes, std::span<const float> baseline,
                  std::vector<float>& out);

// A number with a fixed count of decimals and a point, whatever the process's locale (the
// window's toolkit sets the user's), for the text files of a run folder.
std::string QVKFixedText(double value, int decimals);

class FQVKHistory {
public:
  FQVKHistory();
  ~FQVKHistory(); // waits for every queued frame to be written
  FQVKHistory(const FQVKHistory&) = delete;
  FQVKHistory& operator=(const FQVKHistory&) = delete;

  // Starts a new recording in `folder` (created with its parents). Refuses a folder that already
  // holds a recording, so an earlier run is never overwritten.
  bool Begin(const std::string& folder, std::vector<float> baseline, int32_t gaugeCount,
             std::string* reason = nullptr);
  // Queues one frame and returns at once. Dropped when the recorder is not writable or the level
  // count is not the baseline's.
  void AddFrame(float time, std::vector<float>&& levels, std::span<const float> gaugeValues);
  // Blocks until every queued frame has been written.
  void Flush();

  // Opens a saved recording for reading only. Rows of "frames.csv" that are damaged or whose
  // block lies beyond the end of "history.bin" are left out. False (with the reason) when the
  // index cannot be read or holds no readable frame; on success `reason` names what was left
  // out, or is emptied when everything was sound.
  bool ReadFramesCsv(const std::string& folder, std::vector<float> baseline,
                     std::string* reason = nullptr);
  // Opens a saved recording for reading and appending. Fails, staying read-only, when
  // "history.bin" is shorter than the blocks that "frames.csv" lists.
  bool Resume(const std::string& folder, std::vector<float> baseline,
              std::string* reason = nullptr);

  int32_t NumFrames() const;
  float GetFrameTime(int32_t frame) const;                // 0 outside the index
  std::vector<float> GetFrameGauges(int32_t frame) const; // empty outside the index
  bool IsFrameMissing(int32_t frame) const;               // true outside the index
  // The last frame whose levels were recorded; -1 when there is none.
  int32_t LastRecordedFrame() const;
  // The frame to show for a time: the last one not later than `seconds` + 1 s (the first when
  // all are later); -1 without frames.
  int32_t FindFrame(float seconds) const;
  // Reads and decodes one frame. Safe from any thread; reads only indexed, complete blocks.
  bool ReadFrame(int32_t frame, std::vector<float>& outLevels, std::string* reason = nullptr) const;

  std::string GetFolder() const;
  bool IsWritable() const { return bWritable; }
  int32_t NumCompartments() const;

private:
  struct FFrameJob;
  void WriteFrame(const FFrameJob& job);
  // Sets the folder and baseline after the pipe has gone quiet; the recorder is read-only after.
  void Retarget(const std::string& folder, std::vector<float> baseline);
  bool LoadIndex(std::string* reason, int64_t& listedEnd);

  std::string Folder;
  // Shared so a reader on another thread keeps the baseline it started with.
  std::shared_ptr<const std::vector<float>> Baseline;
  std::vector<FQVKHistoryFrame> Frames;
  mutable qvk::FCriticalSection Lock{4000};
  int64_t WriteOffset = 0;
  int32_t GaugeCount = 0; // values per row, as the header of "frames.csv" names them
  bool bWritable = false;
  bool bRegistered = false;
  qvk::FTaskPipe Pipe{"QVKHistory"};
};

// True while a writable recorder has `folder` (or a folder inside it) open; such a folder must
// not be deleted.
bool IsRunFolderRecording(const std::string& folder);
