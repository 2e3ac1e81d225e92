/*
 * Turns the inputs of a run into one little-endian byte stream and back, and moves them out of and
 * into a site network. Going out, CaptureRunState copies them from the site and the archive writes
 * them field by field; coming back, ReadChecked parses the bytes into a local state and hands it
 * over only once it has passed. Checking has two stages: the stream by itself, then, in
 * FitProblem, the state against the site that is to take it. ApplyRunState repeats only the second
 * stage.
 */
#include "Run/QVKRunState.h"

#include "Run/QVKRunInputs.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Tasks/QVKFreshPages.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

void SetReason(std::string* reason, std::string text) {
  if (reason) {
    *reason = std::move(text);
  }
}

// Built from shifts, so the result does not depend on the machine's byte order: the bytes 01 02 00
// 00 give 0x0201 = 513.
uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void StoreU32(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The cast matters where char is signed: byte 0xE9 would be -23 there and pass as below 128.
bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 128; });
}

// 8-bit strings of the stream are Latin-1.
std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += c;
    } else {
      // 0x80 to 0xFF become two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

bool AllFinite(std::span<const float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

} // namespace

// ----- archive -----

void FQVKRunStateArchive::Fail(const char* what, const std::string& problem) {
  // Only the first problem is kept. Pos goes into the message, so a caller that has already read
  // past the bad element sets Pos back to its start before calling this. A non-empty Error is what
  // HasError tests.
  if (Error.empty()) {
    Error = qvk::Printf("%s (the %s, at byte %zu)", problem.c_str(), what, Pos);
  }
}

bool FQVKRunStateArchive::Take(void* dst, size_t bytes, const char* what) {
  if (HasError()) {
    return false;
  }
  // Pos never exceeds In.size(), so this subtraction cannot wrap, while Pos + bytes could for a
  // large `bytes`.
  if (In.size() - Pos < bytes) {
    Fail(what, "it ends early");
    return false;
  }
  std::memcpy(dst, In.data() + Pos, bytes);
  Pos += bytes;
  return true;
}

void FQVKRunStateArchive::Put(const void* src, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(src);
  Out.insert(Out.end(), p, p + bytes);
}

void FQVKRunStateArchive::PutWords(const void* words, size_t count) {
  // The stream grows once for the whole array: its arrays hold a value per compartment.
  const size_t at = Out.size();
  Out.resize(at + count * 4);
  const auto* from = static_cast<const uint8_t*>(words);
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = 0;
    std::memcpy(&v, from + 4 * i, 4);
    StoreU32(v, Out.data() + at + 4 * i);
  }
}

// Int32, Int64, Float and Bool all go through here, so the byte order and the end-of-data check
// live in one place. When a read fails, `value` keeps what it held.
void FQVKRunStateArchive::UInt32(uint32_t& value, const char* what) {
  uint8_t b[4];
  if (bLoading) {
    if (Take(b, 4, what)) {
      value = LoadU32(b);
    }
    return;
  }
  StoreU32(value, b);
  Put(b, 4);
}

void FQVKRunStateArchive::Int32(int32_t& value, const char* what) {
  uint32_t bits = static_cast<uint32_t>(value);
  UInt32(bits, what);
  if (bLoading && !HasError()) {
    value = static_cast<int32_t>(bits);
  }
}

// Low half first, which makes the two words one little-endian int64: 2^32 + 5 is written as 05 00
// 00 00 01 00 00 00.
void FQVKRunStateArchive::Int64(int64_t& value, const char* what) {
  uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(value));
  uint32_t high = static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32);
  UInt32(low, what);
  UInt32(high, what);
  // If the stream ends between the halves, `low` is new and `high` is old; this test keeps that
  // mix out of `value`.
  if (bLoading && !HasError()) {
    value = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  }
}

// The bit pattern is carried over as it is, so NaN and infinity pass here; CheckHeaderFields and
// CheckNodeFields refuse them after reading.
void FQVKRunStateArchive::Float(float& value, const char* what) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  UInt32(bits, what);
  if (bLoading && !HasError()) {
    value = std::bit_cast<float>(bits);
  }
}

void FQVKRunStateArchive::Bool(bool& value, const char* what) {
  uint32_t bits = value ? 1u : 0u;
  const size_t at = Pos;
  UInt32(bits, what);
  if (bLoading && !HasError()) {
    if (bits > 1) {
      // Back to the flag's first byte, so the message names where the flag starts and not the byte
      // after it.
      Pos = at;
      Fail(what, qvk::Printf("a flag holds %u instead of 0 or 1", bits));
      return;
    }
    value = bits == 1;
  }
}

void FQVKRunStateArchive::Vec2(FQVKVec2f& value, const char* what) {
  Float(value.X, what);
  Float(value.Y, what);
}

bool FQVKRunStateArchive::Count(int32_t& count, size_t elementBytes, const char* what) {
  const size_t at = Pos;
  Int32(count, what);
  if (HasError()) {
    return false;
  }
  if (count < 0) {
    Pos = at;
    Fail(what, qvk::Printf("a count is negative (%d)", count));
    return false;
  }
  // Checked before the callers allocate, so a damaged count cannot ask for gigabytes. The product
  // is 64-bit: a count of 2^30 with 16-byte elements is 2^34, which 32 bits would cut to 0.
  if (static_cast<uint64_t>(count) * elementBytes > In.size() - Pos) {
    Pos = at;
    Fail(what,
         qvk::Printf("a count of %d needs %llu bytes, but only %zu are left", count,
                     static_cast<unsigned long long>(count) * elementBytes, In.size() - at - 4));
    return false;
  }
  return true;
}

// Writes ASCII text as 8-bit characters and other text as UTF-16, with the length counting the
// closing zero: "abc" gives n = 4 and 4 bytes, while a single é gives n = -2 and the bytes E9 00
// 00 00. Reading takes both forms and yields UTF-8; on failure `value` stays as it was.
void FQVKRunStateArchive::String(std::string& value, const char* what) {
  if (!bLoading) {
    if (value.empty()) {
      int32_t n = 0;
      Int32(n, what);
    } else if (IsAscii(value)) {
      int32_t n = static_cast<int32_t>(value.size() + 1);
      Int32(n, what);
      Put(value.data(), value.size());
      Put("", 1);
    } else {
      const std::string units = qvk::Utf8ToUtf16LE(value);
      int32_t n = -static_cast<int32_t>(units.size() / 2 + 1);
      Int32(n, what);
      Put(units.data(), units.size());
      Put("\0\0", 2);
    }
    return;
  }
  const size_t at = Pos;
  int32_t n = 0;
  Int32(n, what);
  if (HasError() || n == 0) {
    if (!HasError()) {
      value.clear();
    }
    return;
  }
  // Negating the smallest int32 overflows, so it is refused before -n is computed below.
  if (n == std::numeric_limits<int32_t>::min()) {
    Pos = at;
    Fail(what, "a text length is out of range");
    return;
  }
  const size_t unitBytes = n > 0 ? 1 : 2;
  const uint64_t units = static_cast<uint64_t>(n > 0 ? n : -n);
  if (units * unitBytes > In.size() - Pos) {
    Pos = at;
    Fail(what, qvk::Printf("a text of %llu characters runs past the end",
                           static_cast<unsigned long long>(units)));
    return;
  }
  // A view into In, not a copy. n is not 0 here, so the body holds at least the closing zero and
  // the sizes subtracted below cannot go under 0.
  const std::string_view body(reinterpret_cast<const char*>(In.data() + Pos),
                              static_cast<size_t>(units * unitBytes));
  const std::string_view terminator = body.substr(body.size() - unitBytes);
  if (terminator.find_first_not_of('\0') != std::string_view::npos) {
    Pos = at;
    Fail(what, "a text lacks its closing zero");
    return;
  }
  std::string text;
  if (n > 0) {
    text = Latin1ToUtf8(body.substr(0, body.size() - 1));
  } else if (!qvk::Utf16LEToUtf8(body.substr(0, body.size() - 2), text)) {
    Pos = at;
    Fail(what, "a UTF-16 text is malformed");
    return;
  }
  Pos += body.size();
  value = std::move(text);
}

// Reading fills a separate vector and moves it in at the end, so `values` is replaced as a whole
// or not at all. The loop cannot run out of bytes, because Count has already secured 4 per
// element.
void FQVKRunStateArchive::FloatArray(std::vector<float>& values, const char* what) {
  int32_t count = static_cast<int32_t>(values.size());
  if (!bLoading) {
    Int32(count, what);
    PutWords(values.data(), values.size());
    return;
  }
  if (!Count(count, 4, what)) {
    return;
  }
  std::vector<float> read(static_cast<size_t>(count));
  for (float& v : read) {
    Float(v, what);
  }
  values = std::move(read);
}

void FQVKRunStateArchive::UInt32Array(std::vector<uint32_t>& values, const char* what) {
  int32_t count = static_cast<int32_t>(values.size());
  if (!bLoading) {
    Int32(count, what);
    PutWords(values.data(), values.size());
    return;
  }
  if (!Count(count, 4, what)) {
    return;
  }
  std::vector<uint32_t> read(static_cast<size_t>(count));
  for (uint32_t& v : read) {
    UInt32(v, what);
  }
  values = std::move(read);
}

void FQVKRunStateArchive::Vec2Array(std::vector<FQVKVec2f>& values, const char* what) {
  int32_t count = static_cast<int32_t>(values.size());
  if (!bLoading) {
    Int32(count, what);
    for (FQVKVec2f& v : values) {
      Vec2(v, what);
    }
    return;
  }
  if (!Count(count, 8, what)) {
    return;
  }
  std::vector<FQVKVec2f> read(static_cast<size_t>(count));
  for (FQVKVec2f& v : read) {
    Vec2(v, what);
  }
  values = std::move(read);
}

void FQVKRunStateArchive::Vec4Array(std::vector<FQVKVec4f>& values, const char* what) {
  int32_t count = static_cast<int32_t>(values.size());
  if (!bLoading) {
    Int32(count, what);
    for (FQVKVec4f& v : values) {
      Float(v.X, what);
      Float(v.Y, what);
      Float(v.Z, what);
      Float(v.W, what);
    }
    return;
  }
  if (!Count(count, 16, what)) {
    return;
  }
  std::vector<FQVKVec4f> read(static_cast<size_t>(count));
  for (FQVKVec4f& v : read) {
    Float(v.X, what);
    Float(v.Y, what);
    Float(v.Z, what);
    Float(v.W, what);
  }
  values = std::move(read);
}

void FQVKRunStateArchive::StringArray(std::vector<std::string>& values, const char* what) {
  int32_t count = static_cast<int32_t>(values.size());
  if (!bLoading) {
    Int32(count, what);
    for (std::string& v : values) {
      String(v, what);
    }
    return;
  }
  // Every string takes at least its 4-byte length.
  if (!Count(count, 4, what)) {
    return;
  }
  std::vector<std::string> read(static_cast<size_t>(count));
  for (std::string& v : read) {
    String(v, what);
  }
  // Count vouches for the 4-byte lengths but not for the characters, so a String in the loop can
  // still fail; the partly filled list is then dropped.
  if (!HasError()) {
    values = std::move(read);
  }
}

// ----- the fields -----

int32_t SerializeRunStateHeader(FQVKRunStateArchive& ar, FQVKRunState& s) {
  // 0 is below every valid version, so after a failed read SerializeRunState skips the
  // version-dependent fields. Writing stamps QVKRunStateVersion and does not look at s.Version.
  int32_t version = ar.IsLoading() ? 0 : QVKRunStateVersion;
  ar.Int32(version, "version");
  // The order and types of these calls are the layout of files already written. Inserting,
  // dropping or swapping one would shift the fields after it; a new field belongs at the end,
  // behind a version test as in SerializeRunState.
  ar.FloatArray(s.Tide, "tide table");
  ar.Float(s.TideDt, "tide table step");
  ar.Float(s.TEnd, "run length");
  ar.Int32(s.NumTideCols, "tide column count");
  ar.FloatArray(s.Forcing, "forcing table");
  ar.Int32(s.NumForce, "forcing column count");
  ar.Int32(s.NumForceT, "forcing row count");
  ar.Float(s.ForceDt, "forcing step");
  ar.StringArray(s.ForceNames, "forcing column names");
  ar.Int32(s.WindColU, "east wind column");
  ar.Int32(s.WindColV, "north wind column");
  ar.Float(s.RainSweep, "storm sweep setting");
  ar.Float(s.RainCells, "storm-cell setting");
  ar.Float(s.RainHill, "hill rain factor");
  ar.Vec2(s.StormVel, "storm velocity");
  ar.Vec2Array(s.Oro, "orography grid");
  ar.Int32(s.OroW, "orography grid width");
  ar.Int32(s.OroH, "orography grid height");
  ar.Float(s.OroCell, "orography cell size");
  ar.Int64(s.RunStartTicks, "run start time");
  ar.Float(s.ScenarioOffset, "scenario offset");
  ar.Bool(s.bRealDates, "real-dates flag");
  ar.Bool(s.bRightNowInputs, "Right Now flag");
  if (ar.IsLoading() && !ar.HasError()) {
    s.Version = version;
  }
  return version;
}

// An older stream simply ends earlier: version 1 after the two flags, version 2 after the observed
// rain. The vectors it lacks keep what `s` held, so reading wants a fresh state, as ReadChecked
// gives it. Writing takes both branches.
int32_t SerializeRunState(FQVKRunStateArchive& ar, FQVKRunState& s) {
  const int32_t version = SerializeRunStateHeader(ar, s);
  if (version >= 2) {
    ar.Vec4Array(s.NodeRain, "observed rain per compartment");
  }
  if (version >= 3) {
    ar.FloatArray(s.NodePlan, "plan areas");
    ar.UInt32Array(s.NodeInflow, "inflow columns");
  }
  return version;
}

FQVKRunState CaptureRunState(const FQVKSiteNetwork& site, int64_t runStartTicks,
                             float scenarioOffset, bool bRealDates, bool bRightNowInputs,
                             bool bPlanAndInflow) {
  FQVKRunState s;
  s.Tide = site.Tide;
  s.TideDt = site.TideDt;
  s.TEnd = site.TEnd;
  s.NumTideCols = site.NumTideCols;
  s.Forcing = site.Forcing;
  s.NumForce = site.NumForce;
  s.NumForceT = site.NumForceT;
  s.ForceDt = site.ForceDt;
  s.ForceNames = site.ForceNames;
  s.WindColU = site.WindColU;
  s.WindColV = site.WindColV;
  s.RainSweep = site.RainSweep;
  s.RainCells = site.RainCells;
  s.RainHill = site.RainHill;
  s.StormVel = site.StormVel;
  s.Oro = site.Oro;
  s.OroW = site.OroW;
  s.OroH = site.OroH;
  s.OroCell = site.OroCell;
  s.RunStartTicks = runStartTicks;
  s.ScenarioOffset = scenarioOffset;
  s.bRealDates = bRealDates;
  s.bRightNowInputs = bRightNowInputs;
  // The per-compartment arrays, side by side: a large site's copies stand before its first step.
  qvk::Tasks::ParallelFor(bPlanAndInflow ? 3 : 1, [&](int64_t k) {
    if (k == 0) {
      qvk::CopyIntoFreshPages(site.NodeRain, s.NodeRain);
    } else if (k == 1) {
      qvk::CopyIntoFreshPages(site.NodePlan, s.NodePlan);
    } else {
      qvk::CopyIntoFreshPages(site.NodeInflow, s.NodeInflow);
    }
  });
  return s;
}

std::vector<uint8_t> WriteRunStateBytes(const FQVKRunState& state) {
  FQVKRunStateArchive ar;
  // The archive takes non-const references because the same calls read and write, so a const state
  // has to be copied first.
  FQVKRunState copy = state;
  SerializeRunState(ar, copy);
  return ar.TakeBytes();
}

bool WriteRunStateFile(const std::string& path, const FQVKRunState& state, std::string* reason) {
  return qvk::WriteBinaryFile(path, WriteRunStateBytes(state), reason);
}

bool WriteRunStateFile(const std::string& path, FQVKRunState&& state, std::string* reason) {
  FQVKRunStateArchive ar;
  SerializeRunState(ar, state);
  return qvk::WriteBinaryFile(path, ar.TakeBytes(), reason);
}

// ----- checks -----

namespace {

// Judges the header fields without a site and stops at the first problem. Later tests lean on
// earlier ones: NumTideCols is at least 1 before the modulo, and NumForce matches its table before
// the wind columns are held against it.
bool CheckHeaderFields(const FQVKRunState& s, std::string& problem) {
  if (s.Version < 1 || s.Version > QVKRunStateVersion) {
    problem = qvk::Printf("it has the version %d; this program reads versions 1 to %d", s.Version,
                          QVKRunStateVersion);
    return false;
  }
  // At least one whole row is needed: with 3 columns, 8 values fail because 8 % 3 = 2, and an
  // empty table fails the size test.
  if (s.NumTideCols < 1 || s.Tide.size() < static_cast<size_t>(s.NumTideCols) ||
      s.Tide.size() % static_cast<size_t>(s.NumTideCols) != 0) {
    problem = qvk::Printf("its tide table of %zu values does not make whole rows of %d columns",
                          s.Tide.size(), s.NumTideCols);
    return false;
  }
  // `!(x > 0)` is true for NaN too, which `x <= 0` would let through; infinity is above 0 and
  // needs its own test.
  if (!(s.TideDt > 0.0f) || !std::isfinite(s.TideDt) || !(s.ForceDt > 0.0f) ||
      !std::isfinite(s.ForceDt)) {
    problem = "its tide or forcing step is not a positive number";
    return false;
  }
  if (!(s.TEnd >= 0.0f) || !std::isfinite(s.TEnd)) {
    problem = "its run length is not a number of seconds";
    return false;
  }
  // A length no run can have would only be refused later, after the site had taken the inputs.
  if (static_cast<double>(s.TEnd) > MaxRunHours * 3600.0) {
    problem = qvk::Printf("its run length of %.0f hours is longer than a run can be",
                          static_cast<double>(s.TEnd) / 3600.0);
    return false;
  }
  // The product is taken in 64 bits: 65536 x 65536 would overflow an int32.
  if (s.NumForce < 1 || s.NumForceT < 1 ||
      static_cast<int64_t>(s.NumForce) * s.NumForceT != static_cast<int64_t>(s.Forcing.size())) {
    problem = qvk::Printf("its forcing table holds %zu values, but %d columns x %d rows were named",
                          s.Forcing.size(), s.NumForce, s.NumForceT);
    return false;
  }
  if (s.WindColU < 0 || s.WindColU >= s.NumForce || s.WindColV < 0 || s.WindColV >= s.NumForce) {
    problem = qvk::Printf("its wind columns (%d, %d) lie outside the %d forcing columns",
                          s.WindColU, s.WindColV, s.NumForce);
    return false;
  }
  // An empty grid is allowed when its width or height is 0; the cell size then only has to be
  // finite.
  if (s.OroW < 0 || s.OroH < 0 ||
      static_cast<int64_t>(s.OroW) * s.OroH != static_cast<int64_t>(s.Oro.size())) {
    problem = qvk::Printf("its orography grid holds %zu cells, but %d x %d were named",
                          s.Oro.size(), s.OroW, s.OroH);
    return false;
  }
  if (!std::isfinite(s.OroCell) || (!s.Oro.empty() && !(s.OroCell > 0.0f))) {
    problem = "its orography cell size is not a positive number";
    return false;
  }
  const float scalars[] = {s.RainSweep,  s.RainCells,  s.RainHill,
                           s.StormVel.X, s.StormVel.Y, s.ScenarioOffset};
  if (!AllFinite(scalars) || !AllFinite(s.Tide) || !AllFinite(s.Forcing) ||
      !std::all_of(s.Oro.begin(), s.Oro.end(),
                   [](const FQVKVec2f& v) { return std::isfinite(v.X) && std::isfinite(v.Y); })) {
    problem = "it holds values that are not numbers";
    return false;
  }
  if (s.RunStartTicks < 0) {
    problem = "its run start time is negative";
    return false;
  }
  return true;
}

// Needs CheckHeaderFields to have passed: the inflow columns are compared with NumForce as
// unsigned, and a negative NumForce would become a huge limit. Streams before version 3 carry no
// plan areas or inflow columns, so nothing is compared for them.
bool CheckNodeFields(const FQVKRunState& s, std::string& problem) {
  if (!std::all_of(s.NodeRain.begin(), s.NodeRain.end(),
                   [](const FQVKVec4f& v) {
                     return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z) &&
                            std::isfinite(v.W);
                   }) ||
      !AllFinite(s.NodePlan)) {
    problem = "its per-compartment values hold values that are not numbers";
    return false;
  }
  if (s.Version >= 3) {
    if (s.NodePlan.size() != s.NodeInflow.size()) {
      problem = qvk::Printf("it has %zu plan areas but %zu inflow columns", s.NodePlan.size(),
                            s.NodeInflow.size());
      return false;
    }
    for (size_t n = 0; n < s.NodeInflow.size(); ++n) {
      if (s.NodeInflow[n] >= static_cast<uint32_t>(s.NumForce)) {
        problem = qvk::Printf("compartment %zu takes forcing column %u of %d", n, s.NodeInflow[n],
                              s.NumForce);
        return false;
      }
    }
  }
  return true;
}

// `problem` is the verdict: it is emptied first, and success means it is still empty, so text left
// in it by the caller would otherwise read as a failure. `out` is assigned only on success.
bool ReadChecked(std::span<const uint8_t> bytes, FQVKRunState& out, bool bWhole,
                 std::string& problem) {
  problem.clear();
  FQVKRunState state;
  // A version this program does not know may lay out its fields differently; say so first.
  FQVKRunStateArchive peek(bytes);
  int32_t version = 0;
  peek.Int32(version, "version");
  // A stream too short to hold a version makes `peek` fail and goes to the other branch, where
  // `ar` meets the same error and words it.
  if (!peek.HasError() && (version < 1 || version > QVKRunStateVersion)) {
    problem = qvk::Printf("it has the version %d; this program reads versions 1 to %d", version,
                          QVKRunStateVersion);
  } else {
    FQVKRunStateArchive ar(bytes);
    if (bWhole) {
      SerializeRunState(ar, state);
    } else {
      SerializeRunStateHeader(ar, state);
    }
    if (ar.HasError()) {
      problem = ar.GetError();
    } else if (CheckHeaderFields(state, problem) && bWhole && CheckNodeFields(state, problem) &&
               ar.Remaining() > 0) {
      // Reached only when both checks have passed. The && chain also keeps a header-only read away
      // from here, since the per-compartment arrays may still follow the header.
      problem = qvk::Printf("%zu bytes follow its last field", ar.Remaining());
    }
  }
  if (!problem.empty()) {
    return false;
  }
  out = std::move(state);
  return true;
}

bool ReadCheckedWithPath(std::span<const uint8_t> bytes, const std::string& path, FQVKRunState& out,
                         bool bWhole, std::string* reason) {
  std::string problem;
  if (!ReadChecked(bytes, out, bWhole, problem)) {
    SetReason(reason, "The run state " + path + " cannot be used: " + problem + ".");
    return false;
  }
  return true;
}

// Returns the problem, or an empty text when the state fits. For a state that was read, the inflow
// columns need no size test of their own: CheckNodeFields has matched their number to the plan
// areas.
std::string FitProblem(const FQVKRunState& s, const FQVKSiteNetwork& site) {
  const size_t nodes = static_cast<size_t>(std::max(site.NumNodes, 0));
  // Empty observed rain fits any site; plan areas have no such exception.
  if (s.Version >= 2 && !s.NodeRain.empty() && s.NodeRain.size() != nodes) {
    return qvk::Printf("it has observed rain for %zu compartments, the site has %zu",
                       s.NodeRain.size(), nodes);
  }
  if (s.Version >= 3 && s.NodePlan.size() != nodes) {
    return qvk::Printf("it has plan areas for %zu compartments, the site has %zu",
                       s.NodePlan.size(), nodes);
  }
  for (size_t n = 0; n < site.NodeBC.size(); ++n) {
    // A value equal to NumTideCols passes: with 3 tide columns, 0 to 3 fit and 4 is refused.
    if (site.NodeBC[n] > static_cast<uint32_t>(s.NumTideCols)) {
      return qvk::Printf("compartment %zu is held at tide column %u, but the tide table has %d", n,
                         site.NodeBC[n], s.NumTideCols);
    }
  }
  return {};
}

} // namespace

bool ReadRunStateBytes(std::span<const uint8_t> bytes, const std::string& path, FQVKRunState& out,
                       std::string* reason) {
  return ReadCheckedWithPath(bytes, path, out, true, reason);
}

bool ReadRunStateHeaderBytes(std::span<const uint8_t> bytes, const std::string& path,
                             FQVKRunState& out, std::string* reason) {
  return ReadCheckedWithPath(bytes, path, out, false, reason);
}

bool CheckRunStateBytes(std::span<const uint8_t> bytes, FQVKRunState& out, std::string& problem) {
  return ReadChecked(bytes, out, true, problem);
}

bool CheckRunStateFits(const FQVKRunState& state, const FQVKSiteNetwork& site,
                       std::string& problem) {
  problem = FitProblem(state, site);
  return problem.empty();
}

bool ApplyRunState(const FQVKRunState& s, FQVKSiteNetwork& site, std::string* reason) {
  // This has to stay ahead of the first assignment, as nothing below is undone.
  if (const std::string problem = FitProblem(s, site); !problem.empty()) {
    SetReason(reason, "The run state does not fit the loaded site: " + problem + ".");
    return false;
  }
  site.Tide = s.Tide;
  site.TideDt = s.TideDt;
  site.TEnd = s.TEnd;
  site.NumTideCols = s.NumTideCols;
  site.Forcing = s.Forcing;
  site.NumForce = s.NumForce;
  site.NumForceT = s.NumForceT;
  site.ForceDt = s.ForceDt;
  site.ForceNames = s.ForceNames;
  site.WindColU = s.WindColU;
  site.WindColV = s.WindColV;
  site.RainSweep = s.RainSweep;
  site.RainCells = s.RainCells;
  site.RainHill = s.RainHill;
  site.StormVel = s.StormVel;
  site.Oro = s.Oro;
  site.OroW = s.OroW;
  site.OroH = s.OroH;
  site.OroCell = s.OroCell;
  if (s.Version >= 2) {
    site.NodeRain = s.NodeRain;
  } else {
    // Without this the site would keep the observed rain it held before, next to tables from
    // another run.
    site.NodeRain.clear();
  }
  if (s.Version >= 3) {
    site.NodePlan = s.NodePlan;
    site.NodeInflow = s.NodeInflow;
  }
  // RunStartTicks, ScenarioOffset and the two flags are not copied here; a caller that needs them
  // reads them from `s`.
  return true;
}
