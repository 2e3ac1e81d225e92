#pragma once
// The kernels a device can run, by id: the table that whoever compiles kernel sources registers
// (entry point, source, parameter structure, the shape of the dispatch and the thread-group
// size, one row per kernel) and the CPU bodies beside it. The device knows no kernel of its own.

#include "Platform/Compute/QVKKernelParameters.h"

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

namespace qvk {

// A kernel's row in the registered table. A kernel list names its rows by an enum of its own,
// which converts to the id, so callers dispatch by that enum.
class FKernelId {
public:
  static constexpr uint32_t None = 0xFFFFFFFFu;

  constexpr FKernelId() = default;
  constexpr explicit FKernelId(uint32_t index) : Value(index) {}
  template <class E>
  requires std::is_enum_v<E>
  constexpr FKernelId(E kernel) : Value(static_cast<uint32_t>(kernel)) {}

  constexpr uint32_t Index() const { return Value; }
  friend constexpr bool operator==(FKernelId, FKernelId) = default;

private:
  uint32_t Value = None;
};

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

// The body of a kernel on the CPU: runs items [begin, end) (rows for a 2-D kernel; a one-group
// kernel is called once with 0, 1) over the parameter structure.
using FCpuKernelFn = void (*)(const void* params, uint64_t begin, uint64_t end,
                              kernel::FThreadContext* context);

// Registers the kernels that devices run, once at start-up: row i of `kernels` describes the
// kernel of id i and `cpu[i]` is its body on the CPU device (null: declared but not runnable
// there). The rows are copied, and replace any table registered before. False with a reason,
// registering nothing, when the two differ in length, a row lacks its entry point, source,
// structure or group size, or an entry point repeats.
bool RegisterKernelTable(std::span<const FKernelInfo> kernels, std::span<const FCpuKernelFn> cpu,
                         std::string* reason = nullptr);

// Rows of the registered table (0 before any).
uint32_t NumRegisteredKernels();
// The row of a kernel; an empty row (no structure) for an id outside the table.
const FKernelInfo& KernelInfo(FKernelId kernel);
// The kernel of that entry point; false when there is none.
bool FindKernel(const char* entryPoint, FKernelId& out);
// The CPU body of a kernel, or null.
FCpuKernelFn CpuKernel(FKernelId kernel);

} // namespace qvk

// A table row from a kernel list's line: entry point NAME, the class and source path a device
// names it by, its parameter structure (in qvk::kernel), its shape (ITEMS, PIXELS or ONCE) and
// its group size.
// clang-format off
#define QVK_KERNEL_INFO_ROW(NAME, CLASS, PATH, PARAMS, SHAPE, GX, GY)                              \
  ::qvk::FKernelInfo{#NAME, CLASS, PATH, &::qvk::ParameterStructInfo<::qvk::kernel::PARAMS>(),     \
                     ::qvk::EDispatchShape::QVK_DISPATCH_SHAPE_##SHAPE, GX, GY}
// clang-format on
#define QVK_DISPATCH_SHAPE_ITEMS Items
#define QVK_DISPATCH_SHAPE_PIXELS Pixels
#define QVK_DISPATCH_SHAPE_ONCE Once
