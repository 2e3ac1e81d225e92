#include "Platform/Compute/QVKComputeBuffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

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
  if (bOwned) {
    std::free(p);
  }
}

FComputeBuffer::FComputeBuffer(FToken, std::string name, EBufferElement element, uint64_t count,
                               std::unique_ptr<void, FFree> storage)
    : BufferName(std::move(name)), BufferElement(element), ElementCount(count),
      Storage(std::move(storage)) {}

std::shared_ptr<FComputeBuffer> FComputeBuffer::Create(std::string name, EBufferElement element,
                                                       uint64_t count, std::string* reason) {
  constexpr uint64_t Alignment = 64;
  const uint64_t elements = count < 1 ? 1 : count;
  const uint64_t elementBytes = ElementBytes(element);
  const uint64_t limit = std::numeric_limits<size_t>::max() - Alignment;
  if (elements > limit / elementBytes) {
    if (reason != nullptr) {
      *reason =
          "The buffer " + name + " of " + std::to_string(elements) + " elements is too large.";
    }
    return nullptr;
  }
  const uint64_t bytes = (elements * elementBytes + Alignment - 1) / Alignment * Alignment;
  void* memory = std::aligned_alloc(Alignment, static_cast<size_t>(bytes));
  if (memory == nullptr) {
    if (reason != nullptr) {
      *reason = "There is not enough memory for the buffer " + name + " (" + std::to_string(bytes) +
                " bytes).";
    }
    return nullptr;
  }
  std::memset(memory, 0, static_cast<size_t>(bytes));
  return std::make_shared<FComputeBuffer>(FToken{}, std::move(name), element, elements,
                                          std::unique_ptr<void, FFree>(memory));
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
