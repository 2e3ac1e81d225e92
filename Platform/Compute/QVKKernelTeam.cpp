#include "Platform/Compute/QVKKernelTeam.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <numeric>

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

// A share's word: the job's epoch in the top 24 bits, then its first and end grain still to take
// in 20 bits each. A worker late by 2^24 jobs that finds its epoch's bits again takes part in the
// job that holds them, in the same slot of Jobs, as any worker would.
constexpr uint32_t GrainBits = 20;
constexpr uint64_t GrainMask = (uint64_t(1) << GrainBits) - 1;
constexpr uint64_t TagMask = (uint64_t(1) << (64 - 2 * GrainBits)) - 1;
constexpr uint64_t ShareWord(uint32_t epoch, uint64_t front, uint64_t back) {
  return ((epoch & TagMask) << (2 * GrainBits)) | (front << GrainBits) | back;
}
constexpr uint64_t TagOf(uint64_t left) {
  return left >> (2 * GrainBits);
}
constexpr uint64_t FrontOf(uint64_t left) {
  return (left >> GrainBits) & GrainMask;
}
constexpr uint64_t BackOf(uint64_t left) {
  return left & GrainMask;
}
// The smallest piece worth taking alone, against a chunk: a few claims more a share, and an end
// that waits for an eighth of a chunk at most.
constexpr uint64_t LeastPieces = 8;
} // namespace

FKernelTeam::FKernelTeam(int32_t numThreads) {
  const int32_t n = std::max(1, numThreads);
  Active.store(n, std::memory_order_relaxed);
  Contexts.resize(static_cast<size_t>(n));
  Shares = std::make_unique<FShare[]>(static_cast<size_t>(n) * MaxParts);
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

int64_t FKernelTeam::RunShare(uint32_t epoch, uint32_t share, uint32_t threads, bool bOwn,
                              kernel::FThreadContext* context) {
  FShare& s = Shares[share];
  const uint64_t tag = epoch & TagMask;
  uint64_t left = s.Left.load(std::memory_order_acquire);
  int64_t done = 0;
  for (;;) {
    if (TagOf(left) != tag) {
      return done > 0 ? done : -1;
    }
    const uint64_t front = FrontOf(left);
    const uint64_t back = BackOf(left);
    if (front >= back) {
      return done;
    }
    // The owner takes chunks until its share runs out, then halves; a helper takes its part of
    // what is left among the threads that may be helping. Either way the pieces that end a share
    // are small, so that no thread waits long for the last of them.
    const uint64_t rest = back - front;
    const uint64_t sizes = s.Sizes.load(std::memory_order_relaxed);
    const uint64_t least = std::max<uint64_t>(1, sizes & 0xFFFFFFFFu);
    const uint64_t want = CeilDiv(rest, bOwn ? 2 : 2 * uint64_t(threads));
    const uint64_t grains =
        std::min(rest, std::clamp<uint64_t>(want, least, std::max(least, sizes >> 32)));
    const uint64_t next = bOwn ? left + (grains << GrainBits) : left - grains;
    if (!s.Left.compare_exchange_weak(left, next, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
      continue;
    }
    // The piece is ours, so its job cannot finish (and neither its slot nor its share can be
    // written again) before we do.
    const FJob& job = Jobs[epoch % Jobs.size()];
    const uint64_t begin = s.Begin + (bOwn ? front : back - grains) * s.Grain;
    const uint64_t end = std::min(s.End, begin + grains * s.Grain);
    context->RunEnd = static_cast<uint32_t>(s.End);
    job.Fn(job.Params, begin, end, context);
    done += static_cast<int64_t>(end - begin);
    left = s.Left.load(std::memory_order_acquire);
  }
}

void FKernelTeam::RunChunks(uint32_t epoch, int32_t index) {
  kernel::FThreadContext* context = &Contexts[static_cast<size_t>(index)];
  // A late worker may read the counts of a newer job: the shares it then looks at no longer hold
  // its epoch, and it takes nothing.
  const uint32_t threads = std::clamp<uint32_t>(ShareThreads.load(std::memory_order_relaxed), 1,
                                                static_cast<uint32_t>(NumThreads()));
  const uint32_t shares =
      std::clamp<uint32_t>(ShareCount.load(std::memory_order_relaxed), 1, threads * MaxParts);
  const uint32_t own = static_cast<uint32_t>(index);
  // A thread's own shares of every part first, then the others' thread by thread.
  for (uint32_t k = 0; k < threads; ++k) {
    int64_t done = 0;
    bool bCurrent = true;
    for (uint32_t share = (own + k) % threads; share < shares && bCurrent; share += threads) {
      const int64_t ran = RunShare(epoch, share, threads, k == 0, context);
      bCurrent = ran >= 0;
      done += std::max<int64_t>(ran, 0);
    }
    // Counted as soon as a thread's shares are done, so that the caller need not wait for a
    // thread that goes on to look through the others'.
    if (done > 0) {
      ItemsDone.fetch_add(static_cast<uint64_t>(done), std::memory_order_release);
    }
    if (!bCurrent) {
      return;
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
  const FPart whole{count, chunk};
  Run(std::span<const FPart>(&whole, 1), fn, params, gridWidth);
}

void FKernelTeam::Run(std::span<const FPart> parts, FCpuKernelFn fn, const void* params,
                      uint32_t gridWidth) {
  for (kernel::FThreadContext& c : Contexts) {
    c.GridWidth = gridWidth;
  }
  parts = parts.first(std::min<size_t>(parts.size(), MaxParts));
  if (parts.empty()) {
    return;
  }
  uint64_t chunks = 0;
  uint64_t begin = 0;
  for (const FPart& part : parts) {
    chunks += CeilDiv(part.End - std::min(begin, part.End), std::max<uint64_t>(1, part.Chunk));
    begin = std::max(begin, part.End);
  }
  if (Workers.empty() || chunks <= 1 || Active.load(std::memory_order_relaxed) <= 1) {
    Contexts[0].RunEnd = static_cast<uint32_t>(begin);
    uint64_t from = 0;
    for (const FPart& part : parts) {
      const uint64_t size = std::max<uint64_t>(1, part.Chunk);
      for (uint64_t c = from; c < part.End; c += size) {
        fn(params, c, std::min(part.End, c + size), &Contexts[0]);
      }
      from = std::max(from, part.End);
    }
    return;
  }
  const uint32_t epoch = ++Epoch;
  Jobs[epoch % Jobs.size()] = FJob{fn, params};
  // Thread s's share of a part of c chunks: its chunks [s * c / threads, (s + 1) * c / threads),
  // the same items for every pass whose part has the same place and size.
  const uint32_t threads = static_cast<uint32_t>(Active.load(std::memory_order_relaxed));
  uint32_t share = 0;
  begin = 0;
  for (const FPart& part : parts) {
    const uint64_t size = std::max<uint64_t>(1, part.Chunk);
    // Pieces stay whole grains from the part's first item, and so do the shares.
    const uint64_t grain = std::gcd(size, std::max<uint64_t>(1, part.Grain));
    const uint64_t partChunks = CeilDiv(part.End - std::min(begin, part.End), size);
    for (uint32_t s = 0; s < threads; ++s, ++share) {
      FShare& to = Shares[share];
      to.Begin = std::min(part.End, begin + uint64_t(s) * partChunks / threads * size);
      to.End = std::min(part.End, begin + uint64_t(s + 1) * partChunks / threads * size);
      // Coarser grains where a share has more than its word can count.
      to.Grain =
          grain * std::max<uint64_t>(1, CeilDiv(CeilDiv(to.End - to.Begin, grain), GrainMask));
      const uint64_t piece = std::min(GrainMask, CeilDiv(size, to.Grain));
      to.Sizes.store((piece << 32) | std::max<uint64_t>(1, piece / LeastPieces),
                     std::memory_order_relaxed);
      to.Left.store(ShareWord(epoch, 0, CeilDiv(to.End - to.Begin, to.Grain)),
                    std::memory_order_release);
    }
    begin = std::max(begin, part.End);
  }
  ShareThreads.store(threads, std::memory_order_relaxed);
  ShareCount.store(share, std::memory_order_relaxed);
  ItemsDone.store(0, std::memory_order_relaxed);
  Ticket.store(uint64_t(epoch) << 32, std::memory_order_seq_cst);
  if (Sleeping.load(std::memory_order_seq_cst) > 0) {
    Ticket.notify_all();
  }
  RunChunks(epoch, 0);
  while (ItemsDone.load(std::memory_order_acquire) < begin) {
    QVK_CPU_RELAX();
  }
}

} // namespace qvk
