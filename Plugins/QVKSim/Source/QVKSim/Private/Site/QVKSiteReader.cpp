#include "Site/QVKSiteReader.h"

#include "Site/QVKTerrainCorrections.h"

#include "Platform/Core/QVKCheckedMath.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Tasks/QVKFreshPages.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <span>

namespace {

using qvk::FJson;
using qvk::Printf;

// Every array must stay addressable by the solver's 32-bit signed indices.
constexpr int64_t MaxElements = std::numeric_limits<int32_t>::max();

// Rain rates of forcing column 0 arrive in mm/h and are kept in m/s.
constexpr float MmPerHourToMetresPerSecond = 2.7777779e-7f;

// ----- raw arrays -----

// Files larger than this are read in pieces of it, side by side on the task pool.
constexpr uint64_t ReadPieceBytes = uint64_t(8) << 20;

// A read's look at each piece as soon as it is in (while it is still in cache): called with the
// array and the range of elements the piece holds, on the task that read it.
struct FNoPieceLook {
  template <class T> void operator()(const T*, size_t, size_t) const {}
};

template <class T, class A, class F = FNoPieceLook>
bool ReadRawArray(const std::string& folder, const std::string& file, int64_t expectedCount,
                  std::vector<T, A>& out, std::string& error, const F& lookAtPiece = {}) {
  static_assert(std::is_trivially_copyable_v<T>);
  const std::string path = qvk::JoinPath(folder, file);
  const int64_t bytes = qvk::FileSize(path);
  if (bytes < 0) {
    error = Printf("Cannot read %s", path.c_str());
    return false;
  }
  constexpr int64_t elementSize = static_cast<int64_t>(sizeof(T));
  int64_t count = bytes / elementSize;
  if (expectedCount >= 0) {
    int64_t expectedBytes = 0;
    if (!qvk::ByteSize(expectedCount, elementSize, expectedBytes)) {
      error = Printf("%s has %lld bytes, expected %lld values of %lld bytes, more than any file "
                     "holds",
                     file.c_str(), static_cast<long long>(bytes),
                     static_cast<long long>(expectedCount), static_cast<long long>(elementSize));
      return false;
    }
    // The size is compared before anything is allocated, so a damaged count costs nothing.
    if (bytes != expectedBytes) {
      error = Printf("%s has %lld bytes, expected %lld", file.c_str(),
                     static_cast<long long>(bytes), static_cast<long long>(expectedBytes));
      return false;
    }
    count = expectedCount;
  }
  if (count * elementSize != bytes) {
    // Any size is taken: the trailing bytes that make no whole element are left out.
    std::vector<uint8_t> raw;
    if (!qvk::ReadBinaryFile(path, raw)) {
      error = Printf("Cannot read %s", path.c_str());
      return false;
    }
    out.resize(raw.size() / sizeof(T));
    if (!out.empty()) {
      std::memcpy(out.data(), raw.data(), out.size() * sizeof(T));
    }
    lookAtPiece(out.data(), size_t{0}, out.size());
    return true;
  }
  // Straight into place: one allocation, one read; a large file in pieces side by side, into
  // pages the pool's threads have put in place.
  qvk::MakeRoomInFreshPages(out, static_cast<size_t>(count));
  out.resize(static_cast<size_t>(count));
  const auto ubytes = static_cast<uint64_t>(bytes);
  const uint64_t pieces = (ubytes + ReadPieceBytes - 1) / ReadPieceBytes;
  bool bRead = true;
  if (pieces > 1) {
    std::vector<uint8_t> pieceOk(static_cast<size_t>(pieces), 0);
    auto* target = reinterpret_cast<uint8_t*>(out.data());
    qvk::Tasks::ParallelFor(static_cast<int64_t>(pieces), [&](int64_t k) {
      const uint64_t begin = static_cast<uint64_t>(k) * ReadPieceBytes;
      const uint64_t bytesHere = std::min(ReadPieceBytes, ubytes - begin);
      const bool bOk = qvk::ReadFilePart(path, begin, target + begin, bytesHere);
      pieceOk[static_cast<size_t>(k)] = bOk ? 1 : 0;
      if (bOk) {
        lookAtPiece(out.data(), static_cast<size_t>(begin / sizeof(T)),
                    static_cast<size_t>((begin + bytesHere) / sizeof(T)));
      }
    });
    bRead = std::all_of(pieceOk.begin(), pieceOk.end(), [](uint8_t ok) { return ok != 0; });
  } else if (count > 0) {
    bRead = qvk::ReadFileExact(path, out.data(), ubytes);
    if (bRead) {
      lookAtPiece(out.data(), size_t{0}, out.size());
    }
  }
  if (!bRead) {
    // What a failed piece left unset is given back, so that no path leaves an array half read.
    std::vector<T, A>().swap(out);
    error = Printf("Cannot read %s", path.c_str());
    return false;
  }
  return true;
}

// ----- checks of array contents -----

// Elements a block of a check covers: large arrays are checked block by block on the task pool.
constexpr size_t CheckBlock = 1 << 16;

// Runs `check(begin, end, error)` over [0, count) in blocks side by side and keeps the error of
// the first block that fails, so that the reason names the first bad element, as a check in
// order would.
template <class F> bool CheckInBlocks(size_t count, std::string& error, F&& check) {
  const size_t blocks = (count + CheckBlock - 1) / CheckBlock;
  if (blocks <= 1) {
    return check(size_t{0}, count, error);
  }
  std::vector<std::string> errors(blocks);
  std::vector<uint8_t> failed(blocks, 0);
  qvk::Tasks::ParallelFor(static_cast<int64_t>(blocks), [&](int64_t b) {
    const size_t begin = static_cast<size_t>(b) * CheckBlock;
    const size_t end = std::min(count, begin + CheckBlock);
    failed[static_cast<size_t>(b)] = check(begin, end, errors[static_cast<size_t>(b)]) ? 0 : 1;
  });
  for (size_t b = 0; b < blocks; ++b) {
    if (failed[b] != 0) {
      error = std::move(errors[b]);
      return false;
    }
  }
  return true;
}

bool CheckFinite(std::span<const float> values, const char* file, std::string& error) {
  return CheckInBlocks(values.size(), error, [&](size_t begin, size_t end, std::string& e) {
    for (size_t at = begin; at < end; ++at) {
      if (!std::isfinite(values[at])) {
        e = Printf("%s holds %s at element %zu; every value must be a finite number.", file,
                   std::isnan(values[at]) ? "NaN" : "an infinite value", at);
        return false;
      }
    }
    return true;
  });
}

bool CheckNoNaN(std::span<const float> values, const char* file, std::string& error) {
  return CheckInBlocks(values.size(), error, [&](size_t begin, size_t end, std::string& e) {
    for (size_t i = begin; i < end; ++i) {
      if (std::isnan(values[i])) {
        e = Printf("%s holds NaN at element %zu.", file, i);
        return false;
      }
    }
    return true;
  });
}

bool CheckStageTables(const FQVKSiteNetwork& site, std::string& error) {
  if (!CheckFinite(site.NodeLev, "nodes_lev.f32", error) ||
      !CheckFinite(site.NodeVol, "nodes_vol.f32", error) ||
      !CheckFinite(site.NodeArea, "nodes_area.f32", error)) {
    return false;
  }
  const size_t levels = static_cast<size_t>(site.NumLevels);
  const size_t nodes = static_cast<size_t>(site.NumNodes);
  return CheckInBlocks(nodes, error, [&](size_t begin, size_t end, std::string& e) {
    for (size_t n = begin; n < end; ++n) {
      const size_t first = n * levels;
      if (site.NodeVol[first] != 0.0f) {
        e = Printf("nodes_vol.f32: the stage table of compartment %zu starts at volume %g; it "
                   "must start at 0.",
                   n, static_cast<double>(site.NodeVol[first]));
        return false;
      }
      for (size_t r = 0; r < levels; ++r) {
        const size_t i = first + r;
        if (site.NodeArea[i] < 0.0f) {
          e = Printf("nodes_area.f32: compartment %zu has the negative area %g at row %zu.", n,
                     static_cast<double>(site.NodeArea[i]), r);
          return false;
        }
        if (r == 0) {
          continue;
        }
        if (site.NodeLev[i] < site.NodeLev[i - 1]) {
          e = Printf("nodes_lev.f32: the levels of compartment %zu fall from %g to %g at row %zu.",
                     n, static_cast<double>(site.NodeLev[i - 1]),
                     static_cast<double>(site.NodeLev[i]), r);
          return false;
        }
        if (site.NodeVol[i] < site.NodeVol[i - 1]) {
          e = Printf("nodes_vol.f32: the volumes of compartment %zu fall from %g to %g at row %zu.",
                     n, static_cast<double>(site.NodeVol[i - 1]),
                     static_cast<double>(site.NodeVol[i]), r);
          return false;
        }
      }
    }
    return true;
  });
}

// Which rules of the stage tables a column is held to besides holding finite numbers.
enum class EStageColumn { Levels, Volumes, Areas };

// A quick look at each piece of a stage table as it is read, for anything CheckStageTables would
// refuse, without working out which fault comes first: tables found sound need no pass of their
// own; one with a fault seen is checked whole, in order, for the reason. The pair of rows that a
// piece's start splits is left to LooksSoundAcrossPieces.
struct FStageTableLook {
  EStageColumn Column = EStageColumn::Levels;
  size_t Levels = 0;
  std::atomic<bool>* FaultSeen = nullptr;
  // Where the levels' look puts each compartment's first row, while the piece is in cache.
  float* Bottoms = nullptr;

  void operator()(const float* values, size_t begin, size_t end) const {
    if (Bottoms != nullptr && Levels > 0) {
      for (size_t n = (begin + Levels - 1) / Levels; n * Levels < end; ++n) {
        Bottoms[n] = values[n * Levels];
      }
    }
    // Flags are gathered without a branch, so that the loops run in vector lanes.
    uint32_t bad = 0;
    const auto notFinite = [values](size_t i) {
      uint32_t bits = 0;
      std::memcpy(&bits, values + i, sizeof(bits));
      // An exponent of all ones: infinite or NaN.
      return static_cast<uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
    };
    if (Column == EStageColumn::Areas) {
      for (size_t i = begin; i < end; ++i) {
        bad |= notFinite(i) | static_cast<uint32_t>(values[i] < 0.0f);
      }
    } else if (Levels == 0) {
      for (size_t i = begin; i < end; ++i) {
        bad |= notFinite(i);
      }
    } else {
      // Within each compartment's table no row falls; volumes start at 0.
      size_t i = begin;
      if (const size_t row = begin % Levels; row != 0) {
        const size_t rest = std::min(end, begin + (Levels - row));
        bad |= notFinite(begin);
        for (i = begin + 1; i < rest; ++i) {
          bad |= notFinite(i) | static_cast<uint32_t>(values[i] < values[i - 1]);
        }
        i = rest;
      }
      const uint32_t startsAtZero = Column == EStageColumn::Volumes ? 1u : 0u;
      for (; i < end; i += Levels) {
        bad |= notFinite(i) | (startsAtZero & static_cast<uint32_t>(values[i] != 0.0f));
        const size_t stop = std::min(end, i + Levels);
        for (size_t k = i + 1; k < stop; ++k) {
          bad |= notFinite(k) | static_cast<uint32_t>(values[k] < values[k - 1]);
        }
      }
    }
    if (bad != 0) {
      FaultSeen->store(true, std::memory_order_relaxed);
    }
  }
};

// The rows on either side of each piece's start, which no look at a single piece compares.
bool LooksSoundAcrossPieces(std::span<const float> values, size_t levels) {
  constexpr size_t PieceValues = ReadPieceBytes / sizeof(float);
  for (size_t at = PieceValues; levels > 0 && at < values.size(); at += PieceValues) {
    if (at % levels != 0 && values[at] < values[at - 1]) {
      return false;
    }
  }
  return true;
}

bool CheckLinkEnds(std::span<const uint32_t> ends, const char* file, int32_t numNodes,
                   std::string& error) {
  return CheckInBlocks(ends.size(), error, [&](size_t begin, size_t end, std::string& e) {
    for (size_t l = begin; l < end; ++l) {
      if (ends[l] >= static_cast<uint32_t>(numNodes)) {
        e = Printf("%s: link %zu names compartment %u, but the site has %d compartments.", file, l,
                   ends[l], numNodes);
        return false;
      }
    }
    return true;
  });
}

bool CheckLinkPtr(const FQVKSiteNetwork& site, std::string& error) {
  const std::span<const uint32_t> ptr = site.LinkPtr;
  if (ptr.front() != 0) {
    error = Printf("links_ptr.u32 starts at %u; the crest offsets must start at 0.", ptr.front());
    return false;
  }
  if (!CheckInBlocks(ptr.size(), error, [&](size_t begin, size_t end, std::string& e) {
        for (size_t l = std::max<size_t>(begin, 1); l < end; ++l) {
          if (ptr[l] < ptr[l - 1]) {
            e = Printf("links_ptr.u32 decreases from %u to %u at link %zu.", ptr[l - 1], ptr[l], l);
            return false;
          }
        }
        return true;
      })) {
    return false;
  }
  if (ptr.back() != site.Crest.size()) {
    error = Printf("links_ptr.u32 ends at %u, but crest.f32 holds %zu values.", ptr.back(),
                   site.Crest.size());
    return false;
  }
  return true;
}

bool CheckLinkLengths(std::span<const float> lengths, std::string& error) {
  return CheckInBlocks(lengths.size(), error, [&](size_t begin, size_t end, std::string& e) {
    for (size_t l = begin; l < end; ++l) {
      if (!(lengths[l] > 0.0f) || !std::isfinite(lengths[l])) {
        e = Printf("links_len.f32: link %zu has the length %g; lengths must be above 0.", l,
                   static_cast<double>(lengths[l]));
        return false;
      }
    }
    return true;
  });
}

bool CheckBoundaryCodes(const FQVKSiteNetwork& site, std::string& error) {
  const uint32_t columns = static_cast<uint32_t>(std::max(site.NumTideCols, 1));
  return CheckInBlocks(site.NodeBC.size(), error, [&](size_t begin, size_t end, std::string& e) {
    for (size_t n = begin; n < end; ++n) {
      if (site.NodeBC[n] > columns) {
        e = Printf("nodes_bc.u32: compartment %zu has the boundary code %u, but tide.csv has only "
                   "%u column%s.",
                   n, site.NodeBC[n], columns, columns == 1 ? "" : "s");
        return false;
      }
    }
    return true;
  });
}

bool CheckInflowColumns(const FQVKSiteNetwork& site, std::string& error) {
  const uint32_t columns = static_cast<uint32_t>(std::max(site.NumForce, 0));
  return CheckInBlocks(site.NodeInflow.size(), error,
                       [&](size_t begin, size_t end, std::string& e) {
                         for (size_t n = begin; n < end; ++n) {
                           if (site.NodeInflow[n] != 0 && site.NodeInflow[n] >= columns) {
                             e = Printf("nodes_inflow.u32: compartment %zu takes forcing column "
                                        "%u, but the forcing table has %u column%s.",
                                        n, site.NodeInflow[n], columns, columns == 1 ? "" : "s");
                             return false;
                           }
                         }
                         return true;
                       });
}

// ----- header.json -----

bool ReadWholeNumber(const FJson& value, int64_t& out) {
  if (value.is_number_unsigned()) {
    const uint64_t v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return false;
    }
    out = static_cast<int64_t>(v);
    return true;
  }
  if (value.is_number_integer()) {
    out = value.get<int64_t>();
    return true;
  }
  if (value.is_number_float()) {
    const double v = value.get<double>();
    if (!std::isfinite(v) || std::trunc(v) != v || std::fabs(v) > 9.0e15) {
      return false;
    }
    out = static_cast<int64_t>(v);
    return true;
  }
  return false;
}

std::string JsonText(const FJson& value) {
  return qvk::DumpJson(value, false);
}

// A count of the header: a whole JSON number from `least` to `most`.
bool ReadCount(const FJson& header, const char* key, int64_t least, int64_t most, int32_t& out,
               std::string& error) {
  const auto it = header.find(key);
  if (it == header.end()) {
    error = Printf("header.json has no \"%s\".", key);
    return false;
  }
  int64_t v = 0;
  if (!ReadWholeNumber(*it, v) || v < least || v > most) {
    error =
        Printf("header.json: \"%s\" is %s; it must be a whole number from %lld to %lld.", key,
               JsonText(*it).c_str(), static_cast<long long>(least), static_cast<long long>(most));
    return false;
  }
  out = static_cast<int32_t>(v);
  return true;
}

// A real number of the header; `positive` demands a value above 0. Absent optional keys keep
// the network's default.
bool ReadReal(const FJson& header, const char* key, bool required, bool positive, double& out,
              std::string& error) {
  const auto it = header.find(key);
  if (it == header.end()) {
    if (required) {
      error = Printf("header.json has no \"%s\".", key);
      return false;
    }
    return true;
  }
  if (!it->is_number() || !std::isfinite(it->get<double>()) ||
      (positive && !(it->get<double>() > 0.0))) {
    error = Printf("header.json: \"%s\" is %s; it must be a %snumber.", key, JsonText(*it).c_str(),
                   positive ? "positive " : "finite ");
    return false;
  }
  out = it->get<double>();
  return true;
}

bool ReadRealF(const FJson& header, const char* key, bool required, bool positive, float& out,
               std::string& error) {
  double v = out;
  if (!ReadReal(header, key, required, positive, v, error)) {
    return false;
  }
  if (!std::isfinite(static_cast<float>(v))) {
    error = Printf("header.json: \"%s\" is %g, too large for the site.", key, v);
    return false;
  }
  out = static_cast<float>(v);
  return true;
}

bool ReadPair(const FJson& header, const char* key, FJson& first, FJson& second,
              std::string& error) {
  const auto it = header.find(key);
  if (it == header.end() || !it->is_array() || it->size() < 2 || !(*it)[0].is_number() ||
      !(*it)[1].is_number()) {
    error = Printf("header.json: \"%s\" must be an array of two numbers.", key);
    return false;
  }
  first = (*it)[0];
  second = (*it)[1];
  return true;
}

bool CheckProduct(int64_t a, int64_t b, const char* what, int64_t& out, std::string& error) {
  int64_t product = 0;
  if (!qvk::CheckedMul(a, b, product) || product > MaxElements) {
    error = Printf("header.json: %s = %lld x %lld values, more than a site can hold (%lld).", what,
                   static_cast<long long>(a), static_cast<long long>(b),
                   static_cast<long long>(MaxElements));
    return false;
  }
  out = product;
  return true;
}

struct FHeaderCounts {
  int64_t NodeLevels = 0; // N x V
  int64_t Pixels = 0;     // rows x cols
  int32_t CrestValues = 0;
  bool bHasGold = false;
  int64_t GoldRecords = 0;
  int64_t GoldValues = 0; // records x nodes
};

bool ReadHeader(const std::string& folder, FQVKSiteNetwork& site, FHeaderCounts& counts,
                std::string& error) {
  std::string text;
  if (!qvk::ReadTextFile(qvk::JoinPath(folder, "header.json"), text)) {
    error = Printf("No header.json in %s", folder.c_str());
    return false;
  }
  FJson header;
  if (!qvk::ParseJson(text, header) || !header.is_object()) {
    error = "header.json is not valid JSON";
    return false;
  }
  const auto name = header.find("name");
  if (name == header.end() || !name->is_string()) {
    error = "header.json: \"name\" must be a text.";
    return false;
  }
  site.Name = name->get<std::string>();

  if (!ReadCount(header, "nodes", 1, MaxElements, site.NumNodes, error) ||
      !ReadCount(header, "links", 0, MaxElements / 2, site.NumLinks, error) ||
      !ReadCount(header, "levels", 1, MaxElements, site.NumLevels, error) ||
      !ReadCount(header, "crest_values", 0, MaxElements, counts.CrestValues, error)) {
    return false;
  }
  FJson rows;
  FJson cols;
  if (!ReadPair(header, "pixels", rows, cols, error)) {
    return false;
  }
  {
    FJson pixels = FJson::object();
    pixels["pixels[0] (rows)"] = rows;
    pixels["pixels[1] (columns)"] = cols;
    if (!ReadCount(pixels, "pixels[0] (rows)", 1, MaxElements, site.PixH, error) ||
        !ReadCount(pixels, "pixels[1] (columns)", 1, MaxElements, site.PixW, error)) {
      return false;
    }
  }
  if (!CheckProduct(site.NumNodes, site.NumLevels, "nodes x levels", counts.NodeLevels, error) ||
      !CheckProduct(site.PixH, site.PixW, "rows x columns", counts.Pixels, error)) {
    return false;
  }

  if (!ReadRealF(header, "pixel_size_m", true, true, site.PixelSize, error) ||
      !ReadRealF(header, "strip_width_m", true, true, site.StripWidth, error) ||
      !ReadRealF(header, "manning_n", true, true, site.Manning, error) ||
      !ReadRealF(header, "alpha", false, false, site.Alpha, error) ||
      !ReadRealF(header, "dt_min", false, true, site.DtMin, error) ||
      !ReadRealF(header, "dt_max", false, true, site.DtMax, error) ||
      !ReadRealF(header, "t_end_s", false, true, site.TEnd, error) ||
      !ReadRealF(header, "record_every_s", false, true, site.RecordEvery, error)) {
    return false;
  }
  if (site.DtMax < site.DtMin) {
    error = Printf("header.json: \"dt_max\" (%g) is below \"dt_min\" (%g).",
                   static_cast<double>(site.DtMax), static_cast<double>(site.DtMin));
    return false;
  }
  FJson ox;
  FJson oy;
  if (!ReadPair(header, "origin_upper_left_xy", ox, oy, error)) {
    return false;
  }
  site.OriginX = ox.get<double>();
  site.OriginY = oy.get<double>();
  if (!std::isfinite(site.OriginX) || !std::isfinite(site.OriginY)) {
    error = "header.json: \"origin_upper_left_xy\" must hold two finite numbers.";
    return false;
  }

  // The reference results are optional: a malformed entry only means there are none.
  const auto gold = header.find("gold");
  if (gold != header.end() && gold->is_object()) {
    const auto records = gold->find("records");
    int64_t r = 0;
    int64_t values = 0;
    if (records != gold->end() && ReadWholeNumber(*records, r) && r >= 0 &&
        qvk::CheckedMul(r, site.NumNodes, values) && values <= MaxElements) {
      counts.bHasGold = true;
      counts.GoldRecords = r;
      counts.GoldValues = values;
    }
  }
  return true;
}

// ----- comma-separated tables -----

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && IsBlank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

// A whole finite number that is finite as a float too; one leading '+' is allowed.
bool ParseFieldNumber(std::string_view field, double& out) {
  if (field.size() > 1 && field[0] == '+' && field[1] != '-' && field[1] != '+') {
    field.remove_prefix(1);
  }
  if (field.empty()) {
    return false;
  }
  const char* const end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, out);
  return ec == std::errc() && ptr == end && std::isfinite(out) &&
         std::isfinite(static_cast<float>(out));
}

// A field as a reason quotes it: long junk is cut (never inside a UTF-8 sequence), so a damaged
// file cannot make a huge message.
std::string QuotedField(std::string_view field) {
  constexpr size_t Longest = 60;
  if (field.size() <= Longest) {
    return std::string(field);
  }
  size_t cut = Longest;
  while (cut > 0 && (static_cast<unsigned char>(field[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return std::string(field.substr(0, cut)) + "...";
}

// A table of evenly spaced rows (tide.csv, forcing.csv), read in one pass over its text: the
// fields are views into the text and the values go straight into their array.
struct FCsvTable {
  const char* File = "";
  std::vector<std::string> Names; // header fields after the time column
  size_t Columns = 0;             // values taken from each row
  bool bExactWidth = false;       // rows need exactly Columns + 1 fields (else at least)
  float FirstColumnScale = 1.0f;  // applied to the values of the first column

  std::vector<float> Values;
  int64_t Rows = 0;
  double Step = 0.0;
  // The first problem of each kind, in file order. The kinds are reported in a fixed order:
  // empty fields first, then the row count, then bad rows, then the spacing of the times.
  std::string EmptyFieldError;
  std::string RowError;
  std::string TimeError;
  bool bTooManyValues = false;
};

// Splits a line at commas into trimmed fields and drops the trailing empty ones. An empty field
// before a filled one would shift every later column, so it is refused.
bool SplitFields(std::string_view line, int64_t number, const char* file,
                 std::vector<std::string_view>& fields, std::string& error) {
  fields.clear();
  size_t start = 0;
  while (true) {
    const size_t comma = line.find(',', start);
    const size_t end = comma == std::string_view::npos ? line.size() : comma;
    fields.push_back(TrimView(line.substr(start, end - start)));
    if (comma == std::string_view::npos) {
      break;
    }
    start = comma + 1;
  }
  while (!fields.empty() && fields.back().empty()) {
    fields.pop_back();
  }
  for (size_t f = 0; f < fields.size(); ++f) {
    if (fields[f].empty()) {
      error =
          Printf("%s line %lld: field %zu is empty.", file, static_cast<long long>(number), f + 1);
      return false;
    }
  }
  return true;
}

// Calls `visit(line, number)` for every line that is not blank, at CR, LF or CR LF, until it
// returns false.
template <class F> void ForEachLine(std::string_view text, F&& visit) {
  int64_t number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
      ++end;
    }
    ++number;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size()) {
      const bool cr = text[pos] == '\r';
      ++pos;
      if (cr && pos < text.size() && text[pos] == '\n') {
        ++pos;
      }
    }
    if (TrimView(line).empty()) {
      continue;
    }
    if (!visit(line, number)) {
      return;
    }
  }
}

// One row: its time checked against the spacing of the first two rows, its values appended.
void TakeRow(FCsvTable& t, const std::vector<std::string_view>& fields, int64_t number,
             double& firstTime, int64_t& firstNumber) {
  const size_t needed = t.Columns + 1;
  if (t.bExactWidth ? fields.size() != needed : fields.size() < needed) {
    t.RowError = t.bExactWidth
                     ? Printf("%s line %lld has %zu fields; every row needs exactly %zu.", t.File,
                              static_cast<long long>(number), fields.size(), needed)
                     : Printf("%s line %lld has %zu fields; a row needs its time and %zu value%s.",
                              t.File, static_cast<long long>(number), fields.size(), t.Columns,
                              t.Columns == 1 ? "" : "s");
    return;
  }
  double time = 0.0;
  for (size_t c = 0; c < needed; ++c) {
    double v = 0.0;
    if (!ParseFieldNumber(fields[c], v)) {
      t.RowError = Printf("%s line %lld: field %zu (\"%s\") is not a finite number.", t.File,
                          static_cast<long long>(number), c + 1, QuotedField(fields[c]).c_str());
      return;
    }
    if (c == 0) {
      time = v;
    } else if (!t.bTooManyValues) {
      if (static_cast<int64_t>(t.Values.size()) >= MaxElements) {
        t.bTooManyValues = true;
      } else {
        t.Values.push_back(c == 1 ? static_cast<float>(v) * t.FirstColumnScale
                                  : static_cast<float>(v));
      }
    }
  }
  // Rows are taken as evenly spaced, so a row whose time breaks the spacing of the first two
  // would put every later value at the wrong time.
  const int64_t row = t.Rows;
  if (row == 0) {
    firstTime = time;
    firstNumber = number;
  } else if (row == 1) {
    t.Step = time - firstTime;
    if (!(t.Step > 0.0) || !std::isfinite(static_cast<float>(t.Step))) {
      t.TimeError = Printf("%s: the time step between its first two rows (lines %lld and %lld) is "
                           "%g s; it must be above 0.",
                           t.File, static_cast<long long>(firstNumber),
                           static_cast<long long>(number), t.Step);
    }
  } else if (t.TimeError.empty()) {
    const double expected = firstTime + static_cast<double>(row) * t.Step;
    if (std::fabs(time - expected) > 0.01 * t.Step) {
      t.TimeError =
          Printf("%s line %lld: time %g s breaks the even %g s spacing of the rows (expected %g "
                 "s).",
                 t.File, static_cast<long long>(number), time, t.Step, expected);
    }
  }
}

// Reads the header and every row. `header` tells the columns from the header's names. After
// the first bad row the later lines are only counted and checked for empty fields, so the
// problems come out in the same order whatever the table's length.
template <class H> void ReadCsvTable(std::string_view text, FCsvTable& t, H&& header) {
  std::vector<std::string_view> fields;
  bool bHeader = true;
  double firstTime = 0.0;
  int64_t firstNumber = 0;
  ForEachLine(text, [&](std::string_view line, int64_t number) {
    if (!SplitFields(line, number, t.File, fields, t.EmptyFieldError)) {
      return false;
    }
    if (bHeader) {
      bHeader = false;
      if (!header(fields, number)) {
        return false;
      }
      // The values go into one array reserved for the lines the text has; a row needs at least
      // two bytes a column, so blank lines cannot make the reservation larger than the text.
      size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
      if (lines == 0) {
        lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
      }
      const size_t rows = std::min(lines + 1, text.size() / (2 * t.Columns + 1) + 1);
      t.Values.reserve(std::min(rows * t.Columns, static_cast<size_t>(MaxElements)));
      return true;
    }
    if (t.RowError.empty()) {
      TakeRow(t, fields, number, firstTime, firstNumber);
    }
    t.Rows += 1;
    return true;
  });
}

// ----- array files -----

// An array file of the folder and the element count that the header gives it.
struct FArrayFile {
  const char* File;
  int64_t Count;
  int64_t ElementBytes;
  // For the optional per-compartment files: what they give the flood, for the reason.
  const char* Holds = nullptr;
};

// Files and folders alike: a folder named like an optional file is not a missing file.
bool IsPresent(const std::string& folder, const char* file) {
  const std::string path = qvk::JoinPath(folder, file);
  return qvk::FileExists(path) || qvk::DirectoryExists(path);
}

// Compares a file's size with its count before anything is allocated or read, so a header whose
// counts do not fit its files is refused at once, however large the counts.
bool CheckArrayFile(const std::string& folder, const FArrayFile& a, int32_t nodes,
                    std::string& error) {
  const std::string path = qvk::JoinPath(folder, a.File);
  const int64_t bytes = qvk::FileSize(path);
  if (bytes < 0) {
    error = Printf("Cannot read %s", path.c_str());
    return false;
  }
  int64_t expected = 0;
  if (qvk::ByteSize(a.Count, a.ElementBytes, expected) && bytes == expected) {
    return true;
  }
  if (a.Holds) {
    error = Printf("%s has %lld bytes, expected %lld: its %s must cover the %d compartments "
                   "exactly, and a site without them would flood differently.",
                   a.File, static_cast<long long>(bytes), static_cast<long long>(expected), a.Holds,
                   nodes);
  } else {
    error = Printf("%s has %lld bytes, expected %lld", a.File, static_cast<long long>(bytes),
                   static_cast<long long>(expected));
  }
  return false;
}

// The optional per-compartment files, read ahead with the others (those present only).
struct FOptionalArrays {
  bool bPlan = false;
  bool bEta0 = false;
  bool bInflow = false;
  bool bXY = false;
  std::vector<float> Plan;
  std::vector<float> Eta0;
  std::vector<uint32_t> Inflow;
  std::vector<FQVKVec2f> XY;
};

// The optional per-compartment files change the flood, so one that is present must read whole.
// `read(k)` gives the outcome of the read of the k-th of them (plan, start levels, inflow
// columns, positions) and sets the error when it failed.
template <class R>
bool TakeOptionalArrays(FOptionalArrays& o, FQVKSiteNetwork& site, R&& read, std::string& error) {
  if (o.bPlan) {
    if (!read(0) || !CheckFinite(o.Plan, "nodes_plan.f32", error)) {
      return false;
    }
    const bool bNoneNegative =
        CheckInBlocks(o.Plan.size(), error, [&](size_t begin, size_t end, std::string& e) {
          for (size_t i = begin; i < end; ++i) {
            if (o.Plan[i] < 0.0f) {
              e = Printf("nodes_plan.f32: compartment %zu has the negative plan area %g.", i,
                         static_cast<double>(o.Plan[i]));
              return false;
            }
          }
          return true;
        });
    if (!bNoneNegative) {
      return false;
    }
    site.NodePlan = std::move(o.Plan);
  }
  if (o.bEta0) {
    if (!read(1) || !CheckFinite(o.Eta0, "nodes_eta0.f32", error)) {
      return false;
    }
    site.NodeEta0 = std::move(o.Eta0);
  }
  if (o.bInflow) {
    if (!read(2)) {
      return false;
    }
    site.NodeInflow = std::move(o.Inflow);
  }
  if (o.bXY) {
    if (!read(3)) {
      return false;
    }
    const bool bFinite =
        CheckInBlocks(o.XY.size(), error, [&](size_t begin, size_t end, std::string& e) {
          for (size_t i = begin; i < end; ++i) {
            if (!std::isfinite(o.XY[i].X) || !std::isfinite(o.XY[i].Y)) {
              e = Printf("nodes_xy.f32: the position of compartment %zu is not finite.", i);
              return false;
            }
          }
          return true;
        });
    if (!bFinite) {
      return false;
    }
    site.NodeXY = std::move(o.XY);
  }
  return true;
}

// Culverts open road fills, so a culvert file that is present must read as whole records; an
// empty one holds none.
bool ReadCulverts(const std::string& folder, FQVKSiteNetwork& site, std::string& error) {
  constexpr int64_t RecordBytes = 12;
  const char* const file = "crest_culverts.bin";
  if (!IsPresent(folder, file)) {
    return true;
  }
  const std::string path = qvk::JoinPath(folder, file);
  const int64_t bytes = qvk::FileSize(path);
  if (bytes < 0) {
    error = Printf("Cannot read %s", path.c_str());
    return false;
  }
  if (bytes % RecordBytes != 0) {
    error = Printf("%s has %lld bytes, not a whole number of %lld-byte culvert records (link, "
                   "level, count); a site without its culverts would flood differently.",
                   file, static_cast<long long>(bytes), static_cast<long long>(RecordBytes));
    return false;
  }
  std::vector<uint8_t> raw;
  if (!qvk::ReadBinaryFile(path, raw) || static_cast<int64_t>(raw.size()) != bytes) {
    error = Printf("Cannot read %s", path.c_str());
    return false;
  }
  std::vector<FQVKCrestCulvert> culverts(raw.size() / RecordBytes);
  for (size_t i = 0; i < culverts.size(); ++i) {
    std::memcpy(&culverts[i].Link, raw.data() + RecordBytes * i, 4);
    std::memcpy(&culverts[i].Level, raw.data() + RecordBytes * i + 4, 4);
    std::memcpy(&culverts[i].Count, raw.data() + RecordBytes * i + 8, 4);
  }
  ApplyCrestCulverts(site, culverts);
  return true;
}

void ReadGold(const std::string& folder, const FHeaderCounts& counts, FQVKSiteNetwork& site) {
  site.GoldRecords = 0;
  if (!counts.bHasGold) {
    return;
  }
  std::string ignored;
  std::vector<float> eta;
  std::vector<float> times;
  if (!ReadBinaryArray(folder, "gold_eta.f32", counts.GoldValues, eta, ignored) ||
      !ReadBinaryArray(folder, "gold_t.f32", counts.GoldRecords, times, ignored)) {
    return;
  }
  site.GoldEta = std::move(eta);
  site.GoldT = std::move(times);
  site.GoldRecords = static_cast<int32_t>(counts.GoldRecords);
}

} // namespace

bool ReadBinaryArray(const std::string& folder, const std::string& file, int64_t expectedCount,
                     std::vector<float>& out, std::string& error) {
  return ReadRawArray(folder, file, expectedCount, out, error);
}

bool ReadBinaryArray(const std::string& folder, const std::string& file, int64_t expectedCount,
                     std::vector<uint32_t>& out, std::string& error) {
  return ReadRawArray(folder, file, expectedCount, out, error);
}

bool ReadBinaryArray(const std::string& folder, const std::string& file, int64_t expectedCount,
                     std::vector<int32_t>& out, std::string& error) {
  return ReadRawArray(folder, file, expectedCount, out, error);
}

bool ReadBinaryArray(const std::string& folder, const std::string& file, int64_t expectedCount,
                     TQVKSiteArray<float>& out, std::string& error) {
  return ReadRawArray(folder, file, expectedCount, out, error);
}

bool ReadBinaryArray(const std::string& folder, const std::string& file, int64_t expectedCount,
                     TQVKSiteArray<uint32_t>& out, std::string& error) {
  return ReadRawArray(folder, file, expectedCount, out, error);
}

bool ReadBinaryVec2Array(const std::string& folder, const std::string& file, int64_t expectedCount,
                         std::vector<FQVKVec2f>& out, std::string& error) {
  static_assert(sizeof(FQVKVec2f) == 8);
  return ReadRawArray(folder, file, expectedCount, out, error);
}

bool ParseTideTable(std::string_view text, FQVKSiteNetwork& site, std::string& error) {
  FCsvTable t;
  t.File = "tide.csv";
  std::string headerError;
  ReadCsvTable(text, t, [&](const std::vector<std::string_view>& fields, int64_t number) {
    if (fields.empty()) {
      headerError = Printf("tide.csv line %lld is its header but holds no names; it must start "
                           "with the name of the time column.",
                           static_cast<long long>(number));
      return false;
    }
    t.Names.assign(fields.begin() + 1, fields.end());
    t.Columns = std::max<size_t>(t.Names.size(), 1);
    return true;
  });
  if (!t.EmptyFieldError.empty() || !headerError.empty()) {
    error = !t.EmptyFieldError.empty() ? t.EmptyFieldError : headerError;
    return false;
  }
  if (t.Rows < 2) {
    error = "Cannot read tide.csv: it needs a header line and at least two rows.";
    return false;
  }
  if (t.bTooManyValues) {
    error = "tide.csv holds more values than a site can hold.";
    return false;
  }
  if (!t.RowError.empty() || !t.TimeError.empty()) {
    error = !t.RowError.empty() ? t.RowError : t.TimeError;
    return false;
  }
  site.TideNames = std::move(t.Names);
  site.NumTideCols = static_cast<int32_t>(t.Columns);
  site.Tide = std::move(t.Values);
  site.TideDt = static_cast<float>(t.Step);
  return true;
}

bool ParseForcingTable(std::string_view text, FQVKSiteNetwork& site, std::string& error) {
  FCsvTable t;
  t.File = "forcing.csv";
  t.bExactWidth = true;
  t.FirstColumnScale = MmPerHourToMetresPerSecond;
  ReadCsvTable(text, t, [&](const std::vector<std::string_view>& fields, int64_t) {
    if (!fields.empty()) {
      t.Names.assign(fields.begin() + 1, fields.end());
    }
    t.Columns = t.Names.size();
    return true;
  });
  if (!t.EmptyFieldError.empty()) {
    error = t.EmptyFieldError;
    return false;
  }
  if (t.Rows < 2) {
    return true; // no step can be told from fewer than two rows: the defaults stay
  }
  if (t.Columns == 0) {
    error = "forcing.csv has no value columns after its time column.";
    return false;
  }
  if (t.bTooManyValues) {
    error = "forcing.csv holds more values than a site can hold.";
    return false;
  }
  if (!t.RowError.empty() || !t.TimeError.empty()) {
    error = !t.RowError.empty() ? t.RowError : t.TimeError;
    return false;
  }
  site.ForceNames = std::move(t.Names);
  site.NumForce = static_cast<int32_t>(t.Columns);
  site.NumForceT = static_cast<int32_t>(t.Rows);
  site.ForceDt = static_cast<float>(t.Step);
  site.Forcing = std::move(t.Values);
  return true;
}

void ApplyCrestCulverts(FQVKSiteNetwork& site, const std::vector<FQVKCrestCulvert>& culverts) {
  const int64_t links = static_cast<int64_t>(site.LinkPtr.size()) - 1;
  for (const FQVKCrestCulvert& culvert : culverts) {
    if (culvert.Link < 0 || culvert.Link >= links || culvert.Count <= 0 ||
        !std::isfinite(culvert.Level)) {
      continue;
    }
    const size_t first = site.LinkPtr[static_cast<size_t>(culvert.Link)];
    const size_t last = site.LinkPtr[static_cast<size_t>(culvert.Link) + 1];
    if (first >= last || last > site.Crest.size()) {
      continue;
    }
    const auto begin = site.Crest.begin() + static_cast<std::ptrdiff_t>(first);
    std::sort(begin, site.Crest.begin() + static_cast<std::ptrdiff_t>(last));
    const size_t lowered = std::min(static_cast<size_t>(culvert.Count), last - first);
    for (size_t k = first; k < first + lowered; ++k) {
      site.Crest[k] = std::min(site.Crest[k], culvert.Level);
    }
  }
}

void BuildCrestStatistics(FQVKSiteNetwork& site) {
  const size_t links = site.LinkPtr.empty() ? 0 : site.LinkPtr.size() - 1;
  qvk::MakeRoomInFreshPages(site.LinkCMin, links);
  qvk::MakeRoomInFreshPages(site.LinkCSum, links);
  qvk::MakeRoomInFreshPages(site.CrestPrefix, site.Crest.size());
  site.LinkCMin.assign(links, 0.0f);
  site.LinkCSum.assign(links, 0.0f);
  site.CrestPrefix.assign(site.Crest.size(), 0.0f);
  // Each link writes only its own range of Crest and CrestPrefix and its own two statistics; the
  // links go in blocks side by side. A link of one strip, the most common, is its own lowest:
  // its offset, prefix and sum are 0, as NormaliseLinkCrests makes them.
  constexpr size_t Block = 1 << 14;
  qvk::Tasks::ParallelFor(
      static_cast<int64_t>((links + Block - 1) / Block), [&site, links](int64_t b) {
        const size_t end = std::min(links, (static_cast<size_t>(b) + 1) * Block);
        for (size_t l = static_cast<size_t>(b) * Block; l < end; ++l) {
          const size_t first = site.LinkPtr[l];
          if (site.LinkPtr[l + 1] == first + 1 && first < site.Crest.size()) {
            site.LinkCMin[l] = site.Crest[first];
            site.Crest[first] = site.Crest[first] - site.LinkCMin[l];
            site.CrestPrefix[first] = 0.0f;
            site.LinkCSum[l] = 0.0f;
          } else {
            site.NormaliseLinkCrests(static_cast<int32_t>(l));
          }
        }
      });
}

void BuildNodeLinkIndex(FQVKSiteNetwork& site) {
  const size_t nodes = static_cast<size_t>(site.NumNodes);
  const size_t links = std::min(site.LinkA.size(), site.LinkB.size());
  // The index's large room gets its pages side by side, not one by one as this pass fills it.
  qvk::MakeRoomInFreshPages(site.NodeLinkPtr, nodes + 1);
  site.NodeLinkPtr.assign(nodes + 1, 0);
  for (size_t l = 0; l < links; ++l) {
    ++site.NodeLinkPtr[site.LinkA[l] + 1];
    ++site.NodeLinkPtr[site.LinkB[l] + 1];
  }
  for (size_t n = 0; n < nodes; ++n) {
    site.NodeLinkPtr[n + 1] += site.NodeLinkPtr[n];
  }
  // Left unset: the rows count each link's ends, so every slot is written once below.
  qvk::MakeRoomInFreshPages(site.NodeLinks, site.NodeLinkPtr[nodes]);
  site.NodeLinks.resize(site.NodeLinkPtr[nodes]);
  std::vector<uint32_t> next;
  qvk::MakeRoomInFreshPages(next, nodes);
  next.assign(site.NodeLinkPtr.begin(), site.NodeLinkPtr.end() - 1);
  for (size_t l = 0; l < links; ++l) {
    site.NodeLinks[next[site.LinkA[l]]++] = static_cast<uint32_t>(l);
    site.NodeLinks[next[site.LinkB[l]]++] = static_cast<uint32_t>(l);
  }
}

bool ReadSiteFolder(FQVKSiteNetwork& site, const std::string& folder, std::string& error) {
  FHeaderCounts counts;
  if (!ReadHeader(folder, site, counts, error)) {
    return false;
  }
  const int64_t nv = counts.NodeLevels;
  const int64_t n = site.NumNodes;
  const int64_t l = site.NumLinks;
  const int64_t p = counts.Pixels;

  const FArrayFile arrays[] = {
      {"nodes_lev.f32", nv, 4},
      {"nodes_vol.f32", nv, 4},
      {"nodes_area.f32", nv, 4},
      {"nodes_bc.u32", n, 4},
      {"links_a.u32", l, 4},
      {"links_b.u32", l, 4},
      {"links_ptr.u32", l + 1, 4},
      {"links_len.f32", l, 4},
      {"crest.f32", counts.CrestValues, 4},
      {"pix_node.u32", p, 4},
      {"pix_z.f32", p, 4},
      {"pix_spill.f32", p, 4},
      {"nodes_plan.f32", n, 4, "plan areas"},
      {"nodes_eta0.f32", n, 4, "start levels"},
      {"nodes_inflow.u32", n, 4, "inflow columns"},
      {"nodes_xy.f32", n, 8, "positions"},
  };
  for (const FArrayFile& a : arrays) {
    if ((!a.Holds || IsPresent(folder, a.File)) &&
        !CheckArrayFile(folder, a, site.NumNodes, error)) {
      return false;
    }
  }

  // The arrays are read side by side on the task pool (their sizes were compared with the header
  // above, so none takes more memory than its file); then each read's outcome and each check are
  // taken in the order they always were, so a folder with several faults is refused for the same
  // one.
  FOptionalArrays optional;
  optional.bPlan = IsPresent(folder, "nodes_plan.f32");
  optional.bEta0 = IsPresent(folder, "nodes_eta0.f32");
  optional.bInflow = IsPresent(folder, "nodes_inflow.u32");
  optional.bXY = IsPresent(folder, "nodes_xy.f32");
  // The stage tables are looked at piece by piece as they are read; only when a fault is seen are
  // they checked in full.
  std::atomic<bool> stageFaultSeen{false};
  const size_t levels = static_cast<size_t>(std::max(site.NumLevels, 0));
  site.NodeBottom.clear();
  site.NodeBottom.resize(static_cast<size_t>(n));
  const FStageTableLook stageLooks[] = {
      {EStageColumn::Levels, levels, &stageFaultSeen, site.NodeBottom.data()},
      {EStageColumn::Volumes, levels, &stageFaultSeen},
      {EStageColumn::Areas, levels, &stageFaultSeen}};
  using FRead = std::function<bool(std::string&)>;
  const FRead reads[] = {
      [&](std::string& e) {
        return ReadRawArray(folder, "nodes_lev.f32", nv, site.NodeLev, e, stageLooks[0]);
      },
      [&](std::string& e) {
        return ReadRawArray(folder, "nodes_vol.f32", nv, site.NodeVol, e, stageLooks[1]);
      },
      [&](std::string& e) {
        return ReadRawArray(folder, "nodes_area.f32", nv, site.NodeArea, e, stageLooks[2]);
      },
      [&](std::string& e) { return ReadBinaryArray(folder, "nodes_bc.u32", n, site.NodeBC, e); },
      [&](std::string& e) { return ReadBinaryArray(folder, "links_a.u32", l, site.LinkA, e); },
      [&](std::string& e) { return ReadBinaryArray(folder, "links_b.u32", l, site.LinkB, e); },
      [&](std::string& e) {
        return ReadBinaryArray(folder, "links_ptr.u32", l + 1, site.LinkPtr, e);
      },
      [&](std::string& e) { return ReadBinaryArray(folder, "links_len.f32", l, site.LinkLen, e); },
      [&](std::string& e) {
        return ReadBinaryArray(folder, "crest.f32", counts.CrestValues, site.Crest, e);
      },
      [&](std::string& e) { return ReadBinaryArray(folder, "pix_node.u32", p, site.PixNode, e); },
      [&](std::string& e) { return ReadBinaryArray(folder, "pix_z.f32", p, site.PixZ, e); },
      [&](std::string& e) { return ReadBinaryArray(folder, "pix_spill.f32", p, site.PixSpill, e); },
      [&](std::string& e) {
        return !optional.bPlan || ReadBinaryArray(folder, "nodes_plan.f32", n, optional.Plan, e);
      },
      [&](std::string& e) {
        return !optional.bEta0 || ReadBinaryArray(folder, "nodes_eta0.f32", n, optional.Eta0, e);
      },
      [&](std::string& e) {
        return !optional.bInflow ||
               ReadBinaryArray(folder, "nodes_inflow.u32", n, optional.Inflow, e);
      },
      [&](std::string& e) {
        return !optional.bXY || ReadBinaryVec2Array(folder, "nodes_xy.f32", n, optional.XY, e);
      },
  };
  constexpr size_t NumReads = sizeof(reads) / sizeof(reads[0]);
  std::string readErrors[NumReads];
  bool readOk[NumReads] = {};
  const auto take = [&](size_t i) { readOk[i] = reads[i](readErrors[i]); };
  // Each array's checks run as soon as the arrays they read are in, beside the other reads;
  // their outcomes are taken in the order below, so a folder with several faults is still refused
  // for the same one.
  enum ECheck : size_t {
    StageTables,
    EndsA,
    EndsB,
    Lengths,
    CrestsFinite,
    CrestOffsets,
    HeightsFinite,
    SpillsNoNaN,
    NumChecks
  };
  std::string checkErrors[NumChecks];
  bool checkOk[NumChecks] = {};
  const auto check = [&](ECheck c, bool bOk) { checkOk[c] = bOk; };
  // The stage tables' check needs all three tables: the last of their reads to end takes it.
  std::atomic<int> stageReadsLeft{3};
  const auto stageRead = [&](size_t i) {
    take(i);
    if (stageReadsLeft.fetch_sub(1) == 1 && readOk[0] && readOk[1] && readOk[2]) {
      const bool bLooksSound = !stageFaultSeen.load() &&
                               LooksSoundAcrossPieces(site.NodeLev, levels) &&
                               LooksSoundAcrossPieces(site.NodeVol, levels);
      check(StageTables, bLooksSound || CheckStageTables(site, checkErrors[StageTables]));
    }
  };
  // The link index needs only the link ends, and the crest statistics only the crests and their
  // offsets (when no culvert changes them later): each is built right after its arrays are read
  // and found sound, beside the reads of the much larger stage tables, instead of after them.
  const bool bCrestsStay = !IsPresent(folder, "crest_culverts.bin");
  bool bIndexBuilt = false;
  bool bCrestsBuilt = false;
  // Each of the two pairs is read side by side too; the last read of a pair to end builds.
  std::atomic<int> endReadsLeft{2};
  std::atomic<int> crestReadsLeft{2};
  const auto endsRead = [&](size_t i) {
    take(i);
    if (readOk[i]) {
      const ECheck c = i == 4 ? EndsA : EndsB;
      check(c,
            CheckLinkEnds(i == 4 ? site.LinkA : site.LinkB, i == 4 ? "links_a.u32" : "links_b.u32",
                          site.NumNodes, checkErrors[c]));
    }
    if (endReadsLeft.fetch_sub(1) == 1) {
      bIndexBuilt = readOk[4] && readOk[5] && checkOk[EndsA] && checkOk[EndsB];
      if (bIndexBuilt) {
        BuildNodeLinkIndex(site);
      }
    }
  };
  const auto crestsRead = [&](size_t i) {
    take(i);
    if (i == 8 && readOk[8]) {
      check(CrestsFinite, CheckFinite(site.Crest, "crest.f32", checkErrors[CrestsFinite]));
    }
    if (crestReadsLeft.fetch_sub(1) == 1) {
      if (readOk[6] && readOk[8]) {
        check(CrestOffsets, CheckLinkPtr(site, checkErrors[CrestOffsets]));
      }
      bCrestsBuilt =
          bCrestsStay && readOk[6] && readOk[8] && checkOk[CrestsFinite] && checkOk[CrestOffsets];
      if (bCrestsBuilt) {
        BuildCrestStatistics(site);
      }
    }
  };
  // The link ends and the crests go first: the link index and the crest statistics, built from
  // them, take longer than the reads that follow.
  constexpr size_t ReadOrder[NumReads] = {4, 5, 6, 8, 0, 1, 2, 3, 7, 9, 10, 11, 12, 13, 14, 15};
  qvk::Tasks::ParallelFor(static_cast<int64_t>(NumReads), [&](int64_t job) {
    const size_t i = ReadOrder[static_cast<size_t>(job)];
    if (i <= 2) {
      stageRead(i);
    } else if (i == 4 || i == 5) {
      endsRead(i);
    } else if (i == 6 || i == 8) {
      crestsRead(i);
    } else if (i == 7) {
      take(7);
      if (readOk[7]) {
        check(Lengths, CheckLinkLengths(site.LinkLen, checkErrors[Lengths]));
      }
    } else if (i == 10) {
      take(10);
      if (readOk[10]) {
        check(HeightsFinite, CheckFinite(site.PixZ, "pix_z.f32", checkErrors[HeightsFinite]));
      }
    } else if (i == 11) {
      take(11);
      if (readOk[11]) {
        check(SpillsNoNaN, CheckNoNaN(site.PixSpill, "pix_spill.f32", checkErrors[SpillsNoNaN]));
      }
    } else {
      take(i);
    }
  });
  if (!readOk[0]) {
    // Only a whole read of the levels puts every bottom in place.
    TQVKSiteArray<float>().swap(site.NodeBottom);
  }
  const auto read = [&](size_t i) {
    if (!readOk[i]) {
      error = std::move(readErrors[i]);
    }
    return readOk[i];
  };
  const auto checked = [&](ECheck c) {
    if (!checkOk[c]) {
      error = std::move(checkErrors[c]);
    }
    return checkOk[c];
  };
  if (!read(0) || !read(1) || !read(2) || !checked(StageTables) || !read(3) || !read(4) ||
      !checked(EndsA) || !read(5) || !checked(EndsB) || !read(6) || !read(7) || !checked(Lengths) ||
      !read(8) || !checked(CrestsFinite) || !checked(CrestOffsets) || !read(9) || !read(10) ||
      !checked(HeightsFinite) || !read(11) || !checked(SpillsNoNaN)) {
    return false;
  }

  // The sub-pixel blend data counts only as a whole.
  {
    std::string ignored;
    std::vector<uint32_t> node2;
    std::vector<uint32_t> subA;
    std::vector<uint32_t> subB;
    if (ReadBinaryArray(folder, "pix_node2.u32", p, node2, ignored) &&
        ReadBinaryArray(folder, "pix_suba.u32", p, subA, ignored) &&
        ReadBinaryArray(folder, "pix_subb.u32", p, subB, ignored)) {
      site.PixNode2 = std::move(node2);
      site.PixSubA = std::move(subA);
      site.PixSubB = std::move(subB);
    }
  }

  std::string tideText;
  if (!qvk::ReadTextFile(qvk::JoinPath(folder, "tide.csv"), tideText)) {
    error = "Cannot read tide.csv";
    return false;
  }
  if (!ParseTideTable(tideText, site, error) || !CheckBoundaryCodes(site, error)) {
    return false;
  }

  // Arrays the folder holds are taken whole below; only those it lacks start at zero.
  if (!optional.bPlan) {
    site.NodePlan.assign(static_cast<size_t>(n), 0.0f);
  }
  if (!optional.bInflow) {
    site.NodeInflow.assign(static_cast<size_t>(n), 0u);
  }
  site.NumForce = 1;
  site.NumForceT = 2;
  site.ForceDt = 3600.0f;
  site.Forcing = {0.0f, 0.0f};
  site.ForceNames = {"rain_mm_h"};
  if (!TakeOptionalArrays(
          optional, site, [&](size_t k) { return read(12 + k); }, error)) {
    return false;
  }

  const std::string forcingPath = qvk::JoinPath(folder, "forcing.csv");
  if (qvk::FileExists(forcingPath)) {
    std::string forcingText;
    if (!qvk::ReadTextFile(forcingPath, forcingText)) {
      error = Printf("Cannot read %s", forcingPath.c_str());
      return false;
    }
    if (!ParseForcingTable(forcingText, site, error)) {
      return false;
    }
  }
  if (!CheckInflowColumns(site, error)) {
    return false;
  }

  if (!ReadCulverts(folder, site, error)) {
    return false;
  }
  // Neither reads what the other writes.
  qvk::Tasks::ParallelFor(2, [&](int64_t k) {
    if (k == 0 ? bCrestsBuilt : bIndexBuilt) {
      return;
    }
    if (k == 0) {
      BuildCrestStatistics(site);
    } else {
      BuildNodeLinkIndex(site);
    }
  });
  if (!ApplyCorrections(site, folder, error)) {
    return false;
  }

  ReadGold(folder, counts, site);
  if (!CheckFinite(site.GoldEta, "gold_eta.f32", error) ||
      !CheckFinite(site.GoldT, "gold_t.f32", error)) {
    return false;
  }
  return true;
}
