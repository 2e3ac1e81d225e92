#include "Platform/Compute/QVKComputeBuffer.h"

#include "Platform/Tasks/QVKFreshPages.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <sys/mman.h>

namespace qvk {

uint32_t ElementBytes(EBufferElement element) {
  switch (element) {
  case EBufferElement::Float:
  case EBufferElement::Uint:
    return 4;
  case EBufferElement::Float2:
    return 8;
  case EBufferElement::Float4:
    return 16;
  }
  return 4;
}

const char* ElementName(EBufferElement element) {
  switch (element) {
  case EBufferElement::Float:
    return "float";
  case EBufferElement::Uint:
    return "uint";
  case EBufferElement::Float2:
    return "float2";
  case EBufferElement::Float4:
    return "float4";
  }
  return "float";
}

void FComputeBuffer::FFree::operator()(void* p) const {
  if (MappedBytes > 0) {
    ::munmap(p, static_cast<size_t>(MappedBytes));
  } else if (bOwned) {
    std::free(p);
  }
}

FComputeBuffer::FComputeBuffer(FToken, std::string name, EBufferElement element, uint64_t count,
                               std::unique_ptr<void, FFree> storage)
    : BufferName(std::move(name)), BufferElement(element), ElementCount(count),
      Storage(std::move(storage)) {}

namespace {

constexpr uint64_t Alignment = 64;

// The bytes a buffer of `elements` elements takes, rounded up to the alignment; false when that
// does not fit in memory.
bool StorageBytes(const std::string& name, uint64_t elements, uint64_t elementBytes,
                  uint64_t& bytes, std::string* reason) {
  const uint64_t limit = std::numeric_limits<size_t>::max() - Alignment;
  if (elements > limit / elementBytes) {
    if (reason != nullptr) {
      *reason =
          "The buffer " + name + " of " + std::to_string(elements) + " elements is too large.";
    }
    return false;
  }
  bytes = (elements * elementBytes + Alignment - 1) / Alignment * Alignment;
  return true;
}

// Buffers from this size on are mappings of their own, in whole huge pages, which the system
// lends them where it has them: a pass over a few short stretches of scattered items reads a line
// or two of each of some thirty arrays for each stretch, and with pages of 4 KiB most of those
// reads also missed the processor's cache of page addresses. A mapping is zero until written.
constexpr uint64_t MappedFromBytes = uint64_t(1) << 20;

// A fresh mapping of at least `bytes`, whole huge pages from a huge page's boundary (the bytes
// mapped in `mapped`); null where the system gives none.
void* MapStorage(uint64_t bytes, uint64_t& mapped) {
  mapped = (bytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
  // A huge page more than that, so that a boundary lies within; the ends beyond are given back.
  const size_t room = static_cast<size_t>(mapped + HugePageBytes);
  void* memory = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    return nullptr;
  }
  const uintptr_t from = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t start = (from + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
  const uintptr_t end = start + static_cast<uintptr_t>(mapped);
  if (start > from) {
    ::munmap(memory, start - from);
  }
  if (from + room > end) {
    ::munmap(reinterpret_cast<void*>(end), from + room - end);
  }
  AskForHugePages(reinterpret_cast<void*>(start), static_cast<size_t>(mapped));
  return reinterpret_cast<void*>(start);
}

// Room for a buffer of `bytes`: a mapping of its own from MappedFromBytes on (its bytes in
// `mapped`, else 0).
void* AllocateStorage(const std::string& name, uint64_t bytes, uint64_t& mapped,
                      std::string* reason) {
  mapped = 0;
  void* memory = bytes >= MappedFromBytes ? MapStorage(bytes, mapped) : nullptr;
  if (memory == nullptr) {
    mapped = 0;
    memory = std::aligned_alloc(Alignment, static_cast<size_t>(bytes));
  }
  if (memory == nullptr && reason != nullptr) {
    *reason = "There is not enough memory for the buffer " + name + " (" + std::to_string(bytes) +
              " bytes).";
  }
  return memory;
}

// Copies and fills are shared out over the task pool a huge page of the destination each, as
// they are often its first writes.
template <class T> void FillPieces(T* destination, const T& value, uint64_t count) {
  ForHugePageBlocks(destination, static_cast<size_t>(count * sizeof(T)),
                     [&](size_t begin, size_t end) {
                       std::fill(destination + begin / sizeof(T), destination + end / sizeof(T),
                                 value);
                     });
}

struct FSixteenBytes {
  uint64_t Low;
  uint64_t High;
};

} // namespace

std::shared_ptr<FComputeBuffer> FComputeBuffer::Create(std::string name, EBufferElement element,
                                                       uint64_t count, std::string* reason) {
  const uint64_t elements = count < 1 ? 1 : count;
  uint64_t bytes = 0;
  if (!StorageBytes(name, elements, ElementBytes(element), bytes, reason)) {
    return nullptr;
  }
  if (bytes >= MappedFromBytes) {
    // A private anonymous mapping reads as zero and is given pages only where it is written.
    uint64_t mapped = 0;
    void* memory = MapStorage(bytes, mapped);
    if (memory != nullptr) {
      return std::make_shared<FComputeBuffer>(
          FToken{}, std::move(name), element, elements,
          std::unique_ptr<void, FFree>(memory, FFree{true, mapped}));
    }
  }
  const uint64_t zero[2] = {0, 0};
  std::shared_ptr<FComputeBuffer> buffer =
      CreateForWriting(std::move(name), element, elements, reason);
  if (buffer) {
    FillBufferElements(buffer->RawData(), zero, ElementBytes(element), elements);
  }
  return buffer;
}

std::shared_ptr<FComputeBuffer> FComputeBuffer::CreateForWriting(std::string name,
                                                                 EBufferElement element,
                                                                 uint64_t count,
                                                                 std::string* reason) {
  const uint64_t elements = count < 1 ? 1 : count;
  const uint64_t elementBytes = ElementBytes(element);
  uint64_t bytes = 0;
  if (!StorageBytes(name, elements, elementBytes, bytes, reason)) {
    return nullptr;
  }
  uint64_t mapped = 0;
  void* memory = AllocateStorage(name, bytes, mapped, reason);
  if (memory == nullptr) {
    return nullptr;
  }
  // The padding after the last element is never written by anyone: it is zero, not whatever the
  // allocator left (as a mapping's is already).
  const uint64_t used = elements * elementBytes;
  if (mapped == 0) {
    std::memset(static_cast<std::byte*>(memory) + used, 0, static_cast<size_t>(bytes - used));
  }
  return std::make_shared<FComputeBuffer>(
      FToken{}, std::move(name), element, elements,
      std::unique_ptr<void, FFree>(memory, FFree{true, mapped}));
}

void CopyBufferBytes(void* destination, const void* source, uint64_t bytes) {
  ForHugePageBlocks(destination, static_cast<size_t>(bytes), [&](size_t begin, size_t end) {
    std::memcpy(static_cast<std::byte*>(destination) + begin,
                static_cast<const std::byte*>(source) + begin, end - begin);
  });
}

void FillBufferElements(void* destination, const void* value, uint32_t size, uint64_t count) {
  if (size == 4) {
    uint32_t v = 0;
    std::memcpy(&v, value, 4);
    FillPieces(static_cast<uint32_t*>(destination), v, count);
  } else if (size == 8) {
    uint64_t v = 0;
    std::memcpy(&v, value, 8);
    FillPieces(static_cast<uint64_t*>(destination), v, count);
  } else if (size == 16) {
    FSixteenBytes v{};
    std::memcpy(&v, value, 16);
    FillPieces(static_cast<FSixteenBytes*>(destination), v, count);
  }
}

std::shared_ptr<FComputeBuffer> FComputeBuffer::View(std::string name, EBufferElement element,
                                                     const void* data, uint64_t count,
                                                     std::shared_ptr<const void> owner) {
  if (data == nullptr || !owner) {
    return nullptr;
  }
  // The whole huge pages within a large array read in place may be made huge pages too, for the
  // same reason as a buffer's mapping; the system merges them in the background (made at once,
  // they held up the upload by about two milliseconds a megabyte).
  AskForHugePages(const_cast<void*>(data), static_cast<size_t>(count * ElementBytes(element)));
  // Only ever read through: the kernels take it as a read-only buffer.
  auto buffer = std::make_shared<FComputeBuffer>(
      FToken{}, std::move(name), element, count < 1 ? 1 : count,
      std::unique_ptr<void, FFree>(const_cast<void*>(data), FFree{false}));
  buffer->Owner = std::move(owner);
  return buffer;
}

} // namespace qvk
