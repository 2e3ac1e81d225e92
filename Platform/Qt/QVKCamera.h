#pragma once
// The view's camera in world centimetres (x east, y south, z up, as the terrain lies) and its
// projection. The near plane follows the camera's height above the ground, so a view from 30 m
// and one from 100 km both keep the depth buffer's precision where the terrain is.

#include <array>

namespace qvk {

// Column-major, as OpenGL takes it.
using FMatrix4 = std::array<float, 16>;

struct FCameraView {
  double X = 0.0; // cm
  double Y = 0.0;
  double Z = 0.0;
  float PitchDeg = -60.0f; // negative looks down
  float YawDeg = 0.0f;     // 0 looks north, 90 east
  float FovDeg = 90.0f;    // horizontal
};

struct FCameraPlanes {
  float Near = 10.0f; // cm
  float Far = 1.0e6f;
};

// Near and far planes for a camera `heightCm` above the ground below it, seeing ground up to
// `extentCm` away (the map's diagonal).
FCameraPlanes PlanesForHeight(double heightCm, double extentCm);

// World to clip space. The view is built about the camera's own position, so large world
// coordinates lose no precision in single-precision matrices: positions are given relative to
// the camera by the caller's vertex shader through `origin`.
struct FCameraMatrices {
  FMatrix4 ViewProjection{}; // of positions relative to Origin
  std::array<double, 3> Origin{};
};
FCameraMatrices MakeCameraMatrices(const FCameraView& camera, float aspect,
                                   const FCameraPlanes& planes);

// The window depth (0 near to 1 far) of a point `distanceCm` in front of the camera.
double WindowDepth(const FCameraPlanes& planes, double distanceCm);

} // namespace qvk
