#include "Platform/Tasks/QVKTasks.h"

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace qvk::GameThread {
namespace {

std::atomic<std::thread::id> GameThreadId{};

struct FPosted {
  std::mutex Mutex;
  std::vector<std::function<void()>> Queue;
};

FPosted& Posted() {
  static FPosted posted;
  return posted;
}

} // namespace

void SetCurrentAsGameThread() {
  GameThreadId.store(std::this_thread::get_id());
}

bool IsGameThread() {
  return GameThreadId.load() == std::this_thread::get_id();
}

void Post(std::function<void()> work) {
  if (!work) {
    return;
  }
  FPosted& posted = Posted();
  const std::lock_guard lock(posted.Mutex);
  posted.Queue.push_back(std::move(work));
}

void RunPending() {
  // Until a thread has been marked, the first one to run posted work becomes the game thread.
  std::thread::id unset{};
  GameThreadId.compare_exchange_strong(unset, std::this_thread::get_id());
  // Posted work is promised to the game thread; another thread leaves it queued.
  if (!IsGameThread()) {
    return;
  }
  std::vector<std::function<void()>> batch;
  {
    FPosted& posted = Posted();
    const std::lock_guard lock(posted.Mutex);
    batch.swap(posted.Queue);
  }
  for (std::function<void()>& work : batch) {
    work();
    work = nullptr;
  }
}

} // namespace qvk::GameThread
