/*
 * Splits a memory range on huge-page bounds so that pool threads can fault its pages in side by
 * side. TouchPages calls AskForHugePages first, since the hint must come before the first write to
 * help that fault, then writes through ForHugePageBlocks.
 */
#include "Platform/Tasks/QVKFreshPages.h"

#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>

namespace qvk {

namespace {

// The stride of touching: the smallest page the machine may have.
constexpr size_t PageBytes = 4096;

} // namespace

void AskForHugePages(void* memory, size_t bytes) {
  if (memory == nullptr) {
    return;
  }
  const auto begin = reinterpret_cast<uintptr_t>(memory);
  // Rounds the start up and the end down: 4 MB from address 3 MB gives [4 MB, 6 MB).
  const uintptr_t first = (begin + HugePageBytes - 1) & ~uintptr_t(HugePageBytes - 1);
  const uintptr_t end = (begin + bytes) & ~uintptr_t(HugePageBytes - 1);
  if (end > first) {
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
}

void ForHugePageBlocks(const void* memory, size_t bytes,
                        const std::function<void(size_t, size_t)>& work) {
  if (bytes == 0) {
    return;
  }
  const auto address = reinterpret_cast<uintptr_t>(memory);
  // From 1 byte to 2 MB, never 0: an aligned start gets a full first block. With a lead of 1 MB, 4
  // MB make three blocks: [0, 1), [1, 3) and [3, 4) MB.
  const size_t lead = static_cast<size_t>(HugePageBytes - (address & (HugePageBytes - 1)));
  const size_t blocks = lead >= bytes ? 1 : 1 + (bytes - lead + HugePageBytes - 1) / HugePageBytes;
  Tasks::ParallelFor(static_cast<int64_t>(blocks), [&](int64_t k) {
    const size_t begin = k == 0 ? 0 : lead + static_cast<size_t>(k - 1) * HugePageBytes;
    work(begin, std::min(bytes, k == 0 ? lead : begin + HugePageBytes));
  });
}

void TouchPages(void* memory, size_t bytes) {
  if (memory == nullptr || bytes == 0) {
    return;
  }
  AskForHugePages(memory, bytes);
  // Volatile keeps the compiler from dropping the writes.
  auto* first = static_cast<volatile unsigned char*>(memory);
  ForHugePageBlocks(memory, bytes, [first](size_t begin, size_t end) {
    for (size_t at = begin; at < end; at += PageBytes) {
      first[at] = 0;
    }
  });
  first[bytes - 1] = 0; // the last page, when the room starts inside its first
}

} // namespace qvk
