/*
 * Checks the helpers that give large vectors memory whose pages are already in place. Each test
 * runs a table of sizes, from nothing to many megabytes, through one helper: making room, copying,
 * or splitting a range into blocks that keep within 2 MiB pages. The room test asks the kernel
 * which pages are resident, and does so before it writes to them, since writing would bring them
 * in.
 */
#include "Platform/Tasks/QVKFreshPages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// How many pages of [memory, memory + bytes) are in place.
size_t ResidentPages(const void* memory, size_t bytes) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // mincore takes only a page-aligned start. The mask rounds down, as page sizes are powers of
  // two: with 4096-byte pages 0x12345 becomes 0x12000.
  const uintptr_t first = reinterpret_cast<uintptr_t>(memory) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(memory) + bytes;
  std::vector<unsigned char> in((end - first + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(first), end - first, in.data()) != 0) {
    // Zero can't equal the caller's page count, so a failed call fails the test.
    return 0;
  }
  size_t resident = 0;
  for (unsigned char c : in) {
    // Only the lowest bit says whether the page is resident; the others are reserved.
    resident += c & 1u;
  }
  return resident;
}

struct FRoomCase {
  const char* Name;
  size_t Held;  // elements the array holds before
  size_t Count; // room asked for
  bool bSameMemory;
};

TEST(FreshPages, RoomIsEmptyLargeEnoughAndInPlace) {
  const std::vector<FRoomCase> cases = {
      {"NothingAskedOfAnEmptyArray", 0, 0, true},
      {"SmallRoom", 0, 1000, false},
      {"LargeRoom", 0, (size_t(24) << 20) / sizeof(float), false},
      {"LargeRoomJustPastAPage", 0, (size_t(8) << 20) / sizeof(float) + 1, false},
      {"LargerThanHeld", 5000, (size_t(16) << 20) / sizeof(float), false},
      {"HeldRoomIsKept", (size_t(16) << 20) / sizeof(float), 1000, true},
  };
  for (const FRoomCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<float> v(c.Held, 2.0f);
    const float* before = v.data();
    qvk::MakeRoomInFreshPages(v, c.Count);
    EXPECT_TRUE(v.empty());
    EXPECT_GE(v.capacity(), c.Count);
    if (c.bSameMemory) {
      EXPECT_EQ(v.data(), before);
    }
    const size_t bytes = c.Count * sizeof(float);
    // Residency is checked just for new memory of at least FreshPagesFromBytes; kept or smaller
    // room has no such promise here.
    if (!c.bSameMemory && bytes >= qvk::FreshPagesFromBytes) {
      const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      // Counts the pages touched, including a partly used first one: offset 16 and 8192 bytes with
      // 4096-byte pages give 12303 / 4096 = 3.
      const size_t pages = (reinterpret_cast<uintptr_t>(v.data()) % page + bytes + page - 1) / page;
      EXPECT_EQ(ResidentPages(v.data(), bytes), pages);
    }
    // Filled as the reader fills it: every element its own.
    v.resize(c.Count);
    for (size_t i = 0; i < c.Count; ++i) {
      ASSERT_EQ(v[i], 0.0f) << "element " << i;
    }
  }
}

struct FCopyCase {
  const char* Name;
  size_t From; // elements copied
  size_t Held; // elements the copy held before
};

TEST(FreshPages, ACopyIsTheWholeSourceWhateverItHeldBefore) {
  const std::vector<FCopyCase> cases = {
      {"Empty", 0, 0},
      {"SmallIntoNothing", 1000, 0},
      {"LargeIntoNothing", (size_t(12) << 20) / sizeof(uint32_t) + 3, 0},
      {"LargeIntoLess", (size_t(12) << 20) / sizeof(uint32_t), 100},
      {"SmallIntoLarge", 10, (size_t(8) << 20) / sizeof(uint32_t)},
      {"EmptyIntoLarge", 0, (size_t(8) << 20) / sizeof(uint32_t)},
  };
  for (const FCopyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint32_t> from(c.From);
    for (size_t i = 0; i < from.size(); ++i) {
      // The multiplier is odd, so no two indexes share a value modulo 2^32, and a block copied to
      // the wrong place shows.
      from[i] = static_cast<uint32_t>(i * 2654435761u);
    }
    std::vector<uint32_t> to(c.Held, 7u);
    qvk::CopyIntoFreshPages(from, to);
    EXPECT_EQ(to, from);
    // A copy onto itself keeps it.
    qvk::CopyIntoFreshPages(to, to);
    EXPECT_EQ(to, from);
  }
}

struct FBlocksCase {
  const char* Name;
  uintptr_t Start; // where the room starts
  size_t Bytes;
};

TEST(FreshPages, BlocksCoverTheRoomOnceAndEachStaysInOneHugePage) {
  constexpr uintptr_t Large = uintptr_t(2) << 20;
  const std::vector<FBlocksCase> cases = {
      {"Nothing", 5 * Large, 0},
      {"InsideOneHugePage", 5 * Large + 64, 4096},
      {"EndingOnABound", 5 * Large + 64, Large - 64},
      {"StartingOnABound", 5 * Large, 3 * Large + 128},
      {"WholeHugePages", 5 * Large, 4 * Large},
      {"StraddlingBounds", 5 * Large + Large / 2, 3 * Large},
  };
  for (const FBlocksCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::mutex taken;
    std::vector<std::pair<size_t, size_t>> blocks;
    // The address is made up and must never be read; it only fixes where the bounds fall.
    // StraddlingBounds runs from 11 to 17 MiB, so it must be cut at 12, 14 and 16.
    qvk::ForHugePageBlocks(reinterpret_cast<const void*>(c.Start), c.Bytes,
                            [&](size_t begin, size_t end) {
                              // Blocks may come from several threads in any order, hence the lock
                              // here and the sort below.
                              const std::lock_guard<std::mutex> lock(taken);
                              blocks.emplace_back(begin, end);
                            });
    std::sort(blocks.begin(), blocks.end());
    size_t covered = 0;
    for (const auto& [begin, end] : blocks) {
      EXPECT_EQ(begin, covered);
      ASSERT_LT(begin, end);
      // end is exclusive, so the last byte is end - 1. Without the -1, a block that ends exactly
      // on a bound would seem to reach into the next page.
      EXPECT_EQ((c.Start + begin) / Large, (c.Start + end - 1) / Large) << begin << "-" << end;
      covered = end;
    }
    EXPECT_EQ(covered, c.Bytes);
  }
}

} // namespace
