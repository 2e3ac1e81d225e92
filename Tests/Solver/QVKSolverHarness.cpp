/*
 * Builds small networks and compute devices for solver tests and turns the solver's queued work
 * into calls that return finished results. The constructor hands the network to the solver and
 * flushes, Frame queues steps and flushes, and the readers flush before they touch buffer memory,
 * so a test sees the state after the last queued pass. The harness shares the network with its
 * caller, so a test can edit it after one harness and start another from the changed data.
 */
#include "QVKSolverHarness.h"

#include "Site/QVKSiteReader.h"

#include "Platform/Compute/QVKRenderThread.h"

#include <gtest/gtest.h>

namespace qvk::test {

std::shared_ptr<FQVKSiteNetwork> LoadFixture(const FFixtureSite& fixture) {
  if (!fixture.Ok) {
    ADD_FAILURE() << "The fixture was not written: " << fixture.Error;
    return nullptr;
  }
  auto site = std::make_shared<FQVKSiteNetwork>();
  std::string error;
  if (!ReadSiteFolder(*site, fixture.Folder, error)) {
    ADD_FAILURE() << "The fixture did not load: " << error;
    return nullptr;
  }
  return site;
}

std::shared_ptr<FQVKSiteNetwork> MakeCellsSite(int32_t nodes, float area, float floor, float top) {
  auto s = std::make_shared<FQVKSiteNetwork>();
  s->Name = "Cells";
  s->NumNodes = nodes;
  s->NumLinks = 0;
  s->NumLevels = 2;
  for (int32_t i = 0; i < nodes; ++i) {
    // Two table entries per compartment, floor first: floor 0, top 100 and area 10 give levels {0,
    // 100}, volumes {0, 1000} and areas {10, 10}.
    s->NodeLev.insert(s->NodeLev.end(), {floor, top});
    s->NodeVol.insert(s->NodeVol.end(), {0.0f, (top - floor) * area});
    s->NodeArea.insert(s->NodeArea.end(), {area, area});
  }
  s->NodeBC.assign(static_cast<size_t>(nodes), 0u);
  // Offsets that are all zero give every compartment an empty link list; LinkPtr keeps its one
  // closing entry even with no links.
  s->NodeLinkPtr.assign(static_cast<size_t>(nodes) + 1, 0u);
  s->LinkPtr.assign(1, 0u);
  s->NodePlan.assign(static_cast<size_t>(nodes), area);
  s->NodeInflow.assign(static_cast<size_t>(nodes), 0u);
  s->DtMin = 0.05f;
  s->DtMax = 60.0f;
  s->TEnd = 1.0e7f;
  SetConstantForcing(*s, {0.0f}); // no rain, as the site reader gives a site without forcing
  return s;
}

void SetConstantForcing(FQVKSiteNetwork& site, const std::vector<float>& columns) {
  site.NumForce = static_cast<int32_t>(columns.size());
  site.NumForceT = 2;
  site.ForceDt = 3600.0f;
  site.Forcing = columns;
  // The same row twice, so {a, b} is stored as {a, b, a, b} and nothing changes between the two
  // rows.
  site.Forcing.insert(site.Forcing.end(), columns.begin(), columns.end());
}

FComputeDeviceRef MakeSplitDevice(int32_t threads) {
  auto device = std::make_shared<FCpuComputeDevice>(threads);
  device->SetChunkItems(3);
  return device;
}

namespace {
class FBlindCpuDevice : public FCpuComputeDevice {
public:
  explicit FBlindCpuDevice(int32_t threads) : FCpuComputeDevice(threads) {}
  bool ReadBetweenPasses(const FComputeBuffer&, uint64_t, uint64_t, void*) override {
    return false;
  }
};
} // namespace

FComputeDeviceRef MakeBlindDevice(int32_t threads) {
  return std::make_shared<FBlindCpuDevice>(threads);
}

FSolverHarness::FSolverHarness(std::shared_ptr<FQVKSiteNetwork> site, FComputeDeviceRef device,
                               int32_t records)
    : Site(std::move(site)) {
  // Made by the first harness and kept until the process ends.
  static const FComputeDeviceRef shared = MakeSplitDevice(4);
  Solver.Init(Site, records, device ? std::move(device) : shared);
  Flush();
  EXPECT_TRUE(Solver.IsReady()) << Solver.GetInitError();
}

FSolverHarness::~FSolverHarness() {
  // Release comes first; the flush then waits for queued work before the members are destroyed.
  Solver.Release();
  Flush();
}

void FSolverHarness::Frame(int32_t steps) {
  Solver.Steps(steps);
  Flush();
}

void FSolverHarness::Flush() const {
  FlushRenderingCommands();
}

std::vector<float> FSolverHarness::Floats(const FComputeBufferRef& buffer) const {
  Flush();
  // A buffer the run never made (local stepping's, in a plain run) holds nothing.
  if (!buffer) {
    return {};
  }
  const std::span<const float> values = buffer->Span<float>();
  return {values.begin(), values.end()};
}

float FSolverHarness::ClockSlot(int slot) const {
  Flush();
  return State().Clock->Data<float>()[slot];
}

double FSolverHarness::NodeVolume(int32_t i) const {
  Flush();
  // Each part is widened before the sum: added as floats, the small part in VLow could be rounded
  // away.
  return static_cast<double>(State().V->Data<float>()[i]) +
         static_cast<double>(State().VLow->Data<float>()[i]);
}

double FSolverHarness::InteriorVolume() const {
  Flush();
  double sum = 0.0;
  for (int32_t i = 0; i < Site->NumNodes; ++i) {
    if (Site->NodeBC[static_cast<size_t>(i)] == 0) {
      sum += NodeVolume(i);
    }
  }
  return sum;
}

} // namespace qvk::test
