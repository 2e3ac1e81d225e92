#include "Platform/Compute/QVKKernels.h"

#include <array>
#include <atomic>
#include <cstring>

namespace qvk {

namespace {

constexpr const char* SourcePathOf(const char* source) {
  return source[6] == 'L' ? "/Plugin/QVKSim/Private/QVKSimLTS.usf"
                          : "/Plugin/QVKSim/Private/QVKSim.usf";
}

const std::array<FKernelInfo, NumKernels>& Table() {
  static const std::array<FKernelInfo, NumKernels> table = {{
#define QVK_KERNEL_INFO(NAME, SRC, PARAMS, SHAPE, GX, GY)                                          \
  FKernelInfo{#NAME,                                                                               \
              "FQVK" #NAME,                                                                        \
              SourcePathOf(#SRC),                                                                  \
              &ParameterStructInfo<kernel::PARAMS>(),                                              \
              EDispatchShape::QVK_SHAPE_##SHAPE,                                                   \
              GX,                                                                                  \
              GY},
#define QVK_SHAPE_ITEMS Items
#define QVK_SHAPE_PIXELS Pixels
#define QVK_SHAPE_ONCE Once
      QVK_KERNEL_LIST(QVK_KERNEL_INFO)
#undef QVK_KERNEL_INFO
  }};
  return table;
}

std::array<std::atomic<FCpuKernelFn>, NumKernels>& CpuTable() {
  static std::array<std::atomic<FCpuKernelFn>, NumKernels> table{};
  return table;
}

} // namespace

const FKernelInfo& KernelInfo(EQVKKernel kernel) {
  static const FKernelInfo none{};
  const auto index = static_cast<uint32_t>(kernel);
  return index < NumKernels ? Table()[index] : none;
}

bool FindKernel(const char* entryPoint, EQVKKernel& out) {
  for (uint32_t i = 0; i < NumKernels; ++i) {
    if (std::strcmp(Table()[i].EntryPoint, entryPoint) == 0) {
      out = static_cast<EQVKKernel>(i);
      return true;
    }
  }
  return false;
}

void RegisterCpuKernel(EQVKKernel kernel, FCpuKernelFn fn) {
  const auto index = static_cast<uint32_t>(kernel);
  if (index < NumKernels) {
    CpuTable()[index].store(fn, std::memory_order_release);
  }
}

FCpuKernelFn CpuKernel(EQVKKernel kernel) {
  const auto index = static_cast<uint32_t>(kernel);
  return index < NumKernels ? CpuTable()[index].load(std::memory_order_acquire) : nullptr;
}

} // namespace qvk
