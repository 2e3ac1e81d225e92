/*
 * Checks how queued keys, wheel steps and mouse moves reach the bound actions and axes. The Queue
 * calls only collect; Dispatch, called once per frame, fires the actions in event order and hands
 * each axis its value. Held keys carry over from frame to frame, while wheel and mouse movement
 * count for one frame only.
 */
#include "Platform/Game/QVKInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(InputTest, ActionsFireInTheOrderOfTheirEventsOncePerPress) {
  qvk::FInputBindings input;
  std::vector<std::string> fired;
  for (const char* key : {"P", "R"}) {
    // The key is captured by value because the loop variable changes, while the list is shared by
    // all the bindings.
    input.BindAction(key, qvk::EInputEvent::Pressed, [&fired, key] { fired.push_back(key); });
  }
  input.BindAction("P", qvk::EInputEvent::Released, [&fired] { fired.push_back("P up"); });
  input.QueueKey("R", true);
  input.QueueKey("P", true);
  // The key is already down, so this must not add a second "P" to the list.
  input.QueueKey("P", true); // the key repeats while held
  input.QueueKey("P", false);
  EXPECT_TRUE(fired.empty()) << "actions wait for the frame";
  input.Dispatch();
  EXPECT_EQ(fired, (std::vector<std::string>{"R", "P", "P up"}));
  fired.clear();
  input.Dispatch();
  EXPECT_TRUE(fired.empty()) << "an event fires in one frame only";
}

TEST(InputTest, AxesReadHeldKeysAndTheMouseEveryFrame) {
  qvk::FInputBindings input;
  float forward = 0.f;
  float wheel = 0.f;
  float mouseX = 0.f;
  input.BindAxis("MoveForward", [&forward](float v) { forward = v; });
  input.BindAxis(qvk::MouseWheelAxis, [&wheel](float v) { wheel = v; });
  input.BindAxis(qvk::MouseXAxis, [&mouseX](float v) { mouseX = v; });
  input.MapAxisKey("MoveForward", "W", 1.f);
  input.MapAxisKey("MoveForward", "S", -1.f);

  // The rows are consecutive frames on one input object, so their order matters: W pressed in the
  // first row still counts in the second and cancels with S in the third.
  const struct {
    const char* Name;
    void (*Do)(qvk::FInputBindings&);
    float Forward;
    float Wheel;
    float MouseX;
  } frames[] = {
      {"W held", [](qvk::FInputBindings& i) { i.QueueKey("W", true); }, 1.f, 0.f, 0.f},
      {"still held, nothing new", [](qvk::FInputBindings&) {}, 1.f, 0.f, 0.f},
      {"S too: they cancel", [](qvk::FInputBindings& i) { i.QueueKey("S", true); }, 0.f, 0.f, 0.f},
      {"both up, two notches and the mouse's first place",
       [](qvk::FInputBindings& i) {
         i.QueueKey("W", false);
         i.QueueKey("S", false);
         i.QueueWheel(1.f);
         i.QueueWheel(1.f);
         // A first position has nothing to be measured from, so it gives no movement, but it is
         // the start for the next frame's.
         i.QueueMouseMove(100.f, 50.f);
       },
       0.f, 2.f, 0.f},
      {"the mouse moves 30 pixels right",
       [](qvk::FInputBindings& i) {
         i.QueueMouseMove(110.f, 50.f);
         // Both moves add up within the frame: 100 to 110 to 130 gives 30.
         i.QueueMouseMove(130.f, 50.f);
       },
       0.f, 0.f, 30.f},
  };
  for (const auto& frame : frames) {
    frame.Do(input);
    input.Dispatch();
    EXPECT_EQ(forward, frame.Forward) << frame.Name;
    EXPECT_EQ(wheel, frame.Wheel) << frame.Name;
    EXPECT_EQ(mouseX, frame.MouseX) << frame.Name;
  }
}

TEST(InputTest, NothingReachesTheBindingsWhileAPopupHasTheKeys) {
  qvk::FInputBindings input;
  int presses = 0;
  float forward = 0.f;
  input.BindAction("Escape", qvk::EInputEvent::Pressed, [&presses] { ++presses; });
  input.BindAxis("MoveForward", [&forward](float v) { forward = v; });
  input.MapAxisKey("MoveForward", "W", 1.f);
  // Keys are still queued while this is off, but Dispatch must not pass them to the bindings.
  input.bGameInput = false;
  input.QueueKey("Escape", true);
  input.QueueKey("W", true);
  input.Dispatch();
  EXPECT_EQ(presses, 0);
  input.bGameInput = true;
  // Clears W, which went down during the popup; otherwise the axis could read 1 in the next frame.
  input.ReleaseAll(); // the focus came back: nothing is held
  input.Dispatch();
  EXPECT_EQ(presses, 0) << "a press made while the popup had the keys fired later";
  EXPECT_EQ(forward, 0.f);
}

} // namespace
