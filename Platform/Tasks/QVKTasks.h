#pragma once
// The one general task pool (oneTBB), parallel loops, task pipes and posting back to the game
// thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qvk::Tasks {

// How many threads the pool runs at most: two cores fewer than the machine has when it has more
// than four, so the game and render threads keep theirs.
int32_t NumWorkers();
// Runs body(i) for i in [0, count) on the pool and returns when all are done. Each iteration must
// write only its own results.
void ParallelFor(int64_t count, const std::function<void(int64_t)>& body, int64_t minBatch = 1);
// Fire-and-forget work on the pool.
void Launch(std::function<void()> work);
// Blocks until every task started with Launch has finished (tests and shutdown). Not from a
// launched task, which would wait for itself.
void WaitForLaunched();

} // namespace qvk::Tasks

namespace qvk {

// Runs its tasks one at a time in queue order on the pool.
class FTaskPipe {
public:
  explicit FTaskPipe(std::string name);
  ~FTaskPipe(); // waits for queued tasks
  FTaskPipe(const FTaskPipe&) = delete;
  FTaskPipe& operator=(const FTaskPipe&) = delete;
  void Launch(std::function<void()> task);
  bool HasWork() const;
  // Blocks until every queued task has run; returns at once when called from one of its tasks.
  void WaitUntilEmpty();
  const std::string& Name() const;

private:
  struct FImpl;
  std::unique_ptr<FImpl> Impl;
};

// One piece of work on a thread of its own, outside the pool. A long task on the pool can be
// taken up by a thread that waits in a parallel loop of its own, which then waits for all of it
// too; work that must never hold up another thread's loops runs here instead.
class FThreadTask {
public:
  explicit FThreadTask(std::function<void()> work);
  ~FThreadTask(); // waits for the work
  FThreadTask(const FThreadTask&) = delete;
  FThreadTask& operator=(const FThreadTask&) = delete;
  bool IsDone() const;
  // Blocks until the work has run.
  void Wait() const;

private:
  struct FImpl;
  std::unique_ptr<FImpl> Impl;
};

// A lock with the engine's name; the spin count is accepted for clarity and ignored.
class FCriticalSection {
public:
  explicit FCriticalSection(int spinCount = 0) { (void)spinCount; }
  void Lock() { M.lock(); }
  void Unlock() { M.unlock(); }
  void lock() { M.lock(); }
  void unlock() { M.unlock(); }

private:
  std::mutex M;
};
using FScopeLock = std::lock_guard<FCriticalSection>;

namespace GameThread {
// Marks the calling thread as the game thread (the frame loop calls this). Until then, the first
// thread that calls RunPending is taken to be the game thread.
void SetCurrentAsGameThread();
bool IsGameThread();
// Queues work for the game thread; it runs at the next RunPending (once per frame).
void Post(std::function<void()> work);
// Runs everything posted so far; called by the frame loop. Work posted while it runs waits for
// the next call. Does nothing on any other thread than the game thread.
void RunPending();
} // namespace GameThread

} // namespace qvk
