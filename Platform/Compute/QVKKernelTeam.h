#pragma once
// The persistent team of threads that runs the CPU device's passes. A pass hands out chunks of
// its range; the calling thread works too and returns when every chunk is done, so a worker
// that the system has not scheduled in time delays nothing. Each thread first takes the chunks
// of its own share of the range (the same share of every pass of the same size), so that the
// items a thread wrote in one pass are in its own cache when the next pass reads them; a thread
// whose share is done takes smaller pieces of the others' from their far ends, and a thread's own
// pieces shrink as its share runs out, so that a pass waits little for its last piece. Idle workers
// spin briefly, so that thousands of passes a frame cost microseconds each, then sleep. Workers
// beyond the active count sleep until they are wanted, so that a small site's passes are not shared
// out thinner than pays and no idle thread spins for them.

#include "Platform/Compute/QVKKernels.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace qvk {

// How many pieces of `b` cover `a`; none where `b` is 0.
constexpr uint64_t CeilDiv(uint64_t a, uint64_t b) {
  return b == 0 ? 0 : (a + b - 1) / b;
}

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

  // A stretch of a pass's range, shared out over the team on its own in chunks of `Chunk` items.
  // A thread that helps with another's share takes smaller pieces of it, and a thread takes
  // smaller pieces as its share runs out, but every piece is whole grains from the part's first
  // item (the last one cut at the part's end): of `Grain` items where that divides the chunk,
  // else of the most items that divide both.
  struct FPart {
    uint64_t End = 0;
    uint64_t Chunk = 1;
    uint64_t Grain = 1;
  };
  static constexpr uint32_t MaxParts = 8;

  // Runs fn over [0, count) in chunks of `chunk` items on the team. Each thread passes its own
  // context; the caller folds the contexts afterwards. One caller at a time.
  void Run(uint64_t count, uint64_t chunk, FCpuKernelFn fn, const void* params, uint32_t gridWidth);
  // The same over [0, parts.back().End), each part shared out as a pass over it alone would be
  // (a thread takes the same items of it whatever parts come before or after), in one hand-out
  // and one wait. At most MaxParts parts, each ending past the one before.
  void Run(std::span<const FPart> parts, FCpuKernelFn fn, const void* params, uint32_t gridWidth);

  std::span<kernel::FThreadContext> ThreadContexts() { return Contexts; }

private:
  struct FJob {
    FCpuKernelFn Fn = nullptr;
    const void* Params = nullptr;
  };
  // One thread's share of one part of the current job, on a line of its own so that taking one's
  // own pieces stays local. Left holds, from the high bits, the low 24 bits of the job's epoch
  // and the share's first and end grain still to take, so that a claim is one exchange on it:
  // the owner takes pieces from the front, the others from the back, so that the owner keeps the
  // items it ran in the pass before. Sizes, the grains of a chunk (high 32 bits) and of the
  // smallest piece worth taking alone, sizes a claim before it is made: a thread that read a
  // stale word may read the next job's, and its claim then fails. The rest is read only by a
  // thread that holds a piece.
  struct alignas(64) FShare {
    std::atomic<uint64_t> Left{0};
    std::atomic<uint64_t> Sizes{0};
    uint64_t Begin = 0; // the share's first item
    uint64_t End = 0;   // and its end
    uint64_t Grain = 1;
  };

  void WorkerLoop(int32_t index);
  // Takes and runs pieces of job `epoch`, its own shares' first, until none is left or the job
  // is not current.
  void RunChunks(uint32_t epoch, int32_t index);
  // Runs the pieces of `share` of job `epoch` still to take, from the front where the share is
  // the thread's own, else from the back; how many items, or -1 once the job is not current.
  // `threads` share the job.
  int64_t RunShare(uint32_t epoch, uint32_t share, uint32_t threads, bool bOwn,
                   kernel::FThreadContext* context);

  std::vector<kernel::FThreadContext> Contexts;
  std::vector<std::thread> Workers;
  std::unique_ptr<FShare[]> Shares;
  // The shares of the current job, written before its epoch: one a thread for each part, part
  // by part.
  std::atomic<uint32_t> ShareCount{1};
  std::atomic<uint32_t> ShareThreads{1};

  // A job stays in its slot until all its chunks are done, so a late worker that holds one of
  // its chunks still reads it; the next jobs use the other slots.
  std::array<FJob, 4> Jobs{};
  // High 32 bits: the epoch of the current job.
  alignas(64) std::atomic<uint64_t> Ticket{0};
  alignas(64) std::atomic<uint64_t> ItemsDone{0};
  alignas(64) std::atomic<int32_t> Sleeping{0};
  // Workers with an index at or above it wait on it (the caller is index 0).
  alignas(64) std::atomic<int32_t> Active{1};
  std::atomic<bool> bStop{false};
  uint32_t Epoch = 0;
};

} // namespace qvk
