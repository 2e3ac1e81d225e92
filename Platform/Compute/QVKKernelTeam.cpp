#include "Platform/Compute/QVKKernelTeam.h"

#include <algorithm>
#include <chrono>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QVK_CPU_RELAX() _mm_pause()
#else
#define QVK_CPU_RELAX() std::this_thread::yield()
#endif

namespace qvk {

namespace {
// How long an idle worker spins before it sleeps: longer than the gap between two passes of a
// frame, short enough not to burn a core between frames.
constexpr auto SpinTime = std::chrono::microseconds(200);

constexpr uint32_t EpochOf(uint64_t ticket) {
  return static_cast<uint32_t>(ticket >> 32);
}
constexpr uint32_t ChunkOf(uint64_t ticket) {
  return static_cast<uint32_t>(ticket);
}
} // namespace

FKernelTeam::FKernelTeam(int32_t numThreads) {
  const int32_t n = std::max(1, numThreads);
  Active.store(n, std::memory_order_relaxed);
  Contexts.resize(static_cast<size_t>(n));
  Workers.reserve(static_cast<size_t>(n - 1));
  for (int32_t i = 1; i < n; ++i) {
    Workers.emplace_back([this, i] { WorkerLoop(i); });
  }
}

FKernelTeam::~FKernelTeam() {
  bStop.store(true, std::memory_order_seq_cst);
  Active.store(std::numeric_limits<int32_t>::max(), std::memory_order_seq_cst);
  Active.notify_all();
  Ticket.fetch_add(uint64_t(1) << 32, std::memory_order_seq_cst);
  Ticket.notify_all();
  for (std::thread& t : Workers) {
    t.join();
  }
}

void FKernelTeam::RunChunks(uint32_t epoch, int32_t index) {
  kernel::FThreadContext* context = &Contexts[static_cast<size_t>(index)];
  const size_t slot = epoch % Jobs.size();
  uint64_t ticket = Ticket.load(std::memory_order_acquire);
  for (;;) {
    if (EpochOf(ticket) != epoch ||
        ChunkOf(ticket) >= JobChunks[slot].load(std::memory_order_relaxed)) {
      return;
    }
    if (!Ticket.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
      continue;
    }
    // The chunk is ours, so its job cannot finish (and its slot cannot be reused) before we do.
    const FJob& job = Jobs[slot];
    const uint64_t begin = uint64_t(ChunkOf(ticket)) * job.Chunk;
    const uint64_t end = std::min(job.Count, begin + job.Chunk);
    job.Fn(job.Params, begin, end, context);
    ChunksDone.fetch_add(1, std::memory_order_release);
    ticket = Ticket.load(std::memory_order_acquire);
  }
}

void FKernelTeam::WorkerLoop(int32_t index) {
  uint32_t seen = 0;
  for (;;) {
    const int32_t active = Active.load(std::memory_order_acquire);
    if (index >= active) {
      Active.wait(active, std::memory_order_acquire);
      continue;
    }
    uint64_t ticket = Ticket.load(std::memory_order_acquire);
    if (EpochOf(ticket) == seen) {
      const auto spinUntil = std::chrono::steady_clock::now() + SpinTime;
      uint32_t spins = 0;
      while (EpochOf(ticket = Ticket.load(std::memory_order_acquire)) == seen) {
        QVK_CPU_RELAX();
        if ((++spins & 255u) == 0 && std::chrono::steady_clock::now() > spinUntil) {
          Sleeping.fetch_add(1, std::memory_order_seq_cst);
          // Sleeps until the epoch moves on (a chunk taken changes only the low bits, and
          // wakes it for nothing but a recheck).
          Ticket.wait(ticket, std::memory_order_seq_cst);
          Sleeping.fetch_sub(1, std::memory_order_seq_cst);
        }
      }
    }
    if (bStop.load(std::memory_order_acquire)) {
      return;
    }
    seen = EpochOf(ticket);
    RunChunks(seen, index);
  }
}

void FKernelTeam::SetActiveThreads(int32_t threads) {
  const int32_t n = std::clamp(threads, 1, NumThreads());
  if (Active.exchange(n, std::memory_order_acq_rel) < n) {
    Active.notify_all();
  }
}

void FKernelTeam::Run(uint64_t count, uint64_t chunk, FCpuKernelFn fn, const void* params,
                      uint32_t gridWidth) {
  for (kernel::FThreadContext& c : Contexts) {
    c.GridWidth = gridWidth;
  }
  const uint64_t size = std::max<uint64_t>(1, chunk);
  const uint64_t chunks = (count + size - 1) / size;
  if (Workers.empty() || chunks <= 1 || Active.load(std::memory_order_relaxed) <= 1) {
    for (uint64_t c = 0; c < chunks; ++c) {
      fn(params, c * size, std::min(count, (c + 1) * size), &Contexts[0]);
    }
    return;
  }
  const uint32_t epoch = ++Epoch;
  const size_t slot = epoch % Jobs.size();
  Jobs[slot] = FJob{fn, params, count, size};
  JobChunks[slot].store(static_cast<uint32_t>(chunks), std::memory_order_relaxed);
  ChunksDone.store(0, std::memory_order_relaxed);
  Ticket.store(uint64_t(epoch) << 32, std::memory_order_seq_cst);
  if (Sleeping.load(std::memory_order_seq_cst) > 0) {
    Ticket.notify_all();
  }
  RunChunks(epoch, 0);
  while (ChunksDone.load(std::memory_order_acquire) < chunks) {
    QVK_CPU_RELAX();
  }
}

} // namespace qvk
