#pragma once
// Services that must run once a frame on the game thread without being actors (the HTTP client
// ticks its transfers here). Every world's frame runs them, so the window and a batch job alike
// keep them going.

#include <cstdint>
#include <functional>

namespace qvk::FrameTickers {

using FTickerHandle = uint64_t;

// Adds `tick` (given the frame's seconds); it runs from the next frame on. Returns 0 for an empty
// callable. Safe from any thread.
FTickerHandle Add(std::function<void(float)> tick);
// Safe from inside a ticker, its own included; a removed ticker is not called again.
void Remove(FTickerHandle handle);
// Runs every ticker added before this call, in the order added. The world's frame calls it on
// the game thread.
void TickAll(float deltaSeconds);

} // namespace qvk::FrameTickers
