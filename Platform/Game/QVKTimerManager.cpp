#include "Platform/Game/QVKGame.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qvk {
namespace {

// Frame times add up in floating point; a timer whose time is within this much has come.
constexpr double TimerSlackSeconds = 1e-6;

} // namespace

FTimerManager::FTimer* FTimerManager::Find(FTimerHandle handle) {
  const auto it = std::find_if(Timers.begin(), Timers.end(), [handle](const FTimer& timer) {
    return timer.Handle == handle && !timer.bCleared;
  });
  return it == Timers.end() ? nullptr : &*it;
}

const FTimerManager::FTimer* FTimerManager::Find(FTimerHandle handle) const {
  const auto it = std::find_if(Timers.begin(), Timers.end(), [handle](const FTimer& timer) {
    return timer.Handle == handle && !timer.bCleared;
  });
  return it == Timers.end() ? nullptr : &*it;
}

FTimerHandle FTimerManager::SetTimerForNextTick(std::function<void()> fn) {
  if (!fn) {
    return 0;
  }
  FTimer timer;
  timer.Handle = NextHandle++;
  timer.Fn = std::move(fn);
  timer.bNextTick = true;
  timer.SetFrame = Frame;
  Timers.push_back(std::move(timer));
  return Timers.back().Handle;
}

FTimerHandle FTimerManager::SetTimer(std::function<void()> fn, float rateSeconds, bool loop) {
  if (!fn || !std::isfinite(rateSeconds) || rateSeconds <= 0.f) {
    return 0;
  }
  FTimer timer;
  timer.Handle = NextHandle++;
  timer.Fn = std::move(fn);
  timer.Rate = rateSeconds;
  timer.Remaining = rateSeconds;
  timer.bLoop = loop;
  timer.SetFrame = Frame;
  Timers.push_back(std::move(timer));
  return Timers.back().Handle;
}

void FTimerManager::ClearTimer(FTimerHandle handle) {
  FTimer* const timer = Find(handle);
  if (timer == nullptr) {
    return;
  }
  if (bInPass) {
    // The pass walks the list by index; it drops cleared timers once it is done.
    timer->bCleared = true;
    timer->Fn = nullptr;
    return;
  }
  Timers.erase(Timers.begin() + (timer - Timers.data()));
}

bool FTimerManager::IsTimerActive(FTimerHandle handle) const {
  return Find(handle) != nullptr;
}

void FTimerManager::BeginFrame() {
  ++Frame;
  bFrameBegun = true;
}

void FTimerManager::Tick(float deltaSeconds) {
  if (bInPass) {
    return; // a callback ticking its own manager would run timers twice in one frame
  }
  if (!bFrameBegun) {
    ++Frame;
  }
  bFrameBegun = false;
  const double dt = std::isfinite(deltaSeconds) ? std::max(0.0, double(deltaSeconds)) : 0.0;
  bInPass = true;

  // Timers set during this frame, the pass itself included, sit at the end with SetFrame ==
  // Frame; indices stay valid because nothing is erased until the pass ends.
  const size_t count = Timers.size();
  for (size_t i = 0; i < count; ++i) {
    if (!Timers[i].bNextTick || Timers[i].bCleared || Timers[i].SetFrame >= Frame) {
      continue;
    }
    // Moved out first: the callback may add timers and so move the list.
    std::function<void()> fn = std::move(Timers[i].Fn);
    Timers[i].bCleared = true;
    fn();
  }
  for (size_t i = 0; i < count; ++i) {
    if (Timers[i].bNextTick || Timers[i].bCleared || Timers[i].SetFrame >= Frame) {
      continue;
    }
    Timers[i].Remaining -= dt;
    // A looping timer fires once for every interval that has passed.
    while (!Timers[i].bCleared && Timers[i].Remaining <= TimerSlackSeconds) {
      std::function<void()> fn = std::move(Timers[i].Fn);
      if (Timers[i].bLoop) {
        Timers[i].Remaining += Timers[i].Rate;
      } else {
        Timers[i].bCleared = true;
      }
      fn();
      if (!Timers[i].bCleared) {
        Timers[i].Fn = std::move(fn);
      }
    }
  }

  std::erase_if(Timers, [](const FTimer& timer) { return timer.bCleared; });
  bInPass = false;
}

} // namespace qvk
