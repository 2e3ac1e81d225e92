#include "Platform/Compute/QVKReadback.h"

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
      return EReadbackPoll::Dropped;
    }
    State = EState::Delivered;
    return EReadbackPoll::Ready;
  }
  return EReadbackPoll::Idle;
}

std::span<const std::byte> FReadback::Data() const {
  return State == EState::Delivered ? std::span<const std::byte>(Staging)
                                    : std::span<const std::byte>();
}

void FReadback::Release() {
  State = EState::Idle;
  Staging.clear();
}

void FReadback::BeginCopy(const void* source, uint64_t bytes, uint64_t generation) {
  // Copied straight in, not zeroed first; the memory of the last copy is used again.
  const auto* from = static_cast<const std::byte*>(source);
  Staging.assign(from, from + bytes);
  Generation = generation;
  State = EState::Copied;
}

void FReadback::Submit() {
  if (State == EState::Copied) {
    State = EState::Submitted;
  }
}

} // namespace qvk
