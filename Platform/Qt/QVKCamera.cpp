#include "Platform/Qt/QVKCamera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qvk {
namespace {

using FVec3 = std::array<double, 3>;

FVec3 Cross(const FVec3& a, const FVec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

constexpr double DegToRad = std::numbers::pi / 180.0;

} // namespace

FCameraPlanes PlanesForHeight(double heightCm, double extentCm) {
  // The nearest ground is at least the height away; a fiftieth of it keeps the ratio of far to
  // near within what a 24-bit depth buffer resolves at the terrain.
  const double h = std::isfinite(heightCm) ? std::max(heightCm, 100.0) : 100.0;
  const double extent = std::isfinite(extentCm) ? std::max(extentCm, 0.0) : 0.0;
  FCameraPlanes planes;
  planes.Near = static_cast<float>(std::clamp(h * 0.02, 10.0, 1.0e7));
  planes.Far = static_cast<float>(std::max(h * 20.0 + extent * 2.0, planes.Near * 100.0));
  return planes;
}

FCameraMatrices MakeCameraMatrices(const FCameraView& camera, float aspect,
                                   const FCameraPlanes& planes) {
  const double pitch = std::clamp<double>(camera.PitchDeg, -89.9, 89.9) * DegToRad;
  const double yaw = camera.YawDeg * DegToRad;
  // World y points south, so north is -y.
  const FVec3 forward{std::cos(pitch) * std::sin(yaw), -std::cos(pitch) * std::cos(yaw),
                      std::sin(pitch)};
  const FVec3 right{std::cos(yaw), std::sin(yaw), 0.0};
  const FVec3 up = Cross(forward, right);
  // Rows: right, up, back; the world frame's handedness is flipped on the way, so the terrain is
  // seen the right way round and culling stays off.
  const double a = std::max(aspect, 1e-3f);
  const double fx = 1.0 / std::tan(std::clamp<double>(camera.FovDeg, 1.0, 170.0) * DegToRad * 0.5);
  const double fy = fx * a;
  const double n = planes.Near;
  const double f = planes.Far;
  const double pz = (f + n) / (n - f);
  const double pw = 2.0 * f * n / (n - f);
  // Projection times view (row r, column c), then stored column-major.
  double m[4][4] = {};
  for (int c = 0; c < 3; ++c) {
    m[0][c] = fx * right[c];
    m[1][c] = fy * up[c];
    m[2][c] = pz * -forward[c];
    m[3][c] = forward[c]; // -(-forward)
  }
  m[2][3] = pw;
  FCameraMatrices out;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      out.ViewProjection[static_cast<size_t>(c * 4 + r)] = static_cast<float>(m[r][c]);
    }
  }
  out.Origin = {camera.X, camera.Y, camera.Z};
  return out;
}

double WindowDepth(const FCameraPlanes& planes, double distanceCm) {
  const double n = planes.Near;
  const double f = planes.Far;
  const double ndc = (f + n) / (f - n) - 2.0 * f * n / ((f - n) * distanceCm);
  return ndc * 0.5 + 0.5;
}

} // namespace qvk
