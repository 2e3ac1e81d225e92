#pragma once
// The compute device: runs kernels by id over items, pixels or once, takes copies for readbacks
// and hands render targets to the view. The CPU device runs passes on its persistent team; a
// GPU device would sit behind the same interface. A graph is one frame's (or batch's) sequence
// of passes and copies: every pass sees the writes of the passes before it.

#include "Platform/Compute/QVKComputeBuffer.h"
#include "Platform/Compute/QVKKernelTeam.h"
#include "Platform/Compute/QVKKernels.h"
#include "Platform/Compute/QVKReadback.h"
#include "Platform/Compute/QVKRenderTarget.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qvk {

struct FDispatchSize {
  EDispatchShape Shape = EDispatchShape::Items;
  uint64_t Items = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
  // The items' work each item of an items pass does (a block of them, say): the CPU device
  // sizes its chunks by the work, so that a pass of few such items is still shared out.
  uint32_t ItemWork = 1;
  // An items pass may be cut into parts, ending at each of PartEnds[0, NumCuts) and at Items:
  // the CPU device shares each part out as a pass over it alone, so that a thread runs the same
  // items of a part whichever parts come with it, in one hand-out for them all. Nothing else
  // changes, so a device may ignore the cuts.
  static constexpr uint32_t MaxCuts = 7;
  std::array<uint32_t, MaxCuts> PartEnds{};
  uint32_t NumCuts = 0;

  // Cuts the pass at `end`; a cut not past the one before (or 0), not below Items, or one too
  // many, is left out.
  void CutAt(uint32_t end) {
    if (NumCuts < MaxCuts && end < Items && end > (NumCuts == 0 ? 0u : PartEnds[NumCuts - 1])) {
      PartEnds[NumCuts++] = end;
    }
  }

  static FDispatchSize ForItems(uint64_t items, uint32_t itemWork = 1) {
    return {EDispatchShape::Items, items, 0, 0, itemWork};
  }
  static FDispatchSize ForPixels(uint32_t width, uint32_t height) {
    return {EDispatchShape::Pixels, 0, width, height};
  }
  static FDispatchSize ForOnce() { return {EDispatchShape::Once, 1, 0, 0}; }
};

// Thread groups of a dispatch along x and y, from the kernel's group size.
void DispatchGroups(FKernelId kernel, const FDispatchSize& size, uint64_t& groupsX,
                    uint64_t& groupsY);

// Checks that `params` is the kernel's structure and `size` its shape.
bool CheckDispatch(FKernelId kernel, const FParameterStructInfo& params, const FDispatchSize& size,
                   std::string* reason);

class FComputeDevice {
public:
  virtual ~FComputeDevice() = default;
  virtual const char* Name() const = 0;
  virtual int32_t NumThreads() const = 0;
  // Whether the kernel has a body on this device.
  virtual bool HasKernel(FKernelId kernel) const = 0;
  // Runs one pass; false with a reason when the kernel cannot run here or the structure or
  // shape is not the kernel's.
  virtual bool Dispatch(FKernelId kernel, const FParameterStructInfo& info, const void* params,
                        const FDispatchSize& size, std::string* reason) = 0;
  template <class P>
  bool Dispatch(FKernelId kernel, const P& params, const FDispatchSize& size,
                std::string* reason = nullptr) {
    return Dispatch(kernel, ParameterStructInfo<P>(), &params, size, reason);
  }
  // Takes the copy of bytes [offset, offset + bytes) of `source` for `readback`, in pass order.
  virtual bool CopyToReadback(FReadback& readback, const FComputeBuffer& source, uint64_t offset,
                              uint64_t bytes, uint64_t generation, std::string* reason);
  // Copies bytes [offset, offset + bytes) of `source` into `destination` at once, as the passes
  // dispatched so far left them, so that the render thread can decide between two passes
  // whether to issue more. False where the device cannot: a GPU device learns such values only
  // by a readback a frame later (or sizes later passes by an indirect dispatch), so callers
  // must also be right when every pass is issued.
  virtual bool ReadBetweenPasses(const FComputeBuffer& source, uint64_t offset, uint64_t bytes,
                                 void* destination);
  // Tells the device the items of the largest pass it will now run, so that it can use no more
  // of itself than such passes pay for. Nothing on a device that has no use for it.
  virtual void FitToWork(uint64_t items);
};

using FComputeDeviceRef = std::shared_ptr<FComputeDevice>;

class FCpuComputeDevice : public FComputeDevice {
public:
  // `numThreads` counts the thread that dispatches; below 1 means DefaultComputeThreads(), and
  // then, unless the user chose the count, FitToWork wakes only as many threads as the work pays
  // for. A pass of no more than `minChunk` items runs on the dispatching thread alone.
  explicit FCpuComputeDevice(int32_t numThreads = 0, uint64_t minChunk = 4096);

  const char* Name() const override { return "CPU"; }
  int32_t NumThreads() const override { return Team.NumThreads(); }
  bool HasKernel(FKernelId kernel) const override;
  using FComputeDevice::Dispatch;
  bool Dispatch(FKernelId kernel, const FParameterStructInfo& info, const void* params,
                const FDispatchSize& size, std::string* reason) override;
  // Buffers live in host memory and a pass has run when its dispatch returns.
  bool ReadBetweenPasses(const FComputeBuffer& source, uint64_t offset, uint64_t bytes,
                         void* destination) override;
  // Cuts every later pass into chunks of `items` items (rows of a pixel pass), however small the
  // pass, so that passes below the single-thread threshold are shared out over the whole team;
  // 0 restores the usual sizing. Tests use it: no result may depend on how a pass is cut.
  void SetChunkItems(uint64_t items);
  // Passes of `items` items run on one thread per ItemsPerThread of them, at least one and at
  // most the team, where the device sizes its team itself.
  void FitToWork(uint64_t items) override;
  int32_t ActiveThreads() const { return Team.ActiveThreads(); }
  // Below this many items a thread costs more in waking and waiting than its share saves (the
  // passes of a site of 20,000 compartments and 40,000 links pay for four).
  static constexpr uint64_t ItemsPerThread = 10240;

private:
  void FoldMinima();

  std::mutex DispatchMutex;
  FKernelTeam Team;
  uint64_t MinChunk;
  uint64_t ChunkItems = 0; // under DispatchMutex
  bool bFitToWork = false;
};

// The items in each chunk of an items pass of `items` (whole groups of `groupX`) on `threads`
// threads: about eight chunks a thread, whole groups each, and none of less than `minChunk`
// items' work unless the pass has less in all.
uint64_t CpuChunkItems(uint64_t items, uint32_t groupX, uint64_t threads, uint64_t minChunk,
                       uint32_t itemWork);

// Threads of the default CPU device: the count the user chose (SetChosenComputeThreads: the
// command line or the settings), else QVK_COMPUTE_THREADS when it holds a count, else every core
// but one (the game thread keeps its core; the render thread dispatches and works with the team).
// Never more than the cores.
int32_t DefaultComputeThreads();
// Whether the user chose the count (by SetChosenComputeThreads or QVK_COMPUTE_THREADS).
bool ComputeThreadsChosen();
// The count the user chose for devices made from now on; 0 forgets it.
void SetChosenComputeThreads(int32_t threads);
// A thread count as a switch, a setting or the environment gives it: a whole number of at least
// 1, cut to `cores` above that (more threads than cores only wait for one another). False with a
// reason for anything else ("0", "-2", "four", "4x", empty).
bool ParseComputeThreads(std::string_view text, int32_t cores, int32_t& threads,
                         std::string* reason = nullptr);

// The process's device, a CPU device made on first use; tests may put in another.
FComputeDeviceRef GetComputeDevice();
void SetComputeDevice(FComputeDeviceRef device);

class FComputeGraph {
public:
  explicit FComputeGraph(FComputeDevice& device);
  ~FComputeGraph();
  FComputeGraph(const FComputeGraph&) = delete;
  FComputeGraph& operator=(const FComputeGraph&) = delete;

  FComputeDevice& Device() const { return GraphDevice; }

  template <class P> void AddPass(FKernelId kernel, const P& params, const FDispatchSize& size) {
    AddPass(kernel, ParameterStructInfo<P>(), &params, size);
  }
  void AddPass(FKernelId kernel, const FParameterStructInfo& info, const void* params,
               const FDispatchSize& size);
  void AddCopy(FReadback& readback, const FComputeBuffer& source, uint64_t offset, uint64_t bytes,
               uint64_t generation);
  // The image the graph's passes write into `target`; handed to the view when the graph runs.
  kernel::FTexture2D UseRenderTarget(const FRenderTargetRef& target);
  // Submits the graph: its readbacks arrive and its render targets are presented. False with
  // the first failure's reason when a pass or copy could not be done.
  bool Execute(std::string* reason = nullptr);

private:
  void Fail(const std::string& reason);

  FComputeDevice& GraphDevice;
  std::vector<FReadback*> Readbacks;
  std::vector<FRenderTargetRef> Targets;
  std::string FirstError;
  bool bExecuted = false;
};

// A blocking read of part of a buffer after everything queued before it; false with a reason
// when it does not arrive within `timeoutSeconds`.
bool ReadBufferNow(FComputeDevice& device, const FComputeBuffer& source, uint64_t offset,
                   uint64_t bytes, void* destination, double timeoutSeconds,
                   std::string* reason = nullptr);

} // namespace qvk
