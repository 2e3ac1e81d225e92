#include "Solver/QVKGpuSolver.h"
#include "Solver/QVKGpuSolverState.h"

#include "Solver/QVKSolverKernels.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace {

using qvk::CreateBufferFilled;
using qvk::CreateBufferFrom;
using qvk::FComputeBufferRef;
using uint = qvk::kernel::uint;
using float2 = qvk::kernel::float2;
using float4 = qvk::kernel::float4;

std::string BufferName(const char* member) {
  return std::string("QVK.") + member;
}

// Whether data[begin, end) holds only entries the same to the bit as `first`; entries of four
// bytes are compared without a branch, so that the look runs in vector lanes.
template <class T> bool AllLike(const T* data, size_t begin, size_t end, const T& first) {
  if constexpr (sizeof(T) == sizeof(uint32_t)) {
    uint32_t like = 0;
    std::memcpy(&like, &first, sizeof(like));
    uint32_t differ = 0;
    for (size_t k = begin; k < end; ++k) {
      uint32_t bits = 0;
      std::memcpy(&bits, data + k, sizeof(bits));
      differ |= bits ^ like;
    }
    return differ == 0;
  } else {
    for (size_t k = begin; k < end; ++k) {
      if (std::memcmp(data + k, &first, sizeof(T)) != 0) {
        return false;
      }
    }
    return true;
  }
}

// Whether every entry is the same to the bit as the first (false for none); a large array is
// looked through in blocks side by side, as the upload asks this of several per-link arrays.
template <class T> bool AllTheSame(std::span<const T> data) {
  if (data.empty()) {
    return false;
  }
  constexpr size_t Block = 1 << 15;
  // Most arrays differ within their first block: they are told apart here, without waiting for
  // the pool's threads, which the upload shares with the run start.
  const size_t first = std::min(data.size(), Block);
  if (!AllLike(data.data(), 1, first, data[0])) {
    return false;
  }
  std::atomic<bool> bDiffer{false};
  qvk::Tasks::ParallelFor(static_cast<int64_t>((data.size() + Block - 1) / Block), [&](int64_t b) {
    const size_t begin = std::max(static_cast<size_t>(b) * Block, first);
    const size_t end = std::min(data.size(), (static_cast<size_t>(b) + 1) * Block);
    if (begin < end && !bDiffer.load(std::memory_order_relaxed) &&
        !AllLike(data.data(), begin, end, data[0])) {
      bDiffer.store(true, std::memory_order_relaxed);
    }
  });
  return !bDiffer.load();
}

// The last strip of link `l`, its highest above the lowest; 0 for a link without strips.
float CrestTopOf(std::span<const uint> linkPtr, std::span<const float> crest, size_t l) {
  const bool bStrips = linkPtr[l + 1] > linkPtr[l] && linkPtr[l + 1] <= crest.size();
  return bStrips ? crest[linkPtr[l + 1] - 1] : 0.0f;
}

// The upload's looks at its large per-link arrays in one pass of blocks side by side instead of a
// pass each, as each pass waits for the pool's threads, which the upload shares with the run start:
// whether each of `arrays` holds only entries the same to the bit as its first (false for none),
// and, last, the same of the crest tops, which the pass writes into `tops` (one a link, or none).
template <size_t K>
std::array<bool, K + 1> LookAtLinkArrays(const std::array<std::span<const float>, K>& arrays,
                                         std::span<const uint> linkPtr,
                                         std::span<const float> crest, std::span<float> tops) {
  constexpr size_t Block = 1 << 15;
  const float firstTop = tops.empty() ? 0.0f : CrestTopOf(linkPtr, crest, 0);
  std::array<std::atomic<bool>, K + 1> differ;
  // Each task is a block of one array: its index in `arrays` (K for the tops) and its first entry.
  std::vector<std::pair<size_t, size_t>> tasks;
  for (size_t k = 0; k <= K; ++k) {
    const size_t count = k < K ? arrays[k].size() : tops.size();
    differ[k].store(count == 0);
    for (size_t begin = 0; begin < count; begin += Block) {
      tasks.emplace_back(k, begin);
    }
  }
  qvk::Tasks::ParallelFor(static_cast<int64_t>(tasks.size()), [&](int64_t t) {
    const auto [k, begin] = tasks[static_cast<size_t>(t)];
    if (k == K) {
      const size_t end = std::min(tops.size(), begin + Block);
      for (size_t l = begin; l < end; ++l) {
        tops[l] = CrestTopOf(linkPtr, crest, l);
      }
      if (!differ[K].load(std::memory_order_relaxed) &&
          !AllLike(tops.data(), begin, end, firstTop)) {
        differ[K].store(true, std::memory_order_relaxed);
      }
      return;
    }
    const std::span<const float> data = arrays[k];
    if (!differ[k].load(std::memory_order_relaxed) &&
        !AllLike(data.data(), begin, std::min(data.size(), begin + Block), data[0])) {
      differ[k].store(true, std::memory_order_relaxed);
    }
  });
  std::array<bool, K + 1> same{};
  for (size_t k = 0; k <= K; ++k) {
    same[k] = !differ[k].load();
  }
  return same;
}

// Collects the first failure of a run of buffer creations.
struct FUpload {
  std::string Error;
  // Buffers made ahead, taken where they fit.
  FQVKRunBuffersAhead* Ahead = nullptr;

  bool Check(const FComputeBufferRef& buffer, const std::string& reason) {
    if (!buffer && Error.empty()) {
      Error = reason.empty() ? "A solver buffer could not be made." : reason;
    }
    return static_cast<bool>(buffer);
  }

  template <class T>
  FComputeBufferRef From(const char* member, std::span<const T> data, const T& whenEmpty = T{}) {
    if (FComputeBufferRef made = Ahead && !data.empty()
                                     ? Ahead->TakeForWriting<T>(BufferName(member), data.size())
                                     : nullptr) {
      qvk::CopyBufferBytes(made->Data<T>(), data.data(), data.size_bytes());
      return made;
    }
    std::string reason;
    FComputeBufferRef b = CreateBufferFrom<T>(BufferName(member), data, whenEmpty, &reason);
    Check(b, reason);
    return b;
  }
  template <class T>
  FComputeBufferRef View(const char* member, std::span<const T> data,
                         const std::shared_ptr<const void>& owner) {
    std::string reason;
    FComputeBufferRef b = qvk::CreateBufferView<T>(BufferName(member), data, owner, T{}, &reason);
    Check(b, reason);
    return b;
  }
  // A buffer of `count` elements (at least one) that the caller writes whole.
  template <class T> FComputeBufferRef ForWriting(const char* member, uint64_t count) {
    if (FComputeBufferRef made =
            Ahead ? Ahead->TakeForWriting<T>(BufferName(member), count) : nullptr) {
      return made;
    }
    std::string reason;
    FComputeBufferRef b = qvk::FComputeBuffer::CreateForWriting(
        BufferName(member), qvk::ElementOf<T>(), count, &reason);
    Check(b, reason);
    return b;
  }
  // A read-only array held once when every entry is the same to the bit (mask 0), else copied
  // whole (mask all ones); the kernels read entry index & mask.
  template <class T>
  FComputeBufferRef FromOrOnce(const char* member, std::span<const T> data, uint32_t* mask) {
    const bool bSame = OnceMask(data, mask);
    return bSame ? From<T>(member, data.first(1)) : From<T>(member, data);
  }
  // The same, read in place from the site instead of copied when its entries differ.
  template <class T>
  FComputeBufferRef ViewOrOnce(const char* member, std::span<const T> data,
                               const std::shared_ptr<const void>& owner, uint32_t* mask) {
    const bool bSame = OnceMask(data, mask);
    return bSame ? From<T>(member, data.first(1)) : View<T>(member, data, owner);
  }
  // The same, with whether every entry is the same to the bit known already.
  template <class T>
  FComputeBufferRef ViewOrOnce(const char* member, std::span<const T> data,
                               const std::shared_ptr<const void>& owner, bool bSame,
                               uint32_t* mask) {
    *mask = bSame ? 0u : 0xFFFFFFFFu;
    return bSame ? From<T>(member, data.first(1)) : View<T>(member, data, owner);
  }
  // Whether every entry is the same to the bit, with the mask the kernels read it through.
  template <class T> static bool OnceMask(std::span<const T> data, uint32_t* mask) {
    const bool bSame = AllTheSame(data);
    *mask = bSame ? 0u : 0xFFFFFFFFu;
    return bSame;
  }
  // A zero-filled buffer whose parts never written take no memory.
  template <class T> FComputeBufferRef Zeroed(const char* member, uint64_t count) {
    std::string reason;
    FComputeBufferRef b =
        qvk::FComputeBuffer::Create(BufferName(member), qvk::ElementOf<T>(), count, &reason);
    Check(b, reason);
    return b;
  }
  template <class T> FComputeBufferRef Filled(const char* member, uint64_t count, const T& value) {
    if (FComputeBufferRef made =
            Ahead ? Ahead->TakeFilled<T>(BufferName(member), count, value) : nullptr) {
      return made;
    }
    std::string reason;
    FComputeBufferRef b = CreateBufferFilled<T>(BufferName(member), count, value, &reason);
    Check(b, reason);
    return b;
  }
};

// The last strip of each link, its highest above the lowest; 0 for a link without strips. Every
// entry of `top` (one a link) is written, blocks of links side by side.
void WriteCrestTops(std::span<const uint> linkPtr, std::span<const float> crest,
                    std::span<float> top) {
  constexpr size_t Block = 1 << 15;
  qvk::Tasks::ParallelFor(static_cast<int64_t>((top.size() + Block - 1) / Block), [&](int64_t b) {
    const size_t end = std::min(top.size(), (static_cast<size_t>(b) + 1) * Block);
    for (size_t l = static_cast<size_t>(b) * Block; l < end; ++l) {
      top[l] = CrestTopOf(linkPtr, crest, l);
    }
  });
}

std::vector<float> CrestTops(const std::vector<uint>& linkPtr, const std::vector<float>& crest) {
  std::vector<float> top(linkPtr.empty() ? 0 : linkPtr.size() - 1, 0.0f);
  WriteCrestTops(linkPtr, crest, top);
  return top;
}

std::span<const uint> AsUint(const std::vector<int32_t>& v) {
  return {reinterpret_cast<const uint*>(v.data()), v.size()};
}

static_assert(sizeof(FQVKVec2f) == sizeof(float2) &&
              offsetof(FQVKVec2f, X) == offsetof(float2, x) &&
              offsetof(FQVKVec2f, Y) == offsetof(float2, y));
std::span<const float2> AsFloat2(const std::vector<FQVKVec2f>& v) {
  return {reinterpret_cast<const float2*>(v.data()), v.size()};
}

// A per-compartment (or per-pixel) array that kernels read for every item: used as it is when it
// has `count` entries, else padded or cut to `count` with `fill`, so no item reads past its end.
template <class T> std::vector<T> Fitted(const std::vector<T>& v, size_t count, const T& fill) {
  std::vector<T> out(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), count)));
  out.resize(count, fill);
  return out;
}

// The first value of a table that is not a finite number, as " in row r, column c"; empty when
// every value is.
std::string FirstNonFinite(std::span<const float> values, size_t columns) {
  for (size_t k = 0; k < values.size(); ++k) {
    if (!std::isfinite(values[k])) {
      return " in row " + std::to_string(k / columns) + ", column " + std::to_string(k % columns);
    }
  }
  return {};
}

// The forcing and tide tables are read by row and column at every step: each must hold the rows
// and columns it states, and only finite numbers.
bool CheckTables(const FQVKSiteNetwork& site, std::string& reason) {
  auto fail = [&](const std::string& what) {
    reason = "The site " + site.Name + " cannot be simulated: " + what + ".";
    return false;
  };
  if (site.NumForce < 0 || site.NumForceT < 0) {
    return fail("its forcing table's counts are negative");
  }
  const size_t forceColumns = static_cast<size_t>(site.NumForce);
  const size_t forceValues = forceColumns * static_cast<size_t>(site.NumForceT);
  if (site.Forcing.size() < forceValues) {
    return fail("its forcing table holds " + std::to_string(site.Forcing.size()) +
                " values, fewer than its " + std::to_string(site.NumForceT) + " rows of " +
                std::to_string(site.NumForce) + " columns");
  }
  const std::string badForcing =
      FirstNonFinite(std::span<const float>(site.Forcing.data(), forceValues), forceColumns);
  if (!badForcing.empty()) {
    return fail("its forcing table holds a value that is not a finite number" + badForcing);
  }
  if (!std::isfinite(site.ForceDt)) {
    return fail("its forcing table's row step is not a finite number");
  }
  const size_t tideColumns = static_cast<size_t>(std::max(site.NumTideCols, 1));
  if (site.Tide.size() % tideColumns != 0) {
    return fail("its tide table of " + std::to_string(site.Tide.size()) +
                " values does not hold whole rows of " + std::to_string(tideColumns) + " columns");
  }
  const std::string badTide = FirstNonFinite(site.Tide, tideColumns);
  if (!badTide.empty()) {
    return fail("its tide table holds a level that is not a finite number" + badTide);
  }
  if (!std::isfinite(site.TideDt)) {
    return fail("its tide table's row step is not a finite number");
  }
  return true;
}

struct FNoBlockLook {
  bool operator()(size_t, size_t) const { return false; }
};

// The first i in [0, count) for which bad(i) holds, else count. Blocks of a large range are
// looked through side by side on the task pool; the lowest answer wins, as in a search in order.
// A block that blockSound(begin, end) finds sound is not looked through item by item.
template <class F, class S = FNoBlockLook>
size_t FirstBad(size_t count, F&& bad, const S& blockSound = {}) {
  constexpr size_t Block = 1 << 15;
  const size_t blocks = (count + Block - 1) / Block;
  std::vector<size_t> found(blocks, count);
  qvk::Tasks::ParallelFor(static_cast<int64_t>(blocks), [&](int64_t b) {
    const size_t begin = static_cast<size_t>(b) * Block;
    const size_t end = std::min(count, begin + Block);
    if (blockSound(begin, end)) {
      return;
    }
    for (size_t i = begin; i < end; ++i) {
      if (bad(i)) {
        found[static_cast<size_t>(b)] = i;
        return;
      }
    }
  });
  return blocks == 0 ? count : *std::min_element(found.begin(), found.end());
}

// Stage tables of this many values or more are checked beside the upload's making of buffers.
constexpr size_t CheckBesideFromValues = size_t(1) << 18;

// The counts are not negative and the stage tables hold NumNodes x NumLevels rows: all the
// upload's making of buffers relies on before the network has been checked whole.
bool StageTablesFit(const FQVKSiteNetwork& site) {
  if (site.NumNodes < 0 || site.NumLinks < 0 || site.NumLevels < 0 ||
      (site.NumNodes > 0 && site.NumLevels < 1)) {
    return false;
  }
  const size_t rows = static_cast<size_t>(site.NumNodes) * static_cast<size_t>(site.NumLevels);
  return site.NodeLev.size() == rows && site.NodeVol.size() == rows && site.NodeArea.size() == rows;
}

// The first row of compartment `c`'s stage table that is not finite or falls from the row before;
// the row after its table when none is. Compartment by compartment, row by row: no division per
// row on the millions of a large site.
size_t BadStageRow(const FQVKSiteNetwork& site, size_t levels, size_t c) {
  const size_t first = c * levels;
  for (size_t r = first; r < first + levels; ++r) {
    if (!std::isfinite(site.NodeLev[r]) || !std::isfinite(site.NodeVol[r]) ||
        !std::isfinite(site.NodeArea[r])) {
      return r;
    }
    if (r > first &&
        (site.NodeLev[r] < site.NodeLev[r - 1] || site.NodeVol[r] < site.NodeVol[r - 1])) {
      return r;
    }
  }
  return first + levels;
}

// The first compartment whose stage table holds a value that is not a finite number or falls from
// one row to the next; NumNodes when none does. The tables must hold NumNodes x NumLevels rows.
size_t FirstBadStageTable(const FQVKSiteNetwork& site) {
  const size_t n = static_cast<size_t>(std::max(site.NumNodes, 0));
  const size_t levels = static_cast<size_t>(std::max(site.NumLevels, 0));
  const auto badRow = [&site, levels](size_t c) { return BadStageRow(site, levels, c); };
  // A block of tables is first looked at whole, without a branch, so that the look runs in
  // vector lanes; only a block with a fault is looked through table by table.
  const auto tablesSound = [&site, levels](size_t begin, size_t end) {
    const float* lev = site.NodeLev.data();
    const float* vol = site.NodeVol.data();
    const float* area = site.NodeArea.data();
    const auto notFinite = [](const float* v, size_t i) {
      uint32_t bits = 0;
      std::memcpy(&bits, v + i, sizeof(bits));
      // An exponent of all ones: infinite or NaN.
      return static_cast<uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
    };
    uint32_t bad = 0;
    for (size_t c = begin; c < end; ++c) {
      const size_t first = c * levels;
      bad |= notFinite(lev, first) | notFinite(vol, first) | notFinite(area, first);
      for (size_t r = first + 1; r < first + levels; ++r) {
        bad |= notFinite(lev, r) | notFinite(vol, r) | notFinite(area, r) |
               static_cast<uint32_t>(lev[r] < lev[r - 1]) |
               static_cast<uint32_t>(vol[r] < vol[r - 1]);
      }
    }
    return bad == 0;
  };
  return FirstBad(
      n, [&](size_t c) { return badRow(c) < (c + 1) * levels; }, tablesSound);
}

// What names a site's stage tables for a look at them made ahead: their addresses and sizes.
std::vector<uintptr_t> StageTablesKey(const FQVKSiteNetwork& site) {
  return {reinterpret_cast<uintptr_t>(site.NodeLev.data()),
          reinterpret_cast<uintptr_t>(site.NodeVol.data()),
          reinterpret_cast<uintptr_t>(site.NodeArea.data()),
          site.NodeLev.size(),
          site.NodeVol.size(),
          site.NodeArea.size(),
          static_cast<uintptr_t>(static_cast<uint32_t>(site.NumNodes)),
          static_cast<uintptr_t>(static_cast<uint32_t>(site.NumLevels))};
}

// The sizes and indices the kernels rely on; a network that breaks them is refused rather than
// read out of range.
bool CheckNetwork(const FQVKSiteNetwork& site, std::string& reason,
                  const FQVKRunBuffersAhead* ahead = nullptr) {
  const size_t n = static_cast<size_t>(std::max(site.NumNodes, 0));
  const size_t l = static_cast<size_t>(std::max(site.NumLinks, 0));
  const size_t rows = n * static_cast<size_t>(std::max(site.NumLevels, 0));
  auto fail = [&](const std::string& what) {
    reason = "The site " + site.Name + " cannot be simulated: " + what + ".";
    return false;
  };
  if (site.NumNodes < 0 || site.NumLinks < 0 || site.NumLevels < 0) {
    return fail("its counts are negative");
  }
  if (n > 0 && site.NumLevels < 1) {
    return fail("its compartments have no stage table rows");
  }
  if (site.NodeLev.size() != rows || site.NodeVol.size() != rows || site.NodeArea.size() != rows) {
    return fail("its stage tables do not hold NumNodes x NumLevels rows");
  }
  const size_t levels = static_cast<size_t>(std::max(site.NumLevels, 0));
  // Stage tables that a look made ahead found sound or not (no run start writes them) are not
  // looked through again.
  const std::optional<size_t> looked =
      ahead != nullptr ? ahead->TakeLook(StageTablesKey(site)) : std::nullopt;
  const size_t badTable = looked ? *looked : FirstBadStageTable(site);
  if (badTable < n) {
    const size_t r = BadStageRow(site, levels, badTable);
    const bool bFinite = std::isfinite(site.NodeLev[r]) && std::isfinite(site.NodeVol[r]) &&
                         std::isfinite(site.NodeArea[r]);
    return fail("the stage table of compartment " + std::to_string(badTable) +
                (bFinite ? " falls from one row to the next"
                         : " holds a value that is not a finite number"));
  }
  if (site.NodeBC.size() != n || site.NodeLinkPtr.size() != n + 1) {
    return fail("its compartment arrays do not hold NumNodes entries");
  }
  if (site.LinkA.size() != l || site.LinkB.size() != l || site.LinkLen.size() != l ||
      site.LinkCMin.size() != l || site.LinkCSum.size() != l || site.LinkPtr.size() != l + 1) {
    return fail("its link arrays do not hold NumLinks entries");
  }
  if (site.CrestPrefix.size() != site.Crest.size()) {
    return fail("its crest prefix sums do not match its crest strips");
  }
  const size_t badLink = FirstBad(
      l,
      [&site, n](size_t i) {
        return site.LinkA[i] >= n || site.LinkB[i] >= n || site.LinkPtr[i] > site.LinkPtr[i + 1];
      },
      [&site, n](size_t begin, size_t end) {
        uint32_t bad = 0;
        for (size_t i = begin; i < end; ++i) {
          bad |= static_cast<uint32_t>(site.LinkA[i] >= n) |
                 static_cast<uint32_t>(site.LinkB[i] >= n) |
                 static_cast<uint32_t>(site.LinkPtr[i] > site.LinkPtr[i + 1]);
        }
        return bad == 0;
      });
  if (badLink < l) {
    return fail("link " + std::to_string(badLink) + " names a compartment or crest range it lacks");
  }
  if ((l > 0 || !site.LinkPtr.empty()) && site.LinkPtr.back() > site.Crest.size()) {
    return fail("its crest offsets run past the crest strips");
  }
  const size_t badOffsets =
      FirstBad(n, [&site](size_t i) { return site.NodeLinkPtr[i] > site.NodeLinkPtr[i + 1]; });
  if (badOffsets < n) {
    return fail("the link offsets of compartment " + std::to_string(badOffsets) + " run backwards");
  }
  if (!CheckTables(site, reason)) {
    return false;
  }
  if (site.NodeLinkPtr.back() > site.NodeLinks.size()) {
    return fail("its compartment link offsets run past the link list");
  }
  if (FirstBad(site.NodeLinkPtr.back(), [&site, l](size_t k) { return site.NodeLinks[k] >= l; }) <
      site.NodeLinkPtr.back()) {
    return fail("its compartment link list names a link it lacks");
  }
  // Each link listed once at each of its ends and nowhere else: the pass that cuts outflow reads
  // each link from one of its ends only. A list may name a link only as often as the link ends
  // there (twice for a link from a compartment to itself), which each compartment's list shows by
  // itself; with as many entries as link ends, none is then left unnamed. An ascending list (as a
  // site's reader makes them) holds a link's entries side by side; another is looked at sorted.
  const auto namedTooOften = [&site](size_t i, std::span<const uint> list) {
    for (size_t k = 0; k < list.size();) {
      size_t next = k + 1;
      while (next < list.size() && list[next] == list[k]) {
        ++next;
      }
      const uint link = list[k];
      const size_t ends = static_cast<size_t>(site.LinkA[link] == i) +
                          static_cast<size_t>(site.LinkB[link] == i);
      if (next - k > ends) {
        return true;
      }
      k = next;
    }
    return false;
  };
  const size_t badList = FirstBad(n, [&](size_t i) {
    const std::span<const uint> list(site.NodeLinks.data() + site.NodeLinkPtr[i],
                                     site.NodeLinkPtr[i + 1] - site.NodeLinkPtr[i]);
    if (std::is_sorted(list.begin(), list.end())) {
      return namedTooOften(i, list);
    }
    std::vector<uint> sorted(list.begin(), list.end());
    std::sort(sorted.begin(), sorted.end());
    return namedTooOften(i, sorted);
  });
  if (badList < n) {
    return fail("the link list of compartment " + std::to_string(badList) +
                " names a link twice or one that does not end there");
  }
  if (site.NodeLinkPtr.back() - site.NodeLinkPtr.front() != 2 * l) {
    return fail("its compartment link lists do not name every link at both of its ends");
  }
  return true;
}

} // namespace

bool FQVKGpuSolverState::ResetDynamic(const FQVKSiteNetwork& site, std::string* reason) {
  const size_t n = static_cast<size_t>(std::max(NumNodes, 0));
  const size_t l = static_cast<size_t>(std::max(NumLinks, 0));

  const float t0 = TEnd < 0.0f ? 0.0f : std::clamp(site.StartClock, 0.0f, TEnd);

  FUpload up;
  // Buffers made ahead serve the upload and its reset only; those they do not take are given
  // back with the upload's end.
  const std::shared_ptr<FQVKRunBuffersAhead> ahead = std::move(BuffersAhead);
  up.Ahead = ahead.get();
  // Every compartment starts at its lowest point, empty; start levels only ever raise it. The
  // start state is written straight into its buffers, compartments side by side.
  FComputeBufferRef nV = up.ForWriting<float>("V", n);
  FComputeBufferRef nEta = up.ForWriting<float>("Eta", n);
  FComputeBufferRef nLossLeft = up.ForWriting<float>("LossLeft", n);
  FComputeBufferRef nNodeOpen = up.ForWriting<float>("NodeOpen", n);
  if (!up.Error.empty()) {
    if (reason != nullptr) {
      *reason = up.Error;
    }
    return false;
  }
  {
    float* const v = nV->Data<float>();
    float* const eta = nEta->Data<float>();
    float* const lossLeft = nLossLeft->Data<float>();
    float* const open = nNodeOpen->Data<float>();
    // Buffers of no compartment still hold their one element.
    v[0] = eta[0] = lossLeft[0] = 0.0f;
    open[0] = 1.0f;
    const bool bStart = site.NodeEta0.size() == n;
    const bool bLoss = site.NodeInitLoss.size() == n;
    const bool bPaved = site.NodeImpervious.size() == n;
    constexpr size_t Block = 1 << 14;
    qvk::Tasks::ParallelFor(static_cast<int64_t>((n + Block - 1) / Block), [&](int64_t b) {
      const size_t end = std::min(n, (static_cast<size_t>(b) + 1) * Block);
      for (size_t i = static_cast<size_t>(b) * Block; i < end; ++i) {
        eta[i] = site.GetBottom(i);
        v[i] = 0.0f;
        if (bStart && site.NodeEta0[i] > eta[i]) {
          eta[i] = site.NodeEta0[i];
          v[i] = site.VolumeAtLevel(static_cast<int32_t>(i), eta[i]);
        }
        lossLeft[i] = 0.0f;
        open[i] = 1.0f;
        if (bLoss) {
          const float d = bPaved ? std::clamp(site.NodeImpervious[i], 0.0f, 1.0f) : 0.0f;
          const float loss = std::max(site.NodeInitLoss[i], 0.0f);
          lossLeft[i] = loss;
          open[i] = loss > 0.0f ? d : 1.0f + d / 2.0f;
        }
      }
    });
  }

  float clock[8] = {t0, 0, 0, 0, 0, 0, 0, 0};
  if (t0 > 0.0f && RecordEvery > 0.0f) {
    clock[4] = std::ceil(t0 / RecordEvery);
    clock[3] = clock[4] * RecordEvery;
  }
  SubIdx = 0;
  LtsPlainSteps = 0;
  LtsCyclesToJudge = 0;
  LtsRest = LtsRestCycles;
  bLtsResting = false;

  FComputeBufferRef nVLow = up.Filled<float>("VLow", n, 0.0f);
  FComputeBufferRef nEtaPeak = up.From<float>(
      "EtaPeak", std::span<const float>(nEta->Data<float>(), static_cast<size_t>(nEta->Count())));
  // No row known yet: the first update searches the table.
  FComputeBufferRef nNodeRow = up.Filled<float4>("NodeRow", n, float4{0.0f, 0.0f, -1.0f, 0.0f});
  FComputeBufferRef nScale = up.Filled<float>("Scale", n, 1.0f);
  FComputeBufferRef nNodeNet = up.Filled<float>("NodeNet", n, 0.0f);
  FComputeBufferRef nNodeMark = up.Filled<uint>("NodeMark", n, 0xFFFFFFFFu);
  FComputeBufferRef nQ = up.Filled<float>("Q", l, 0.0f);
  FComputeBufferRef nLinkArea = up.Filled<float>("LinkArea", l, 0.0f);
  FComputeBufferRef nLinkDepth = up.Filled<float>("LinkDepth", l, 0.0f);
  // No search noted yet; a site whose links each take every strip never writes a page of it.
  FComputeBufferRef nLinkSection = up.Zeroed<float4>("LinkSection", std::max<uint64_t>(l, 1));
  FComputeBufferRef nNodeDtOut = up.Filled<float>("NodeDtOut", n, 1e9f);
  FComputeBufferRef nSoil = up.Filled<float>("Soil", n, 0.0f);
  // Only hill land fills the hillslope store; without it no compartment reads one.
  FComputeBufferRef nHillStore = up.Filled<float>("HillStore", HillHours > 0.0f ? n : 1, 0.0f);
  FComputeBufferRef nSoilClock = up.Filled<float>("SoilClock", 1, t0);
  FComputeBufferRef nClock = up.From<float>("Clock", std::span<const float>(clock, 8));
  FComputeBufferRef nDtBits = up.Filled<uint>("DtBits", 1, std::bit_cast<uint>(DtMax));
  const uint status[4] = {0xFFFFFFFFu, 0u, 0u, 0xFFFFFFFFu};
  FComputeBufferRef nRunStatus = up.From<uint>("RunStatus", std::span<const uint>(status, 4));
  // Room for every record the site could ask for; a run writes only those its clock reaches.
  FComputeBufferRef nRecord =
      up.Zeroed<float>("Record", static_cast<uint64_t>(std::max(NumRecords, 1)) * n);
  if (!up.Error.empty()) {
    if (reason != nullptr) {
      *reason = up.Error;
    }
    return false;
  }
  V = nV;
  VLow = nVLow;
  Eta = nEta;
  EtaPeak = nEtaPeak;
  NodeRow = nNodeRow;
  Scale = nScale;
  NodeNet = nNodeNet;
  NodeMark = nNodeMark;
  Q = nQ;
  LinkArea = nLinkArea;
  LinkDepth = nLinkDepth;
  LinkSection = nLinkSection;
  NodeDtOut = nNodeDtOut;
  // The local stepping's buffers start at 0; a run that never uses it never makes them.
  NodeLvl = nullptr;
  NodeLvlB = nullptr;
  LinkLvl = nullptr;
  NodeEdge = nullptr;
  LtsStep = nullptr;
  NodeList = nullptr;
  LinkList = nullptr;
  LtsBlocks = nullptr;
  LtsDue = nullptr;
  bLtsListsMade = false;
  Owed = nullptr;
  LinkVol = nullptr;
  QMean = nullptr;
  WetCount = nullptr;
  EdgeList = nullptr;
  EdgeCount = nullptr;
  StretchLevels = nullptr;
  LinkStable = nullptr;
  NodeFloor = nullptr;
  NodeLinkOther = nullptr;
  if (bUseLts && !EnsureLtsBuffers(reason)) {
    return false;
  }
  Soil = nSoil;
  HillStore = nHillStore;
  LossLeft = nLossLeft;
  NodeOpen = nNodeOpen;
  SoilClock = nSoilClock;
  Clock = nClock;
  DtBits = nDtBits;
  RunStatus = nRunStatus;
  Record = nRecord;
  bRunStopped = false;
  MinSteps.store(0);
  {
    qvk::FScopeLock lock(Lock);
    RunError.clear();
  }
  return true;
}

// Sites whose run start fills at least this much are worth making its buffers ahead for.
constexpr uint64_t BuffersAheadFromBytes = uint64_t(64) << 20;

std::shared_ptr<FQVKRunBuffersAhead>
FQVKGpuSolver::MakeRunBuffersAhead(const std::shared_ptr<const FQVKSiteNetwork>& sitePtr) {
  if (!sitePtr) {
    return nullptr;
  }
  const FQVKSiteNetwork& site = *sitePtr;
  const uint64_t n = static_cast<uint64_t>(std::max(site.NumNodes, 0));
  const uint64_t l = static_cast<uint64_t>(std::max(site.NumLinks, 0));
  if (n == 0 || l == 0 || (14 * n + 3 * l) * sizeof(float) < BuffersAheadFromBytes) {
    return nullptr;
  }
  // As the reset asks for them; one that differs there is only made then instead.
  std::vector<FQVKRunBuffersAhead::FMake> makes;
  const auto forWriting = [&](const char* member, uint64_t count) {
    makes.push_back({BufferName(member), qvk::EBufferElement::Float, count, false, {}});
  };
  const auto filled = [&]<class T>(const char* member, uint64_t count, const T& value) {
    FQVKRunBuffersAhead::FMake m{BufferName(member), qvk::ElementOf<T>(), count, true, {}};
    std::memcpy(m.Value.data(), &value, sizeof(T));
    makes.push_back(std::move(m));
  };
  forWriting("LinkCTop", l);
  forWriting("V", n);
  forWriting("Eta", n);
  forWriting("LossLeft", n);
  forWriting("NodeOpen", n);
  filled("VLow", n, 0.0f);
  forWriting("EtaPeak", n);
  filled("NodeRow", n, float4{0.0f, 0.0f, -1.0f, 0.0f});
  filled("Scale", n, 1.0f);
  filled("NodeNet", n, 0.0f);
  filled("NodeMark", n, 0xFFFFFFFFu);
  filled("Q", l, 0.0f);
  filled("LinkArea", l, 0.0f);
  filled("LinkDepth", l, 0.0f);
  filled("NodeDtOut", n, 1e9f);
  filled("Soil", n, 0.0f);
  auto ahead = std::make_shared<FQVKRunBuffersAhead>(std::move(makes));
  LookAheadAtStageTables(*ahead, sitePtr);
  return ahead;
}

void FQVKGpuSolver::LookAheadAtStageTables(FQVKRunBuffersAhead& ahead,
                                           std::shared_ptr<const FQVKSiteNetwork> sitePtr) {
  if (!sitePtr || !StageTablesFit(*sitePtr)) {
    return;
  }
  std::vector<uintptr_t> key = StageTablesKey(*sitePtr);
  // The look holds the site while it looks, as a run start that loads other land drops the one
  // looked at; it lets go at its end, so that two sites are not held for long.
  // The owner is held weakly after that: tables at the same addresses after it is gone are others.
  std::weak_ptr<const void> owner = sitePtr;
  ahead.StartLook(std::move(key), std::move(owner), [site = std::move(sitePtr)]() mutable {
    const size_t bad = FirstBadStageTable(*site);
    site.reset();
    return bad;
  });
}

bool FQVKGpuSolverState::EnsureLtsBuffers(std::string* reason) {
  if (NodeLvl && NodeLvlB && LinkLvl && NodeEdge && LtsStep && NodeList && LinkList && LtsBlocks &&
      LtsDue && Owed && LinkVol && QMean && WetCount && EdgeList && EdgeCount && StretchLevels &&
      LinkStable && NodeFloor && NodeLinkOther) {
    return true;
  }
  const size_t n = static_cast<size_t>(std::max(NumNodes, 0));
  const size_t l = static_cast<size_t>(std::max(NumLinks, 0));
  FUpload up;
  FComputeBufferRef nNodeLvl = up.Filled<uint>("NodeLvl", n, 0u);
  FComputeBufferRef nNodeLvlB = up.Filled<uint>("NodeLvlB", n, 0u);
  FComputeBufferRef nLinkLvl = up.Filled<uint>("LinkLvl", l, 0u);
  FComputeBufferRef nNodeEdge = up.Filled<uint>("NodeEdge", n, 0u);
  FComputeBufferRef nLtsStep = up.Filled<float>("LtsStep", 2 * LtsCountLevels, 0.0f);
  FComputeBufferRef nNodeList = up.Filled<uint>("NodeList", n, 0u);
  FComputeBufferRef nLinkList = up.Filled<uint>("LinkList", l, 0u);
  const size_t blocks = LtsBlockCount(n, l);
  FComputeBufferRef nLtsBlocks = up.Filled<uint>("LtsBlocks", blocks * LtsCountLevels, 0u);
  FComputeBufferRef nLtsDue = up.Filled<uint>("LtsDue", 2 * LtsCountLevels, 0u);
  FComputeBufferRef nLinkVol = up.Filled<float>("LinkVol", l, 0.0f);
  FComputeBufferRef nQMean = up.Filled<float>("QMean", l, 0.0f);
  FComputeBufferRef nWetCount =
      up.Filled<uint>("WetCount", LtsLinkBlockCount(l) * LtsCountLevels, 0u);
  FComputeBufferRef nEdgeList = up.Filled<uint>("EdgeList", n, 0u);
  FComputeBufferRef nEdgeCount = up.Filled<uint>("EdgeCount", LtsNodeBlockCount(n), 0u);
  FComputeBufferRef nStretchLevels = up.Filled<uint>("StretchLevels", LtsStretchCount(n, l), 0u);
  FComputeBufferRef nLinkStable = up.Filled<float>("LinkStable", l, -1.0f);
  const std::span<const uint> linkPtr = NodeLinkPtr->Span<uint>();
  const std::span<const uint> nodeLinks = NodeLinks->Span<uint>();
  FComputeBufferRef nNodeFloor = up.ForWriting<float>("NodeFloor", n);
  FComputeBufferRef nNodeLinkOther = up.Filled<uint>("NodeLinkOther", nodeLinks.size(), 0u);
  FComputeBufferRef nOwed = up.Filled<float>("Owed", 2 * nodeLinks.size(), 0.0f);
  if (up.Error.empty()) {
    // The level passes read these as streams, rather than a table row or a link's two ends
    // for each entry. The network's check may still be running at the upload: an entry out of
    // range names the compartment itself rather than reading past a list (such a network never
    // runs).
    const std::span<const float> lev = NodeLev->Span<float>();
    const std::span<const uint> a = LinkA->Span<uint>();
    const std::span<const uint> b = LinkB->Span<uint>();
    const size_t levels = static_cast<size_t>(std::max(NumLevels, 0));
    const size_t ends = std::min(a.size(), b.size());
    float* const floor = nNodeFloor->Data<float>();
    uint* const other = nNodeLinkOther->Data<uint>();
    floor[0] = 0.0f;
    const size_t listed = linkPtr.size() > n ? n : 0;
    constexpr size_t Block = 1 << 14;
    qvk::Tasks::ParallelFor(static_cast<int64_t>((n + Block - 1) / Block), [&](int64_t blk) {
      const size_t end = std::min(n, (static_cast<size_t>(blk) + 1) * Block);
      for (size_t i = static_cast<size_t>(blk) * Block; i < end; ++i) {
        floor[i] = levels > 0 && (i + 1) * levels <= lev.size() ? lev[i * levels] : 0.0f;
        if (i >= listed) {
          continue;
        }
        const size_t last = std::min<size_t>(linkPtr[i + 1], nodeLinks.size());
        for (size_t k = linkPtr[i]; k < last; ++k) {
          const uint link = nodeLinks[k];
          other[k] = link < ends ? a[link] ^ b[link] ^ static_cast<uint>(i) : static_cast<uint>(i);
        }
      }
    });
  }
  if (!up.Error.empty()) {
    if (reason != nullptr) {
      *reason = up.Error;
    }
    return false;
  }
  NodeLvl = nNodeLvl;
  NodeLvlB = nNodeLvlB;
  LinkLvl = nLinkLvl;
  NodeEdge = nNodeEdge;
  LtsStep = nLtsStep;
  NodeList = nNodeList;
  LinkList = nLinkList;
  LtsBlocks = nLtsBlocks;
  LtsDue = nLtsDue;
  bLtsListsMade = false;
  Owed = nOwed;
  LinkVol = nLinkVol;
  QMean = nQMean;
  WetCount = nWetCount;
  EdgeList = nEdgeList;
  EdgeCount = nEdgeCount;
  StretchLevels = nStretchLevels;
  LinkStable = nLinkStable;
  NodeFloor = nNodeFloor;
  NodeLinkOther = nNodeLinkOther;
  return true;
}

void FQVKGpuSolverState::UploadStatic(const std::shared_ptr<const FQVKSiteNetwork>& sitePtr) {
  const FQVKSiteNetwork& site = *sitePtr;
  UploadBeganAt.store(qvk::PlatformSeconds());
  std::string reason;
  // A large network's contents are checked on a thread of their own while its buffers are made,
  // which read nothing out of range once its counts and stage tables hold together; a network
  // the check refuses still makes no run, for the same first fault.
  std::string checkReason;
  bool bSound = false;
  std::optional<qvk::FThreadTask> check;
  if (site.NodeLev.size() >= CheckBesideFromValues && StageTablesFit(site)) {
    check.emplace([&site, &checkReason, &bSound, ahead = BuffersAhead] {
      bSound = CheckNetwork(site, checkReason, ahead.get());
    });
  } else if (!CheckNetwork(site, reason)) {
    SetInitError(reason);
    return;
  } else {
    bSound = true;
  }
  // True, with the check's reason given, when the network is refused after all.
  const auto refused = [&] {
    if (check) {
      check->Wait();
    }
    if (bSound) {
      return false;
    }
    // Nothing reads a refused network again: no reset, no crest change.
    NodeLev = nullptr;
    LinkPtr = nullptr;
    bDrains = false;
    SetInitError(checkReason);
    return true;
  };
  const size_t n = static_cast<size_t>(NumNodes);
  const size_t pixels =
      static_cast<size_t>(std::max(PixW, 0)) * static_cast<size_t>(std::max(PixH, 0));
  // Kept to the upload's end: the reset at its end takes the rest.
  const std::shared_ptr<FQVKRunBuffersAhead> ahead = BuffersAhead;
  FUpload up;
  up.Ahead = ahead.get();

  NodeLev = up.View<float>("NodeLev", site.NodeLev, sitePtr);
  NodeVol = up.View<float>("NodeVol", site.NodeVol, sitePtr);
  NodeArea = up.View<float>("NodeArea", site.NodeArea, sitePtr);
  NodeBC = up.View<uint>("NodeBC", site.NodeBC, sitePtr);
  NodeLinkPtr = up.View<uint>("NodeLinkPtr", site.NodeLinkPtr, sitePtr);
  NodeLinks = up.View<uint>("NodeLinks", site.NodeLinks, sitePtr);
  LinkA = up.View<uint>("LinkA", site.LinkA, sitePtr);
  LinkB = up.View<uint>("LinkB", site.LinkB, sitePtr);
  LinkPtr = up.View<uint>("LinkPtr", site.LinkPtr, sitePtr);
  LinkLen = up.View<float>("LinkLen", site.LinkLen, sitePtr);
  const bool bLinkRoughness = site.LinkInvN.size() == site.LinkLen.size();
  const size_t tops = site.LinkPtr.empty() ? 0 : site.LinkPtr.size() - 1;
  const FComputeBufferRef top = tops > 0 ? up.ForWriting<float>("LinkCTop", tops) : nullptr;
  const std::array<bool, 5> same = LookAtLinkArrays<4>(
      {bLinkRoughness ? std::span<const float>(site.LinkInvN) : std::span<const float>(),
       site.Crest, site.CrestPrefix, site.LinkCSum},
      site.LinkPtr, site.Crest,
      top ? std::span<float>(top->Data<float>(), tops) : std::span<float>());
  if (bLinkRoughness) {
    // Read in place: only the run inputs write the roughness, all before a run's solver is made.
    LinkInvN = up.ViewOrOnce<float>("LinkInvN", site.LinkInvN, sitePtr, same[0], &LinkInvNMask);
  } else {
    // The site's one roughness serves every link.
    const float invN = 1.0f / std::max(site.Manning, 0.001f);
    LinkInvN = up.Filled<float>("LinkInvN", 1, invN);
    LinkInvNMask = 0u;
  }
  // The crests are read in place until a crest change during the run (which waits for the
  // render thread before it writes the site's crests) replaces them with copies.
  Crest = up.ViewOrOnce<float>("Crest", site.Crest, sitePtr, same[1], &CrestMask);
  CrestPrefix =
      up.ViewOrOnce<float>("CrestPrefix", site.CrestPrefix, sitePtr, same[2], &CrestPrefixMask);
  LinkCMin = up.View<float>("LinkCMin", site.LinkCMin, sitePtr);
  LinkCSum = up.ViewOrOnce<float>("LinkCSum", site.LinkCSum, sitePtr, same[3], &LinkCSumMask);
  // The crest tops, worked out straight into their buffer, or held once when every link's is the
  // same.
  if (tops == 0) {
    LinkCTop = up.FromOrOnce<float>("LinkCTop", {}, &LinkCTopMask);
  } else {
    LinkCTopMask = same[4] ? 0u : 0xFFFFFFFFu;
    LinkCTop = same[4] ? up.From<float>("LinkCTop", std::span<const float>(top->Data<float>(), 1))
                       : top;
  }
  Tide = up.From<float>("Tide", site.Tide);

  // The per-pixel arrays every view pixel reads hold one entry per pixel.
  constexpr uint NoNode = 0xFFFFFFFFu;
  // A pixel whose compartment the site lacks shows no water instead of reading past the levels.
  auto checkedNodes = [n](std::vector<uint> nodes) {
    for (uint& node : nodes) {
      node = node < n ? node : NoNode;
    }
    return nodes;
  };
  // Without a branch, so that the look runs in vector lanes.
  const bool bPixNodesFit = site.PixNode.size() == pixels && [&site, n] {
    uint32_t outside = 0;
    for (const uint node : site.PixNode) {
      outside |= static_cast<uint32_t>(node >= n) & static_cast<uint32_t>(node != NoNode);
    }
    return outside == 0;
  }();
  PixNode =
      bPixNodesFit
          ? up.View<uint>("PixNode", site.PixNode, sitePtr)
          : up.From<uint>("PixNode", checkedNodes(Fitted(site.PixNode, pixels, NoNode)), NoNode);
  {
    std::vector<uint> packed((site.PixClass.size() + 3) / 4, 0u);
    for (size_t j = 0; j < site.PixClass.size(); ++j) {
      packed[j / 4] |= static_cast<uint>(site.PixClass[j]) << (8 * (j % 4));
    }
    PixClass = up.From<uint>("PixClass", packed);
  }
  PixZ = site.PixZ.size() == pixels ? up.View<float>("PixZ", site.PixZ, sitePtr)
                                    : up.From<float>("PixZ", Fitted(site.PixZ, pixels, 0.0f));
  PixSpill = site.PixSpill.size() == pixels
                 ? up.View<float>("PixSpill", site.PixSpill, sitePtr)
                 : up.From<float>("PixSpill", Fitted(site.PixSpill, pixels, 0.0f));
  PixNode2 = up.From<uint>("PixNode2", checkedNodes(site.PixNode2));
  PixSubA = up.From<uint>("PixSubA", site.PixSubA);
  PixSubB = up.From<uint>("PixSubB", site.PixSubB);

  // Refused gauges carry no compartment and no section: they read 0.
  const std::span<const uint> gaugeNodes = AsUint(site.GaugeNodes);
  GaugeNodes = up.From<uint>("GaugeNodes", checkedNodes({gaugeNodes.begin(), gaugeNodes.end()}));
  {
    // Gauge sections: a gauge whose compartment is fed a measured inflow, or whose section does
    // not fit the site's lists, gets an empty one and reads its compartment's outflow instead.
    const size_t gauges = site.GaugeNodes.size();
    const bool bUsable = site.GaugeLinkPtr.size() == gauges + 1 &&
                         site.GaugeLinks.size() == site.GaugeSigns.size() &&
                         static_cast<size_t>(site.GaugeLinkPtr.back()) == site.GaugeLinks.size();
    std::vector<uint> ptr{0u};
    std::vector<uint> links;
    std::vector<float> signs;
    for (size_t g = 0; g < gauges; ++g) {
      const auto node = static_cast<uint>(site.GaugeNodes[g]);
      const bool bFed = node < site.NodeInflow.size() && site.NodeInflow[node] != 0;
      if (bUsable && !bFed && node < n) {
        const int32_t first = site.GaugeLinkPtr[g];
        const int32_t last = site.GaugeLinkPtr[g + 1];
        bool bFits =
            first >= 0 && first <= last && static_cast<size_t>(last) <= site.GaugeLinks.size();
        for (int32_t k = first; bFits && k < last; ++k) {
          bFits = site.GaugeLinks[static_cast<size_t>(k)] >= 0 &&
                  site.GaugeLinks[static_cast<size_t>(k)] < NumLinks;
        }
        for (int32_t k = first; bFits && k < last; ++k) {
          links.push_back(static_cast<uint>(site.GaugeLinks[static_cast<size_t>(k)]));
          signs.push_back(site.GaugeSigns[static_cast<size_t>(k)]);
        }
      }
      ptr.push_back(static_cast<uint>(links.size()));
    }
    GaugeLinkPtr = up.From<uint>("GaugeLinkPtr", ptr);
    GaugeLinks = up.From<uint>("GaugeLinks", links);
    GaugeSigns = up.From<float>("GaugeSigns", signs);
  }
  GaugeQ = up.Filled<float>("GaugeQ", static_cast<uint64_t>(NumGauges), 0.0f);
  ProbeOut = up.Filled<float>("ProbeOut", 4, 0.0f);
  // Rain and inflow are read for every compartment: a missing entry is no rain, no inflow. Whole
  // arrays are read in place, as the run inputs that write them are all applied before a run's
  // solver is made.
  NodePlan = site.NodePlan.size() == n ? up.View<float>("NodePlan", site.NodePlan, sitePtr)
                                       : up.From<float>("NodePlan", Fitted(site.NodePlan, n, 0.0f));
  NodeHill = up.From<float>("NodeHill", site.NodeHill);

  bDrains = site.NodeDrainCap.size() == n && site.NodeDrainTo.size() == n && n > 0;
  DrainGravity = 1;
  if (bDrains) {
    std::vector<uint> inPtr(n + 1, 0u);
    for (size_t j = 0; j < n; ++j) {
      const auto t = static_cast<uint>(site.NodeDrainTo[j]);
      if (t < n) {
        ++inPtr[t + 1];
      }
    }
    for (size_t i = 0; i < n; ++i) {
      inPtr[i + 1] += inPtr[i];
    }
    std::vector<uint> cursor(inPtr.begin(), inPtr.end() - 1);
    std::vector<uint> inSrc(inPtr[n], 0u);
    for (size_t j = 0; j < n; ++j) {
      const auto t = static_cast<uint>(site.NodeDrainTo[j]);
      if (t < n) {
        inSrc[cursor[t]++] = static_cast<uint>(j);
      }
    }
    NodeDrainCap = up.From<float>("NodeDrainCap", site.NodeDrainCap);
    NodeDrainTo = up.From<uint>("NodeDrainTo", AsUint(site.NodeDrainTo));
    DrainInPtr = up.From<uint>("DrainInPtr", inPtr);
    DrainInSrc = up.From<uint>("DrainInSrc", inSrc);
    DrainOut = up.Filled<float>("DrainOut", n, 0.0f);
  } else {
    NodeDrainCap = up.Filled<float>("NodeDrainCap", 1, 0.0f);
    NodeDrainTo = up.Filled<uint>("NodeDrainTo", 1, 0u);
    DrainInPtr = up.Filled<uint>("DrainInPtr", 1, 0u);
    DrainInSrc = up.Filled<uint>("DrainInSrc", 1, 0u);
    DrainOut = up.Filled<float>("DrainOut", 1, 0.0f);
  }
  bRecharge = site.NodeRecharge.size() == n && n > 0;
  NodeRecharge = bRecharge ? up.From<float>("NodeRecharge", site.NodeRecharge)
                           : up.Filled<float>("NodeRecharge", 1, 0.0f);

  NodeInflow = site.NodeInflow.size() == n
                   ? up.View<uint>("NodeInflow", site.NodeInflow, sitePtr)
                   : up.From<uint>("NodeInflow", Fitted(site.NodeInflow, n, 0u));
  Forcing = up.From<float>("Forcing", site.Forcing);
  // Read in place: the site's positions are laid out as the kernels' pairs, and only the reader
  // writes them.
  {
    std::string why;
    NodeXY = qvk::CreateBufferView<float2>(BufferName("NodeXY"), AsFloat2(site.NodeXY), sitePtr,
                                           float2{}, &why);
    up.Check(NodeXY, why);
  }
  bHasNodeXY = site.NodeXY.size() == n && n > 0;
  {
    std::vector<float4> rain(site.NodeRain.size());
    for (size_t i = 0; i < rain.size(); ++i) {
      rain[i] = {site.NodeRain[i].X, site.NodeRain[i].Y, site.NodeRain[i].Z, site.NodeRain[i].W};
    }
    NodeRain = up.From<float4>("NodeRain", rain, float4{0.0f, 0.0f, 0.0f, 1.0f});
  }
  {
    const bool bGrid = site.OroW > 1 && site.OroH > 1 &&
                       site.Oro.size() == static_cast<size_t>(site.OroW) * site.OroH;
    std::vector<float2> oro;
    if (bGrid) {
      oro.resize(site.Oro.size());
      for (size_t i = 0; i < oro.size(); ++i) {
        oro[i] = {site.Oro[i].X, site.Oro[i].Y};
      }
    }
    Oro = up.From<float2>("Oro", oro, float2{0.0f, 1.0f});
  }

  if (!up.Error.empty() || !ResetDynamic(site, &reason)) {
    if (!refused()) {
      SetInitError(up.Error.empty() ? reason : up.Error);
    }
    return;
  }
  if (refused()) {
    return;
  }

  ClockAsync = std::make_unique<qvk::FReadback>("QVK.ClockAsync");
  StatusAsync = std::make_unique<qvk::FReadback>("QVK.StatusAsync");
  GaugeAsync = std::make_unique<qvk::FReadback>("QVK.GaugeAsync");
  ProbeAsync = std::make_unique<qvk::FReadback>("QVK.ProbeAsync");
  SnapEta = std::make_unique<qvk::FReadback>("QVK.SnapEta");
  SnapClock = std::make_unique<qvk::FReadback>("QVK.SnapClock");
  DtNodes = std::make_unique<qvk::FReadback>("QVK.DtNodes");
  DtClock = std::make_unique<qvk::FReadback>("QVK.DtClock");
  bClockInFlight = bGaugeInFlight = bProbeInFlight = bEtaInFlight = bDtInFlight = false;

  // The link passes are the step's largest.
  Device->FitToWork(static_cast<uint64_t>(std::max(NumLinks, NumNodes)));
  LastClock.store(site.StartClock);
  UploadReadyAt.store(qvk::PlatformSeconds());
  bReady.exchange(1);
}

void FQVKGpuSolverState::ApplyReset(const FQVKSiteNetwork& site) {
  ApplyResetWork(site);
  // Counted done only now: until then the game thread takes the old run's error for pending.
  ResetsDone.fetch_add(1);
}

void FQVKGpuSolverState::ApplyResetWork(const FQVKSiteNetwork& site) {
  // A network the upload refused is not read again.
  if (!NodeLev) {
    return;
  }
  std::string reason;
  if (!ResetDynamic(site, &reason)) {
    SetInitError(reason);
    return;
  }
  // Answers queued before the reset describe the old run: they are dropped when they arrive.
  ++ResetGeneration;
  LastClock.store(site.StartClock);
}

void FQVKGpuSolverState::ApplyCrests(std::vector<float> crest, std::vector<float> crestPrefix,
                                     std::vector<float> linkCMin, std::vector<float> linkCSum) {
  if (!LinkPtr) {
    return;
  }
  const std::span<const uint> ptr = LinkPtr->Span<uint>();
  // A profile whose offsets no longer fit the link table would be read out of range.
  if (NumLinks > 0 && ptr[ptr.size() - 1] > crest.size()) {
    return;
  }
  FUpload up;
  const std::vector<uint> offsets(ptr.begin(), ptr.end());
  uint32_t tMask = 0u;
  uint32_t cMask = 0u;
  uint32_t pMask = 0u;
  uint32_t sMask = 0u;
  FComputeBufferRef t = up.FromOrOnce<float>("LinkCTop", CrestTops(offsets, crest), &tMask);
  FComputeBufferRef c = up.FromOrOnce<float>("Crest", crest, &cMask);
  FComputeBufferRef p = up.FromOrOnce<float>("CrestPrefix", crestPrefix, &pMask);
  FComputeBufferRef m = up.From<float>("LinkCMin", linkCMin);
  FComputeBufferRef s = up.FromOrOnce<float>("LinkCSum", linkCSum, &sMask);
  // What the links' searches noted holds only for the crests they searched.
  FComputeBufferRef noted =
      up.Zeroed<float4>("LinkSection", static_cast<uint64_t>(std::max(NumLinks, 1)));
  if (up.Error.empty()) {
    LinkSection = noted;
    Crest = c;
    CrestPrefix = p;
    LinkCMin = m;
    LinkCSum = s;
    LinkCTop = t;
    CrestMask = cMask;
    CrestPrefixMask = pMask;
    LinkCSumMask = sMask;
    LinkCTopMask = tMask;
  }
}

void FQVKGpuSolverState::ApplyDrains(std::vector<float> drainCap) {
  // Storm drains cannot be switched on during a run.
  if (!bDrains) {
    return;
  }
  FUpload up;
  FComputeBufferRef c = up.From<float>("NodeDrainCap", drainCap);
  if (up.Error.empty()) {
    NodeDrainCap = c;
  }
}
