#include "Platform/Tasks/QVKFreshPages.h"

#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <cstdint>

namespace qvk {

namespace {

// A block is a task's share; the stride is the smallest page the machine may have.
constexpr size_t TouchBlockBytes = size_t(1) << 20;
constexpr size_t PageBytes = 4096;

} // namespace

void TouchPages(void* memory, size_t bytes) {
  if (memory == nullptr || bytes == 0) {
    return;
  }
  auto* first = static_cast<volatile unsigned char*>(memory);
  const size_t blocks = (bytes + TouchBlockBytes - 1) / TouchBlockBytes;
  Tasks::ParallelFor(static_cast<int64_t>(blocks), [&](int64_t k) {
    const size_t begin = static_cast<size_t>(k) * TouchBlockBytes;
    const size_t end = std::min(bytes, begin + TouchBlockBytes);
    for (size_t at = begin; at < end; at += PageBytes) {
      first[at] = 0;
    }
  });
  first[bytes - 1] = 0; // the last page, when the room starts inside its first
}

} // namespace qvk
