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
  Shares = std::make_unique<FShare[]>(static_cast<size_t>(n));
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

int64_t FKernelTeam::RunShare(uint32_t epoch, uint32_t share, kernel::FThreadContext* context) {
  FShare& s = Shares[share];
  uint64_t ticket = s.Left.load(std::memory_order_acquire);
  int64_t done = 0;
  for (;;) {
    if (EpochOf(ticket) != epoch) {
      return done > 0 ? done : -1;
    }
    if (ChunkOf(ticket) == 0) {
      return done;
    }
    if (!s.Left.compare_exchange_weak(ticket, ticket - 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
      continue;
    }
    // The chunk is ours, so its job cannot finish (and neither its slot nor its share can be
    // written again) before we do.
    const FJob& job = Jobs[epoch % Jobs.size()];
    const uint64_t begin = uint64_t(s.End - ChunkOf(ticket)) * job.Chunk;
    const uint64_t end = std::min(job.Count, begin + job.Chunk);
    context->RunEnd = static_cast<uint32_t>(std::min(job.Count, uint64_t(s.End) * job.Chunk));
    job.Fn(job.Params, begin, end, context);
    ++done;
    ticket = s.Left.load(std::memory_order_acquire);
  }
}

void FKernelTeam::RunChunks(uint32_t epoch, int32_t index) {
  kernel::FThreadContext* context = &Contexts[static_cast<size_t>(index)];
  // A late worker may read the count of a newer job: the shares it then looks at no longer hold
  // its epoch, and it takes nothing.
  const uint32_t shares = std::clamp<uint32_t>(ShareCount.load(std::memory_order_relaxed), 1,
                                               static_cast<uint32_t>(NumThreads()));
  const uint32_t own = static_cast<uint32_t>(index);
  for (uint32_t k = 0; k < shares; ++k) {
    const int64_t done = RunShare(epoch, (own + k) % shares, context);
    if (done < 0) {
      return;
    }
    // Counted as soon as a share is done, so that the caller need not wait for a thread that
    // goes on to look through the other shares.
    if (done > 0) {
      ChunksDone.fetch_add(static_cast<uint64_t>(done), std::memory_order_release);
    }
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
          // Sleeps until the epoch moves on.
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
    Contexts[0].RunEnd = static_cast<uint32_t>(count);
    for (uint64_t c = 0; c < chunks; ++c) {
      fn(params, c * size, std::min(count, (c + 1) * size), &Contexts[0]);
    }
    return;
  }
  const uint32_t epoch = ++Epoch;
  const size_t slot = epoch % Jobs.size();
  Jobs[slot] = FJob{fn, params, count, size};
  // Thread s's share: chunks [s * chunks / shares, (s + 1) * chunks / shares), the same items
  // for every pass of the same size.
  const uint32_t shares = static_cast<uint32_t>(Active.load(std::memory_order_relaxed));
  for (uint32_t s = 0; s < shares; ++s) {
    const uint64_t first = uint64_t(s) * chunks / shares;
    const uint64_t end = uint64_t(s + 1) * chunks / shares;
    Shares[s].End = static_cast<uint32_t>(end);
    Shares[s].Left.store((uint64_t(epoch) << 32) | (end - first), std::memory_order_release);
  }
  ShareCount.store(shares, std::memory_order_relaxed);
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
