#pragma once
// A named, typed device buffer of at least one element with a 64-bit size. On the CPU device it
// lives in host memory, aligned for vector loads; it is replaced by creating a new one. A view
// buffer reads host memory that something else owns and keeps alive, so that read-only arrays are
// not held twice.

#include "Platform/Compute/QVKKernelTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>

namespace qvk {

enum class EBufferElement : uint8_t { Float, Uint, Float2, Float4 };

uint32_t ElementBytes(EBufferElement element);
const char* ElementName(EBufferElement element);

template <class T>
constexpr bool IsBufferElement =
    std::is_same_v<T, float> || std::is_same_v<T, kernel::uint> ||
    std::is_same_v<T, kernel::float2> || std::is_same_v<T, kernel::float4>;

template <class T> constexpr EBufferElement ElementOf() {
  static_assert(IsBufferElement<T>, "buffers hold float, uint, float2 or float4");
  if constexpr (std::is_same_v<T, float>) {
    return EBufferElement::Float;
  } else if constexpr (std::is_same_v<T, kernel::uint>) {
    return EBufferElement::Uint;
  } else if constexpr (std::is_same_v<T, kernel::float2>) {
    return EBufferElement::Float2;
  } else {
    return EBufferElement::Float4;
  }
}

class FComputeBuffer {
public:
  // A zero-filled buffer of max(count, 1) elements; null with a reason when the size does not
  // fit in memory. A large one takes its pages from the system as they are first written, so
  // parts never written (records a run does not reach) cost neither time nor memory.
  static std::shared_ptr<FComputeBuffer> Create(std::string name, EBufferElement element,
                                                uint64_t count, std::string* reason = nullptr);
  // Like Create, but the elements are left for the caller, who writes every one before the
  // buffer is used: a buffer filled or copied at once is then written once, not twice.
  static std::shared_ptr<FComputeBuffer> CreateForWriting(std::string name, EBufferElement element,
                                                          uint64_t count,
                                                          std::string* reason = nullptr);
  // A buffer over `count` (at least one) elements at `data`, which `owner` keeps alive and
  // unchanged for the buffer's life; kernels may only read it. Null when `data` or `owner` is.
  static std::shared_ptr<FComputeBuffer> View(std::string name, EBufferElement element,
                                              const void* data, uint64_t count,
                                              std::shared_ptr<const void> owner);

  FComputeBuffer(const FComputeBuffer&) = delete;
  FComputeBuffer& operator=(const FComputeBuffer&) = delete;

  const std::string& Name() const { return BufferName; }
  EBufferElement Element() const { return BufferElement; }
  uint64_t Count() const { return ElementCount; }
  uint64_t Bytes() const { return ElementCount * ElementBytes(BufferElement); }

  // Typed views; null (empty) when T is not the buffer's element type.
  template <class T> T* Data() {
    return ElementOf<T>() == BufferElement ? static_cast<T*>(Storage.get()) : nullptr;
  }
  template <class T> const T* Data() const {
    return ElementOf<T>() == BufferElement ? static_cast<const T*>(Storage.get()) : nullptr;
  }
  template <class T> std::span<T> Span() {
    T* data = Data<T>();
    return data != nullptr ? std::span<T>(data, ElementCount) : std::span<T>();
  }
  template <class T> std::span<const T> Span() const {
    const T* data = Data<T>();
    return data != nullptr ? std::span<const T>(data, ElementCount) : std::span<const T>();
  }
  std::byte* RawData() { return static_cast<std::byte*>(Storage.get()); }
  const std::byte* RawData() const { return static_cast<const std::byte*>(Storage.get()); }

private:
  struct FFree {
    FFree() noexcept : bOwned(true), MappedBytes(0) {}
    explicit FFree(bool owned, uint64_t mappedBytes = 0) noexcept
        : bOwned(owned), MappedBytes(mappedBytes) {}
    void operator()(void* p) const;
    bool bOwned;          // false for a view
    uint64_t MappedBytes; // a mapping of its own (a large buffer); 0 for the heap
  };
  struct FToken {
    explicit FToken() = default;
  };

public:
  FComputeBuffer(FToken, std::string name, EBufferElement element, uint64_t count,
                 std::unique_ptr<void, FFree> storage);

private:
  std::string BufferName;
  EBufferElement BufferElement;
  uint64_t ElementCount;
  std::unique_ptr<void, FFree> Storage;
  std::shared_ptr<const void> Owner; // a view's memory
};

using FComputeBufferRef = std::shared_ptr<FComputeBuffer>;

// Copies `bytes` bytes, and writes `count` copies of the `size`-byte element `value` (4, 8 or 16
// bytes); large ones are shared out over the task pool, so that a new buffer's pages are first
// touched, and written, by many threads at once.
void CopyBufferBytes(void* destination, const void* source, uint64_t bytes);
void FillBufferElements(void* destination, const void* value, uint32_t size, uint64_t count);

// A buffer holding `data`, or one element `whenEmpty` when `data` is empty.
template <class T>
FComputeBufferRef CreateBufferFrom(std::string name, std::span<const T> data,
                                   const T& whenEmpty = T{}, std::string* reason = nullptr) {
  FComputeBufferRef buffer =
      FComputeBuffer::CreateForWriting(std::move(name), ElementOf<T>(), data.size(), reason);
  if (buffer) {
    T* out = buffer->Data<T>();
    if (data.empty()) {
      out[0] = whenEmpty;
    } else {
      CopyBufferBytes(out, data.data(), data.size_bytes());
    }
  }
  return buffer;
}

// A view buffer over `data` (a copy when it is empty), which `owner` keeps alive.
template <class T>
FComputeBufferRef CreateBufferView(std::string name, std::span<const T> data,
                                   std::shared_ptr<const void> owner, const T& whenEmpty = T{},
                                   std::string* reason = nullptr) {
  if (data.empty() || !owner) {
    return CreateBufferFrom<T>(std::move(name), data, whenEmpty, reason);
  }
  return FComputeBuffer::View(std::move(name), ElementOf<T>(), data.data(), data.size(),
                              std::move(owner));
}

// A buffer of `count` copies of `value` (at least one).
template <class T>
FComputeBufferRef CreateBufferFilled(std::string name, uint64_t count, const T& value,
                                     std::string* reason = nullptr) {
  FComputeBufferRef buffer =
      FComputeBuffer::CreateForWriting(std::move(name), ElementOf<T>(), count, reason);
  if (buffer) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8 || sizeof(T) == 16);
    FillBufferElements(buffer->Data<T>(), &value, sizeof(T), buffer->Count());
  }
  return buffer;
}

} // namespace qvk
