/*
 * Compiles the flood shader sources as C++ and expands one kernel list into both the info table
 * and the CPU entry points, which are registered together. The rest are host-side wrappers around
 * functions of those same shaders: each checks sizes and indices first, as the shader code gets
 * bare pointers, then makes the call, so that host readouts follow the rule the kernels follow.
 * The wrappers keep no state between calls; the one cache belongs to the caller and is passed in.
 */
#include "Solver/QVKSolverKernels.h"

#include "Platform/Compute/QVKKernelPrelude.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace qvk {
#define QVK_FLOOD_STRUCT_INFO(TYPE, LIST) QVK_DEFINE_PARAMETER_STRUCT_INFO(TYPE, LIST)
QVK_PARAMETER_STRUCT_LIST(QVK_FLOOD_STRUCT_INFO)
#undef QVK_FLOOD_STRUCT_INFO
} // namespace qvk

namespace qvk::kernel {
#include "Plugins/QVKSim/Shaders/Private/QVKSim.usf"
#include "Plugins/QVKSim/Shaders/Private/QVKSimLTS.usf"

// The sources included above bring their defines with them, so a shader constant that drifts from
// the header's, from which block and stretch counts are worked out, stops the build here.
static_assert(LTS_LEVELS == LtsCountLevels);
static_assert(LTS_BLOCK == LtsBlockItems);
static_assert(LTS_SCAN == LtsStretchItems);

// One CPU entry per kernel of the list.
#define QVK_FLOOD_CPU_ENTRY(NAME, SRC, PARAMS, SHAPE, GX, GY) QVK_CPU_ENTRY_##SHAPE(NAME, PARAMS)
// SHAPE is pasted into the macro name to choose the kind of entry. This has to follow the shader
// includes, in the same namespace, and yields the NAME_Cpu functions whose addresses are taken at
// registration.
QVK_KERNEL_LIST(QVK_FLOOD_CPU_ENTRY)
#undef QVK_FLOOD_CPU_ENTRY

} // namespace qvk::kernel

std::span<const qvk::FKernelInfo> qvk::FloodKernelTable() {
  // Built on the first call and kept until the program ends, so the returned span stays valid. A
  // list longer than NumKernels does not compile.
  static const std::array<FKernelInfo, NumKernels> table = {{
#define QVK_FLOOD_ROW(NAME, SRC, PARAMS, SHAPE, GX, GY)                                            \
  QVK_KERNEL_INFO_ROW(NAME, "FQVK" #NAME, "/Plugin/QVKSim/Private/" #SRC ".usf", PARAMS, SHAPE,    \
                      GX, GY),
      QVK_KERNEL_LIST(QVK_FLOOD_ROW)
#undef QVK_FLOOD_ROW
  }};
  return table;
}

void RegisterSolverKernels() {
  static std::once_flag once;
  // A second caller arriving meanwhile waits for the first, so the kernels are registered by the
  // time any call returns.
  std::call_once(once, [] {
    static const std::array<qvk::FCpuKernelFn, qvk::NumKernels> cpu = {{
#define QVK_FLOOD_CPU_FN(NAME, SRC, PARAMS, SHAPE, GX, GY) &qvk::kernel::NAME##_Cpu,
        QVK_KERNEL_LIST(QVK_FLOOD_CPU_FN)
#undef QVK_FLOOD_CPU_FN
    }};
    // The list generates both, so they always agree; the kernel list tests hold the rows.
    qvk::RegisterKernelTable(qvk::FloodKernelTable(), cpu);
  });
}

float ForcingAt(std::span<const float> forcing, int32_t numForce, int32_t numForceT, float forceDt,
                int32_t column, float t) {
  // A negative column has to stop here, as the cast below would turn -1 into 4294967295. The table
  // size is multiplied as size_t because 70000 columns by 40000 rows would overflow int32_t.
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
  // Written as "not greater than" so that a NaN also counts as the end.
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

bool RecordDueAt(std::span<const float> clock) {
  if (clock.size() < 4) {
    // Unlike the two checks above, a clock that is too short answers true here.
    return true;
  }
  float c[4] = {clock[0], clock[1], clock[2], clock[3]};
  return qvk::kernel::RecordDue(c) != 0;
}

namespace {
bool HoldsStageTable(const FQVKSiteNetwork& site, int32_t node) {
  if (node < 0 || node >= site.NumNodes || site.NumLevels < 1) {
    return false;
  }
  // One past the node's last row, the tables lying node after node: node 2 with 10 levels needs 30
  // entries in each of the three arrays.
  const size_t end = (static_cast<size_t>(node) + 1) * static_cast<size_t>(site.NumLevels);
  return end <= site.NodeLev.size() && end <= site.NodeVol.size() && end <= site.NodeArea.size();
}
} // namespace

// A result of 0 may be a real volume or a node without a table; callers that must tell them apart
// have to check beforehand.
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
  // Only the count is compared, so rows kept for another site with as many compartments would
  // stay: keep one vector per site.
  if (rows.size() != static_cast<size_t>(site.NumNodes)) {
    rows.assign(static_cast<size_t>(site.NumNodes), qvk::kernel::float4{0.0f, 0.0f, -1.0f, 0.0f});
  }
  return qvk::kernel::StageLevelAtVolumeCached(
      site.NodeLev.data(), site.NodeVol.data(), site.NodeArea.data(),
      static_cast<uint32_t>(site.NumLevels), static_cast<uint32_t>(node), volume, rows.data());
}

namespace {

size_t MapPixels(const FQVKSiteNetwork& site) {
  // Negative sizes become 0 before the cast, which would otherwise make them huge.
  return static_cast<size_t>(std::max(site.PixW, 0)) * static_cast<size_t>(std::max(site.PixH, 0));
}

bool HasSubPixels(const FQVKSiteNetwork& site) {
  const size_t pixels = MapPixels(site);
  // All three rasters or none: an incomplete set is treated as having no sub-pixels.
  return site.PixNode2.size() == pixels && site.PixSubA.size() == pixels &&
         site.PixSubB.size() == pixels;
}

// The caller has already checked p against PixZ and PixSpill, which are indexed here unchecked.
FQVKPixelWater WaterOfLevels(const FQVKSiteNetwork& site, size_t p, float own, float second,
                             bool bSecond) {
  const bool bSub = HasSubPixels(site);
  const bool bClass = p < site.PixClass.size();
  // An absent raster is never indexed: it goes in as 0 beside a flag of 0. The second level counts
  // only when the sub-pixel rasters exist as well.
  const qvk::kernel::float4 w = qvk::kernel::PixelWaterOfLevels(
      own, second, bSub && bSecond ? 1u : 0u, site.PixZ[p], site.PixSpill[p], bSub ? 1u : 0u,
      bSub ? site.PixSubA[p] : 0u, bSub ? site.PixSubB[p] : 0u, bClass ? 1u : 0u,
      bClass ? site.PixClass[p] : 0u);
  FQVKPixelWater out;
  out.Depth = w.x;
  out.WetShare = w.y;
  // Mean of the two levels weighted by their wet parts. With w.z = 0.25, w.w = 0.5 and w.y = 0.75,
  // a second level of 2 and an own level of 5 give (0.5 + 2.5) / 0.75 = 4. A nearly dry pixel
  // takes its own level, which avoids dividing by almost nothing.
  out.Level = w.y > 0.0001f ? (w.z * second + w.w * own) / w.y : own;
  return out;
}

} // namespace

FQVKPixelWater PixelWaterAt(const FQVKSiteNetwork& site, std::span<const float> levels,
                            int32_t pixel) {
  const size_t pixels = MapPixels(site);
  const size_t n = static_cast<size_t>(std::max(site.NumNodes, 0));
  // Levels must cover every compartment, so that any node below n can be read from it.
  if (pixel < 0 || static_cast<size_t>(pixel) >= pixels || site.PixNode.size() != pixels ||
      site.PixZ.size() != pixels || site.PixSpill.size() != pixels || levels.size() < n) {
    return {};
  }
  const auto p = static_cast<size_t>(pixel);
  const uint32_t node = site.PixNode[p];
  if (node >= n) {
    return {};
  }
  const bool bSub = HasSubPixels(site);
  // Here n stands for "no second compartment", as it fails the test below.
  const uint32_t node2 = bSub ? site.PixNode2[p] : n;
  const bool bSecond = node2 < n;
  return WaterOfLevels(site, p, levels[node], bSecond ? levels[node2] : 0.0f, bSecond);
}

FQVKPixelWater PixelWaterOfLevels(const FQVKSiteNetwork& site, int32_t pixel, float ownLevel,
                                  float secondLevel) {
  const size_t pixels = MapPixels(site);
  if (pixel < 0 || static_cast<size_t>(pixel) >= pixels || site.PixZ.size() != pixels ||
      site.PixSpill.size() != pixels) {
    FQVKPixelWater dry;
    dry.Level = ownLevel;
    return dry;
  }
  // PixNode and PixNode2 are not consulted, so with sub-pixel rasters the caller answers for
  // secondLevel; without them it is ignored.
  return WaterOfLevels(site, static_cast<size_t>(pixel), ownLevel, secondLevel, true);
}

FQVKFloodedShare FloodedShare(float level, float low, float mid, float high) {
  const qvk::kernel::float2 s = qvk::kernel::SubPartWater(low, mid, high, level);
  if (!(s.x > 0.0f)) {
    return {};
  }
  // s.y is the height taken off the level to give the mean depth: level 1.5 with s.y = 1.2 gives
  // 0.3. Rounding below zero is cut off.
  return {s.x, std::max(level - s.y, 0.0f)};
}

FQVKKernelConstants CompiledKernelConstants() {
  FQVKKernelConstants c;
  // Macros ignore namespaces, so the shaders' defines can be read here by their bare names.
  c.SoilQuick = static_cast<float>(SOIL_QUICK);
  c.SoilSlow = static_cast<float>(SOIL_SLOW);
  c.SoilHours = static_cast<float>(SOIL_HOURS);
  c.LtsMargin = static_cast<float>(LTS_MARGIN);
  c.LtsTidalZ = static_cast<float>(LTS_TIDAL_Z);
  return c;
}
