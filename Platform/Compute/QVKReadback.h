#pragma once
// An asynchronous copy of part of a buffer back to the host. A copy is queued inside a graph,
// reports its data on a poll after the graph has run, and carries the reset generation of its
// owner so that an answer queued before a reset is dropped instead of delivered.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace qvk {

enum class EReadbackPoll : uint8_t {
  Idle,     // nothing queued
  InFlight, // queued, not arrived yet
  Ready,    // arrived for the asked generation; Data() holds it
  Dropped,  // arrived for an older generation and thrown away; the readback is idle again
};

class FReadback {
public:
  explicit FReadback(std::string name);

  const std::string& Name() const { return ReadbackName; }

  EReadbackPoll Poll(uint64_t generation);
  // The arrived bytes; empty unless the last poll reported Ready.
  std::span<const std::byte> Data() const;
  // Copies the arrived values into `out` (as many as both hold); false when nothing has arrived.
  template <class T> bool CopyTo(std::span<T> out) const {
    const std::span<const std::byte> data = Data();
    if (data.empty() && !out.empty()) {
      return false;
    }
    const size_t n = std::min(out.size(), data.size() / sizeof(T));
    if (n > 0) {
      std::memcpy(out.data(), data.data(), n * sizeof(T));
    }
    return true;
  }
  // Hands the arrived values over as whole floats (a partial last one left out) instead of
  // copying them, which leaves Data() empty; empty when nothing has arrived.
  std::vector<float> TakeFloats();
  // Forgets an arrived copy, so the next poll reports Idle.
  void Release();

  // Device side: the copy has been taken in pass order and is submitted when its graph runs.
  void BeginCopy(const void* source, uint64_t bytes, uint64_t generation);
  void Submit();
  bool IsCopyPending() const { return State == EState::Copied; }

private:
  enum class EState : uint8_t { Idle, Copied, Submitted, Delivered };
  std::string ReadbackName;
  // The copied bytes, held as floats (the last one padded) so that they can be handed over.
  std::vector<float> Staging;
  uint64_t StagingBytes = 0;
  uint64_t Generation = 0;
  EState State = EState::Idle;
};

} // namespace qvk
