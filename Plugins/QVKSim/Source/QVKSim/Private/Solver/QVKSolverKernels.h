#pragma once
// The flood kernels compiled for the CPU device from "QVKSim.usf" and "QVKSimLTS.usf", and the
// host's views of the same code: the forcing-table reading that the site actor's readouts use,
// the stage-table rules, and the constants the provenance record reads from the sources.

#include "Solver/QVKFloodKernels.h"

#include "Site/QVKSiteNetwork.h"

#include "Platform/Compute/QVKKernelTypes.h"

#include <cstdint>
#include <span>
#include <vector>

// Registers the CPU bodies of the kernels with the compute device; safe to call more than once.
void RegisterSolverKernels();

// Levels local stepping counts its wet links at (the kernels' LTS_LEVELS).
inline constexpr uint32_t LtsCountLevels = 9;
// Items to a block of local stepping's sort by level (the kernels' LTS_BLOCK).
inline constexpr uint32_t LtsBlockItems = 2048;
// Blocks of that sort over a map's compartments (also those of its lists where levels meet).
inline constexpr uint64_t LtsNodeBlockCount(uint64_t nodes) {
  return (nodes + LtsBlockItems - 1) / LtsBlockItems;
}
// Blocks of that sort over a map's links (also those of its wet-link count).
inline constexpr uint64_t LtsLinkBlockCount(uint64_t links) {
  return (links + LtsBlockItems - 1) / LtsBlockItems;
}
// Blocks of that sort on a map: the compartments' blocks, then the links'.
inline constexpr uint64_t LtsBlockCount(uint64_t nodes, uint64_t links) {
  return LtsNodeBlockCount(nodes) + LtsLinkBlockCount(links);
}
// Items to a stretch of a block, which the sort passes over at once (the kernels' LTS_SCAN).
inline constexpr uint32_t LtsStretchItems = 32;
// Stretches of those blocks on a map, a block's last ones empty where it is short.
inline constexpr uint64_t LtsStretchCount(uint64_t nodes, uint64_t links) {
  return LtsBlockCount(nodes, links) * (LtsBlockItems / LtsStretchItems);
}

// A column of a forcing table at simulated time t, by the kernels' own rule: linear between
// rows, time below 0 read as 0, held after the last row, 0 for a column outside the table, a
// table of fewer than two rows, or a table shorter than its rows and columns.
float ForcingAt(std::span<const float> forcing, int32_t numForce, int32_t numForceT, float forceDt,
                int32_t column, float t);
float ForcingAt(const FQVKSiteNetwork& site, int32_t column, float t);

// The clock kernels' rules on a copy of the clock block (`clock` holds at least its slots 0 to
// 2), for the render thread's look at the clock between two steps. Whether the clock stands at
// the time it may run to (the stop or TEnd, whichever comes first), so that every later step
// would take no time:
bool ClockAtEnd(const qvk::kernel::FQVKSimParameters& p, std::span<const float> clock);
// Whether the plain step about to start, with the map's step `dtBits` (DtBits[0] once the step's
// LinkAreaCS has run), is the one that lands on that time.
bool PlainStepLandsAtEnd(const qvk::kernel::FQVKSimParameters& p, std::span<const float> clock,
                         uint32_t dtBits);
// Whether the step about to start begins at or after the time of the next record (`clock` holds
// at least its slots 0 to 3), so that its starting levels belong to that record.
bool RecordDueAt(std::span<const float> clock);

// The kernels' stage-table rules for compartment `node` of a site (0 for a compartment the
// tables do not hold).
float KernelVolumeAtLevel(const FQVKSiteNetwork& site, int32_t node, float level);
float KernelLevelAtVolume(const FQVKSiteNetwork& site, int32_t node, float volume);
// The same through the copies of the rows the last volumes lay in, as the flood step keeps
// them: `rows` holds one per compartment ({0, 0, -1, 0}: none known; it is sized so when it is
// not) and is updated as the step updates it.
float KernelLevelAtVolumeCached(const FQVKSiteNetwork& site, int32_t node, float volume,
                                std::vector<qvk::kernel::float4>& rows);

// The water of one map pixel by the depth view's own rule, so that the point readout and the view
// always agree: the mean depth over its wet part (m, never negative), its wet share (0 to 1, 0
// whenever the depth is 0) and the level over the wet part (that of the pixel's own compartment
// when it is dry). Dry for a pixel or level array the site does not hold.
struct FQVKPixelWater {
  float Depth = 0.0f;
  float WetShare = 0.0f;
  float Level = 0.0f;
};
FQVKPixelWater PixelWaterAt(const FQVKSiteNetwork& site, std::span<const float> levels,
                            int32_t pixel);
// The same from the levels of the pixel's own compartment (PixNode) and of its second one
// (PixNode2, read only with sub-pixel rasters), as the solver's probe answers them.
FQVKPixelWater PixelWaterOfLevels(const FQVKSiteNetwork& site, int32_t pixel, float ownLevel,
                                  float secondLevel);

// Wet share and mean depth of a part of a pixel whose ground rises linearly from `low` through
// `mid` (half its area) to `high`, at water level `level`.
struct FQVKFloodedShare {
  float Share = 0.0f;
  float Depth = 0.0f;
};
FQVKFloodedShare FloodedShare(float level, float low, float mid, float high);

struct FQVKKernelConstants {
  float SoilQuick = 0.0f;
  float SoilSlow = 0.0f;
  float SoilHours = 0.0f;
  float LtsMargin = 0.0f;
  float LtsTidalZ = 0.0f;
};
// The "#define" constants of the two sources as compiled into this program.
FQVKKernelConstants CompiledKernelConstants();
