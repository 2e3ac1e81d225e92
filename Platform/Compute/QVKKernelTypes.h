#pragma once
// The types that kernels and the host share: the scalar and vector shims of the portable kernel
// subset, the texture view a kernel writes, and the per-thread slot of the min-reduction.

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace qvk::kernel {

using uint = std::uint32_t;

struct float2 {
  float x = 0.0f;
  float y = 0.0f;
};

struct float4 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;
};

static_assert(sizeof(float2) == 8 && std::is_standard_layout_v<float2>);
static_assert(sizeof(float4) == 16 && std::is_standard_layout_v<float4>);

enum ETextureFormat : uint {
  TextureRG32F = 0,   // two 32-bit floats per texel
  TextureRGBA16F = 1, // four 16-bit floats per texel
};

// A writable 2-D image as a kernel sees it; unbound when Data is null.
struct FTexture2D {
  void* Data = nullptr;
  uint Width = 0;
  uint Height = 0;
  uint Format = TextureRG32F;
};

// Each thread of a pass keeps its own minimum instead of contending on one word; the device
// folds the slots into the target after the pass.
// A 2-D pass also learns its padded grid width here, and a 1-D pass the end of the range of
// items the thread is running (ItemsEnd) and of the thread's share of the pass (RunEnd), whose
// chunks it takes one after another unless another thread takes some over.
struct alignas(64) FThreadContext {
  uint* MinTarget = nullptr;
  uint MinValue = 0xFFFFFFFFu;
  uint GridWidth = 0;
  uint ItemsEnd = 0;
  uint RunEnd = 0;
};

// Whether the CPU device runs kernels of lanes (QVK_KERNEL_1D_LANES) in their two sweeps, the
// default, or each item once, as a device without lanes would: tests compare the two to the bit.
inline std::atomic<bool> KernelLanesOn{true};
inline void SetKernelLanes(bool bOn) {
  KernelLanesOn.store(bOn, std::memory_order_relaxed);
}

} // namespace qvk::kernel
