/*
 * Defines the test kernels, their CPU entry points, and the table that lines each kernel up with
 * its registration row. A kernel sees its data only through the parameter struct P, so a test
 * drives it by filling the counts and buffers named there. The table and the CPU function list are
 * parallel arrays indexed by ETestKernel, and RegisterTestKernels hands both over together.
 */
#include "QVKTestKernels.h"

#include "Platform/Compute/QVKKernelPrelude.h"

#include <array>
#include <mutex>

namespace qvk {
QVK_DEFINE_PARAMETER_STRUCT_INFO(FTestItemsParameters, QVK_TEST_ITEMS_PARAMETERS)
QVK_DEFINE_PARAMETER_STRUCT_INFO(FTestPixelsParameters, QVK_TEST_PIXELS_PARAMETERS)
QVK_DEFINE_PARAMETER_STRUCT_INFO(FTestNestedParameters, QVK_TEST_NESTED_PARAMETERS)
} // namespace qvk

namespace qvk::kernel {

QVK_KERNEL_1D(CountItems, FTestItemsParameters, 64) {
  const uint i = QVK_ITEM;
  // A dispatch in whole groups of 64 brings more indexes than items: with NumItems 100, indexes
  // 100 to 127 also arrive and must not touch V.
  if (i >= P->NumItems) {
    return;
  }
  P->V[i] += 1.0f;
}

QVK_KERNEL_1D(MinOfItems, FTestItemsParameters, 64) {
  const uint i = QVK_ITEM;
  if (i >= P->NumItems) {
    return;
  }
  // For floats that are not negative, the bits compared as unsigned integers sort like the values,
  // so an integer minimum finds the smallest Eta. It can only lower DtBits[0], which therefore has
  // to start high.
  QVK_ATOMIC_MIN_UINT(P->DtBits, 0, as_uint(P->Eta[i]));
}

QVK_KERNEL_1D(ReverseCopy, FTestItemsParameters, 64) {
  const uint l = QVK_ITEM;
  if (l >= P->NumLinks) {
    return;
  }
  // The guard keeps l below NumLinks, so the unsigned subtraction cannot wrap. With 5 links, link
  // 0 reads V[4] and link 4 reads V[0].
  P->Q[l] = P->V[P->NumLinks - 1 - l];
}

QVK_KERNEL_ONCE(TickOnce, FTestItemsParameters) {
  P->Clock[0] += 1.0f;
}

QVK_KERNEL_2D(PaintPixels, FTestPixelsParameters, 8, 8) {
  const uint x = QVK_PIXEL_X;
  const uint y = QVK_PIXEL_Y;
  if (x >= P->PixW || y >= P->PixH) {
    return;
  }
  QVK_TEXTURE_WRITE(P->DepthTex, x, y, make_float4((float)x, (float)y, 0.0f, 1.0f));
}

QVK_KERNEL_1D(CountNested, FTestNestedParameters, 32) {
  const uint i = QVK_ITEM;
  if (i >= P->Items.NumItems) {
    return;
  }
  P->Items.V[i] += 1.0f;
}

QVK_INLINE float4 FinishSomeUniforms(const FTestItemsParameters* P) {
  return make_float4(P->Clock[0], P->Clock[1], 0.0f, 0.0f);
}

// Any Diag other than 0 gives 0 here, not only 1.
QVK_INLINE uint FinishSomeInLanes(const FTestItemsParameters* P) {
  return P->Diag == 0u ? 1u : 0u;
}

QVK_INLINE QVK_RW(uint) FinishSomeMinWord(const FTestItemsParameters* P) {
  return P->DtBits;
}

// The body has no bounds check of its own; the limit is the NumLinks given to the macro.
QVK_KERNEL_1D_LANES_MIN(FinishSome, FTestItemsParameters, 64, NumLinks, FinishSomeUniforms,
                        FinishSomeInLanes, FinishSomeMinWord) {
  const uint l = QVK_ITEM;
  const float v = P->V[l];
  const float q0 = P->Q[l];
  if (v == 0.0f) {
    P->Q[l] = q0 + 1.0f;
    return;
  }
  const uint rare = v < 0.0f ? 1u : 0u;
  // Nothing has been written on this path yet, so a link that is finished later still finds the Q
  // it started with.
  if (QVK_FINISH_LATER(rare) != 0u) {
    return;
  }
  // With Clock = {4, 3}, v = 2 gives Q = 8 and offers 102 to the minimum, while v = -2 and q0 = 5
  // give Q = 7 and offer 6.
  P->Q[l] = rare != 0u ? q0 - v : v * QVK_UNIFORMS.x;
  QVK_LANE_MIN_UINT(as_uint(rare != 0u ? -v * QVK_UNIFORMS.y : v + 100.0f));
}

QVK_CPU_ENTRY_1D(CountItems, FTestItemsParameters)
QVK_CPU_ENTRY_1D(MinOfItems, FTestItemsParameters)
QVK_CPU_ENTRY_1D(ReverseCopy, FTestItemsParameters)
QVK_CPU_ENTRY_ONCE(TickOnce, FTestItemsParameters)
QVK_CPU_ENTRY_2D(PaintPixels, FTestPixelsParameters)
QVK_CPU_ENTRY_1D(CountNested, FTestNestedParameters)
QVK_CPU_ENTRY_1D(FinishSome, FTestItemsParameters)

} // namespace qvk::kernel

namespace qvk::test {

namespace {
constexpr const char* Source = "/Tests/Compute/QVKTestKernels.cpp";
} // namespace

std::span<const FKernelInfo> TestKernelTable() {
  // In the order of ETestKernel.
  static const std::array<FKernelInfo, static_cast<size_t>(ETestKernel::Count)> table = {{
      QVK_KERNEL_INFO_ROW(CountItems, "FCountItems", Source, FTestItemsParameters, ITEMS, 64, 1),
      QVK_KERNEL_INFO_ROW(MinOfItems, "FMinOfItems", Source, FTestItemsParameters, ITEMS, 64, 1),
      QVK_KERNEL_INFO_ROW(ReverseCopy, "FReverseCopy", Source, FTestItemsParameters, ITEMS, 64, 1),
      QVK_KERNEL_INFO_ROW(TickOnce, "FTickOnce", Source, FTestItemsParameters, ONCE, 1, 1),
      QVK_KERNEL_INFO_ROW(PaintPixels, "FPaintPixels", Source, FTestPixelsParameters, PIXELS, 8, 8),
      QVK_KERNEL_INFO_ROW(Unwritten, "FUnwritten", Source, FTestItemsParameters, ITEMS, 64, 1),
      QVK_KERNEL_INFO_ROW(CountNested, "FCountNested", Source, FTestNestedParameters, ITEMS, 32, 1),
      QVK_KERNEL_INFO_ROW(FinishSome, "FFinishSome", Source, FTestItemsParameters, ITEMS, 64, 1),
  }};
  return table;
}

// Each position must match the row in TestKernelTable. The nullptr holds the place of Unwritten,
// and dropping it would shift the later kernels onto the wrong rows.
std::span<const FCpuKernelFn> TestCpuKernels() {
  static const std::array<FCpuKernelFn, static_cast<size_t>(ETestKernel::Count)> cpu = {
      &kernel::CountItems_Cpu,  &kernel::MinOfItems_Cpu,  &kernel::ReverseCopy_Cpu,
      &kernel::TickOnce_Cpu,    &kernel::PaintPixels_Cpu, nullptr,
      &kernel::CountNested_Cpu, &kernel::FinishSome_Cpu};
  return cpu;
}

void RegisterTestKernels() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterKernelTable(TestKernelTable(), TestCpuKernels()); });
}

} // namespace qvk::test
