#pragma once
// The player's input as bindings see it: key names ("A", "Escape", "LeftMouseButton"), actions
// bound to a key's press or release, and axes fed by held keys, the mouse and its wheel. The
// window queues what its events say; each frame Dispatch fires the actions in the order the
// events came and then feeds every axis once.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qvk {

enum class EInputEvent : uint8_t { Pressed, Released };

// Axes the mouse feeds: its movement in pixels since the last frame and wheel notches.
inline constexpr const char* MouseXAxis = "MouseX";
inline constexpr const char* MouseYAxis = "MouseY";
inline constexpr const char* MouseWheelAxis = "MouseWheelAxis";

class FInputBindings {
public:
  void BindAction(const std::string& key, EInputEvent event, std::function<void()> fn);
  void BindAxis(const std::string& axis, std::function<void(float)> fn);
  // A held key adds `scale` to the axis each frame.
  void MapAxisKey(const std::string& axis, const std::string& key, float scale);
  void ClearBindings();

  // From the window's events. Repeated presses of a held key count once.
  void QueueKey(const std::string& key, bool bPressed);
  void QueueMouseMove(float x, float y);
  void QueueWheel(float notches);
  // Drops what is held and queued (focus left the view).
  void ReleaseAll();

  // Fires the queued actions in order, then every bound axis with this frame's value. While game
  // input is off (a popup takes the keys) the queue is dropped and axes read 0.
  void Dispatch();

  bool IsKeyDown(const std::string& key) const { return Held.count(key) != 0; }
  float MouseX() const { return MousePosX; }
  float MouseY() const { return MousePosY; }
  // The mouse stands over the view: it has moved there and not left it since.
  bool IsMouseOverView() const { return bMouseOver; }
  // The mouse left the view; its last position stays.
  void QueueMouseLeave() { bMouseOver = false; }
  bool bGameInput = true;

private:
  struct FEvent {
    std::string Key;
    bool bPressed = false;
  };
  std::map<std::pair<std::string, EInputEvent>, std::vector<std::function<void()>>> Actions;
  std::map<std::string, std::vector<std::function<void(float)>>> Axes;
  std::multimap<std::string, std::pair<std::string, float>> AxisKeys; // axis -> key, scale
  std::vector<FEvent> Queue;
  std::set<std::string> Held;
  float MousePosX = 0.f;
  float MousePosY = 0.f;
  float MouseDX = 0.f;
  float MouseDY = 0.f;
  float Wheel = 0.f;
  bool bMouseKnown = false;
  bool bMouseOver = false;
};

} // namespace qvk
