#pragma once
// "state.bin" of a run folder: the run inputs computed when the run started (tide and forcing
// tables, wind and rain settings, the orography grid, the run's clock, observed rain, plan areas
// and inflow columns), which cannot be computed again without the downloads made then.
//
// A little-endian stream: int32 4 bytes, float 4 bytes, int64 8 bytes, bool 4 bytes (0 or 1);
// an array is an int32 count and the packed elements; a string is an int32 n followed by n 8-bit
// characters with a closing zero (n > 0), by -n UTF-16 code units with a closing zero (n < 0),
// or nothing (n = 0).

#include "Site/QVKSiteNetwork.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr int32_t QVKRunStateVersion = 3;

// The fields of "state.bin" in file order. Each carries the network member (or site actor
// member) of the same name.
struct FQVKRunState {
  int32_t Version = QVKRunStateVersion;
  std::vector<float> Tide; // rows x NumTideCols, row-major
  float TideDt = 60.0f;
  float TEnd = 0.0f;
  int32_t NumTideCols = 1;
  std::vector<float> Forcing; // NumForceT x NumForce, row-major
  int32_t NumForce = 1;
  int32_t NumForceT = 2;
  float ForceDt = 3600.0f;
  std::vector<std::string> ForceNames;
  int32_t WindColU = 0;
  int32_t WindColV = 0;
  float RainSweep = 0.0f;
  float RainCells = 0.0f;
  float RainHill = 1.0f;
  FQVKVec2f StormVel;
  std::vector<FQVKVec2f> Oro;
  int32_t OroW = 0;
  int32_t OroH = 0;
  float OroCell = 400.0f;
  int64_t RunStartTicks = 0; // date-time ticks (UTC) of simulated time 0
  float ScenarioOffset = 0.0f;
  bool bRealDates = false;
  bool bRightNowInputs = false;
  std::vector<FQVKVec4f> NodeRain;  // version 2 and later
  std::vector<float> NodePlan;      // version 3
  std::vector<uint32_t> NodeInflow; // version 3
};

// One stream, read or written by the same calls. Reading stops at the first problem: later calls
// leave their values alone and the error names the field and the byte where it happened.
class FQVKRunStateArchive {
public:
  FQVKRunStateArchive() = default; // writing
  explicit FQVKRunStateArchive(std::span<const uint8_t> bytes) : In(bytes), bLoading(true) {}

  bool IsLoading() const { return bLoading; }
  bool HasError() const { return !Error.empty(); }
  const std::string& GetError() const { return Error; }
  size_t Position() const { return Pos; }
  size_t Remaining() const { return bLoading ? In.size() - Pos : 0; }
  std::vector<uint8_t> TakeBytes() { return std::move(Out); }

  void Int32(int32_t& value, const char* what);
  void UInt32(uint32_t& value, const char* what);
  void Int64(int64_t& value, const char* what);
  void Float(float& value, const char* what);
  void Bool(bool& value, const char* what);
  void String(std::string& value, const char* what);
  void Vec2(FQVKVec2f& value, const char* what);
  void FloatArray(std::vector<float>& values, const char* what);
  void UInt32Array(std::vector<uint32_t>& values, const char* what);
  void Vec2Array(std::vector<FQVKVec2f>& values, const char* what);
  void Vec4Array(std::vector<FQVKVec4f>& values, const char* what);
  void StringArray(std::vector<std::string>& values, const char* what);

private:
  bool Take(void* dst, size_t bytes, const char* what);
  void Put(const void* src, size_t bytes);
  // `count` 32-bit words (floats or whole numbers) from `words`, each in the stream's byte order.
  void PutWords(const void* words, size_t count);
  // Reads an element count and checks that that many elements fit in what is left.
  bool Count(int32_t& count, size_t elementBytes, const char* what);
  void Fail(const char* what, const std::string& problem);

  std::span<const uint8_t> In;
  std::vector<uint8_t> Out;
  size_t Pos = 0;
  bool bLoading = false;
  std::string Error;
};

// Both directions; the version is written as QVKRunStateVersion and, when reading, taken from
// the stream. Fields of later versions are read only when the stream's version has them.
int32_t SerializeRunState(FQVKRunStateArchive& ar, FQVKRunState& state);
// The fields up to the run-start flags only (what the list of saved runs shows).
int32_t SerializeRunStateHeader(FQVKRunStateArchive& ar, FQVKRunState& state);

// Without `bPlanAndInflow` the plan areas and inflow columns are left empty, for a writer that
// takes them from the site itself later.
FQVKRunState CaptureRunState(const FQVKSiteNetwork& site, int64_t runStartTicks,
                             float scenarioOffset, bool bRealDates, bool bRightNowInputs,
                             bool bPlanAndInflow = true);
std::vector<uint8_t> WriteRunStateBytes(const FQVKRunState& state);
bool WriteRunStateFile(const std::string& path, const FQVKRunState& state,
                       std::string* reason = nullptr);
// The same for a state that is not needed afterwards: it is written as it is, not copied first.
bool WriteRunStateFile(const std::string& path, FQVKRunState&& state,
                       std::string* reason = nullptr);

// Reads a whole stream and checks it: a known version, sizes that match their counts, tables of
// finite numbers, columns inside their tables, nothing after the last field. `path` names the
// file in the reason.
bool ReadRunStateBytes(std::span<const uint8_t> bytes, const std::string& path, FQVKRunState& out,
                       std::string* reason = nullptr);
// Reads the leading fields only (up to the two flags), checked the same way.
bool ReadRunStateHeaderBytes(std::span<const uint8_t> bytes, const std::string& path,
                             FQVKRunState& out, std::string* reason = nullptr);
// The same checks with the bare problem ("its tide table ..."), for callers that word the
// sentence themselves.
bool CheckRunStateBytes(std::span<const uint8_t> bytes, FQVKRunState& out, std::string& problem);
// Whether a read state fits the network's compartments and open edges; the bare problem when not.
bool CheckRunStateFits(const FQVKRunState& state, const FQVKSiteNetwork& site,
                       std::string& problem);
// Copies a read state into the network after checking it against the network's compartments
// and open edges; the network is untouched on failure. Version 1 empties the observed rain;
// versions 1 and 2 keep the network's plan areas and inflow columns.
bool ApplyRunState(const FQVKRunState& state, FQVKSiteNetwork& site, std::string* reason = nullptr);
