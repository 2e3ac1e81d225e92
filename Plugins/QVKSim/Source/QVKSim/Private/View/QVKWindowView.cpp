/*
 * Keeps the terrain mesh, camera and cursor of the windowed view. Building the mesh raises its
 * version, which tells the renderer to upload it, and places the camera the first time.
 * UpdateCursorProbe turns the last stored cursor position into a world ray through the current
 * camera and hands it to the actor.
 */
#include "View/QVKWindowView.h"

#include "Run/QVKSiteActor.h"
#include "View/QVKTerrainMesh.h"
#include "View/QVKViewPawn.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

void FQVKWindowView::BuildTerrainMesh(AQVKSiteActor& actor) {
  FQVKHeadlessView::BuildTerrainMesh(actor);
  if (!actor.Site || actor.Site->PixW < 1 || actor.Site->PixH < 1) {
    return;
  }
  Mesh = MakeTerrainMeshData(*actor.Site, actor.MeshStride, actor.VerticalExaggeration);
  ++MeshVersion;
  // Later rebuilds leave the camera where the user has moved it.
  if (!bCameraPlaced) {
    PlaceCamera(actor);
  }
}

void FQVKWindowView::PlaceCamera(const AQVKSiteActor& actor) {
  if (!actor.Site) {
    return;
  }
  const AQVKViewPawn defaults;
  const FQVKTransform transform = actor.GetRootTransform();
  // Pixels times metres per pixel times 100 gives centimetres: 1000 pixels of 2 m make 200000.
  const double w = static_cast<double>(actor.Site->PixW) * actor.Site->PixelSize * 100.0;
  const double h = static_cast<double>(actor.Site->PixH) * actor.Site->PixelSize * 100.0;
  MapBaseZ = transform.Translation.Z;
  MapExtentCm = std::hypot(w * transform.Scale.X, h * transform.Scale.Y);
  const double height = std::max(w, h) * defaults.StartHeightFraction;
  // The clamp keeps the tangent below away from zero and from its pole.
  const double pitch = std::clamp<double>(defaults.StartPitch, -89.0, -5.0);
  // Moves the camera back until its centre ray meets the base plane at the map's middle: at a
  // pitch of -45 degrees, as far back as it is high.
  const double back = height / std::tan(-pitch * std::numbers::pi / 180.0);
  const FQVKVector centre = transform.TransformPosition({w * 0.5, h * 0.5, 0.0});
  Camera.X = centre.X;
  Camera.Y = centre.Y + back; // south of the middle, looking north
  Camera.Z = MapBaseZ + height;
  Camera.PitchDeg = static_cast<float>(pitch);
  Camera.YawDeg = 0.0f;
  bCameraPlaced = true;
}

double FQVKWindowView::CameraHeightMeters(const AQVKSiteActor& actor) const {
  if (!bCameraPlaced) {
    // With no camera placed the height counts as enormous, not as zero.
    return 1e9;
  }
  return (Camera.Z - actor.GetRootTransform().Translation.Z) * 0.01;
}

void FQVKWindowView::SetCursorPosition(double x, double y, int width, int height) {
  bCursor = true;
  CursorX = x;
  CursorY = y;
  CursorViewWidth = width;
  CursorViewHeight = height;
}

bool FQVKWindowView::DeprojectScreenPoint(double x, double y, int width, int height,
                                          FQVKVector& outOrigin, FQVKVector& outDirection) const {
  if (width < 1 || height < 1 || !bCameraPlaced) {
    return false;
  }
  // The inverse of the camera's projection (see MakeCameraMatrices): a view point (nx, ny) lies
  // along forward + right nx / fx + up ny / fy.
  constexpr double DegToRad = std::numbers::pi / 180.0;
  const double pitch = std::clamp<double>(Camera.PitchDeg, -89.9, 89.9) * DegToRad;
  const double yaw = Camera.YawDeg * DegToRad;
  // At zero yaw and pitch this is (0, -1, 0), north; `up`, the cross product of forward and right,
  // is then (0, 0, 1).
  const std::array<double, 3> forward{std::cos(pitch) * std::sin(yaw),
                                      -std::cos(pitch) * std::cos(yaw), std::sin(pitch)};
  const std::array<double, 3> right{std::cos(yaw), std::sin(yaw), 0.0};
  const std::array<double, 3> up{forward[1] * right[2] - forward[2] * right[1],
                                 forward[2] * right[0] - forward[0] * right[2],
                                 forward[0] * right[1] - forward[1] * right[0]};
  // The field of view is horizontal. At 90 degrees `fx` is 1, and a 1600 by 800 view has `fy` 2.
  const double fx = 1.0 / std::tan(std::clamp<double>(Camera.FovDeg, 1.0, 170.0) * DegToRad * 0.5);
  const double fy = fx * std::max(static_cast<double>(width) / height, 1e-3);
  // Pixels become -1..1 with y turned upward: x = 600 of 800 gives 0.5.
  const double nx = 2.0 * x / width - 1.0;
  const double ny = 1.0 - 2.0 * y / height;
  std::array<double, 3> d{};
  for (size_t i = 0; i < 3; ++i) {
    d[i] = forward[i] + right[i] * nx / fx + up[i] * ny / fy;
  }
  // At least 1, since the offsets are perpendicular to the unit forward vector, so the division is
  // defined.
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  outOrigin = {Camera.X, Camera.Y, Camera.Z};
  outDirection = {d[0] / length, d[1] / length, d[2] / length};
  return true;
}

void FQVKWindowView::UpdateCursorProbe(AQVKSiteActor& actor) {
  FQVKVector origin;
  FQVKVector direction;
  if (bCursor && DeprojectScreenPoint(CursorX, CursorY, CursorViewWidth, CursorViewHeight, origin,
                                      direction)) {
    actor.ProbeAlongRay(&origin, &direction);
  } else {
    // The actor is called without a ray too, so it learns that the cursor points nowhere.
    actor.ProbeAlongRay(nullptr, nullptr);
  }
}
