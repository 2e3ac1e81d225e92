/*
 * Runs a whole simulation while the calling thread waits. The handle queues one render command per
 * batch; each adds steps to a graph, executes it, then reads the clock and the run's status back
 * before the next batch is decided on. When the loop ends without an error, a last command copies
 * the records and peaks into the result. The commands write through raw pointers into the caller's
 * locals, so each is followed by a flush before those are read or go out of scope.
 */
#include "Solver/QVKGpuSolver.h"

#include "Platform/Compute/QVKRenderThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace {
// Keeps the loop finite when the clock never reaches its end.
constexpr int32_t MaxBatches = 10000;
} // namespace

bool FQVKGpuSolverState::RunBatchSteps(int32_t stepsPerBatch, float* clockCopy,
                                       std::string* error) {
  std::string reason;
  {
    // A batch runs to the end of the run: the host's stop is for its frames.
    const float stop = std::exchange(StopTime, NoStopTime);
    qvk::FComputeGraph graph(*Device);
    AddSteps(graph, stepsPerBatch, false);
    // Put back before the graph executes, so the failure return below also leaves the host's stop
    // as it was.
    StopTime = stop;
    if (!graph.Execute(&reason)) {
      *error = "A batch of steps could not run: " + reason;
      return false;
    }
  }
  if (!qvk::ReadBufferNow(*Device, *Clock, 0, 8 * sizeof(float), clockCopy, ReadTimeoutSeconds,
                          &reason)) {
    *error = reason;
    return false;
  }
  uint32_t status[2] = {0xFFFFFFFFu, 0u};
  if (!qvk::ReadBufferNow(*Device, *RunStatus, 0, sizeof(status), status, ReadTimeoutSeconds,
                          &reason)) {
    *error = reason;
    return false;
  }
  TakeRunStatus(status, clockCopy[0]);
  // The message is copied under the lock because the game thread can read it too.
  if (bRunStopped) {
    qvk::FScopeLock lock(Lock);
    *error = RunError;
    return false;
  }
  return true;
}

bool FQVKGpuSolverState::ReadResults(float* record, uint64_t recordBytes, float* peak,
                                     int32_t numNodes, std::string* error) {
  const uint64_t peakBytes = static_cast<uint64_t>(std::max(numNodes, 0)) * sizeof(float);
  // Each read is cut to the smaller of destination and buffer; whatever it doesn't cover keeps the
  // caller's zeros.
  if (!qvk::ReadBufferNow(*Device, *Record, 0, std::min(recordBytes, Record->Bytes()), record,
                          ReadTimeoutSeconds, error) ||
      !qvk::ReadBufferNow(*Device, *EtaPeak, 0, std::min(peakBytes, EtaPeak->Bytes()), peak,
                          ReadTimeoutSeconds, error)) {
    return false;
  }
  return true;
}

FQVKBatchResult FQVKGpuSolver::RunBatch(int32_t stepsPerBatch) {
  FQVKBatchResult result;
  if (!State) {
    return result;
  }
  // Lets commands queued earlier, such as an upload or reset, finish before this thread reads the
  // state's settings.
  qvk::FlushRenderingCommands();
  const auto start = std::chrono::steady_clock::now();
  FQVKGpuSolverState& s = *State;
  if (s.bReady.load() != 1) {
    const std::string why = GetInitError();
    result.Error = "The solver is not ready" + (why.empty() ? std::string(".") : ": " + why);
  } else {
    // The first record block the run writes: the one due at or after its start.
    const float t0 =
        s.TEnd < 0.0f ? 0.0f : std::clamp(Site ? Site->StartClock : 0.0f, 0.0f, s.TEnd);
    // With a start at 1000 s and a record every 900 s, ceil(1.11) gives block 2, due at 1800 s.
    if (t0 > 0.0f && s.RecordEvery > 0.0f) {
      result.RecordBegin = static_cast<int32_t>(
          std::min<double>(std::ceil(t0 / s.RecordEvery), static_cast<double>(s.NumRecords)));
    }
    float clock[8] = {};
    bool bClock = false;
    for (int32_t batch = 0; batch < MaxBatches; ++batch) {
      bool bOk = true;
      qvk::EnqueueRenderCommand(
          "QVKBatch", [state = State, stepsPerBatch, copy = clock, error = &result.Error,
                       ok = &bOk] { *ok = state->RunBatchSteps(stepsPerBatch, copy, error); });
      qvk::FlushRenderingCommands();
      // Counts steps asked for, including those of a failed batch.
      result.Steps += stepsPerBatch;
      if (!bOk) {
        break;
      }
      bClock = true;
      // The negated comparison also ends the loop on NaN.
      if (clock[0] >= s.TEnd - 0.001f || !(clock[1] > 0.0f)) {
        break;
      }
    }
    result.SimTime = clock[0];
    // Converting a non-finite value to an integer would be undefined.
    if (bClock && std::isfinite(clock[4])) {
      // Blocks up to the next due one have been written.
      result.RecordEnd = static_cast<int32_t>(
          std::clamp<double>(clock[4], result.RecordBegin, static_cast<double>(s.NumRecords)));
    }
    const size_t n = static_cast<size_t>(std::max(s.NumNodes, 0));
    result.Record.assign(n * static_cast<size_t>(s.NumRecords), 0.0f);
    result.EtaPeak.assign(n, 0.0f);
    if (result.Error.empty()) {
      std::string error;
      bool bRead = false;
      qvk::EnqueueRenderCommand(
          "QVKReadResults",
          [state = State, record = result.Record.data(),
           bytes = static_cast<uint64_t>(result.Record.size() * sizeof(float)),
           peak = result.EtaPeak.data(), nodes = s.NumNodes, error = &error,
           ok = &bRead] { *ok = state->ReadResults(record, bytes, peak, nodes, error); });
      qvk::FlushRenderingCommands();
      if (!bRead) {
        result.Error = error;
        result.RecordEnd = result.RecordBegin;
      }
    } else {
      // Begin equal to end marks no block as written.
      result.RecordEnd = result.RecordBegin;
    }
    if (bClock) {
      s.LastClock.store(result.SimTime);
    }
  }
  result.WallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}
