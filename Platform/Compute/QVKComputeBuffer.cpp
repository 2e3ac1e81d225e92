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

void* AllocateStorage(const std::string& name, uint64_t bytes, std::string* reason) {
  void* memory = std::aligned_alloc(Alignment, static_cast<size_t>(bytes));
  if (memory == nullptr && reason != nullptr) {
    *reason = "There is not enough memory for the buffer " + name + " (" + std::to_string(bytes) +
              " bytes).";
  }
  AskForLargePages(memory, static_cast<size_t>(bytes));
  return memory;
}

// Zero-filled buffers from this size on are mappings of their own (page-aligned).
constexpr uint64_t MappedFromBytes = uint64_t(4) << 20;

// Copies and fills are shared out over the task pool a large page of the destination each, as
// they are often its first writes.
template <class T> void FillPieces(T* destination, const T& value, uint64_t count) {
  ForLargePageBlocks(destination, static_cast<size_t>(count * sizeof(T)),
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
    void* memory = ::mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
      AskForLargePages(memory, static_cast<size_t>(bytes));
      return std::make_shared<FComputeBuffer>(
          FToken{}, std::move(name), element, elements,
          std::unique_ptr<void, FFree>(memory, FFree{true, bytes}));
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
  void* memory = AllocateStorage(name, bytes, reason);
  if (memory == nullptr) {
    return nullptr;
  }
  // The padding after the last element is never written by anyone: it is zero, not whatever the
  // allocator left.
  const uint64_t used = elements * elementBytes;
  std::memset(static_cast<std::byte*>(memory) + used, 0, static_cast<size_t>(bytes - used));
  return std::make_shared<FComputeBuffer>(FToken{}, std::move(name), element, elements,
                                          std::unique_ptr<void, FFree>(memory));
}

void CopyBufferBytes(void* destination, const void* source, uint64_t bytes) {
  ForLargePageBlocks(destination, static_cast<size_t>(bytes), [&](size_t begin, size_t end) {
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
  // Only ever read through: the kernels take it as a read-only buffer.
  auto buffer = std::make_shared<FComputeBuffer>(
      FToken{}, std::move(name), element, count < 1 ? 1 : count,
      std::unique_ptr<void, FFree>(const_cast<void*>(data), FFree{false}));
  buffer->Owner = std::move(owner);
  return buffer;
}

} // namespace qvk
