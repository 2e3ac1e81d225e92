/*
 * Checks each dispatch, appends a record of it to a log and then, if a device was given to run on,
 * passes the same arguments to that device. Records, Names and Clear share the log with Dispatch
 * under one mutex and return copies, so a caller can read them while more passes arrive. Without a
 * device, a dispatch that passes the check counts as done though nothing ran.
 */
#include "Platform/Compute/QVKRecordingDevice.h"

namespace qvk {

FRecordingComputeDevice::FRecordingComputeDevice(FComputeDeviceRef runOn)
    : RunOn(std::move(runOn)) {}

bool FRecordingComputeDevice::HasKernel(FKernelId kernel) const {
  return RunOn ? RunOn->HasKernel(kernel) : kernel.Index() < NumRegisteredKernels();
}

bool FRecordingComputeDevice::Dispatch(FKernelId kernel, const FParameterStructInfo& info,
                                       const void* params, const FDispatchSize& size,
                                       std::string* reason) {
  // A dispatch that fails the check returns before logging, so it leaves no record.
  if (!CheckDispatch(kernel, info, size, reason)) {
    return false;
  }
  FDispatchRecord record;
  record.Kernel = kernel;
  record.Size = size;
  DispatchGroups(kernel, size, record.GroupsX, record.GroupsY);
  record.Struct = &info;
  record.Params.resize(info.Size);
  std::memcpy(record.Params.data(), params, info.Size);
  {
    std::lock_guard<std::mutex> lock(Mutex);
    Log.push_back(std::move(record));
  }
  // Runs after the lock is released, so a long pass does not hold up readers of the log. The
  // record stays even when this device returns false.
  return RunOn ? RunOn->Dispatch(kernel, info, params, size, reason) : true;
}

void FRecordingComputeDevice::FitToWork(uint64_t items) {
  if (RunOn) {
    RunOn->FitToWork(items);
  }
}

bool FRecordingComputeDevice::ReadBetweenPasses(const FComputeBuffer& source, uint64_t offset,
                                                uint64_t bytes, void* destination) {
  return RunOn && RunOn->ReadBetweenPasses(source, offset, bytes, destination);
}

std::vector<FDispatchRecord> FRecordingComputeDevice::Records() const {
  std::lock_guard<std::mutex> lock(Mutex);
  return Log;
}

std::vector<std::string> FRecordingComputeDevice::Names() const {
  std::lock_guard<std::mutex> lock(Mutex);
  std::vector<std::string> names;
  names.reserve(Log.size());
  for (const FDispatchRecord& r : Log) {
    names.emplace_back(r.Name());
  }
  return names;
}

void FRecordingComputeDevice::Clear() {
  std::lock_guard<std::mutex> lock(Mutex);
  Log.clear();
}

} // namespace qvk
