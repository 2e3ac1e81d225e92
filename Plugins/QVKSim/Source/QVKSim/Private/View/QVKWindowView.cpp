#include "View/QVKWindowView.h"

#include "Run/QVKSiteActor.h"
#include "View/QVKTerrainMesh.h"
#include "View/QVKViewPawn.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void FQVKWindowView::BuildTerrainMesh(AQVKSiteActor& actor) {
  FQVKHeadlessView::BuildTerrainMesh(actor);
  if (!actor.Site || actor.Site->PixW < 1 || actor.Site->PixH < 1) {
    return;
  }
  Mesh = MakeTerrainMeshData(*actor.Site, actor.MeshStride, actor.VerticalExaggeration);
  ++MeshVersion;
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
  const double w = static_cast<double>(actor.Site->PixW) * actor.Site->PixelSize * 100.0;
  const double h = static_cast<double>(actor.Site->PixH) * actor.Site->PixelSize * 100.0;
  MapBaseZ = transform.Translation.Z;
  MapExtentCm = std::hypot(w * transform.Scale.X, h * transform.Scale.Y);
  const double height = std::max(w, h) * defaults.StartHeightFraction;
  const double pitch = std::clamp<double>(defaults.StartPitch, -89.0, -5.0);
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
    return 1e9;
  }
  return (Camera.Z - actor.GetRootTransform().Translation.Z) * 0.01;
}
