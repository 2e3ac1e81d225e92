/*
 * Runs one function on its own thread, which then sets a flag under a mutex and wakes the waiters.
 * IsDone and Wait read that flag; the destructor joins the thread.
 */
#include "Platform/Tasks/QVKTasks.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qvk {

struct FThreadTask::FImpl {
  mutable std::mutex Mutex;
  mutable std::condition_variable Ended;
  bool bDone = false;
  std::thread Thread;
};

FThreadTask::FThreadTask(std::function<void()> work) : Impl(std::make_unique<FImpl>()) {
  FImpl* impl = Impl.get();
  impl->Thread = std::thread([impl, work = std::move(work)] {
    if (work) {
      work();
    }
    {
      std::lock_guard<std::mutex> lock(impl->Mutex);
      impl->bDone = true;
    }
    impl->Ended.notify_all();
  });
}

FThreadTask::~FThreadTask() {
  // Waiting for bDone would not be enough: the thread still uses Ended after setting it, so Impl
  // must outlive the thread.
  if (Impl->Thread.joinable()) {
    Impl->Thread.join();
  }
}

bool FThreadTask::IsDone() const {
  std::lock_guard<std::mutex> lock(Impl->Mutex);
  return Impl->bDone;
}

void FThreadTask::Wait() const {
  std::unique_lock<std::mutex> lock(Impl->Mutex);
  Impl->Ended.wait(lock, [this] { return Impl->bDone; });
}

} // namespace qvk
