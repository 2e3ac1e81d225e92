/*
 * Turns queued window events into calls of bound functions once per frame. The Queue methods
 * update the held keys, the event queue and the mouse and wheel sums; Dispatch takes the queue and
 * sums, runs the matching actions, then gives each bound axis its mouse or wheel share plus the
 * scales of its held keys.
 */
#include "Platform/Game/QVKInput.h"

#include <utility>

namespace qvk {

void FInputBindings::BindAction(const std::string& key, EInputEvent event,
                                std::function<void()> fn) {
  Actions[{key, event}].push_back(std::move(fn));
}

void FInputBindings::BindAxis(const std::string& axis, std::function<void(float)> fn) {
  Axes[axis].push_back(std::move(fn));
}

void FInputBindings::MapAxisKey(const std::string& axis, const std::string& key, float scale) {
  AxisKeys.emplace(axis, std::make_pair(key, scale));
}

void FInputBindings::ClearBindings() {
  Actions.clear();
  Axes.clear();
  AxisKeys.clear();
}

void FInputBindings::QueueKey(const std::string& key, bool bPressed) {
  if (key.empty()) {
    return;
  }
  // A change of state is what gets queued, so press, press, release of one key queues two events.
  const bool bWasDown = Held.count(key) != 0;
  if (bPressed == bWasDown) {
    return; // auto-repeat, or a release of a key pressed before the view had focus
  }
  if (bPressed) {
    Held.insert(key);
  } else {
    Held.erase(key);
  }
  Queue.push_back({key, bPressed});
}

void FInputBindings::QueueMouseMove(float x, float y) {
  // The first position gives no movement, or the view would jump by its distance from (0, 0).
  // Moves to (100, 50) and then (103, 48) add 3 and -2.
  if (bMouseKnown) {
    MouseDX += x - MousePosX;
    MouseDY += y - MousePosY;
  }
  MousePosX = x;
  MousePosY = y;
  bMouseKnown = true;
  bMouseOver = true;
}

void FInputBindings::QueueWheel(float notches) {
  Wheel += notches;
}

void FInputBindings::ReleaseAll() {
  Held.clear();
  Queue.clear();
  MouseDX = MouseDY = Wheel = 0.f;
}

void FInputBindings::Dispatch() {
  // Actions may bind or queue more; they see the next frame.
  std::vector<FEvent> events = std::move(Queue);
  Queue.clear();
  const float dx = MouseDX;
  const float dy = MouseDY;
  const float wheel = Wheel;
  MouseDX = MouseDY = Wheel = 0.f;
  if (!bGameInput) {
    return;
  }
  for (const FEvent& event : events) {
    const auto it =
        Actions.find({event.Key, event.bPressed ? EInputEvent::Pressed : EInputEvent::Released});
    if (it == Actions.end()) {
      continue;
    }
    // A copy, since an action may bind to this same key or clear the bindings while the loop runs.
    const std::vector<std::function<void()>> fns = it->second;
    for (const auto& fn : fns) {
      fn();
    }
  }
  const auto axes = Axes;
  for (const auto& [axis, fns] : axes) {
    float value = 0.f;
    if (axis == MouseXAxis) {
      value = dx;
    } else if (axis == MouseYAxis) {
      value = dy;
    } else if (axis == MouseWheelAxis) {
      value = wheel;
    }
    const auto [first, last] = AxisKeys.equal_range(axis);
    for (auto it = first; it != last; ++it) {
      // Scales add up: keys mapped at 1 and -1, both held, give 0.
      if (Held.count(it->second.first) != 0) {
        value += it->second.second;
      }
    }
    for (const auto& fn : fns) {
      fn(value);
    }
  }
}

} // namespace qvk
