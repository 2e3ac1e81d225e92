/*
 * Checks that frame tickers run on each world tick, and that removal takes effect at once, even
 * from inside a running ticker.
 */
#include "Platform/Game/QVKFrameTickers.h"

#include "Platform/Game/QVKGame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FrameTickers, RunEveryFrameUntilRemovedEvenFromInsideTheirOwnTick) {
  qvk::UWorld world;
  world.BeginPlay();
  std::vector<float> seen;
  qvk::FrameTickers::FTickerHandle self = 0;
  // Captures the handle by reference, since Add returns it only after the lambda is made.
  self = qvk::FrameTickers::Add([&](float dt) {
    seen.push_back(dt);
    if (seen.size() == 2) {
      qvk::FrameTickers::Remove(self);
    }
  });
  ASSERT_NE(self, 0u);
  // A ticker removed by an earlier one in the same pass does not run.
  int32_t later = 0;
  qvk::FrameTickers::FTickerHandle second = 0;
  // Added before its target, so it runs first in the pass. It repeats the removal in all four
  // frames, which must do no harm once the target is gone.
  const qvk::FrameTickers::FTickerHandle first =
      qvk::FrameTickers::Add([&](float) { qvk::FrameTickers::Remove(second); });
  second = qvk::FrameTickers::Add([&](float) { ++later; });
  for (int i = 0; i < 4; ++i) {
    world.Tick(0.5f);
  }
  qvk::FrameTickers::Remove(first);
  EXPECT_EQ(seen, (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(later, 0);
  // Handle 0 stands for no ticker.
  EXPECT_EQ(qvk::FrameTickers::Add(nullptr), 0u);
}

} // namespace
