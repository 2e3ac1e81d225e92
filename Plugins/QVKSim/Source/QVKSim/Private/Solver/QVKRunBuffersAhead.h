#pragma once
// The per-compartment and per-link buffers a run's start makes, made ahead: on a large site a
// batch job has them made on a thread of their own (their pages put in place, those of one value
// filled) while the game thread builds the run's inputs, and the upload takes them instead of
// making them then; so too a look at arrays no run start writes (the stage tables).

#include "Platform/Compute/QVKComputeBuffer.h"
#include "Platform/Tasks/QVKTasks.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FQVKRunBuffersAhead {
public:
  // A buffer to make: `Count` elements of `Element`; with `bFilled` every element is `Value` (its
  // first bytes), else the elements are left for the taker, who writes every one.
  struct FMake {
    std::string Name;
    qvk::EBufferElement Element = qvk::EBufferElement::Float;
    uint64_t Count = 0;
    bool bFilled = false;
    std::array<uint8_t, 16> Value{};
  };

  // Starts making `makes` on threads of their own.
  explicit FQVKRunBuffersAhead(std::vector<FMake> makes);
  ~FQVKRunBuffersAhead(); // waits for the making
  FQVKRunBuffersAhead(const FQVKRunBuffersAhead&) = delete;
  FQVKRunBuffersAhead& operator=(const FQVKRunBuffersAhead&) = delete;

  // The buffer made for `name` when it was made as asked here (null otherwise, and once taken);
  // waits for that buffer's making only, and not at all for one that is not made here.
  template <class T>
  qvk::FComputeBufferRef TakeFilled(const std::string& name, uint64_t count, const T& value) {
    std::array<uint8_t, 16> bytes{};
    static_assert(sizeof(T) <= sizeof(bytes));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return Take(name, qvk::ElementOf<T>(), count, true, bytes);
  }
  template <class T>
  qvk::FComputeBufferRef TakeForWriting(const std::string& name, uint64_t count) {
    return Take(name, qvk::ElementOf<T>(), count, false, {});
  }

  // A look at arrays that no run start writes, taken on a thread of its own beside the making;
  // `key` names the arrays (their addresses and sizes), `owner` is what holds them, `look` gives
  // its outcome. One look, once.
  void StartLook(std::vector<uintptr_t> key, std::weak_ptr<const void> owner,
                 std::function<size_t()> look);
  // The look's outcome, waiting for its end, when it looked at the arrays `key` names; nothing
  // when it looked at others, none was started, or their owner is gone (other arrays may since
  // have been given the same addresses).
  std::optional<size_t> TakeLook(const std::vector<uintptr_t>& key) const;

private:
  void MakeOne(size_t k);
  qvk::FComputeBufferRef Take(const std::string& name, qvk::EBufferElement element, uint64_t count,
                              bool bFilled, const std::array<uint8_t, 16>& value);

  std::vector<FMake> Makes;
  std::vector<qvk::FComputeBufferRef> Made;  // one a make, null where it could not be made
  std::unique_ptr<std::atomic<bool>[]> Done; // one a make, set once its buffer is in Made
  std::array<std::optional<qvk::FThreadTask>, 2> Making;
  std::vector<uintptr_t> LookKey;
  std::weak_ptr<const void> LookOwner;
  size_t LookOutcome = 0;
  std::optional<qvk::FThreadTask> Looking; // last: ended before what it writes goes
};
