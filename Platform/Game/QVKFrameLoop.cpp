#include "Platform/Game/QVKGame.h"

#include "Platform/Core/QVKDateTime.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace qvk {
namespace {

// Measured frames are at least this long, so an idle loop sleeps instead of spinning, and at most
// this long, so a stall (a debugger, a blocking batch) does not leap the world ahead.
constexpr double MinFrameSeconds = 0.0001;
constexpr double MaxFrameSeconds = 0.25;

bool ShouldStop(const UWorld& world) {
  return world.IsQuitRequested() || world.IsReopenRequested();
}

} // namespace

int RunFrameLoop(UWorld& world, const FFrameLoopOptions& options) {
  GameThread::SetCurrentAsGameThread();
  if (!world.HasBegunPlay()) {
    world.BeginPlay();
  }
  const bool bFixed = std::isfinite(options.FixedFrameSeconds) && options.FixedFrameSeconds > 0.f;
  double last = PlatformSeconds();
  uint64_t frames = 0;
  while (!ShouldStop(world) && (options.MaxFrames == 0 || frames < options.MaxFrames)) {
    if (bFixed) {
      // Batch jobs run as fast as the machine allows.
      world.Tick(options.FixedFrameSeconds);
    } else {
      double now = PlatformSeconds();
      if (now - last < MinFrameSeconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(MinFrameSeconds - (now - last)));
        now = PlatformSeconds();
      }
      const double dt = std::clamp(now - last, MinFrameSeconds, MaxFrameSeconds);
      last = now;
      world.Tick(static_cast<float>(dt));
    }
    ++frames;
  }
  return world.ExitCode();
}

} // namespace qvk
