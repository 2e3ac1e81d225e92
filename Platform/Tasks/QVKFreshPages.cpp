#include "Platform/Tasks/QVKFreshPages.h"

#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

namespace qvk {

namespace {

// The large page of the machines we run on; a block of touching is one, so that no two tasks
// fault on the same large page. The stride is the smallest page the machine may have.
constexpr uintptr_t LargePageBytes = uintptr_t(2) << 20;
constexpr size_t PageBytes = 4096;

} // namespace

void AskForLargePages(void* memory, size_t bytes) {
  if (memory == nullptr || bytes < FreshPagesFromBytes || std::getenv("QVK_NO_LARGE_PAGES")) {
    return;
  }
  const auto begin = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t first = (begin + LargePageBytes - 1) & ~(LargePageBytes - 1);
  const uintptr_t end = (begin + bytes) & ~(LargePageBytes - 1);
  if (end > first) {
    // Only advice: where it is refused the room keeps small pages and works the same.
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
}

void ForLargePageBlocks(const void* memory, size_t bytes,
                        const std::function<void(size_t, size_t)>& work) {
  if (bytes == 0) {
    return;
  }
  const auto address = reinterpret_cast<uintptr_t>(memory);
  const size_t lead = static_cast<size_t>(LargePageBytes - (address & (LargePageBytes - 1)));
  const size_t blocks = lead >= bytes ? 1 : 1 + (bytes - lead + LargePageBytes - 1) / LargePageBytes;
  Tasks::ParallelFor(static_cast<int64_t>(blocks), [&](int64_t k) {
    const size_t begin = k == 0 ? 0 : lead + static_cast<size_t>(k - 1) * LargePageBytes;
    work(begin, std::min(bytes, k == 0 ? lead : begin + LargePageBytes));
  });
}

void TouchPages(void* memory, size_t bytes) {
  if (memory == nullptr || bytes == 0) {
    return;
  }
  AskForLargePages(memory, bytes);
  auto* first = static_cast<volatile unsigned char*>(memory);
  ForLargePageBlocks(memory, bytes, [first](size_t begin, size_t end) {
    for (size_t at = begin; at < end; at += PageBytes) {
      first[at] = 0;
    }
  });
  first[bytes - 1] = 0; // the last page, when the room starts inside its first
}

} // namespace qvk
