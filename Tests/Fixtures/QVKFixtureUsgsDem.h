#pragma once
// Real terrain for the tests and benchmarks: a reader of the USGS DEM format (the old 1024-byte
// record layout: one type A header record, then one B record per south-to-north profile), a
// writer of the same format for small cuts, and a site built from the elevations.

#include "QVKFixtureSites.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvk::test {

// A DEM on its own regular grid of UTM cells. Row 0 is the southern row; cells without data
// (outside the quadrangle, or void) are NaN.
struct FUsgsDem {
  std::string Title;
  int32_t Zone = 0;
  int32_t Cols = 0;
  int32_t Rows = 0;
  double West = 0.0;  // easting of column 0's cells
  double South = 0.0; // northing of row 0's cells
  double Spacing = 0.0;
  std::vector<float> Metres; // Rows x Cols, row-major from the south-west corner

  float At(int32_t col, int32_t row) const {
    return Metres[static_cast<size_t>(row) * static_cast<size_t>(Cols) + static_cast<size_t>(col)];
  }
  // The cells [col0, col0 + cols) x [row0, row0 + rows), which must lie inside.
  FUsgsDem Cut(int32_t col0, int32_t row0, int32_t cols, int32_t rows) const;
};

// Reads a DEM from its bytes; `file` names it in the reason. False with a whole-sentence reason
// when the bytes are not a DEM this reader can place on a grid.
bool ParseUsgsDem(std::string_view bytes, const std::string& file, FUsgsDem& dem,
                  std::string* reason);
bool ReadUsgsDem(const std::string& path, FUsgsDem& dem, std::string* reason);

// The file's bytes for a DEM (elevations in centimetres, metres as the unit; each profile from
// its first to its last cell with data).
std::string UsgsDemBytes(const FUsgsDem& dem);

// The folder of the two San Francisco quadrangles ($QVK_USGS_DEM_DIR, else the shared data
// folder beside the checkout); empty when neither holds them.
std::string UsgsDemFolder();
// The cut of the San Francisco North quadrangle kept in the source tree (the eastern waterfront
// and the bay beside it, 64 x 64 cells of 30 m), readable on every machine.
std::string UsgsDemCutPath();
// Where the cut lies in the full quadrangle's grid.
inline constexpr int32_t UsgsCutCol0 = 300;
inline constexpr int32_t UsgsCutRow0 = 24;
inline constexpr int32_t UsgsCutSize = 64;

struct FDemSiteOptions {
  int32_t Block = 1;     // cells a side of one compartment
  float TideMean = 0.5f; // the open edges' tide, a sine from its mean at time 0
  float TideAmplitude = 0.4f;
  float TidePeriod = 44712.0f;
  float TideStep = 600.0f;
  int32_t TideRows = 76;
  float RainMmPerHour = 0.0f; // over the whole run
  int32_t NumLevels = 12;
};

// One compartment per block of cells that has data; cells at or below 0 are water, and a
// compartment whose water touches the map's border (its edge or a cell without data) is an open
// edge following the tide. Water compartments start at the tide's first level. Nodes["edge"] is
// an open-edge compartment, Nodes["inland"] the highest.
FFixtureSite BuildDemSite(const std::string& folder, const FUsgsDem& dem,
                          const FDemSiteOptions& options = {});

} // namespace qvk::test
