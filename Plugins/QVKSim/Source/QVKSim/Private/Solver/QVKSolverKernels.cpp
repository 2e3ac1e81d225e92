#include "Solver/QVKSolverKernels.h"

#include "Platform/Compute/QVKKernelPrelude.h"

#include <mutex>

namespace qvk::kernel {
#include "Plugins/QVKSim/Shaders/Private/QVKSim.usf"
#include "Plugins/QVKSim/Shaders/Private/QVKSimLTS.usf"

QVK_CPU_ENTRY_1D(LinkAreaCS, FQVKSimParameters)
QVK_CPU_ENTRY_1D(NodeDtCS, FQVKSimParameters)
QVK_CPU_ENTRY_ONCE(ClockCS, FQVKSimParameters)
QVK_CPU_ENTRY_1D(LinkFluxCS, FQVKSimParameters)
QVK_CPU_ENTRY_1D(NodeScaleCS, FQVKSimParameters)
QVK_CPU_ENTRY_1D(LinkScaleCS, FQVKSimParameters)
QVK_CPU_ENTRY_1D(NodeUpdateCS, FQVKSimParameters)
QVK_CPU_ENTRY_1D(SoilCS, FQVKSoilParameters)
QVK_CPU_ENTRY_1D(DrainOutCS, FQVKSoilParameters)
QVK_CPU_ENTRY_1D(DrainInCS, FQVKSoilParameters)
QVK_CPU_ENTRY_1D(RechargeCS, FQVKSoilParameters)
QVK_CPU_ENTRY_ONCE(SoilClockCS, FQVKSoilParameters)
QVK_CPU_ENTRY_ONCE(ProbeCS, FQVKRadarParameters)
QVK_CPU_ENTRY_1D(GaugeCS, FQVKGaugeParameters)
QVK_CPU_ENTRY_2D(DepthCS, FQVKDepthParameters)
QVK_CPU_ENTRY_2D(RadarCS, FQVKRadarParameters)
QVK_CPU_ENTRY_1D(LtsLinkAreaCS, FQVKLtsParameters)
QVK_CPU_ENTRY_1D(LtsNodeDtCS, FQVKLtsParameters)
QVK_CPU_ENTRY_ONCE(LtsClockCS, FQVKLtsParameters)
QVK_CPU_ENTRY_1D(LtsNodeLevelCS, FQVKLtsParameters)
QVK_CPU_ENTRY_1D(LtsSmoothACS, FQVKLtsParameters)
QVK_CPU_ENTRY_1D(LtsSmoothBCS, FQVKLtsParameters)
QVK_CPU_ENTRY_1D(LtsLinkLevelCS, FQVKLtsParameters)
QVK_CPU_ENTRY_1D(LtsNodeMinCS, FQVKLtsParameters)
QVK_CPU_ENTRY_1D(LtsLinkFluxCS, FQVKLtsParameters)
QVK_CPU_ENTRY_1D(LtsNodeScaleCS, FQVKLtsParameters)
QVK_CPU_ENTRY_1D(LtsLinkScaleCS, FQVKLtsParameters)
QVK_CPU_ENTRY_1D(LtsNodeUpdateCS, FQVKLtsParameters)
QVK_CPU_ENTRY_1D(LtsLinkMeanCS, FQVKLtsParameters)

} // namespace qvk::kernel

void RegisterSolverKernels() {
  static std::once_flag once;
  std::call_once(once, [] {
    using qvk::EQVKKernel;
    using qvk::RegisterCpuKernel;
    namespace k = qvk::kernel;
    RegisterCpuKernel(EQVKKernel::LinkAreaCS, &k::LinkAreaCS_Cpu);
    RegisterCpuKernel(EQVKKernel::NodeDtCS, &k::NodeDtCS_Cpu);
    RegisterCpuKernel(EQVKKernel::ClockCS, &k::ClockCS_Cpu);
    RegisterCpuKernel(EQVKKernel::LinkFluxCS, &k::LinkFluxCS_Cpu);
    RegisterCpuKernel(EQVKKernel::NodeScaleCS, &k::NodeScaleCS_Cpu);
    RegisterCpuKernel(EQVKKernel::LinkScaleCS, &k::LinkScaleCS_Cpu);
    RegisterCpuKernel(EQVKKernel::NodeUpdateCS, &k::NodeUpdateCS_Cpu);
    RegisterCpuKernel(EQVKKernel::SoilCS, &k::SoilCS_Cpu);
    RegisterCpuKernel(EQVKKernel::DrainOutCS, &k::DrainOutCS_Cpu);
    RegisterCpuKernel(EQVKKernel::DrainInCS, &k::DrainInCS_Cpu);
    RegisterCpuKernel(EQVKKernel::RechargeCS, &k::RechargeCS_Cpu);
    RegisterCpuKernel(EQVKKernel::SoilClockCS, &k::SoilClockCS_Cpu);
    RegisterCpuKernel(EQVKKernel::ProbeCS, &k::ProbeCS_Cpu);
    RegisterCpuKernel(EQVKKernel::GaugeCS, &k::GaugeCS_Cpu);
    RegisterCpuKernel(EQVKKernel::DepthCS, &k::DepthCS_Cpu);
    RegisterCpuKernel(EQVKKernel::RadarCS, &k::RadarCS_Cpu);
    RegisterCpuKernel(EQVKKernel::LtsLinkAreaCS, &k::LtsLinkAreaCS_Cpu);
    RegisterCpuKernel(EQVKKernel::LtsNodeDtCS, &k::LtsNodeDtCS_Cpu);
    RegisterCpuKernel(EQVKKernel::LtsClockCS, &k::LtsClockCS_Cpu);
    RegisterCpuKernel(EQVKKernel::LtsNodeLevelCS, &k::LtsNodeLevelCS_Cpu);
    RegisterCpuKernel(EQVKKernel::LtsSmoothACS, &k::LtsSmoothACS_Cpu);
    RegisterCpuKernel(EQVKKernel::LtsSmoothBCS, &k::LtsSmoothBCS_Cpu);
    RegisterCpuKernel(EQVKKernel::LtsLinkLevelCS, &k::LtsLinkLevelCS_Cpu);
    RegisterCpuKernel(EQVKKernel::LtsNodeMinCS, &k::LtsNodeMinCS_Cpu);
    RegisterCpuKernel(EQVKKernel::LtsLinkFluxCS, &k::LtsLinkFluxCS_Cpu);
    RegisterCpuKernel(EQVKKernel::LtsNodeScaleCS, &k::LtsNodeScaleCS_Cpu);
    RegisterCpuKernel(EQVKKernel::LtsLinkScaleCS, &k::LtsLinkScaleCS_Cpu);
    RegisterCpuKernel(EQVKKernel::LtsNodeUpdateCS, &k::LtsNodeUpdateCS_Cpu);
    RegisterCpuKernel(EQVKKernel::LtsLinkMeanCS, &k::LtsLinkMeanCS_Cpu);
  });
}

float ForcingAt(std::span<const float> forcing, int32_t numForce, int32_t numForceT, float forceDt,
                int32_t column, float t) {
  if (column < 0 || numForce < 1 || numForceT < 2 ||
      forcing.size() < static_cast<size_t>(numForce) * static_cast<size_t>(numForceT)) {
    return 0.0f;
  }
  return qvk::kernel::ForcingAt(forcing.data(), static_cast<uint32_t>(numForce),
                                static_cast<uint32_t>(numForceT), forceDt,
                                static_cast<uint32_t>(column), t);
}

float ForcingAt(const FQVKSiteNetwork& site, int32_t column, float t) {
  return ForcingAt(site.Forcing, site.NumForce, site.NumForceT, site.ForceDt, column, t);
}

bool ClockAtEnd(const qvk::kernel::FQVKSimParameters& p, std::span<const float> clock) {
  if (clock.size() < 3) {
    return false;
  }
  return !(qvk::kernel::ClockLeft(clock.data(), qvk::kernel::ClockEnd(&p)) > 0.0f);
}

bool PlainStepLandsAtEnd(const qvk::kernel::FQVKSimParameters& p, std::span<const float> clock,
                         uint32_t dtBits) {
  if (clock.size() < 3) {
    return false;
  }
  namespace k = qvk::kernel;
  return k::StepLands(k::ClockLeft(clock.data(), k::ClockEnd(&p)), k::PlainStepLength(&p, dtBits));
}

namespace {
bool HoldsStageTable(const FQVKSiteNetwork& site, int32_t node) {
  if (node < 0 || node >= site.NumNodes || site.NumLevels < 1) {
    return false;
  }
  const size_t end = (static_cast<size_t>(node) + 1) * static_cast<size_t>(site.NumLevels);
  return end <= site.NodeLev.size() && end <= site.NodeVol.size() && end <= site.NodeArea.size();
}
} // namespace

float KernelVolumeAtLevel(const FQVKSiteNetwork& site, int32_t node, float level) {
  if (!HoldsStageTable(site, node)) {
    return 0.0f;
  }
  return qvk::kernel::StageVolumeAtLevel(
      site.NodeLev.data(), site.NodeVol.data(), site.NodeArea.data(),
      static_cast<uint32_t>(site.NumLevels), static_cast<uint32_t>(node), level);
}

float KernelLevelAtVolume(const FQVKSiteNetwork& site, int32_t node, float volume) {
  if (!HoldsStageTable(site, node)) {
    return 0.0f;
  }
  return qvk::kernel::StageLevelAtVolume(
      site.NodeLev.data(), site.NodeVol.data(), site.NodeArea.data(),
      static_cast<uint32_t>(site.NumLevels), static_cast<uint32_t>(node), volume);
}

float KernelLevelAtVolumeCached(const FQVKSiteNetwork& site, int32_t node, float volume,
                                std::vector<qvk::kernel::float4>& rows) {
  if (!HoldsStageTable(site, node)) {
    return 0.0f;
  }
  if (rows.size() != static_cast<size_t>(site.NumNodes)) {
    rows.assign(static_cast<size_t>(site.NumNodes), qvk::kernel::float4{0.0f, 0.0f, -1.0f, 0.0f});
  }
  return qvk::kernel::StageLevelAtVolumeCached(
      site.NodeLev.data(), site.NodeVol.data(), site.NodeArea.data(),
      static_cast<uint32_t>(site.NumLevels), static_cast<uint32_t>(node), volume, rows.data());
}

FQVKPixelWater PixelWaterAt(const FQVKSiteNetwork& site, std::span<const float> levels,
                            int32_t pixel) {
  FQVKPixelWater out;
  const size_t pixels =
      static_cast<size_t>(std::max(site.PixW, 0)) * static_cast<size_t>(std::max(site.PixH, 0));
  const size_t n = static_cast<size_t>(std::max(site.NumNodes, 0));
  if (pixel < 0 || static_cast<size_t>(pixel) >= pixels || site.PixNode.size() != pixels ||
      site.PixZ.size() != pixels || site.PixSpill.size() != pixels || levels.size() < n) {
    return out;
  }
  const bool bSub = site.PixNode2.size() == pixels && site.PixSubA.size() == pixels &&
                    site.PixSubB.size() == pixels;
  const bool bClass = site.PixClass.size() == pixels;
  const auto p = static_cast<size_t>(pixel);
  const qvk::kernel::float2 w = qvk::kernel::PixelWater(
      site.PixNode.data(), site.PixZ.data(), site.PixSpill.data(), levels.data(),
      static_cast<qvk::kernel::uint>(n), bSub ? 1u : 0u, bSub ? site.PixNode2.data() : nullptr,
      bSub ? site.PixSubA.data() : nullptr, bSub ? site.PixSubB.data() : nullptr, bClass ? 1u : 0u,
      bClass ? site.PixClass[p] : 0u, static_cast<qvk::kernel::uint>(p));
  out.Depth = w.x;
  out.WetShare = w.y;
  return out;
}

FQVKKernelConstants CompiledKernelConstants() {
  FQVKKernelConstants c;
  c.SoilQuick = static_cast<float>(SOIL_QUICK);
  c.SoilSlow = static_cast<float>(SOIL_SLOW);
  c.SoilHours = static_cast<float>(SOIL_HOURS);
  c.LtsMargin = static_cast<float>(LTS_MARGIN);
  c.LtsTidalZ = static_cast<float>(LTS_TIDAL_Z);
  return c;
}
