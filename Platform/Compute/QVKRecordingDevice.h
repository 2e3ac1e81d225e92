#pragma once
// A device that logs every dispatch (kernel, size, groups and a copy of its parameter block), so
// the host-side order of passes can be tested without running kernels. Given another device it
// also runs each pass there after logging it.

#include "Platform/Compute/QVKComputeDevice.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace qvk {

struct FDispatchRecord {
  FKernelId Kernel;
  FDispatchSize Size;
  uint64_t GroupsX = 0;
  uint64_t GroupsY = 0;
  const FParameterStructInfo* Struct = nullptr;
  std::vector<std::byte> Params;

  const char* Name() const { return KernelInfo(Kernel).EntryPoint; }
  // The logged parameter block, or null when it is another structure.
  template <class P> const P* ParamsAs() const {
    return Struct == &ParameterStructInfo<P>() && Params.size() == sizeof(P)
               ? reinterpret_cast<const P*>(Params.data())
               : nullptr;
  }
};

class FRecordingComputeDevice : public FComputeDevice {
public:
  explicit FRecordingComputeDevice(FComputeDeviceRef runOn = nullptr);

  const char* Name() const override { return "Recording"; }
  int32_t NumThreads() const override { return RunOn ? RunOn->NumThreads() : 1; }
  bool HasKernel(FKernelId kernel) const override;
  using FComputeDevice::Dispatch;
  bool Dispatch(FKernelId kernel, const FParameterStructInfo& info, const void* params,
                const FDispatchSize& size, std::string* reason) override;
  // Only as the device it runs on can; without one nothing runs, so nothing can be read.
  bool ReadBetweenPasses(const FComputeBuffer& source, uint64_t offset, uint64_t bytes,
                         void* destination) override;
  void FitToWork(uint64_t items) override;

  std::vector<FDispatchRecord> Records() const;
  // Entry points of the logged dispatches, in order.
  std::vector<std::string> Names() const;
  void Clear();

private:
  FComputeDeviceRef RunOn;
  mutable std::mutex Mutex;
  std::vector<FDispatchRecord> Log;
};

} // namespace qvk
