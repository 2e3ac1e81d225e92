#include "Platform/Tasks/QVKTasks.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <utility>

namespace qvk::Tasks {
namespace {

// oneTBB is not built with the thread sanitizer, which then takes the pool's own hand-offs for
// races: under it the parallel loops run on the calling thread.
#if defined(__SANITIZE_THREAD__)
constexpr bool bLoopsOnCaller = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool bLoopsOnCaller = true;
#else
constexpr bool bLoopsOnCaller = false;
#endif
#else
constexpr bool bLoopsOnCaller = false;
#endif

// Two cores stay with the game and render threads on machines that can spare them.
int PoolConcurrency() {
  const int hw = std::max(1, tbb::info::default_concurrency());
  return hw > 4 ? hw - 2 : std::max(1, hw - 1);
}

struct FPool {
  // A slot is kept for outside threads only where launched work still has two workers: with one,
  // two pipes could not run side by side, and a pipe task waiting on another's would hang.
  FPool() : Concurrency(PoolConcurrency()), Arena(Concurrency, Concurrency > 2 ? 1u : 0u) {}
  ~FPool() { Wait(); }
  FPool(const FPool&) = delete;
  FPool& operator=(const FPool&) = delete;

  void Wait() {
    Arena.execute([this] { Group.wait(); });
  }

  const int Concurrency;
  tbb::task_arena Arena;
  tbb::task_group Group;
};

FPool& Pool() {
  static FPool pool;
  return pool;
}

} // namespace

int32_t NumWorkers() {
  return Pool().Concurrency;
}

void ParallelFor(int64_t count, const std::function<void(int64_t)>& body, int64_t minBatch) {
  if (count <= 0 || !body) {
    return;
  }
  const int64_t grain = std::max<int64_t>(1, minBatch);
  // Below two batches the hand-off costs more than it saves (count / 2 < grain avoids overflow).
  if (bLoopsOnCaller || count / 2 < grain || Pool().Concurrency == 1) {
    for (int64_t i = 0; i < count; ++i) {
      body(i);
    }
    return;
  }
  Pool().Arena.execute([&] {
    tbb::parallel_for(tbb::blocked_range<int64_t>(0, count, static_cast<size_t>(grain)),
                      [&](const tbb::blocked_range<int64_t>& range) {
                        for (int64_t i = range.begin(); i != range.end(); ++i) {
                          body(i);
                        }
                      });
  });
}

void Launch(std::function<void()> work) {
  if (!work) {
    return;
  }
  FPool& pool = Pool();
  // Enqueued rather than run, so a caller outside the pool neither joins it nor waits.
  pool.Arena.enqueue(pool.Group.defer([fn = std::move(work)] { fn(); }));
}

void WaitForLaunched() {
  Pool().Wait();
}

} // namespace qvk::Tasks
