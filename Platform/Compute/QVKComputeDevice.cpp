#include "Platform/Compute/QVKComputeDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

namespace qvk {

namespace {

uint64_t CeilDiv(uint64_t a, uint64_t b) {
  return b == 0 ? 0 : (a + b - 1) / b;
}

const char* ShapeName(EDispatchShape shape) {
  switch (shape) {
  case EDispatchShape::Items:
    return "items";
  case EDispatchShape::Pixels:
    return "pixels";
  case EDispatchShape::Once:
    return "once";
  }
  return "items";
}

std::mutex& DeviceMutex() {
  static std::mutex mutex;
  return mutex;
}

FComputeDeviceRef& DeviceSlot() {
  static FComputeDeviceRef device;
  return device;
}

} // namespace

void DispatchGroups(FKernelId kernel, const FDispatchSize& size, uint64_t& groupsX,
                    uint64_t& groupsY) {
  const FKernelInfo& info = KernelInfo(kernel);
  switch (size.Shape) {
  case EDispatchShape::Items:
    groupsX = CeilDiv(size.Items, info.GroupX);
    groupsY = 1;
    return;
  case EDispatchShape::Pixels:
    groupsX = CeilDiv(size.Width, info.GroupX);
    groupsY = CeilDiv(size.Height, info.GroupY);
    return;
  case EDispatchShape::Once:
    groupsX = 1;
    groupsY = 1;
    return;
  }
}

bool CheckDispatch(FKernelId kernel, const FParameterStructInfo& params, const FDispatchSize& size,
                   std::string* reason) {
  const FKernelInfo& info = KernelInfo(kernel);
  if (info.Params == nullptr) {
    if (reason != nullptr) {
      *reason = "There is no kernel with id " + std::to_string(kernel.Index()) + ".";
    }
    return false;
  }
  if (info.Params != &params) {
    if (reason != nullptr) {
      *reason = std::string("The kernel ") + info.EntryPoint + " takes " + info.Params->Name +
                ", not " + params.Name + ".";
    }
    return false;
  }
  if (info.Shape != size.Shape) {
    if (reason != nullptr) {
      *reason = std::string("The kernel ") + info.EntryPoint + " runs over " +
                ShapeName(info.Shape) + ", not " + ShapeName(size.Shape) + ".";
    }
    return false;
  }
  uint64_t gx = 0;
  uint64_t gy = 0;
  DispatchGroups(kernel, size, gx, gy);
  constexpr uint64_t MaxThreads = std::numeric_limits<uint32_t>::max();
  if (gx * info.GroupX > MaxThreads || gy * info.GroupY > MaxThreads) {
    if (reason != nullptr) {
      *reason = std::string("The dispatch of ") + info.EntryPoint + " is too large.";
    }
    return false;
  }
  return true;
}

bool FComputeDevice::CopyToReadback(FReadback& readback, const FComputeBuffer& source,
                                    uint64_t offset, uint64_t bytes, uint64_t generation,
                                    std::string* reason) {
  if (offset > source.Bytes() || bytes > source.Bytes() - offset) {
    if (reason != nullptr) {
      *reason = "The copy of " + std::to_string(bytes) + " bytes at " + std::to_string(offset) +
                " lies outside the buffer " + source.Name() + " of " +
                std::to_string(source.Bytes()) + " bytes.";
    }
    return false;
  }
  readback.BeginCopy(source.RawData() + offset, bytes, generation);
  return true;
}

bool FComputeDevice::ReadBetweenPasses(const FComputeBuffer&, uint64_t, uint64_t, void*) {
  return false;
}

FCpuComputeDevice::FCpuComputeDevice(int32_t numThreads, uint64_t minChunk)
    : Team(numThreads < 1 ? DefaultComputeThreads() : numThreads),
      MinChunk(std::max<uint64_t>(1, minChunk)) {}

bool FCpuComputeDevice::HasKernel(FKernelId kernel) const {
  return CpuKernel(kernel) != nullptr;
}

void FCpuComputeDevice::FoldMinima() {
  for (kernel::FThreadContext& c : Team.ThreadContexts()) {
    if (c.MinTarget != nullptr) {
      *c.MinTarget = std::min(*c.MinTarget, c.MinValue);
      c.MinTarget = nullptr;
      c.MinValue = 0xFFFFFFFFu;
    }
  }
}

bool FCpuComputeDevice::Dispatch(FKernelId kernel, const FParameterStructInfo& info,
                                 const void* params, const FDispatchSize& size,
                                 std::string* reason) {
  if (!CheckDispatch(kernel, info, size, reason)) {
    return false;
  }
  const FCpuKernelFn fn = CpuKernel(kernel);
  if (fn == nullptr) {
    if (reason != nullptr) {
      *reason = std::string("The kernel ") + KernelInfo(kernel).EntryPoint +
                " has no body on the CPU device.";
    }
    return false;
  }
  const FKernelInfo& k = KernelInfo(kernel);
  uint64_t gx = 0;
  uint64_t gy = 0;
  DispatchGroups(kernel, size, gx, gy);
  std::lock_guard<std::mutex> lock(DispatchMutex);
  const uint64_t threads = static_cast<uint64_t>(Team.NumThreads());
  switch (size.Shape) {
  case EDispatchShape::Once:
    Team.Run(1, 1, fn, params, 0);
    break;
  case EDispatchShape::Items: {
    // Whole groups run, as on a GPU; the kernels ignore the threads past their item count.
    const uint64_t items = gx * k.GroupX;
    const uint64_t chunk =
        ChunkItems > 0
            ? ChunkItems
            : std::max(MinChunk, CeilDiv(CeilDiv(items, threads * 8), k.GroupX) * k.GroupX);
    if (items > 0) {
      Team.Run(items, chunk, fn, params, 0);
    }
    break;
  }
  case EDispatchShape::Pixels: {
    const uint64_t width = gx * k.GroupX;
    const uint64_t rows = gy * k.GroupY;
    if (width > 0 && rows > 0) {
      const uint64_t rowsPerChunk =
          ChunkItems > 0 ? ChunkItems
                         : std::max<uint64_t>(std::max<uint64_t>(1, MinChunk / width),
                                              CeilDiv(rows, threads * 8));
      Team.Run(rows, rowsPerChunk, fn, params, static_cast<uint32_t>(width));
    }
    break;
  }
  }
  FoldMinima();
  return true;
}

bool FCpuComputeDevice::ReadBetweenPasses(const FComputeBuffer& source, uint64_t offset,
                                          uint64_t bytes, void* destination) {
  if (destination == nullptr || offset > source.Bytes() || bytes > source.Bytes() - offset) {
    return false;
  }
  std::memcpy(destination, source.RawData() + offset, bytes);
  return true;
}

void FCpuComputeDevice::SetChunkItems(uint64_t items) {
  std::lock_guard<std::mutex> lock(DispatchMutex);
  ChunkItems = items;
}

int32_t DefaultComputeThreads() {
  if (const char* env = std::getenv("QVK_COMPUTE_THREADS")) {
    const long n = std::strtol(env, nullptr, 10);
    if (n >= 1 && n <= 1024) {
      return static_cast<int32_t>(n);
    }
  }
  const int32_t cores = static_cast<int32_t>(std::thread::hardware_concurrency());
  return std::max(1, cores - 1);
}

FComputeDeviceRef GetComputeDevice() {
  std::lock_guard<std::mutex> lock(DeviceMutex());
  FComputeDeviceRef& slot = DeviceSlot();
  if (!slot) {
    slot = std::make_shared<FCpuComputeDevice>();
  }
  return slot;
}

void SetComputeDevice(FComputeDeviceRef device) {
  std::lock_guard<std::mutex> lock(DeviceMutex());
  DeviceSlot() = std::move(device);
}

FComputeGraph::FComputeGraph(FComputeDevice& device) : GraphDevice(device) {}

FComputeGraph::~FComputeGraph() {
  if (!bExecuted) {
    Execute();
  }
}

void FComputeGraph::Fail(const std::string& reason) {
  if (FirstError.empty()) {
    FirstError = reason;
  }
}

void FComputeGraph::AddPass(FKernelId kernel, const FParameterStructInfo& info, const void* params,
                            const FDispatchSize& size) {
  std::string reason;
  if (!GraphDevice.Dispatch(kernel, info, params, size, &reason)) {
    Fail(reason);
  }
}

void FComputeGraph::AddCopy(FReadback& readback, const FComputeBuffer& source, uint64_t offset,
                            uint64_t bytes, uint64_t generation) {
  std::string reason;
  if (!GraphDevice.CopyToReadback(readback, source, offset, bytes, generation, &reason)) {
    Fail(reason);
    return;
  }
  if (std::find(Readbacks.begin(), Readbacks.end(), &readback) == Readbacks.end()) {
    Readbacks.push_back(&readback);
  }
}

kernel::FTexture2D FComputeGraph::UseRenderTarget(const FRenderTargetRef& target) {
  if (!target) {
    return {};
  }
  if (std::find(Targets.begin(), Targets.end(), target) == Targets.end()) {
    Targets.push_back(target);
  }
  return target->BeginWrite();
}

bool FComputeGraph::Execute(std::string* reason) {
  if (!bExecuted) {
    bExecuted = true;
    for (FReadback* r : Readbacks) {
      r->Submit();
    }
    for (const FRenderTargetRef& t : Targets) {
      t->Present();
    }
    Readbacks.clear();
    Targets.clear();
  }
  if (!FirstError.empty()) {
    if (reason != nullptr) {
      *reason = FirstError;
    }
    return false;
  }
  return true;
}

bool ReadBufferNow(FComputeDevice& device, const FComputeBuffer& source, uint64_t offset,
                   uint64_t bytes, void* destination, double timeoutSeconds, std::string* reason) {
  FReadback readback("QVK.Readback");
  {
    FComputeGraph graph(device);
    graph.AddCopy(readback, source, offset, bytes, 0);
    if (!graph.Execute(reason)) {
      return false;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(std::max(0.0, timeoutSeconds));
  for (;;) {
    if (readback.Poll(0) == EReadbackPoll::Ready) {
      const std::span<const std::byte> data = readback.Data();
      std::copy(data.begin(), data.end(), static_cast<std::byte*>(destination));
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      if (reason != nullptr) {
        *reason = "The read of " + source.Name() + " did not arrive within " +
                  std::to_string(timeoutSeconds) + " seconds.";
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

} // namespace qvk
