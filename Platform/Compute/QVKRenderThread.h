#pragma once
// The render thread and its in-order command queue. The game thread queues named commands; the
// render thread runs them one at a time in queue order. BeginFrame keeps at most one frame of
// commands in flight, so that the game thread's frame time includes the work it queued.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qvk {

class FRenderCommandQueue {
public:
  FRenderCommandQueue();
  ~FRenderCommandQueue(); // runs what is queued, then stops the thread
  FRenderCommandQueue(const FRenderCommandQueue&) = delete;
  FRenderCommandQueue& operator=(const FRenderCommandQueue&) = delete;

  // The process's render thread, started on first use.
  static FRenderCommandQueue& Get();

  void Enqueue(std::string name, std::function<void()> command);
  // Waits until every command queued so far has run. On the render thread itself it returns at
  // once, since a command cannot wait for the ones after it.
  void Flush();
  // Called once per frame by the frame loop: waits until the commands queued before the previous
  // call have run.
  void BeginFrame();
  bool IsRenderThread() const;

  // Called on the render thread with each command's name just before it runs (tests).
  void SetObserver(std::function<void(const std::string&)> observer);

private:
  void ThreadLoop();
  void WaitUntilDone(uint64_t count);

  struct FCommand {
    std::string Name;
    std::function<void()> Fn;
  };

  mutable std::mutex Mutex;
  std::condition_variable WorkReady;
  std::condition_variable WorkDone;
  std::deque<FCommand> Queue;
  std::function<void(const std::string&)> Observer;
  uint64_t NumQueued = 0;
  uint64_t NumDone = 0;
  uint64_t PreviousFrameFence = 0;
  bool bStop = false;
  std::thread Thread;
};

inline void EnqueueRenderCommand(std::string name, std::function<void()> command) {
  FRenderCommandQueue::Get().Enqueue(std::move(name), std::move(command));
}
inline void FlushRenderingCommands() {
  FRenderCommandQueue::Get().Flush();
}
inline bool IsInRenderingThread() {
  return FRenderCommandQueue::Get().IsRenderThread();
}

} // namespace qvk
