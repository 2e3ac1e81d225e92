#include "QVKTestKernels.h"

#include "Platform/Compute/QVKKernelPrelude.h"

#include <mutex>

namespace qvk::kernel {

QVK_KERNEL_1D(CountItems, FQVKSimParameters, 64) {
  const uint i = QVK_ITEM;
  if (i >= P->NumNodes) {
    return;
  }
  P->V[i] += 1.0f;
}

QVK_KERNEL_1D(MinOfItems, FQVKSimParameters, 64) {
  const uint i = QVK_ITEM;
  if (i >= P->NumNodes) {
    return;
  }
  QVK_ATOMIC_MIN_UINT(P->DtBits, 0, as_uint(P->Eta[i]));
}

QVK_KERNEL_1D(ReverseCopy, FQVKSimParameters, 64) {
  const uint l = QVK_ITEM;
  if (l >= P->NumLinks) {
    return;
  }
  P->Q[l] = P->V[P->NumLinks - 1 - l];
}

QVK_KERNEL_ONCE(TickOnce, FQVKSimParameters) {
  P->Clock[0] += 1.0f;
}

QVK_KERNEL_2D(PaintPixels, FQVKDepthParameters, 8, 8) {
  const uint x = QVK_PIXEL_X;
  const uint y = QVK_PIXEL_Y;
  if (x >= P->PixW || y >= P->PixH) {
    return;
  }
  QVK_TEXTURE_WRITE(P->DepthTex, x, y, make_float4((float)x, (float)y, 0.0f, 1.0f));
}

QVK_CPU_ENTRY_1D(CountItems, FQVKSimParameters)
QVK_CPU_ENTRY_1D(MinOfItems, FQVKSimParameters)
QVK_CPU_ENTRY_1D(ReverseCopy, FQVKSimParameters)
QVK_CPU_ENTRY_ONCE(TickOnce, FQVKSimParameters)
QVK_CPU_ENTRY_2D(PaintPixels, FQVKDepthParameters)

} // namespace qvk::kernel

namespace qvk::test {

void RegisterTestKernels() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterCpuKernel(EQVKKernel::NodeUpdateCS, &kernel::CountItems_Cpu);
    RegisterCpuKernel(EQVKKernel::NodeDtCS, &kernel::MinOfItems_Cpu);
    RegisterCpuKernel(EQVKKernel::LinkScaleCS, &kernel::ReverseCopy_Cpu);
    RegisterCpuKernel(EQVKKernel::ClockCS, &kernel::TickOnce_Cpu);
    RegisterCpuKernel(EQVKKernel::DepthCS, &kernel::PaintPixels_Cpu);
  });
}

} // namespace qvk::test
