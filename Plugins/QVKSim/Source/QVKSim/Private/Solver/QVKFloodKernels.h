#pragma once
// The flood model's kernels as C++ sees them, generated from the kernel list beside their
// sources: the parameter structures and their metadata, the ids the solver dispatches by and
// the table it hands the compute device when it registers the kernels.

#include "Plugins/QVKSim/Shaders/Private/QVKKernelList.h"

#include "Platform/Compute/QVKKernelParameters.h"
#include "Platform/Compute/QVKKernels.h"

#include <cstdint>
#include <span>

namespace qvk::kernel {
#define QVK_FLOOD_STRUCT(TYPE, LIST) QVK_PARAMETER_STRUCT(TYPE, LIST)
QVK_PARAMETER_STRUCT_LIST(QVK_FLOOD_STRUCT)
#undef QVK_FLOOD_STRUCT
} // namespace qvk::kernel

namespace qvk {

#define QVK_FLOOD_STRUCT_INFO(TYPE, LIST) QVK_DECLARE_PARAMETER_STRUCT_INFO(TYPE)
QVK_PARAMETER_STRUCT_LIST(QVK_FLOOD_STRUCT_INFO)
#undef QVK_FLOOD_STRUCT_INFO

// The flood kernels by id, in the order of the list.
enum class EQVKKernel : uint32_t {
#define QVK_KERNEL_ENUM(NAME, SRC, PARAMS, SHAPE, GX, GY) NAME,
  QVK_KERNEL_LIST(QVK_KERNEL_ENUM)
#undef QVK_KERNEL_ENUM
      Count
};

inline constexpr uint32_t NumKernels = static_cast<uint32_t>(EQVKKernel::Count);

// The table's rows, one per EQVKKernel, as RegisterSolverKernels registers them.
std::span<const FKernelInfo> FloodKernelTable();

} // namespace qvk
