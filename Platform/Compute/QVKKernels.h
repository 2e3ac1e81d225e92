#pragma once
// The kernels a device can run, by id: entry point, source, parameter structure, the shape of
// their dispatch and their thread-group size; and the table of their CPU bodies.

#include "Platform/Compute/QVKKernelParameters.h"

#include <cstdint>

namespace qvk {

enum class EQVKKernel : uint32_t {
#define QVK_KERNEL_ENUM(NAME, SRC, PARAMS, SHAPE, GX, GY) NAME,
  QVK_KERNEL_LIST(QVK_KERNEL_ENUM)
#undef QVK_KERNEL_ENUM
      Count
};

inline constexpr uint32_t NumKernels = static_cast<uint32_t>(EQVKKernel::Count);

// Items: one thread per item of a 1-D range; Pixels: one per texel of a 2-D grid; Once: one group
// that does its work once.
enum class EDispatchShape : uint8_t { Items, Pixels, Once };

struct FKernelInfo {
  const char* EntryPoint = ""; // "LinkAreaCS"
  const char* ClassName = "";  // "FQVKLinkAreaCS"
  const char* SourcePath = ""; // "/Plugin/QVKSim/Private/QVKSim.usf"
  const FParameterStructInfo* Params = nullptr;
  EDispatchShape Shape = EDispatchShape::Items;
  uint32_t GroupX = 1;
  uint32_t GroupY = 1;
};

const FKernelInfo& KernelInfo(EQVKKernel kernel);
// The kernel of that entry point; false when there is none.
bool FindKernel(const char* entryPoint, EQVKKernel& out);

// The body of a kernel on the CPU: runs items [begin, end) (rows for a 2-D kernel; a one-group
// kernel is called once with 0, 1) over the parameter structure.
using FCpuKernelFn = void (*)(const void* params, uint64_t begin, uint64_t end,
                              kernel::FThreadContext* context);

// Registration of the CPU bodies, done once by whoever compiles the kernel sources; a kernel
// without a body is declared but not runnable on the CPU device.
void RegisterCpuKernel(EQVKKernel kernel, FCpuKernelFn fn);
FCpuKernelFn CpuKernel(EQVKKernel kernel);

} // namespace qvk
