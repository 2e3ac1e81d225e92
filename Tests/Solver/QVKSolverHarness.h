#pragma once
// Runs a fixture site on the solver for the solver's tests: loads the site the way a run gets
// it, steps it frame by frame on the render thread, and reads the state's buffers afterwards.

#include "Fixtures/QVKFixtureSites.h"
#include "Solver/QVKGpuSolver.h"

#include "Platform/Compute/QVKComputeDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace qvk::test {

// Writes the fixture and reads it back through the site reader; null (with a test failure)
// when either fails.
std::shared_ptr<FQVKSiteNetwork> LoadFixture(const FFixtureSite& fixture);

// A site of `nodes` compartments with no links: one flat stage table each (floor at `floor`,
// plan area `area`) and a forcing table of no rain, for the tests of sources and stores.
std::shared_ptr<FQVKSiteNetwork> MakeCellsSite(int32_t nodes, float area, float floor = 0.0f,
                                               float top = 100.0f);

// A forcing table of constant columns over two rows an hour apart.
void SetConstantForcing(FQVKSiteNetwork& site, const std::vector<float>& columns);

// A CPU device of `threads` threads that cuts every pass into chunks of a few items, so that even
// the passes of the smallest fixture are shared out over all of its threads.
FComputeDeviceRef MakeSplitDevice(int32_t threads);

// A CPU device whose render thread cannot read buffers between passes, as on a GPU: every step
// asked for is issued.
FComputeDeviceRef MakeBlindDevice(int32_t threads);

class FSolverHarness {
public:
  // Without a device the run takes one of four threads made by MakeSplitDevice, shared by the
  // harnesses of the process: every pass of every solver test runs on several threads.
  explicit FSolverHarness(std::shared_ptr<FQVKSiteNetwork> site, FComputeDeviceRef device = nullptr,
                          int32_t records = 64);
  ~FSolverHarness();

  // One frame of `steps` steps, waited for.
  void Frame(int32_t steps);
  void Flush() const;
  FQVKGpuSolverState& State() const { return *Solver.State; }

  std::vector<float> Floats(const FComputeBufferRef& buffer) const;
  float ClockSlot(int slot) const;
  // V + VLow of compartment i, and their sum over the interior compartments, in double.
  double NodeVolume(int32_t i) const;
  double InteriorVolume() const;

  std::shared_ptr<FQVKSiteNetwork> Site;
  FQVKGpuSolver Solver;
};

} // namespace qvk::test
