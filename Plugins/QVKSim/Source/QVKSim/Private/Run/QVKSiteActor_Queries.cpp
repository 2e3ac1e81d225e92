/*
 * Answers questions about the loaded site and its run without changing either. One group samples
 * the site's forcing and tide tables at a run time and turns the values into rain, inflow, tide
 * and wind figures; the other converts between map metres, map fractions, latitude and longitude,
 * and world positions. Map x grows east from the site's origin and map y is 0 at the top edge and
 * negative below it, while world units are 100 to the metre before the root transform. Without a
 * site the methods return a neutral value or false, so they can be called before one is loaded.
 */
#include "Run/QVKSiteActor.h"

#include "Run/QVKHistory.h"
#include "Run/QVKRunFolder.h"
#include "Site/QVKProjection.h"
#include "Solver/QVKGpuSolver.h"
#include "Solver/QVKSolverKernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// A column number stored as a float, read back by truncation; -1 (no column) when it is not a
// number of the int32 range.
int32_t TruncatedColumn(float value) {
  // Written as a negated range test so that NaN, which fails both comparisons, also gives -1. The
  // test must precede the cast: converting an out-of-range float to an integer is undefined.
  if (!(value > -2.0e9f && value < 2.0e9f)) {
    return -1;
  }
  return static_cast<int32_t>(value);
}

// Degrees the wind comes from, 0 to 360, for a wind moving towards (u east, v north).
float WindFromDegrees(float u, float v) {
  // Negating both parts turns "towards" into "from", and passing u first measures clockwise from
  // north. A wind moving east, u 10 and v 0, gives -90, which becomes 270: a west wind.
  float deg = static_cast<float>(std::atan2(-u, -v) * 180.0 / std::numbers::pi);
  if (!(deg >= 0.0f)) {
    deg += 360.0f;
  }
  return deg;
}

// Whole rows of a row-major table of `cols` columns that `values` really holds, at most `rows`.
int64_t WholeRows(size_t values, int64_t cols, int64_t rows) {
  if (cols < 1 || rows < 1) {
    return 0;
  }
  // Integer division drops an incomplete last row: 10 values in 4 columns give 2 rows even when
  // the site claims 3.
  return std::min<int64_t>(rows, static_cast<int64_t>(values / static_cast<size_t>(cols)));
}

} // namespace

float AQVKSiteActor::ForcingAt(int32_t column, float seconds) const {
  if (!Site) {
    return 0.0f;
  }
  // The leading :: picks the free function, which this member's name would otherwise hide.
  return ::ForcingAt(*Site, column, seconds);
}

// Linear interpolation between the two table rows around the time. With TideDt 360, second 540
// gives x 1.5, so row 1 and row 2 are mixed half and half. Times before the start use the first
// row, times past the end hold the last, and a column out of range is clamped to the nearest one.
float AQVKSiteActor::TideAt(float seconds, int32_t column) const {
  if (!Site || Site->Tide.empty()) {
    return 0.0f;
  }
  const FQVKSiteNetwork& site = *Site;
  const int32_t cols = std::max(site.NumTideCols, 1);
  const size_t c = static_cast<size_t>(std::clamp(column, 0, cols - 1));
  const int64_t rows = static_cast<int64_t>(site.Tide.size() / static_cast<size_t>(cols));
  if (rows < 1) {
    return 0.0f;
  }
  const double t = seconds > 0.0f ? static_cast<double>(seconds) : 0.0;
  const double x = site.TideDt > 0.0f ? t / static_cast<double>(site.TideDt) : 0.0;
  // Clamped while still a double, so that a very large time cannot overflow the integer row.
  const int64_t r =
      static_cast<int64_t>(std::clamp(std::floor(x), 0.0, static_cast<double>(rows - 1)));
  const float f = static_cast<float>(std::clamp(x - static_cast<double>(r), 0.0, 1.0));
  const int64_t r1 = std::min(r + 1, rows - 1);
  const float a = site.Tide[static_cast<size_t>(r) * static_cast<size_t>(cols) + c];
  const float b = site.Tide[static_cast<size_t>(r1) * static_cast<size_t>(cols) + c];
  return a + (b - a) * f;
}

std::string AQVKSiteActor::GetTideColumnName(int32_t column) const {
  if (!Site || column < 0 || static_cast<size_t>(column) >= Site->TideNames.size()) {
    return "Tide";
  }
  return Site->TideNames[static_cast<size_t>(column)];
}

int32_t AQVKSiteActor::GetTideColumnCount() const {
  return Site ? std::max(Site->NumTideCols, 1) : 1;
}

// The index counts within InflowColumns, not within the forcing table. PrepareRun rebuilds that
// list in ascending column order, so an index kept from an earlier run may mean another column.
float AQVKSiteActor::GetInflowAt(int32_t inflow, float seconds) const {
  if (inflow < 0 || static_cast<size_t>(inflow) >= InflowColumns.size()) {
    return 0.0f;
  }
  return ForcingAt(InflowColumns[static_cast<size_t>(inflow)], seconds) * InflowScale;
}

std::string AQVKSiteActor::GetInflowName(int32_t inflow) const {
  if (!Site || inflow < 0 || static_cast<size_t>(inflow) >= InflowColumns.size()) {
    return {};
  }
  const int32_t column = InflowColumns[static_cast<size_t>(inflow)];
  if (column < 0 || static_cast<size_t>(column) >= Site->ForceNames.size()) {
    return {};
  }
  return Site->ForceNames[static_cast<size_t>(column)];
}

int32_t AQVKSiteActor::GetInflowCount() const {
  return static_cast<int32_t>(InflowColumns.size());
}

float AQVKSiteActor::GetRunSeconds() const {
  // Never 0, so that ratios over the run length stay finite before a site is loaded.
  return Site ? Site->TEnd : 1.0f;
}

float AQVKSiteActor::GetMapRainMmPerHour(float seconds) const {
  return ForcingAt(0, seconds) * 3600000.0f * RainScale;
}

float AQVKSiteActor::GetStationRainMmPerHour(int32_t node, float seconds) const {
  if (!Site || node < 0 || static_cast<size_t>(node) >= Site->NodeRain.size()) {
    return GetMapRainMmPerHour(seconds);
  }
  // X is a scale, Y the weight of the first column, and Z and W two column numbers stored as
  // floats. Weight 0.75 with rates of 0.000002 and 0.000006 blends to 0.000003, or 10.8 mm per
  // hour when both scales are 1.
  const FQVKVec4f& rain = Site->NodeRain[static_cast<size_t>(node)];
  const float scale = rain.X;
  const float weight = rain.Y;
  const float a = ForcingAt(TruncatedColumn(rain.Z), seconds);
  const float b = ForcingAt(TruncatedColumn(rain.W), seconds);
  return (weight * a + (1.0f - weight) * b) * RainScale * scale * 3600000.0f;
}

bool AQVKSiteActor::HasRainForcing() const {
  if (!Site) {
    return false;
  }
  const FQVKSiteNetwork& site = *Site;
  // Bounded by the rows really present, so a table shorter than its stated size is not read past
  // its end. Only column 0 is searched, and RainScale plays no part.
  const int64_t rows = WholeRows(site.Forcing.size(), site.NumForce, site.NumForceT);
  for (int64_t r = 0; r < rows; ++r) {
    if (site.Forcing[static_cast<size_t>(r) * static_cast<size_t>(site.NumForce)] > 0.0f) {
      return true;
    }
  }
  return false;
}

bool AQVKSiteActor::GetWindAt(float seconds, float& outSpeed, float& outFromDeg) const {
  outSpeed = 0.0f;
  outFromDeg = 0.0f;
  // Column 0 is the rain, so a wind column of 0 or less means the site has no wind.
  if (!Site || Site->WindColU <= 0) {
    return false;
  }
  const float u = ForcingAt(Site->WindColU, seconds);
  const float v = ForcingAt(Site->WindColV, seconds);
  outSpeed = std::sqrt(u * u + v * v);
  outFromDeg = WindFromDegrees(u, v);
  return true;
}

float AQVKSiteActor::GetLastRecordedTime() const {
  const std::shared_ptr<FQVKHistory>& recorder = Record.GetRecorder();
  if (!recorder || recorder->NumFrames() < 1) {
    return -1.0f;
  }
  return recorder->GetFrameTime(recorder->NumFrames() - 1);
}

bool AQVKSiteActor::IsSimulatorReady() const {
  return Site && Solver && Solver->IsReady();
}

std::string AQVKSiteActor::GetSiteName() const {
  return Site ? Site->Name : std::string();
}

bool AQVKSiteActor::GetProbeInfo(FQVKProbeInfo& out) const {
  if (!bShowCross || !Probe.IsValid() || !Site) {
    return false;
  }
  out = Probe.GetReadout();
  Utm10ToLatLon(Site->OriginX + Probe.GetMapX(), Site->OriginY + Probe.GetMapY(), out.Lat, out.Lon);
  return true;
}

bool AQVKSiteActor::GetCursorMapFraction(FQVKVector2D& out) const {
  if (!bShowCross || !Site || Site->PixW <= 0 || Site->PixH <= 0 || !(Site->PixelSize > 0.0f)) {
    return false;
  }
  double u = 0.0;
  double v = 0.0;
  const bool bOnMap = Probe.MapFraction(static_cast<double>(Site->PixW) * Site->PixelSize,
                                        static_cast<double>(Site->PixH) * Site->PixelSize, u, v);
  // The fraction is filled in whenever the probe is valid, while the return value comes from
  // MapFraction; a caller has to look at both.
  if (Probe.IsValid()) {
    out = {u, v};
  }
  return bOnMap;
}

FQVKVector2D AQVKSiteActor::GetMapSizeMeters() const {
  if (!Site) {
    return {};
  }
  return {static_cast<double>(Site->PixW) * Site->PixelSize,
          static_cast<double>(Site->PixH) * Site->PixelSize};
}

void AQVKSiteActor::GetMapLatLonBounds(double& minLat, double& maxLat, double& minLon,
                                       double& maxLon) const {
  // The limits start inverted so that the first corner replaces all of them. Without a site they
  // stay that way, with each minimum above its maximum.
  minLat = 90.0;
  maxLat = -90.0;
  minLon = 180.0;
  maxLon = -180.0;
  if (!Site) {
    return;
  }
  const FQVKVector2D size = GetMapSizeMeters();
  // All four corners are needed: UTM grid lines do not run exactly along meridians and parallels,
  // so two opposite corners could miss the extremes.
  const double corners[4][2] = {{0.0, 0.0}, {size.X, 0.0}, {0.0, -size.Y}, {size.X, -size.Y}};
  for (const auto& corner : corners) {
    double lat = 0.0;
    double lon = 0.0;
    Utm10ToLatLon(Site->OriginX + corner[0], Site->OriginY + corner[1], lat, lon);
    minLat = std::min(minLat, lat);
    maxLat = std::max(maxLat, lat);
    minLon = std::min(minLon, lon);
    maxLon = std::max(maxLon, lon);
  }
}

FQVKBox AQVKSiteActor::GetMapWorldBounds() const {
  if (!Site) {
    return {};
  }
  const FQVKVector2D size = GetMapSizeMeters();
  const FQVKTransform transform = GetRootTransform();
  const FQVKVector a =
      transform.TransformPosition({0.0, 0.0, -1200.0 * static_cast<double>(VerticalExaggeration)});
  const FQVKVector b = transform.TransformPosition(
      {size.X * 100.0, size.Y * 100.0, 2000.0 * static_cast<double>(VerticalExaggeration)});
  FQVKBox box;
  // Sorted per axis, because the root transform may mirror an axis and swap which point is lower.
  box.Min = {std::min(a.X, b.X), std::min(a.Y, b.Y), std::min(a.Z, b.Z)};
  box.Max = {std::max(a.X, b.X), std::max(a.Y, b.Y), std::max(a.Z, b.Z)};
  box.bIsValid = true;
  return box;
}

// Takes the height as given, with no ground lookup and no check that the point lies on the map;
// MapPointToWorld is the one that adds the ground.
bool AQVKSiteActor::MapToWorld(float x, float y, float height, FQVKVector& out) const {
  if (!Site) {
    return false;
  }
  out = GetRootTransform().TransformPosition(
      {100.0 * x, -100.0 * y, 100.0 * static_cast<double>(height) * VerticalExaggeration});
  return true;
}

FQVKVector AQVKSiteActor::MapPointToWorld(float x, float y, float lift) const {
  const FQVKSiteNetwork* site = Site.get();
  const float p = site && site->PixelSize > 0.0f ? site->PixelSize : 1.0f;
  // Pixel index 0 is the centre of the first pixel, hence the half: x 25 with 10 m pixels gives
  // 2.0, the centre of the third. Rows count downwards, so y changes sign.
  const double c = static_cast<double>(x) / p - 0.5;
  const double r = -static_cast<double>(y) / p - 0.5;
  double ground = 0.0;
  if (site && site->PixW > 0 && site->PixH > 0 &&
      site->PixZ.size() >= static_cast<size_t>(site->PixW) * static_cast<size_t>(site->PixH)) {
    // The ground of the drawn mesh: bilinear between the vertices of its cell, a vertex every
    // S pixels at pixel centres.
    const double s = std::max(MeshStride, 1);
    // The mesh cell holding the point. With a stride of 4 and c at 10, i is 2, the vertices are
    // columns 8 and 12, and fc below is 0.5.
    const double i = std::floor(c / s);
    const double j = std::floor(r / s);
    // Vertices beyond the map fall back to its border pixels, so the ground is held level past the
    // edge and no read leaves PixZ.
    const auto column = [&](double v) {
      return static_cast<size_t>(std::clamp(v, 0.0, static_cast<double>(site->PixW - 1)));
    };
    const auto row = [&](double v) {
      return static_cast<size_t>(std::clamp(v, 0.0, static_cast<double>(site->PixH - 1)));
    };
    const size_t c0 = column(s * i);
    const size_t c1 = column(s * (i + 1.0));
    const size_t r0 = row(s * j);
    const size_t r1 = row(s * (j + 1.0));
    const size_t w = static_cast<size_t>(site->PixW);
    const auto g = [&](size_t rr, size_t cc) {
      return static_cast<double>(site->PixZ[rr * w + cc]);
    };
    const double fc = c / s - i;
    const double fr = r / s - j;
    const double a = g(r0, c0) + (g(r0, c1) - g(r0, c0)) * fc;
    const double b = g(r1, c0) + (g(r1, c1) - g(r1, c0)) * fc;
    ground = a + (b - a) * fr;
  }
  // Ground below sea level is drawn at 0.
  const FQVKVector local{c * p * 100.0, r * p * 100.0,
                         (std::max(ground, 0.0) + lift) * 100.0 * VerticalExaggeration};
  return GetRootTransform().TransformPosition(local);
}

bool AQVKSiteActor::MapFractionToWorld(const FQVKVector& uv, FQVKVector& out) const {
  if (!Site || Site->PixW <= 0 || Site->PixH <= 0) {
    return false;
  }
  // The comparison comes first so that NaN becomes 0 instead of passing through to the position.
  const double u = uv.X > 0.0 ? std::min(uv.X, 1.0) : 0.0;
  const double v = uv.Y > 0.0 ? std::min(uv.Y, 1.0) : 0.0;
  const FQVKVector2D size = GetMapSizeMeters();
  out = MapPointToWorld(static_cast<float>(u * size.X), static_cast<float>(-(v * size.Y)), 0.0f);
  return true;
}

bool AQVKSiteActor::LatLonToWorld(double lat, double lon, FQVKVector& out) const {
  if (!Site) {
    return false;
  }
  double easting = 0.0;
  double northing = 0.0;
  LatLonToUtm10(lat, lon, easting, northing);
  // The origin is the map's top left corner, so on the map dx runs from 0 to the width and dy from
  // minus the height to 0.
  const double dx = easting - Site->OriginX;
  const double dy = northing - Site->OriginY;
  const FQVKVector2D size = GetMapSizeMeters();
  // Points on the edges count as on the map, within the millimetre that the projection's round
  // trip can miss them by; a point that is not a number does not.
  constexpr double EdgeTolerance = 1e-3;
  if (!(dx >= -EdgeTolerance && dx <= size.X + EdgeTolerance && dy >= -size.Y - EdgeTolerance &&
        dy <= EdgeTolerance)) {
    return false;
  }
  out = MapPointToWorld(static_cast<float>(dx), static_cast<float>(dy), 0.0f);
  return true;
}

// The array starts at the compartment bottoms, not at zero; it is empty without a site.
std::vector<float> AQVKSiteActor::MakeNodeArray() const {
  return Site ? CompartmentBottoms(*Site) : std::vector<float>();
}
