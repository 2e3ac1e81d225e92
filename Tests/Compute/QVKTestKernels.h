#pragma once
// Small kernels written in the portable subset over structures of their own, registered as the
// device's table, to exercise the device without any model's kernels.
//   CountItems:  V[i] += 1 for every item i < NumItems (each item exactly once).
//   MinOfItems:  minimum of the bits of Eta over the items into DtBits[0].
//   ReverseCopy: Q[l] = V[NumLinks - 1 - l] (reads what an earlier pass wrote).
//   TickOnce:    Clock[0] += 1 (once per dispatch).
//   PaintPixels: DepthTex(x, y) = (x, y) over PixW x PixH.
//   Unwritten:   declared without a body.
//   CountNested: CountItems over the included structure, with its own group size.
//   FinishSome:  a kernel of lanes over the links below NumLinks: Q[l] = V[l] * Clock[0] (read
//                once as its uniform); a link with V[l] < 0 finishes later with Q[l] -= V[l]
//                from the flow it had, and one with V[l] == 0 adds 1 to Q[l] and leaves at
//                once (run twice, it would add 2). Diag 1 asks for the pass item by item.
//                Each link that does not leave at once takes the minimum of DtBits[0] with
//                the bits of -V[l] * Clock[1] (one finished later) or V[l] + 100.

#include "Platform/Compute/QVKKernelParameters.h"
#include "Platform/Compute/QVKKernels.h"

#include <cstdint>
#include <span>

#define QVK_TEST_ITEMS_PARAMETERS(S, RO, RW, TX, IN)                                               \
  S(uint, NumItems)                                                                                \
  S(uint, NumLinks)                                                                                \
  S(uint, Diag)                                                                                    \
  S(float2, Wind)                                                                                  \
  RO(float, Eta)                                                                                   \
  RO(float4, Rain)                                                                                 \
  RW(float, V)                                                                                     \
  RW(float, Q)                                                                                     \
  RW(uint, DtBits)                                                                                 \
  RW(float, Clock)
#define QVK_TEST_PIXELS_PARAMETERS(S, RO, RW, TX, IN)                                              \
  S(uint, PixW)                                                                                    \
  S(uint, PixH)                                                                                    \
  TX(float2, DepthTex)                                                                             \
  TX(float4, RainTex)
#define QVK_TEST_NESTED_PARAMETERS(S, RO, RW, TX, IN)                                              \
  IN(FTestItemsParameters, Items)                                                                  \
  S(uint, SubIdx)                                                                                  \
  S(float, Safety)                                                                                 \
  RW(uint, Levels)

namespace qvk::kernel {
QVK_PARAMETER_STRUCT(FTestItemsParameters, QVK_TEST_ITEMS_PARAMETERS)
QVK_PARAMETER_STRUCT(FTestPixelsParameters, QVK_TEST_PIXELS_PARAMETERS)
QVK_PARAMETER_STRUCT(FTestNestedParameters, QVK_TEST_NESTED_PARAMETERS)
} // namespace qvk::kernel

namespace qvk {
QVK_DECLARE_PARAMETER_STRUCT_INFO(FTestItemsParameters)
QVK_DECLARE_PARAMETER_STRUCT_INFO(FTestPixelsParameters)
QVK_DECLARE_PARAMETER_STRUCT_INFO(FTestNestedParameters)
} // namespace qvk

namespace qvk::test {

enum class ETestKernel : uint32_t {
  CountItems,
  MinOfItems,
  ReverseCopy,
  TickOnce,
  PaintPixels,
  Unwritten,
  CountNested,
  FinishSome,
  Count
};

// The test table's rows and CPU bodies, as RegisterTestKernels registers them.
std::span<const FKernelInfo> TestKernelTable();
std::span<const FCpuKernelFn> TestCpuKernels();

// Registers the test table; safe to call more than once.
void RegisterTestKernels();

} // namespace qvk::test
