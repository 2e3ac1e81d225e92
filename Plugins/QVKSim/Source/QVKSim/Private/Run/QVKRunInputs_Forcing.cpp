/*
 * Rebuilds the forcing table row by row from the site's old one, with design rain replacing column
 * 0 and wind added as two last columns, and then adjusts rain shares, tide and starting levels.
 * The old table is read through ForcingAt until the new one is complete, and the starting levels
 * are taken from the tide after its offsets. NodePlan and Tide are changed in place, so a call
 * needs them at their unscaled and unshifted values.
 */
#include "Run/QVKRunInputs.h"

#include "Site/QVKOrography.h"
#include "Site/QVKStormProfiles.h"
#include "Solver/QVKSolverKernels.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

int32_t CeilToInt(double x) {
  return static_cast<int32_t>(std::ceil(x));
}

bool HasPositionPerCompartment(const FQVKSiteNetwork& site) {
  return site.NumNodes > 0 && site.NodeXY.size() == static_cast<size_t>(site.NumNodes);
}

// The lowest level of a compartment's stage table; 0 when the table does not hold it.
float CompartmentBottom(const FQVKSiteNetwork& site, int32_t node) {
  return site.GetBottom(static_cast<size_t>(node));
}

// Lift and shadow of the orography grid at a map position, bilinear between cell centres.
void SampleOrography(const FQVKSiteNetwork& site, const FQVKVec2f& xy, float& lift, float& shadow) {
  const int32_t w = site.OroW;
  const int32_t h = site.OroH;
  // Interpolation needs two rows and two columns. Without a usable grid, lift 0 and shadow 1 leave
  // the plan area unchanged by the terrain.
  if (w < 2 || h < 2 || site.Oro.size() < static_cast<size_t>(w) * static_cast<size_t>(h) ||
      !(site.OroCell > 0.0f)) {
    lift = 0.0f;
    shadow = 1.0f;
    return;
  }
  // Values sit at cell centres, hence the half cell: with cells of 100, X = 150 gives 1.0, the
  // centre of column 1. Rows count up as Y falls.
  float gx = xy.X / site.OroCell - 0.5f;
  float gy = -xy.Y / site.OroCell - 0.5f;
  // NaN positions fall to the first cell rather than into undefined indices.
  gx = std::isfinite(gx) ? std::clamp(gx, 0.0f, static_cast<float>(w) - 1.001f) : 0.0f;
  gy = std::isfinite(gy) ? std::clamp(gy, 0.0f, static_cast<float>(h) - 1.001f) : 0.0f;
  // The clamp keeps c and r at least one short of the last index, so c + 1 and r + 1 exist: 10
  // columns allow 8.999 at most, so c is 8.
  const int32_t c = static_cast<int32_t>(gx);
  const int32_t r = static_cast<int32_t>(gy);
  const float fx = gx - static_cast<float>(c);
  const float fy = gy - static_cast<float>(r);
  const auto at = [&](int32_t row, int32_t col) -> const FQVKVec2f& {
    return site.Oro[static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(col)];
  };
  const FQVKVec2f& a = at(r, c);
  const FQVKVec2f& b = at(r, c + 1);
  const FQVKVec2f& d = at(r + 1, c);
  const FQVKVec2f& e = at(r + 1, c + 1);
  const auto mix = [&](float v00, float v01, float v10, float v11) {
    const float top = v00 + (v01 - v00) * fx;
    const float bottom = v10 + (v11 - v10) * fx;
    return top + (bottom - top) * fy;
  };
  lift = mix(a.X, b.X, d.X, e.X);
  shadow = mix(a.Y, b.Y, d.Y, e.Y);
}

void ScaleRainShares(FQVKSiteNetwork& site, const FQVKScenarioSpec& scenario) {
  const float wetness = WetnessFactor(scenario.Wetness);
  // Must precede the loop, which samples the grid.
  BuildOrographyGrid(site, scenario.InflowFromDeg, scenario.RainShadow);
  const bool bPositions = HasPositionPerCompartment(site);
  const size_t count = std::min(site.NodePlan.size(), static_cast<size_t>(site.NumNodes));
  for (size_t i = 0; i < count; ++i) {
    float lift = 0.0f;
    float shadow = 1.0f;
    if (bPositions) {
      SampleOrography(site, site.NodeXY[i], lift, shadow);
    } else {
      // Without positions the bottom level stands in for the grid: 0 or below gives no lift, 300
      // gives 0.5, 600 and above gives 1.
      lift = std::clamp(CompartmentBottom(site, static_cast<int32_t>(i)) / 600.0f, 0.0f, 1.0f);
    }
    // Lift blends the factor from 1 to HillFactor: HillFactor 3 at lift 0.5 gives 2, and with
    // shadow 0.8 and wetness 1 the area grows 1.6 times.
    site.NodePlan[i] =
        ((scenario.HillFactor - 1.0f) * lift + 1.0f) * site.NodePlan[i] * (shadow * wetness);
  }
  site.RainSweep = scenario.SweepHours * 3600.0f;
  site.RainCells = scenario.RainCells;
  site.RainHill = scenario.HillFactor;
  site.StormVel = FQVKVec2f{12.285f, 8.61f};
}

void OffsetTide(FQVKSiteNetwork& site, const FQVKScenarioSpec& scenario, float scenarioOffset,
                bool bTideFromStations) {
  // Station tides leave out only the anomaly; the sea-level offset and the Kelvin wave still
  // apply.
  const float anomaly = scenario.bOceanAnomaly && !bTideFromStations ? scenario.OceanAnomaly : 0.0f;
  if (scenario.SeaLevelOffset == 0.0f && anomaly == 0.0f && !scenario.bKelvinWave) {
    return;
  }
  const size_t cols = static_cast<size_t>(std::max(site.NumTideCols, 1));
  // Whole rows only; values of an incomplete last row keep their level.
  const size_t rows = site.Tide.size() / cols;
  for (size_t c = 0; c < cols; ++c) {
    const bool bCarquinez = c < site.TideNames.size() &&
                            qvk::ToLower(site.TideNames[c]).find("carquinez") != std::string::npos;
    for (size_t r = 0; r < rows; ++r) {
      // Rows before scenarioOffset get negative hours: with an offset of 86400 s, row 0 is hour
      // -24.
      const float hour = (static_cast<float>(r) * site.TideDt - scenarioOffset) / 3600.0f;
      site.Tide[r * cols + c] +=
          KelvinWaveAt(scenario, hour, bCarquinez) + anomaly + scenario.SeaLevelOffset;
    }
  }
}

// The bay starts flat at the mean boundary level of the first moment, offsets included.
void SetStartingLevels(FQVKSiteNetwork& site) {
  const size_t cols = static_cast<size_t>(std::max(site.NumTideCols, 1));
  if (site.NodeEta0.size() != static_cast<size_t>(site.NumNodes) || site.NumNodes <= 0 ||
      site.Tide.size() < cols) {
    return;
  }
  double sum = 0.0;
  for (size_t c = 0; c < cols; ++c) {
    // The table is row-major, so its first cols values are the boundary levels at time 0.
    sum += site.Tide[c];
  }
  const float mean = static_cast<float>(sum / static_cast<double>(cols));
  for (float& eta : site.NodeEta0) {
    // Levels of -999 or below are left as they are.
    if (eta > -999.0f) {
      eta = mean;
    }
  }
}

} // namespace

void BuildForcingTables(FQVKSiteNetwork& site, const FQVKScenarioSpec& scenario,
                        float scenarioOffset, bool bTideFromStations) {
  const bool bWind = scenario.WindMode != EQVKWindMode::Off && HasPositionPerCompartment(site);
  const bool bDesignRain = HasDesignRain(scenario);
  // The two extra rows carry the table past TEnd: 3600 s gives 8 rows, the last at 4200 s.
  const int32_t rows = 2 + CeilToInt(std::max(static_cast<double>(site.TEnd), 0.0) /
                                     static_cast<double>(ForcingRowSeconds));
  // At least one column, so that design rain has a column 0 even on a site without forcing.
  const int32_t oldCols = std::max(site.NumForce, 1);
  const int32_t cols = oldCols + (bWind ? 2 : 0);
  std::vector<float> table(static_cast<size_t>(rows) * static_cast<size_t>(cols), 0.0f);
  for (int32_t r = 0; r < rows; ++r) {
    const float t = static_cast<float>(r) * ForcingRowSeconds;
    const float hour = (t - scenarioOffset) / 3600.0f;
    float* row = table.data() + static_cast<size_t>(r) * static_cast<size_t>(cols);
    for (int32_t c = 0; c < oldCols; ++c) {
      // Reads the site's old table, so Forcing, NumForce, NumForceT and ForceDt must not change
      // until the loop is over.
      row[c] = ForcingAt(site, c, t);
    }
    if (bDesignRain) {
      // Replaces the site's own rain: 36 mm/h is stored as about 1.0e-5 m/s.
      row[0] = RainRateAt(scenario, hour) * MillimetresPerHourToMetresPerSecond;
    }
    if (bWind) {
      float speed = 0.0f;
      float fromDeg = 0.0f;
      WindAt(scenario, hour, speed, fromDeg);
      const FQVKVector2D wind = WindVector(speed, fromDeg);
      row[oldCols] = static_cast<float>(wind.X);
      row[oldCols + 1] = static_cast<float>(wind.Y);
    }
  }
  site.Forcing = std::move(table);
  site.NumForce = cols;
  site.NumForceT = rows;
  site.ForceDt = ForcingRowSeconds;
  if (bWind) {
    // Names are kept one per column so that the wind's names sit at its columns.
    site.ForceNames.resize(static_cast<size_t>(oldCols));
    site.ForceNames.push_back("wind_u");
    site.ForceNames.push_back("wind_v");
    site.WindColU = oldCols;
    site.WindColV = oldCols + 1;
  }
  // Without design rain the plan areas and the rain band's settings stay untouched.
  if (bDesignRain) {
    ScaleRainShares(site, scenario);
  }
  // Has to come before SetStartingLevels, which averages the first tide row; otherwise the bay
  // would start without the offsets.
  OffsetTide(site, scenario, scenarioOffset, bTideFromStations);
  SetStartingLevels(site);
}
