// One plain flood step on a generated site of about 1.4 million compartments, against the memory
// bandwidth of the same machine; the speed-up of local time stepping on a bay-like site; and the
// pace of 24-hour runs on the default site and the large one. Reports the time of a step, the
// bytes a step must move, the bandwidth that makes, its share of a triad measured in the same
// run, compartment-steps per second, the share of the step each pass takes, simulated seconds
// per wall second of both schemes and simulated hours per wall minute. The valley: an hour of
// rain on a 1200 x 1200 raster of 20 m cells, one compartment a cell, on one thread and on the
// whole team, with the bytes it moves per compartment-step and the memory it takes.
//
//   QVKSolverStepBench [--benchmark_filter=...]   (QVK_COMPUTE_THREADS sets the team size)

#include "Solver/QVKGpuSolver.h"
#include "Solver/QVKSolverKernels.h"

#include "Site/QVKSiteReader.h"

#include "Platform/Compute/QVKComputeDevice.h"
#include "Platform/Compute/QVKKernelTeam.h"
#include "Platform/Compute/QVKRenderThread.h"
#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"

#include "Fixtures/QVKFixtureSites.h"
#include "Fixtures/QVKFixtureUsgsDem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace {

using namespace qvk;

constexpr int32_t GridW = 1200;
constexpr int32_t GridH = 1200;
constexpr float Cell = 20.0f;
constexpr int32_t Levels = 24;

enum class EWater { AllWet, LowLandWet };

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}
float Unit(uint32_t x) {
  return static_cast<float>(Hash(x) & 0xFFFFFF) / 16777216.0f;
}

// A square grid of compartments with irregular extra diagonal links, crest strips of 2 m along
// each boundary (8 to 48 m of it), 24-row stage tables, an open edge on the west side, rain and
// a tide. `bShuffled` numbers the compartments in random order, as a site that was not laid out
// in space would be.
std::shared_ptr<FQVKSiteNetwork> MakeSite(EWater water, bool bShuffled) {
  auto s = std::make_shared<FQVKSiteNetwork>();
  s->Name = "Generated step benchmark";
  const int32_t n = GridW * GridH;
  s->NumNodes = n;
  s->NumLevels = Levels;
  s->PixelSize = Cell;
  s->StripWidth = 2.0f;
  s->DtMax = 60.0f;
  s->TEnd = 1.0e7f;

  std::vector<uint32_t> id(static_cast<size_t>(n));
  std::iota(id.begin(), id.end(), 0u);
  if (bShuffled) {
    std::mt19937 random(11);
    std::shuffle(id.begin(), id.end(), random);
  }
  // Rolling ground rising gently to the east, rough at the scale of a compartment; the water of
  // a flood follows the smooth ground, not its roughness.
  std::vector<float> ground(static_cast<size_t>(n));
  std::vector<float> smooth(static_cast<size_t>(n));
  for (int32_t y = 0; y < GridH; ++y) {
    for (int32_t x = 0; x < GridW; ++x) {
      const int32_t c = y * GridW + x;
      smooth[static_cast<size_t>(c)] =
          5.0f +
          3.0f * std::sin(static_cast<float>(x) / 45.0f) * std::cos(static_cast<float>(y) / 35.0f) +
          0.002f * Cell * static_cast<float>(x);
      ground[static_cast<size_t>(c)] =
          smooth[static_cast<size_t>(c)] + 0.6f * (Unit(static_cast<uint32_t>(c)) - 0.5f);
    }
  }

  const size_t rows = static_cast<size_t>(n) * Levels;
  s->NodeLev.resize(rows, 0.0f);
  s->NodeVol.resize(rows, 0.0f);
  s->NodeArea.resize(rows, 0.0f);
  s->NodeBC.assign(static_cast<size_t>(n), 0u);
  s->NodeEta0.resize(static_cast<size_t>(n));
  s->NodeXY.resize(static_cast<size_t>(n));
  s->NodePlan.resize(static_cast<size_t>(n));
  s->NodeInflow.assign(static_cast<size_t>(n), 0u);
  const float area = Cell * Cell;
  for (int32_t c = 0; c < n; ++c) {
    const size_t i = id[static_cast<size_t>(c)];
    const float z = ground[static_cast<size_t>(c)];
    // The compartment's floor is half a metre below its mean ground; it is all wet a metre up.
    double volume = 0.0;
    float previousLevel = z - 0.5f;
    float previousArea = 0.05f * area;
    for (int32_t r = 0; r < Levels; ++r) {
      const float level = z - 0.5f + (r < 8 ? 0.15f * r : 1.05f + 0.6f * (r - 7));
      const float wet = area * std::clamp((level - (z - 0.5f)) / 1.0f, 0.05f, 1.0f);
      if (r > 0) {
        volume += 0.5 * (previousArea + wet) * (level - previousLevel);
      }
      s->NodeLev[i * Levels + r] = level;
      s->NodeVol[i * Levels + r] = static_cast<float>(volume);
      s->NodeArea[i * Levels + r] = wet;
      previousLevel = level;
      previousArea = wet;
    }
    const int32_t x = c % GridW;
    const int32_t y = c / GridW;
    s->NodeXY[i] = {(x + 0.5f) * Cell, -(y + 0.5f) * Cell};
    s->NodePlan[i] = 0.5f * area;
    s->NodeEta0[i] =
        water == EWater::AllWet ? smooth[static_cast<size_t>(c)] + 3.0f : std::max(z, 5.0f) + 0.2f;
    if (x == 0) {
      s->NodeBC[i] = 1;
      s->NodeEta0[i] = std::max(s->NodeEta0[i], z + 3.0f);
    }
  }

  // Links to the east and the south, and a diagonal on a third of the cells.
  std::vector<std::vector<float>> strips;
  auto link = [&](int32_t a, int32_t b, float length, uint32_t seed) {
    s->LinkA.push_back(id[static_cast<size_t>(a)]);
    s->LinkB.push_back(id[static_cast<size_t>(b)]);
    s->LinkLen.push_back(length);
    const float top = std::max(ground[static_cast<size_t>(a)], ground[static_cast<size_t>(b)]);
    const uint32_t count = 4 + Hash(seed) % 21;
    std::vector<float> heights(count);
    for (uint32_t k = 0; k < count; ++k) {
      heights[k] = top - 0.3f + 1.5f * Unit(seed * 31u + k);
    }
    strips.push_back(std::move(heights));
  };
  for (int32_t y = 0; y < GridH; ++y) {
    for (int32_t x = 0; x < GridW; ++x) {
      const int32_t c = y * GridW + x;
      if (x + 1 < GridW) {
        link(c, c + 1, Cell, static_cast<uint32_t>(3 * c));
      }
      if (y + 1 < GridH) {
        link(c, c + GridW, Cell, static_cast<uint32_t>(3 * c + 1));
      }
      if (x + 1 < GridW && y + 1 < GridH && Hash(static_cast<uint32_t>(c) + 99u) % 3 == 0) {
        link(c, c + GridW + 1, Cell * 1.41421356f, static_cast<uint32_t>(3 * c + 2));
      }
    }
  }
  s->NumLinks = static_cast<int32_t>(s->LinkA.size());
  s->LinkPtr.assign(1, 0u);
  s->LinkCMin.resize(s->LinkA.size());
  s->LinkCSum.resize(s->LinkA.size());
  for (size_t l = 0; l < strips.size(); ++l) {
    std::vector<float>& h = strips[l];
    std::sort(h.begin(), h.end());
    double sum = 0.0;
    for (const float v : h) {
      const float offset = v - h.front();
      s->Crest.push_back(offset);
      s->CrestPrefix.push_back(static_cast<float>(sum));
      sum += offset;
    }
    s->LinkCMin[l] = h.front();
    s->LinkCSum[l] = static_cast<float>(sum);
    s->LinkPtr.push_back(static_cast<uint32_t>(s->Crest.size()));
  }
  // Each compartment's links, compartment after compartment.
  s->NodeLinkPtr.assign(static_cast<size_t>(n) + 1, 0u);
  for (size_t l = 0; l < s->LinkA.size(); ++l) {
    ++s->NodeLinkPtr[s->LinkA[l] + 1];
    ++s->NodeLinkPtr[s->LinkB[l] + 1];
  }
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    s->NodeLinkPtr[i + 1] += s->NodeLinkPtr[i];
  }
  s->NodeLinks.resize(s->NodeLinkPtr.back(), 0u);
  std::vector<uint32_t> cursor(s->NodeLinkPtr.begin(), s->NodeLinkPtr.end() - 1);
  for (size_t l = 0; l < s->LinkA.size(); ++l) {
    s->NodeLinks[cursor[s->LinkA[l]]++] = static_cast<uint32_t>(l);
    s->NodeLinks[cursor[s->LinkB[l]]++] = static_cast<uint32_t>(l);
  }
  s->Tide = {6.0f, 6.5f, 7.0f, 6.5f};
  s->TideDt = 3600.0f;
  s->NumTideCols = 1;
  s->NumForce = 1;
  s->NumForceT = 2;
  s->ForceDt = 3600.0f;
  s->Forcing = {10.0e-3f / 3600.0f, 10.0e-3f / 3600.0f};
  return s;
}

// Times every pass by kernel, so the report can say where a step's time goes.
class FTimingDevice : public FComputeDevice {
public:
  explicit FTimingDevice(FComputeDeviceRef inner) : Inner(std::move(inner)) {}
  const char* Name() const override { return "Timing"; }
  int32_t NumThreads() const override { return Inner->NumThreads(); }
  bool HasKernel(FKernelId k) const override { return Inner->HasKernel(k); }
  using FComputeDevice::Dispatch;
  bool Dispatch(FKernelId k, const FParameterStructInfo& info, const void* params,
                const FDispatchSize& size, std::string* reason) override {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = Inner->Dispatch(k, info, params, size, reason);
    if (k.Index() < NumKernels) {
      Seconds[k.Index()] +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ++Passes[k.Index()];
      if (info.Size == sizeof(qvk::kernel::FQVKLtsParameters)) {
        const uint32_t sub =
            static_cast<const qvk::kernel::FQVKLtsParameters*>(params)->SubIdx % SubSteps;
        SubSeconds[k.Index()][sub] +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
    }
    return ok;
  }
  // The solver looks at the clock between passes where its device lets it.
  bool ReadBetweenPasses(const FComputeBuffer& source, uint64_t offset, uint64_t bytes,
                         void* destination) override {
    return Inner->ReadBetweenPasses(source, offset, bytes, destination);
  }
  void FitToWork(uint64_t items) override { Inner->FitToWork(items); }
  void Clear() {
    Seconds.fill(0.0);
    Passes.fill(0);
  }
  std::array<double, NumKernels> Seconds{};
  std::array<int64_t, NumKernels> Passes{};
  // Local stepping's passes by sub-step of a 16-step cycle.
  static constexpr uint32_t SubSteps = 16;
  std::array<std::array<double, SubSteps>, NumKernels> SubSeconds{};

private:
  FComputeDeviceRef Inner;
};

// The bytes one step must move, pass by pass: each array element counted once per pass that
// needs it (a write once, as the triad counts it), a search among a link's strips and a
// stage-table search as whole cache lines. Counted on a running flood's state, so the wet links,
// the links at their weir cap and the compartments that changed are those of the run.
struct FStepBytes {
  std::array<double, NumKernels> Pass{};
  double CappedShare = 0.0;
  double WetShare = 0.0;
  double Total() const { return std::accumulate(Pass.begin(), Pass.end(), 0.0); }
};

FStepBytes StepBytes(const FQVKSiteNetwork& site, const FQVKGpuSolverState& state) {
  const double n = site.NumNodes;
  const double l = site.NumLinks;
  const float* eta = state.Eta->Data<float>();
  const float* area = state.LinkArea->Data<float>();
  const float* depth = state.LinkDepth->Data<float>();
  const float* q = state.Q->Data<float>();
  const float* top = state.LinkCTop->Data<float>();
  const uint32_t topMask = state.LinkCTopMask;
  // Sums, tops and roughness held once for all links are not read link by link.
  double linkArea = l * (16 + (state.LinkCSumMask != 0 ? 4 : 0) + (topMask != 0 ? 4 : 0)) + n * 4;
  const double wetFlux = state.LinkInvNMask != 0 ? 32 : 28;
  double flux = n * 4;
  double capped = 0.0;
  double wet = 0.0;
  // Where links' sums or tops differ, a link among its strips reads what its last search noted
  // (the few whose depth passed a strip since search again).
  const double search = state.LinkCSumMask != 0 || topMask != 0 ? 16 : 64 + 4;
  for (size_t k = 0; k < static_cast<size_t>(site.NumLinks); ++k) {
    const float d = std::max(eta[site.LinkA[k]], eta[site.LinkB[k]]) - site.LinkCMin[k];
    if (d > 0.0f) {
      linkArea += 4 + (d > top[k & topMask] ? 4 : search);
    }
    if (area[k] > 0.0f) {
      linkArea += 4;
      flux += wetFlux;
      wet += 1.0;
      if (std::fabs(q[k]) > 0.99999f * 1.7f * area[k] * std::sqrt(depth[k])) {
        const double strips = site.LinkPtr[k + 1] - site.LinkPtr[k];
        flux += 8 + 64.0 * std::ceil(strips * 4.0 / 64.0);
        capped += 1.0;
      }
    } else {
      flux += 4 + 4;
    }
  }
  double changed = 0.0;
  for (size_t i = 0; i < static_cast<size_t>(site.NumNodes); ++i) {
    changed += state.V->Data<float>()[i] > 0.0f && site.NodeBC[i] == 0 ? 1.0 : 0.0;
  }
  FStepBytes b;
  b.CappedShare = capped / std::max(l, 1.0);
  b.WetShare = wet / std::max(l, 1.0);
  b.Pass[static_cast<size_t>(EQVKKernel::LinkAreaCS)] = linkArea;
  b.Pass[static_cast<size_t>(EQVKKernel::LinkFluxCS)] = flux;
  b.Pass[static_cast<size_t>(EQVKKernel::NodeScaleCS)] = n * 20 + l * 16;
  // The link scale pass reads each compartment's share, and on a step that cut some outflow the
  // update reads each compartment's mark: counted with the pass, which runs on exactly those
  // steps. The few cut compartments' links are left out.
  b.Pass[static_cast<size_t>(EQVKKernel::LinkScaleCS)] = n * 4 + n * 4;
  // The scale pass leaves each compartment's net inflow, which the update reads instead of its
  // links while no flow is cut; the cached stage row (16 bytes) is read for every compartment
  // that changed.
  b.Pass[static_cast<size_t>(EQVKKernel::NodeScaleCS)] += n * 4;
  b.Pass[static_cast<size_t>(EQVKKernel::NodeUpdateCS)] = n * 48 + changed * 16.0;
  return b;
}

struct FPrepared {
  std::shared_ptr<FQVKSiteNetwork> Site;
  std::shared_ptr<FTimingDevice> Timer;
  FQVKGpuSolver Solver;
  FStepBytes Bytes;
};

FPrepared& Prepared(EWater water, bool bShuffled) {
  // The render thread must outlive the cached solver, which releases its state through it.
  FRenderCommandQueue::Get();
  static std::map<int, std::unique_ptr<FPrepared>> cache;
  const int key = static_cast<int>(water) * 2 + (bShuffled ? 1 : 0);
  if (cache.find(key) == cache.end()) {
    cache.clear(); // one site in memory at a time
  }
  std::unique_ptr<FPrepared>& p = cache[key];
  if (!p) {
    p = std::make_unique<FPrepared>();
    p->Site = MakeSite(water, bShuffled);
    p->Timer = std::make_shared<FTimingDevice>(std::make_shared<FCpuComputeDevice>());
    p->Solver.Init(p->Site, 64, p->Timer);
    FlushRenderingCommands();
    // Ten simulated minutes first, so the links and levels are those of a running flood rather
    // than of the made-up start.
    p->Solver.Steps(300);
    FlushRenderingCommands();
    p->Bytes = StepBytes(*p->Site, *p->Solver.State);
  }
  return *p;
}

double TriadBytesPerSecond(FKernelTeam& team) {
  constexpr uint64_t Count = uint64_t(1) << 26; // 256 MB per array
  struct FArrays {
    std::vector<float> A, B, C;
  };
  // Freed on return, so that the memory the valley's run reports is its own.
  FArrays arrays{std::vector<float>(Count, 0.0f), std::vector<float>(Count, 1.0f),
                 std::vector<float>(Count, 2.0f)};
  struct FParams {
    float* A;
    const float* B;
    const float* C;
  };
  const FParams params{arrays.A.data(), arrays.B.data(), arrays.C.data()};
  const FCpuKernelFn triad = [](const void* p, uint64_t begin, uint64_t end,
                                kernel::FThreadContext*) {
    const FParams& t = *static_cast<const FParams*>(p);
    for (uint64_t i = begin; i < end; ++i) {
      t.A[i] = t.B[i] + 3.0f * t.C[i];
    }
  };
  double best = 0.0;
  for (int r = 0; r < 6; ++r) {
    const auto start = std::chrono::steady_clock::now();
    team.Run(Count, 1 << 16, triad, &params, 0);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::max(best, 3.0 * 4.0 * static_cast<double>(Count) / s);
  }
  return best;
}

// The triad of a team of `threads` (0: the default team), measured once per size.
double TriadOnce(int32_t threads = 0) {
  static std::map<int32_t, double> measured;
  const int32_t n = threads > 0 ? threads : DefaultComputeThreads();
  auto it = measured.find(n);
  if (it == measured.end()) {
    FKernelTeam team(n);
    it = measured.emplace(n, TriadBytesPerSecond(team)).first;
  }
  return it->second;
}

void PlainStep(benchmark::State& bench, EWater water, bool bShuffled) {
  RegisterSolverKernels();
  const double triad = TriadOnce();
  FPrepared& p = Prepared(water, bShuffled);
  FQVKGpuSolverState& state = *p.Solver.State;
  constexpr int32_t StepsPerIteration = 10;
  p.Timer->Clear();
  int64_t steps = 0;
  for (auto _ : bench) {
    FComputeGraph graph(*p.Timer);
    state.AddSteps(graph, StepsPerIteration, false);
    graph.Execute();
    steps += StepsPerIteration;
  }
  // The flood has moved on while it was timed: count the bytes of the state it reached too.
  const FStepBytes after = StepBytes(*p.Site, state);
  // Each pass's bytes count on the share of the steps that ran it.
  const double clockPasses = static_cast<double>(
      std::max<int64_t>(p.Timer->Passes[static_cast<size_t>(EQVKKernel::ClockCS)], 1));
  double bytes = 0.0;
  for (size_t k = 0; k < NumKernels; ++k) {
    bytes += 0.5 * (p.Bytes.Pass[k] + after.Pass[k]) * static_cast<double>(p.Timer->Passes[k]) /
             clockPasses;
  }
  const double total = std::accumulate(p.Timer->Seconds.begin(), p.Timer->Seconds.end(), 0.0);
  const double perStep = total / static_cast<double>(std::max<int64_t>(steps, 1));
  bench.counters["step_ms"] = perStep * 1e3;
  bench.counters["MB_per_step"] = bytes / 1e6;
  bench.counters["GBps"] = bytes / perStep / 1e9;
  bench.counters["triad_GBps"] = triad / 1e9;
  bench.counters["of_triad"] = bytes / perStep / triad;
  bench.counters["Mcompartment_steps_per_s"] = p.Site->NumNodes / perStep / 1e6;
  bench.counters["links"] = p.Site->NumLinks;
  bench.counters["wet_links_pct"] = 50.0 * (p.Bytes.WetShare + after.WetShare);
  bench.counters["weir_links_pct"] = 50.0 * (p.Bytes.CappedShare + after.CappedShare);
  bench.counters["threads"] = p.Timer->NumThreads();
  for (uint32_t k = 0; k < NumKernels; ++k) {
    const double seconds = p.Timer->Seconds[k];
    if (seconds > 0.0) {
      const std::string name = KernelInfo(static_cast<EQVKKernel>(k)).EntryPoint;
      bench.counters["pct_" + name] = 100.0 * seconds / total;
      const double passBytes = 0.5 * (p.Bytes.Pass[k] + after.Pass[k]);
      if (passBytes > 0.0) {
        bench.counters["GBps_" + name] = passBytes * static_cast<double>(steps) / seconds / 1e9;
      }
    }
  }
}

void BM_PlainStep_AllWet(benchmark::State& s) {
  PlainStep(s, EWater::AllWet, false);
}
void BM_PlainStep_LowLandWet(benchmark::State& s) {
  PlainStep(s, EWater::LowLandWet, false);
}
void BM_PlainStep_AllWetShuffled(benchmark::State& s) {
  PlainStep(s, EWater::AllWet, true);
}

// The fixed cost of a pass: a one-group pass, and a pass that wakes the whole team for little
// work.
void BM_PassOverhead(benchmark::State& bench) {
  RegisterSolverKernels();
  FCpuComputeDevice device(DefaultComputeThreads(), 1024);
  const uint32_t items = 1024u * static_cast<uint32_t>(device.NumThreads());
  FComputeBufferRef q = FComputeBuffer::Create("QVK.Q", EBufferElement::Float, items);
  FComputeBufferRef clock = FComputeBuffer::Create("QVK.Clock", EBufferElement::Float, 8);
  FComputeBufferRef bits =
      CreateBufferFilled<uint32_t>("QVK.DtBits", 1, std::bit_cast<uint32_t>(1.0f));
  FComputeBufferRef status = CreateBufferFilled<uint32_t>("QVK.RunStatus", 4, 0u);
  FQVKSimParameters p;
  p.RunStatus = status->Data<uint32_t>();
  p.NumLinks = items;
  p.Q = q->Data<float>();
  p.Clock = clock->Data<float>();
  p.DtBits = bits->Data<uint32_t>();
  p.DtMin = 0.1f;
  p.DtMax = 1.0f;
  p.TEnd = 1.0e30f;
  p.Clock[3] = 1.0e30f;
  const bool bTeam = bench.range(0) != 0;
  for (auto _ : bench) {
    if (bTeam) {
      device.Dispatch(EQVKKernel::LinkScaleCS, p, FDispatchSize::ForItems(items));
    } else {
      device.Dispatch(EQVKKernel::ClockCS, p, FDispatchSize::ForOnce());
    }
  }
  bench.counters["threads"] = device.NumThreads();
}

BENCHMARK(BM_PlainStep_AllWet)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PlainStep_LowLandWet)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PlainStep_AllWetShuffled)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PassOverhead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ----- the valley -----

// A valley of 1200 x 1200 cells of 20 m falling gently north, with a 3-cell channel 2 m deep down
// its middle holding 1.5 m of water, and 20 mm/h of rain on every cell for the hour the run
// lasts: one compartment a cell, one crest strip an edge.
std::shared_ptr<FQVKSiteNetwork> MakeValleySite() {
  test::FFixtureSite f = test::BuildRainValley("");
  if (!f.Ok) {
    std::fprintf(stderr, "The valley was not built: %s\n", f.Error.c_str());
    return nullptr;
  }
  auto s = std::make_shared<FQVKSiteNetwork>(std::move(f.Site));
  BuildCrestStatistics(*s);
  BuildNodeLinkIndex(*s);
  return s;
}

// Resident memory of the process in MB: now and at its peak since the last reset.
double ResidentMB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string k = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(k, 0) == 0) {
      return std::strtod(line.c_str() + k.size(), nullptr) / 1024.0;
    }
  }
  return 0.0;
}
void ResetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A 24-bit digest of the levels, volumes and flows a run ends with, so that runs of two builds or
// team sizes can be compared to the bit.
double StateDigest(const FQVKGpuSolverState& state) {
  uint32_t h = 0x9E3779B9u;
  auto mix = [&h](const FQVKGpuSolverState::FBuffer& buffer, size_t count) {
    const float* values = buffer->Data<float>();
    for (size_t k = 0; k < count; ++k) {
      h = Hash(h ^ std::bit_cast<uint32_t>(values[k]));
    }
  };
  mix(state.Eta, static_cast<size_t>(state.NumNodes));
  mix(state.V, static_cast<size_t>(state.NumNodes));
  mix(state.Q, static_cast<size_t>(state.NumLinks));
  return static_cast<double>(h & 0xFFFFFFu);
}

// The valley's hour on one thread (first argument 1) or on the whole team (0), or its first
// `second argument` seconds for a quicker comparison: compartment-steps per second, the bytes a
// step moves (counted as for the generated site, halfway through the hour and at its end), their
// share of the triad, the share of each pass, and the memory of the run.
void BM_Valley(benchmark::State& bench) {
  RegisterSolverKernels();
  FRenderCommandQueue::Get();
  const int32_t threads = bench.range(0) == 1 ? 1 : DefaultComputeThreads();
  const double triad = TriadOnce(threads);
  // Built once for both team sizes.
  static double siteMB = 0.0;
  static const std::shared_ptr<FQVKSiteNetwork> site = [] {
    const double before = ResidentMB("VmRSS");
    std::shared_ptr<FQVKSiteNetwork> made = MakeValleySite();
    siteMB = ResidentMB("VmRSS") - before;
    return made;
  }();
  if (!site) {
    bench.SkipWithError("The valley was not built.");
    return;
  }
  const double processPeakBefore = ResidentMB("VmHWM");
  double seconds = 0.0;
  int64_t steps = 0;
  FStepBytes middle;
  FStepBytes end;
  double runPeakMB = 0.0;
  double solverMB = 0.0;
  double digest = 0.0;
  std::array<double, NumKernels> passSeconds{};
  std::array<int64_t, NumKernels> passCounts{};
  for (auto _ : bench) {
    ResetPeakResident();
    const double residentSite = ResidentMB("VmRSS");
    auto timer = std::make_shared<FTimingDevice>(std::make_shared<FCpuComputeDevice>(threads));
    FQVKGpuSolver solver;
    // A record every RecordEvery from 0 s to the end, as a run of the site would keep.
    solver.Init(site, static_cast<int32_t>(site->TEnd / site->RecordEvery) + 1, timer);
    FlushRenderingCommands();
    solverMB = ResidentMB("VmRSS") - residentSite;
    FQVKGpuSolverState& state = *solver.State;
    timer->Clear();
    steps = 0;
    bool bMiddle = false;
    const float until = static_cast<float>(bench.range(1));
    for (;;) {
      const FQVKSimParameters p = state.FillSimParameters();
      if (ClockAtEnd(p, state.Clock->Span<float>()) || state.Clock->Data<float>()[0] >= until) {
        break;
      }
      FComputeGraph graph(*timer);
      state.AddSteps(graph, 20, false);
      graph.Execute();
      if (!bMiddle && state.Clock->Data<float>()[0] >= 0.5f * until) {
        middle = StepBytes(*site, state);
        bMiddle = true;
      }
    }
    passSeconds = timer->Seconds;
    passCounts = timer->Passes;
    seconds = std::accumulate(passSeconds.begin(), passSeconds.end(), 0.0);
    steps = timer->Passes[static_cast<size_t>(EQVKKernel::ClockCS)];
    end = StepBytes(*site, state);
    runPeakMB = ResidentMB("VmHWM");
    digest = StateDigest(state);
  }
  const double perStep = seconds / static_cast<double>(std::max<int64_t>(steps, 1));
  // Each pass's bytes count on the share of the steps that ran it.
  double bytes = 0.0;
  for (size_t k = 0; k < NumKernels; ++k) {
    bytes += 0.5 * (middle.Pass[k] + end.Pass[k]) * static_cast<double>(passCounts[k]) /
             static_cast<double>(std::max<int64_t>(steps, 1));
  }
  const double n = site->NumNodes;
  bench.counters["threads"] = threads;
  bench.counters["steps"] = static_cast<double>(steps);
  bench.counters["Mcompartment_steps_per_s"] = n / perStep / 1e6;
  bench.counters["bytes_per_compartment_step"] = bytes / n;
  bench.counters["GBps"] = bytes / perStep / 1e9;
  bench.counters["triad_GBps"] = triad / 1e9;
  bench.counters["of_triad"] = bytes / perStep / triad;
  bench.counters["wet_links_pct"] = 50.0 * (middle.WetShare + end.WetShare);
  bench.counters["site_MB"] = siteMB;
  bench.counters["solver_MB"] = solverMB;
  bench.counters["run_peak_MB"] = runPeakMB;
  bench.counters["process_peak_MB"] = std::max(processPeakBefore, ResidentMB("VmHWM"));
  // In two 12-bit halves, which the counters print exactly.
  bench.counters["digest_hi"] = std::floor(digest / 4096.0);
  bench.counters["digest_lo"] = std::fmod(digest, 4096.0);
  for (uint32_t k = 0; k < NumKernels; ++k) {
    if (passSeconds[k] > 0.0) {
      bench.counters["pct_" + std::string(KernelInfo(static_cast<EQVKKernel>(k)).EntryPoint)] =
          100.0 * passSeconds[k] / seconds;
      bench.counters["n_" + std::string(KernelInfo(static_cast<EQVKKernel>(k)).EntryPoint)] =
          static_cast<double>(passCounts[k]);
    }
  }
}

BENCHMARK(BM_Valley)
    ->Args({0, 3600})
    ->Args({1, 3600})
    ->Args({1, 600})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// ----- local time stepping and whole runs -----

// A bay-like site: a deep bay of coarse 200 m compartments to the west, fine 20 m compartments of
// low ground to the east with a few decimetres of water on them, and a narrow deep strait of small
// compartments at the bay's open edge that holds the plain step to under a second, as the Golden
// Gate does. Links join grid neighbours; one crest strip is 10 m of boundary.
std::shared_ptr<FQVKSiteNetwork> MakeBayLikeSite(int32_t width, int32_t height) {
  auto s = std::make_shared<FQVKSiteNetwork>();
  s->Name = "Generated bay beside fine low ground";
  const int32_t n = width * height;
  const int32_t bayColumns = width / 4;
  constexpr int32_t Rows = 8;
  s->NumNodes = n;
  s->NumLevels = Rows;
  s->StripWidth = 10.0f;
  s->DtMax = 60.0f;
  s->TEnd = 1.0e7f;
  s->Manning = 0.035f;
  std::vector<float> floor(static_cast<size_t>(n));
  std::vector<float> size(static_cast<size_t>(n));
  auto strait = [&](int32_t x, int32_t y) { return x < 3 && std::abs(y - height / 2) < 2; };
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t c = static_cast<size_t>(y * width + x);
      if (strait(x, y)) {
        floor[c] = -30.0f;
        size[c] = 20.0f;
      } else if (x < bayColumns) {
        floor[c] = -10.0f + 0.2f * Unit(static_cast<uint32_t>(c));
        size[c] = 200.0f;
      } else {
        floor[c] =
            0.02f * static_cast<float>(x - bayColumns) + 0.3f * Unit(static_cast<uint32_t>(c));
        size[c] = 20.0f;
      }
    }
  }
  s->NodeLev.resize(static_cast<size_t>(n) * Rows, 0.0f);
  s->NodeVol.resize(s->NodeLev.size(), 0.0f);
  s->NodeArea.resize(s->NodeLev.size(), 0.0f);
  s->NodeBC.assign(static_cast<size_t>(n), 0u);
  s->NodeEta0.resize(static_cast<size_t>(n));
  s->NodePlan.assign(static_cast<size_t>(n), 0.0f);
  s->NodeInflow.assign(static_cast<size_t>(n), 0u);
  for (size_t c = 0; c < static_cast<size_t>(n); ++c) {
    const float area = size[c] * size[c];
    double volume = 0.0;
    for (int32_t r = 0; r < Rows; ++r) {
      const float level =
          floor[c] + (r == 0 ? 0.0f : 0.25f * std::pow(2.0f, static_cast<float>(r)));
      if (r > 0) {
        volume += static_cast<double>(area) * (level - s->NodeLev[c * Rows + r - 1]);
      }
      s->NodeLev[c * Rows + r] = level;
      s->NodeVol[c * Rows + r] = static_cast<float>(volume);
      s->NodeArea[c * Rows + r] = area;
    }
    // The bay at mean tide, the low ground under 30 cm of water.
    s->NodeEta0[c] = std::max(0.5f, floor[c] + 0.3f);
  }
  for (int32_t y = 0; y < height; ++y) {
    s->NodeBC[static_cast<size_t>(y * width)] = 1;
  }
  auto link = [&](int32_t a, int32_t b) {
    s->LinkA.push_back(static_cast<uint32_t>(a));
    s->LinkB.push_back(static_cast<uint32_t>(b));
    const float len = 0.5f * (size[static_cast<size_t>(a)] + size[static_cast<size_t>(b)]);
    s->LinkLen.push_back(len);
    const int32_t strips = std::max(
        1, static_cast<int32_t>(
               std::min(size[static_cast<size_t>(a)], size[static_cast<size_t>(b)]) / 10.0f));
    const float crest = std::max(floor[static_cast<size_t>(a)], floor[static_cast<size_t>(b)]);
    s->LinkCMin.push_back(crest);
    double sum = 0.0;
    for (int32_t k = 0; k < strips; ++k) {
      const float offset = 0.01f * static_cast<float>(k);
      s->Crest.push_back(offset);
      s->CrestPrefix.push_back(static_cast<float>(sum));
      sum += offset;
    }
    s->LinkCSum.push_back(static_cast<float>(sum));
    s->LinkPtr.push_back(static_cast<uint32_t>(s->Crest.size()));
  };
  s->LinkPtr.assign(1, 0u);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int32_t c = y * width + x;
      if (x + 1 < width) {
        link(c, c + 1);
      }
      if (y + 1 < height) {
        link(c, c + width);
      }
    }
  }
  s->NumLinks = static_cast<int32_t>(s->LinkA.size());
  s->NodeLinkPtr.assign(static_cast<size_t>(n) + 1, 0u);
  for (size_t l = 0; l < s->LinkA.size(); ++l) {
    ++s->NodeLinkPtr[s->LinkA[l] + 1];
    ++s->NodeLinkPtr[s->LinkB[l] + 1];
  }
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    s->NodeLinkPtr[i + 1] += s->NodeLinkPtr[i];
  }
  s->NodeLinks.resize(s->NodeLinkPtr.back(), 0u);
  std::vector<uint32_t> cursor(s->NodeLinkPtr.begin(), s->NodeLinkPtr.end() - 1);
  for (size_t l = 0; l < s->LinkA.size(); ++l) {
    s->NodeLinks[cursor[s->LinkA[l]]++] = static_cast<uint32_t>(l);
    s->NodeLinks[cursor[s->LinkB[l]]++] = static_cast<uint32_t>(l);
  }
  // A semidiurnal tide of a metre around mean level.
  for (int32_t r = 0; r <= 48; ++r) {
    s->Tide.push_back(0.5f + std::sin(6.2831853f * static_cast<float>(r) * 1800.0f / 44712.0f));
  }
  s->TideDt = 1800.0f;
  s->Forcing = {0.0f, 0.0f}; // no rain
  return s;
}

// Simulated seconds per wall second of one scheme, run in frames of `steps` steps until
// `simSeconds` more have passed or `wallBudget` seconds are spent.
double SimSpeed(FQVKGpuSolver& solver, int32_t steps, double simSeconds, double wallBudget,
                double* simulated = nullptr) {
  FlushRenderingCommands();
  const float start = solver.State->Clock->Data<float>()[0];
  const auto t0 = std::chrono::steady_clock::now();
  double wall = 0.0;
  double done = 0.0;
  while (done < simSeconds && wall < wallBudget) {
    solver.Steps(steps);
    FlushRenderingCommands();
    done = static_cast<double>(solver.State->Clock->Data<float>()[0]) - start;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (solver.State->Clock->Data<float>()[1] <= 0.0f) {
      break;
    }
  }
  if (simulated != nullptr) {
    *simulated = done;
  }
  return done / std::max(wall, 1e-9);
}

// Where a run's time went (QVK_BENCH_PASSES set): each pass's count and time, then for local
// steps each sub-step's passes in microseconds a cycle.
void PrintPassTimes(const FTimingDevice& timer) {
  for (uint32_t k = 0; k < NumKernels; ++k) {
    if (timer.Passes[k] > 0) {
      std::fprintf(stderr, "  %-18s %8lld passes %8.3f s %8.1f us a pass\n",
                   KernelInfo(static_cast<EQVKKernel>(k)).EntryPoint,
                   static_cast<long long>(timer.Passes[k]), timer.Seconds[k],
                   1e6 * timer.Seconds[k] / static_cast<double>(timer.Passes[k]));
    }
  }
  const double cycles = static_cast<double>(
      timer.Passes[static_cast<size_t>(EQVKKernel::LtsClockCS)] / FTimingDevice::SubSteps);
  for (uint32_t sub = 0; sub < FTimingDevice::SubSteps && cycles > 0.0; ++sub) {
    double total = 0.0;
    std::string line;
    for (uint32_t k = 0; k < NumKernels; ++k) {
      const double us = 1e6 * timer.SubSeconds[k][sub] / cycles;
      if (us > 0.0) {
        total += us;
        line += " " + std::string(KernelInfo(static_cast<EQVKKernel>(k)).EntryPoint) + " " +
                std::to_string(static_cast<int64_t>(us));
      }
    }
    std::fprintf(stderr, "  sub-step %2u: %8.0f us:%s\n", sub, total, line.c_str());
  }
}

// The difference of level (m) between plain steps and always-local steps (16 sub-steps to a cycle)
// on `site`, both stopped at four times a quarter of `stretch` apart: the worst, and the mean over
// the compartments wet in either run, the price in accuracy of the speed-up the local steps buy.
// The plain run's levels at the stops are kept, so that one solver runs at a time.
struct FLevelDifference {
  double Worst = -1.0;
  double Mean = -1.0;
};

FLevelDifference LevelDifference(const std::shared_ptr<FQVKSiteNetwork>& site, double stretch) {
  constexpr int32_t Stops = 4;
  const size_t rows = static_cast<size_t>(site->NumLevels);
  std::vector<std::vector<float>> plain;
  FLevelDifference d;
  double sum = 0.0;
  int64_t wet = 0;
  double worst = 0.0;
  for (const bool bLts : {false, true}) {
    FQVKGpuSolver run;
    run.Init(site, 64, std::make_shared<FCpuComputeDevice>());
    FlushRenderingCommands();
    if (!run.IsReady()) {
      return d;
    }
    run.SetSolver(bLts, 4);
    for (int32_t k = 1; k <= Stops; ++k) {
      const float stop = static_cast<float>(stretch * k / Stops);
      run.SetStopTime(stop);
      // Judged by the clock itself: the parameters hold the last stop until steps are queued
      // after the new one. Short of the stop only at the site's end, where frames move it no more.
      for (float at = -1.0f;
           run.State->Clock->Data<float>()[0] < stop && run.State->Clock->Data<float>()[0] != at;) {
        at = run.State->Clock->Data<float>()[0];
        run.Steps(192);
        FlushRenderingCommands();
      }
      const std::span<const float> eta = run.State->Eta->Span<float>();
      if (!bLts) {
        plain.emplace_back(eta.begin(), eta.end());
        continue;
      }
      const std::vector<float>& at = plain[static_cast<size_t>(k - 1)];
      for (size_t i = 0; i < at.size(); ++i) {
        const double diff = std::fabs(static_cast<double>(at[i]) - eta[i]);
        worst = std::max(worst, diff);
        const float floor = site->NodeLev[i * rows];
        if (std::max(at[i], eta[i]) > floor + 1e-3f) {
          sum += diff;
          ++wet;
        }
      }
    }
  }
  d.Worst = worst;
  d.Mean = sum / static_cast<double>(std::max<int64_t>(wet, 1));
  return d;
}

// The speed-up of local time stepping (16 sub-steps to a cycle) over the plain step on the same
// site and the same stretch of simulated time: local steps as the program runs them (plain steps
// in their place while the levels gain too little; plain_step_share says how many of the steps
// were plain) and local steps always. The runs take turns, three each, and each counts its
// fastest: the machine is shared, and a site that runs the stretch in a fraction of a second
// would otherwise measure mostly the other work on it. One solver at a time, for the memory.
void LtsSpeedup(benchmark::State& bench, const std::shared_ptr<FQVKSiteNetwork>& site,
                double stretch = 1800.0) {
  RegisterSolverKernels();
  FRenderCommandQueue::Get();
  double plain = 0.0;
  double lts = 0.0;
  double forced = 0.0;
  double plainShare = 0.0;
  double digest = 0.0;
  auto run = [&](bool bLts, float minGain, double& best) {
    auto timer = std::make_shared<FTimingDevice>(std::make_shared<FCpuComputeDevice>());
    FQVKGpuSolver solver;
    solver.Init(site, 64, timer);
    FlushRenderingCommands();
    if (!solver.IsReady()) {
      bench.SkipWithError(("The site did not upload: " + solver.GetInitError()).c_str());
      return false;
    }
    solver.SetSolver(bLts, 4, minGain);
    double simulated = 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    // Frames of the same steps for every run, as the program's frames are: a frame has its own
    // cost (the soil passes, waking the team), so smaller frames for one scheme would charge it
    // more of that.
    const double speed = SimSpeed(solver, 192, stretch, 20.0, &simulated);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::max(best, speed);
    FlushRenderingCommands();
    if (std::getenv("QVK_BENCH_PASSES") != nullptr) {
      std::fprintf(stderr, "%s, min gain %.2f: %.1f simulated s in %.3f wall s\n",
                   bLts ? "local" : "plain", minGain, simulated, wall);
      PrintPassTimes(*timer);
    }
    if (bLts && minGain == 0.0f) {
      digest = StateDigest(*solver.State);
      const std::span<const uint32_t> levels = solver.State->NodeLvl->Span<uint32_t>();
      const std::span<const uint32_t> edges = solver.State->NodeEdge->Span<uint32_t>();
      bench.counters["pct_level_edge"] =
          100.0 * static_cast<double>(std::count(edges.begin(), edges.end(), 1u)) /
          static_cast<double>(std::max<size_t>(edges.size(), 1));
      for (uint32_t k = 0; k <= 4; ++k) {
        bench.counters["pct_level" + std::to_string(k)] =
            100.0 * static_cast<double>(std::count(levels.begin(), levels.end(), k)) /
            static_cast<double>(levels.size());
      }
    } else if (bLts) {
      const double steps =
          static_cast<double>(timer->Passes[static_cast<size_t>(EQVKKernel::ClockCS)]);
      const double subSteps =
          static_cast<double>(timer->Passes[static_cast<size_t>(EQVKKernel::LtsClockCS)]);
      plainShare = steps / std::max(steps + subSteps, 1.0);
    }
    return true;
  };
  for (auto _ : bench) {
    // Each run takes each place in a turn once: a run's place in its turn changes its pace.
    for (int32_t turn = 0; turn < 3; ++turn) {
      for (int32_t place = 0; place < 3; ++place) {
        const int32_t which = (turn + place) % 3;
        if (!(which == 0   ? run(false, 0.0f, plain)
              : which == 1 ? run(true, LtsPaysFrom, lts)
                           : run(true, 0.0f, forced))) {
          return;
        }
      }
    }
  }
  bench.counters["compartments"] = site->NumNodes;
  bench.counters["plain_sim_s_per_wall_s"] = plain;
  bench.counters["lts_sim_s_per_wall_s"] = lts;
  bench.counters["lts_speedup"] = lts / std::max(plain, 1e-9);
  bench.counters["plain_step_share"] = plainShare;
  bench.counters["always_lts_sim_s_per_wall_s"] = forced;
  bench.counters["always_lts_speedup"] = forced / std::max(plain, 1e-9);
  // Of the always-local run's end, to compare builds (runs cut short by the wall budget differ).
  bench.counters["lts_digest_hi"] = std::floor(digest / 4096.0);
  bench.counters["lts_digest_lo"] = std::fmod(digest, 4096.0);
  const FLevelDifference diff = LevelDifference(site, stretch);
  bench.counters["worst_level_diff_m"] = diff.Worst;
  bench.counters["mean_level_diff_m"] = diff.Mean;
}

void BM_LtsSpeedup(benchmark::State& bench) {
  RegisterSolverKernels();
  FRenderCommandQueue::Get();
  LtsSpeedup(bench, MakeBayLikeSite(800, 500));
}

// Real terrain: the San Francisco South quadrangle, one compartment per 30 m cell, its bay and
// ocean shores open to a tide. Three hours of it, as half an hour runs in a fraction of a second.
void BM_LtsSpeedup_RealTerrain(benchmark::State& bench) {
  const std::string folder = test::UsgsDemFolder();
  if (folder.empty()) {
    bench.SkipWithError("The USGS elevation files are not on this machine (QVK_USGS_DEM_DIR).");
    return;
  }
  test::FUsgsDem dem;
  std::string reason;
  if (!test::ReadUsgsDem(folder + "/san_francisco_south.dem", dem, &reason)) {
    bench.SkipWithError(reason.c_str());
    return;
  }
  const test::FScopedFolder scratch("bench_terrain");
  test::FFixtureSite fixture = test::BuildDemSite(scratch / "site", dem);
  auto site = std::make_shared<FQVKSiteNetwork>();
  if (!fixture.Ok || !test::WriteFixtureSite(fixture, fixture.Error) ||
      !ReadSiteFolder(*site, fixture.Folder, reason)) {
    bench.SkipWithError(("The terrain site was not made: " + fixture.Error + reason).c_str());
    return;
  }
  LtsSpeedup(bench, site, 3.0 * 3600.0);
}

// The valley of BM_Valley: rain on every cell of a shallow sheet.
void BM_LtsSpeedup_Valley(benchmark::State& bench) {
  RegisterSolverKernels();
  FRenderCommandQueue::Get();
  const std::shared_ptr<FQVKSiteNetwork> site = MakeValleySite();
  if (!site) {
    bench.SkipWithError("The valley was not built.");
    return;
  }
  LtsSpeedup(bench, site);
}

// Simulated hours per wall minute of a 24-hour run, timed over as much of it as 60 wall seconds
// allow (the rest of the run goes at the same pace). A local run is run as the program runs it:
// plain steps in its place while its levels gain too little.
void WholeRun(benchmark::State& bench, const std::shared_ptr<FQVKSiteNetwork>& site, bool bLts) {
  RegisterSolverKernels();
  FRenderCommandQueue::Get();
  site->TEnd = 86400.0f;
  double speed = 0.0;
  double simulated = 0.0;
  for (auto _ : bench) {
    auto timer = std::make_shared<FTimingDevice>(std::make_shared<FCpuComputeDevice>());
    FQVKGpuSolver solver;
    solver.Init(site, 200, timer);
    solver.SetSolver(bLts, 4, LtsPaysFrom);
    speed = SimSpeed(solver, 500, 86400.0, 60.0, &simulated);
    FlushRenderingCommands();
    if (std::getenv("QVK_BENCH_PASSES") != nullptr) {
      PrintPassTimes(*timer);
    }
  }
  bench.counters["compartments"] = site->NumNodes;
  bench.counters["simulated_h"] = simulated / 3600.0;
  bench.counters["sim_h_per_wall_min"] = speed * 60.0 / 3600.0;
  bench.counters["wall_min_for_24h"] = 24.0 / std::max(speed * 60.0 / 3600.0, 1e-9);
}

std::shared_ptr<FQVKSiteNetwork> DefaultSite() {
  auto site = std::make_shared<FQVKSiteNetwork>();
  std::string error;
  const std::string folder = JoinPath(Paths::DataDir(), "DefaultBay");
  if (!ReadSiteFolder(*site, folder, error)) {
    std::fprintf(stderr, "The default site did not load: %s\n", error.c_str());
  }
  return site;
}

void BM_DayRun_DefaultSite_Plain(benchmark::State& s) {
  WholeRun(s, DefaultSite(), false);
}
void BM_DayRun_DefaultSite_Lts(benchmark::State& s) {
  WholeRun(s, DefaultSite(), true);
}
void BM_DayRun_LargeSite_Plain(benchmark::State& s) {
  WholeRun(s, MakeSite(EWater::LowLandWet, false), false);
}
void BM_DayRun_LargeSite_Lts(benchmark::State& s) {
  WholeRun(s, MakeSite(EWater::LowLandWet, false), true);
}

BENCHMARK(BM_LtsSpeedup)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_LtsSpeedup_RealTerrain)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_LtsSpeedup_Valley)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DayRun_DefaultSite_Plain)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DayRun_DefaultSite_Lts)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DayRun_LargeSite_Plain)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DayRun_LargeSite_Lts)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
