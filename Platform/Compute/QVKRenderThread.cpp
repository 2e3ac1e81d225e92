/*
 * Runs queued commands on one owned thread and counts them, so that waiting is a comparison of
 * totals: NumQueued grows in Enqueue, NumDone after a command has run. Flush waits for the total
 * at its call, BeginFrame for the total noted one call earlier.
 */
#include "Platform/Compute/QVKRenderThread.h"

namespace qvk {

// The thread uses the other members as soon as it starts, so Thread must stay the last one
// declared.
FRenderCommandQueue::FRenderCommandQueue() : Thread([this] { ThreadLoop(); }) {}

FRenderCommandQueue::~FRenderCommandQueue() {
  {
    std::lock_guard<std::mutex> lock(Mutex);
    bStop = true;
  }
  WorkReady.notify_all();
  Thread.join();
}

FRenderCommandQueue& FRenderCommandQueue::Get() {
  static FRenderCommandQueue queue;
  return queue;
}

void FRenderCommandQueue::Enqueue(std::string name, std::function<void()> command) {
  {
    std::lock_guard<std::mutex> lock(Mutex);
    Queue.push_back(FCommand{std::move(name), std::move(command)});
    ++NumQueued;
  }
  WorkReady.notify_one();
}

void FRenderCommandQueue::WaitUntilDone(uint64_t count) {
  // NumDone cannot grow while a command is running, so a command that waited here would block its
  // own thread for good.
  if (IsRenderThread()) {
    return;
  }
  std::unique_lock<std::mutex> lock(Mutex);
  WorkDone.wait(lock, [&] { return NumDone >= count; });
}

void FRenderCommandQueue::Flush() {
  uint64_t count = 0;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    count = NumQueued;
  }
  WaitUntilDone(count);
}

void FRenderCommandQueue::BeginFrame() {
  uint64_t fence = 0;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    // If 5, 8 and 12 commands have been queued at three successive calls, those calls wait for 0,
    // 5 and 8.
    fence = PreviousFrameFence;
    PreviousFrameFence = NumQueued;
  }
  WaitUntilDone(fence);
}

bool FRenderCommandQueue::IsRenderThread() const {
  return std::this_thread::get_id() == Thread.get_id();
}

void FRenderCommandQueue::SetObserver(std::function<void(const std::string&)> observer) {
  std::lock_guard<std::mutex> lock(Mutex);
  Observer = std::move(observer);
}

void FRenderCommandQueue::ThreadLoop() {
  for (;;) {
    FCommand command;
    std::function<void(const std::string&)> observer;
    {
      std::unique_lock<std::mutex> lock(Mutex);
      WorkReady.wait(lock, [&] { return bStop || !Queue.empty(); });
      // Stop alone does not end the loop: commands still queued run first.
      if (Queue.empty()) {
        return;
      }
      command = std::move(Queue.front());
      Queue.pop_front();
      // Copied so that it is called without the lock and may itself use the queue.
      observer = Observer;
    }
    if (observer) {
      observer(command.Name);
    }
    if (command.Fn) {
      command.Fn();
    }
    // The command's captures (a state reference among them) go before it counts as done.
    command = FCommand{};
    {
      std::lock_guard<std::mutex> lock(Mutex);
      ++NumDone;
    }
    WorkDone.notify_all();
  }
}

} // namespace qvk
