#pragma once
// The persistent team of threads that runs the CPU device's passes. A pass hands out chunks of
// its range; the calling thread works too and returns when every chunk is done, so a worker
// that the system has not scheduled in time delays nothing. Idle workers spin briefly, so that
// thousands of passes a frame cost microseconds each, then sleep. Workers beyond the active count
// sleep until they are wanted, so that a small site's passes are not shared out thinner than
// pays and no idle thread spins for them.

#include "Platform/Compute/QVKKernels.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace qvk {

class FKernelTeam {
public:
  // `numThreads` counts the calling thread; 1 means no workers.
  explicit FKernelTeam(int32_t numThreads);
  ~FKernelTeam();
  FKernelTeam(const FKernelTeam&) = delete;
  FKernelTeam& operator=(const FKernelTeam&) = delete;

  int32_t NumThreads() const { return static_cast<int32_t>(Contexts.size()); }
  // The threads (the caller among them) that take part in passes from now on, 1 to NumThreads().
  // Only between passes, by the one caller.
  void SetActiveThreads(int32_t threads);
  int32_t ActiveThreads() const { return Active.load(std::memory_order_relaxed); }

  // Runs fn over [0, count) in chunks of `chunk` items on the team. Each thread passes its own
  // context; the caller folds the contexts afterwards. One caller at a time.
  void Run(uint64_t count, uint64_t chunk, FCpuKernelFn fn, const void* params, uint32_t gridWidth);

  std::span<kernel::FThreadContext> ThreadContexts() { return Contexts; }

private:
  struct FJob {
    FCpuKernelFn Fn = nullptr;
    const void* Params = nullptr;
    uint64_t Count = 0;
    uint64_t Chunk = 1;
  };

  void WorkerLoop(int32_t index);
  // Takes and runs chunks of job `epoch` until none is left; false once the job is not current.
  void RunChunks(uint32_t epoch, int32_t index);

  std::vector<kernel::FThreadContext> Contexts;
  std::vector<std::thread> Workers;

  // A job stays in its slot until all its chunks are done, so a late worker that holds one of
  // its chunks still reads it; the next jobs use the other slots.
  std::array<FJob, 4> Jobs{};
  std::array<std::atomic<uint32_t>, 4> JobChunks{};
  // High 32 bits: the epoch of the current job; low 32 bits: its next chunk.
  alignas(64) std::atomic<uint64_t> Ticket{0};
  alignas(64) std::atomic<uint64_t> ChunksDone{0};
  alignas(64) std::atomic<int32_t> Sleeping{0};
  // Workers with an index at or above it wait on it (the caller is index 0).
  alignas(64) std::atomic<int32_t> Active{1};
  std::atomic<bool> bStop{false};
  uint32_t Epoch = 0;
};

} // namespace qvk
