#include "Platform/Tasks/QVKTasks.h"

#include <condition_variable>
#include <deque>
#include <utility>

namespace qvk {
namespace {

// Shared with the pool tasks, so a task that is still unwinding never touches a freed pipe.
struct FPipeState {
  std::string Name;
  std::mutex Mutex;
  std::condition_variable Idle;
  std::deque<std::function<void()>> Queue;
  bool bRunning = false;
};

// The pipe whose task the current thread is running, if any.
thread_local const FPipeState* CurrentPipe = nullptr;

void RunNext(std::shared_ptr<FPipeState> state) {
  std::function<void()> task;
  {
    const std::lock_guard lock(state->Mutex);
    task = std::move(state->Queue.front());
    state->Queue.pop_front();
  }
  const FPipeState* const outer = CurrentPipe;
  CurrentPipe = state.get();
  task();
  CurrentPipe = outer;
  task = nullptr; // the task's captures go before the pipe can be seen as idle

  const std::lock_guard lock(state->Mutex);
  if (state->Queue.empty()) {
    state->bRunning = false;
    state->Idle.notify_all();
    return;
  }
  // The task that finishes hands the pipe on, keeping one task of this pipe in flight at a time.
  Tasks::Launch([state] { RunNext(state); });
}

} // namespace

struct FTaskPipe::FImpl {
  std::shared_ptr<FPipeState> State = std::make_shared<FPipeState>();
};

FTaskPipe::FTaskPipe(std::string name) : Impl(std::make_unique<FImpl>()) {
  Impl->State->Name = std::move(name);
}

FTaskPipe::~FTaskPipe() {
  WaitUntilEmpty();
}

void FTaskPipe::Launch(std::function<void()> task) {
  if (!task) {
    return;
  }
  const std::shared_ptr<FPipeState>& state = Impl->State;
  const std::lock_guard lock(state->Mutex);
  state->Queue.push_back(std::move(task));
  if (!state->bRunning) {
    state->bRunning = true;
    Tasks::Launch([state] { RunNext(state); });
  }
}

bool FTaskPipe::HasWork() const {
  FPipeState& state = *Impl->State;
  const std::lock_guard lock(state.Mutex);
  return state.bRunning || !state.Queue.empty();
}

void FTaskPipe::WaitUntilEmpty() {
  FPipeState& state = *Impl->State;
  // A task of this pipe waiting for its own pipe would wait for itself forever.
  if (CurrentPipe == &state) {
    return;
  }
  std::unique_lock lock(state.Mutex);
  state.Idle.wait(lock, [&] { return !state.bRunning && state.Queue.empty(); });
}

const std::string& FTaskPipe::Name() const {
  return Impl->State->Name;
}

} // namespace qvk
