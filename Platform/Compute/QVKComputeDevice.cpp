/*
 * Runs compute passes on the CPU and gathers them into graphs whose copies and images are
 * delivered together. A pass is checked against its kernel's parameter structure and shape, its
 * size is turned into thread groups, and the groups are cut into chunks for the device's thread
 * team, which runs the pass before the dispatch returns. The graph therefore queues no passes: it
 * remembers the first failure and the readbacks and render targets it must hand on when executed.
 * The process-wide device sits in a slot behind a mutex, and its thread count comes from a stored
 * choice, the environment or the number of cores.
 */
#include "Platform/Compute/QVKComputeDevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

namespace qvk {

namespace {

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

// The mutex and the slot are function statics, so each is built on first use whatever the order in
// which other statics start up. The slot is to be touched only with this mutex held.
std::mutex& DeviceMutex() {
  static std::mutex mutex;
  return mutex;
}

FComputeDeviceRef& DeviceSlot() {
  static FComputeDeviceRef device;
  return device;
}

} // namespace

// Sizes round up to whole groups: 130 items with a group of 64 make 3 groups. An empty size gives
// 0 groups, and Dispatch then runs nothing. The kernel's own shape is not looked at here, which is
// why CheckDispatch compares the shapes before it calls this.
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
  // This comes first because the messages below read the name through info.Params.
  if (info.Params == nullptr) {
    if (reason != nullptr) {
      *reason = "There is no kernel with id " + std::to_string(kernel.Index()) + ".";
    }
    return false;
  }
  // Structures are told apart by address, not by content, so a parameter type must have one
  // FParameterStructInfo object that both the kernel table and the callers refer to.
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
  // The limit applies to the rounded size, so that a thread index fits in 32 bits. With a group of
  // 64, 4294967295 items become 67108864 groups, or 4294967296 threads, and are refused.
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
  // Comparing with what remains after `offset` avoids adding the two, which could wrap: at offset
  // 40 of a 100-byte buffer, a length of 2^64 - 8 would give a sum of 32 and seem to fit. The
  // offset test must stay first, as it keeps the subtraction from going below zero.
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

void FComputeDevice::FitToWork(uint64_t) {}

FCpuComputeDevice::FCpuComputeDevice(int32_t numThreads, uint64_t minChunk)
    : Team(numThreads < 1 ? DefaultComputeThreads() : numThreads),
      MinChunk(std::max<uint64_t>(1, minChunk)),
      bFitToWork(numThreads < 1 && !ComputeThreadsChosen()) {}

// One thread per started ItemsPerThread: 25,000 items want 3 threads, and 0 items still keep one.
// The lock keeps the team from being resized in the middle of a pass.
void FCpuComputeDevice::FitToWork(uint64_t items) {
  if (!bFitToWork) {
    return;
  }
  const uint64_t wanted = std::max<uint64_t>(1, CeilDiv(items, ItemsPerThread));
  std::lock_guard<std::mutex> lock(DispatchMutex);
  Team.SetActiveThreads(
      static_cast<int32_t>(std::min<uint64_t>(wanted, static_cast<uint64_t>(Team.NumThreads()))));
}

bool FCpuComputeDevice::HasKernel(FKernelId kernel) const {
  return CpuKernel(kernel) != nullptr;
}

// Takes the smallest value each thread found into the target its kernel named, one context after
// another, so the targets need no atomic writes: a target of 9 with thread minima 7 and 12 ends at
// 7. Clearing the target and setting the value back to the largest uint keeps one pass's minimum
// out of the next. Dispatch calls it with DispatchMutex still held.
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
  // Held until the minima are folded, so one pass at a time uses the team, and neither its active
  // threads nor ChunkItems can change between sizing the chunks and running them.
  std::lock_guard<std::mutex> lock(DispatchMutex);
  const uint64_t threads = static_cast<uint64_t>(Team.ActiveThreads());
  switch (size.Shape) {
  case EDispatchShape::Once:
    Team.Run(1, 1, fn, params, 0);
    break;
  case EDispatchShape::Items: {
    // Whole groups run, as on a GPU; the kernels ignore the threads past their item count.
    const uint64_t items = gx * k.GroupX;
    // Each part in the chunks of a pass over it alone, of its items in whole groups.
    const auto chunkOf = [&](uint64_t partItems) {
      return ChunkItems > 0 ? ChunkItems
                            : CpuChunkItems(CeilDiv(partItems, k.GroupX) * k.GroupX, k.GroupX,
                                            threads, MinChunk, size.ItemWork);
    };
    // Pieces of a group's work at least: whole groups where items are light, fewer items where
    // each does more (a scattered list, a block), down to one, so that such a pass too ends in
    // small pieces.
    const uint64_t grain = std::max<uint64_t>(1, k.GroupX / std::max<uint32_t>(1, size.ItemWork));
    std::array<FKernelTeam::FPart, FKernelTeam::MaxParts> parts;
    size_t numParts = 0;
    uint64_t begin = 0;
    // One slot stays free for the last part. Cuts that do not move forward or reach Items are
    // skipped here too, since PartEnds can be filled without CutAt.
    for (uint32_t c = 0; c < size.NumCuts && numParts + 1 < parts.size(); ++c) {
      const uint64_t end = size.PartEnds[c];
      if (end > begin && end < size.Items) {
        parts[numParts++] = {end, chunkOf(end - begin), grain};
        begin = end;
      }
    }
    // The last part ends at the rounded count while its chunks are sized from the real one. With
    // 1000 items, a group of 64 and a cut at 300, the parts end at 300 and 1024, and their chunks
    // are worked out for 320 and 704 items.
    parts[numParts++] = {items, chunkOf(size.Items - begin), grain};
    if (items > 0) {
      Team.Run(std::span<const FKernelTeam::FPart>(parts.data(), numParts), fn, params, 0);
    }
    break;
  }
  case EDispatchShape::Pixels: {
    const uint64_t width = gx * k.GroupX;
    const uint64_t rows = gy * k.GroupY;
    // The test also keeps the division by `width` below from dividing by zero.
    if (width > 0 && rows > 0) {
      // A chunk holds at least MinChunk pixels in whole rows, or an eighth of a thread's share if
      // that is more: 1080 rows of 1920 pixels on 8 threads with a MinChunk of 4096 give max(2,
      // 17) = 17 rows.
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

// Heavier items lower the floor, not the share. For 6400 items in groups of 64 on 8 threads with a
// minChunk of 4096, the share is 2 groups, 128 items. With an itemWork of 1 the floor of 4096 wins
// and makes 2 chunks; with 16 the floor is 256 and makes 25.
uint64_t CpuChunkItems(uint64_t items, uint32_t groupX, uint64_t threads, uint64_t minChunk,
                       uint32_t itemWork) {
  const uint64_t group = std::max<uint32_t>(1, groupX);
  const uint64_t shared =
      CeilDiv(CeilDiv(items, std::max<uint64_t>(1, threads) * 8), group) * group;
  return std::max(CeilDiv(std::max<uint64_t>(1, minChunk), std::max<uint32_t>(1, itemWork)),
                  shared);
}

void FCpuComputeDevice::SetChunkItems(uint64_t items) {
  std::lock_guard<std::mutex> lock(DispatchMutex);
  ChunkItems = items;
}

namespace {
// 0 means that no count was chosen.
std::atomic<int32_t> ChosenThreads{0};

// hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
int32_t Cores() {
  return std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
}

// The count QVK_COMPUTE_THREADS holds; 0 when it is unset or holds no count.
int32_t EnvironmentThreads() {
  const char* env = std::getenv("QVK_COMPUTE_THREADS");
  int32_t threads = 0;
  return env != nullptr && ParseComputeThreads(env, Cores(), threads) ? threads : 0;
}
} // namespace

bool ParseComputeThreads(std::string_view text, int32_t cores, int32_t& threads,
                         std::string* reason) {
  const std::string_view digits = text;
  uint64_t value = 0;
  bool bDigits = !digits.empty();
  // The cap is applied at each digit, so a text of any length cannot overflow `value`. Leading
  // zeros are accepted: "007" gives 7.
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') {
      bDigits = false;
      break;
    }
    // Anything past a million threads is cut to the cores anyway.
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(ch - '0'), 1000000);
  }
  // `threads` is left as it was on failure.
  if (!bDigits || value < 1) {
    if (reason != nullptr) {
      *reason = "The thread count \"" + std::string(text) +
                "\" is not a whole number of at least 1; the default is used.";
    }
    return false;
  }
  threads =
      static_cast<int32_t>(std::min<uint64_t>(value, static_cast<uint64_t>(std::max(cores, 1))));
  return true;
}

void SetChosenComputeThreads(int32_t threads) {
  // A negative count becomes 0 and so forgets the choice.
  ChosenThreads.store(std::clamp(threads, 0, Cores()), std::memory_order_relaxed);
}

bool ComputeThreadsChosen() {
  return ChosenThreads.load(std::memory_order_relaxed) > 0 || EnvironmentThreads() > 0;
}

int32_t DefaultComputeThreads() {
  if (const int32_t chosen = ChosenThreads.load(std::memory_order_relaxed); chosen > 0) {
    return chosen;
  }
  if (const int32_t env = EnvironmentThreads(); env > 0) {
    return env;
  }
  return std::max(1, Cores() - 1);
}

FComputeDeviceRef GetComputeDevice() {
  // Held over both the test and the creation, so two first callers cannot each make a device.
  std::lock_guard<std::mutex> lock(DeviceMutex());
  FComputeDeviceRef& slot = DeviceSlot();
  if (!slot) {
    slot = std::make_shared<FCpuComputeDevice>();
  }
  return slot;
}

void SetComputeDevice(FComputeDeviceRef device) {
  std::lock_guard<std::mutex> lock(DeviceMutex());
  // Putting in null makes the next GetComputeDevice create a new CPU device. Callers that still
  // hold the old device keep it alive through their own reference.
  DeviceSlot() = std::move(device);
}

FComputeGraph::FComputeGraph(FComputeDevice& device) : GraphDevice(device) {}

// A graph that was never executed still submits its readbacks and presents its targets, but a
// failure is then reported to no one.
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

// The pass is dispatched at once. A failure does not stop later passes; it shows only in what
// Execute returns.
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
  // A readback that takes several copies is submitted once. Only its address is kept, so it must
  // live until the graph has executed.
  if (std::find(Readbacks.begin(), Readbacks.end(), &readback) == Readbacks.end()) {
    Readbacks.push_back(&readback);
  }
}

kernel::FTexture2D FComputeGraph::UseRenderTarget(const FRenderTargetRef& target) {
  if (!target) {
    return {};
  }
  // The list shares ownership of the target, which keeps it alive until it is presented.
  if (std::find(Targets.begin(), Targets.end(), target) == Targets.end()) {
    Targets.push_back(target);
  }
  return target->BeginWrite();
}

// Readbacks are submitted and targets presented even after a failed pass. A second call only
// reports the same result again, so copies and targets must be added before the first.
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
  // Declared outside the graph's scope because the graph holds its address and must be destroyed
  // first.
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
  // Polling comes before the deadline test, so even a timeout of 0 or less gets one try.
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
