#include "Platform/Compute/QVKReadback.h"

#include "Platform/Compute/QVKComputeBuffer.h"
#include "Platform/Tasks/QVKFreshPages.h"

#include <algorithm>

namespace qvk {

FReadback::FReadback(std::string name) : ReadbackName(std::move(name)) {}

EReadbackPoll FReadback::Poll(uint64_t generation) {
  switch (State) {
  case EState::Idle:
    return EReadbackPoll::Idle;
  case EState::Copied:
    return EReadbackPoll::InFlight;
  case EState::Submitted:
  case EState::Delivered:
    if (Generation != generation) {
      State = EState::Idle;
      Staging.clear();
      StagingBytes = 0;
      return EReadbackPoll::Dropped;
    }
    State = EState::Delivered;
    return EReadbackPoll::Ready;
  }
  return EReadbackPoll::Idle;
}

std::span<const std::byte> FReadback::Data() const {
  return State == EState::Delivered
             ? std::span<const std::byte>(reinterpret_cast<const std::byte*>(Staging.data()),
                                          static_cast<size_t>(StagingBytes))
             : std::span<const std::byte>();
}

std::vector<float> FReadback::TakeFloats() {
  if (State != EState::Delivered) {
    return {};
  }
  std::vector<float> values = std::move(Staging);
  values.resize(static_cast<size_t>(StagingBytes / sizeof(float)));
  Staging.clear();
  StagingBytes = 0;
  return values;
}

void FReadback::Release() {
  State = EState::Idle;
  Staging.clear();
  StagingBytes = 0;
}

void FReadback::BeginCopy(const void* source, uint64_t bytes, uint64_t generation) {
  // Whole floats are copied straight in, not zeroed first; a partial last one is padded.
  const size_t whole = static_cast<size_t>(bytes / sizeof(float));
  const bool bAligned = reinterpret_cast<uintptr_t>(source) % alignof(float) == 0;
  if (bAligned && whole * sizeof(float) == bytes) {
    const auto* from = static_cast<const float*>(source);
    // A large copy (a snapshot of every level) goes into pages put in place side by side: the
    // staging memory was handed over with the last answer, so its pages are new each time. It is
    // copied in pieces side by side too: a job's clock waits for it at every record.
    MakeRoomInFreshPages(Staging, whole);
    if (whole * sizeof(float) >= FreshPagesFromBytes) {
      Staging.resize(whole);
      CopyBufferBytes(Staging.data(), from, whole * sizeof(float));
    } else {
      Staging.assign(from, from + whole);
    }
  } else {
    Staging.assign((static_cast<size_t>(bytes) + sizeof(float) - 1) / sizeof(float), 0.0f);
    if (bytes > 0) {
      std::memcpy(Staging.data(), source, static_cast<size_t>(bytes));
    }
  }
  StagingBytes = bytes;
  Generation = generation;
  State = EState::Copied;
}

void FReadback::Submit() {
  if (State == EState::Copied) {
    State = EState::Submitted;
  }
}

} // namespace qvk
