#pragma once
// The map view of the window: everything the headless view keeps, plus the terrain mesh's
// geometry and the camera that the window draws from. The geometry is built on the game thread
// when the actor builds its terrain; the renderer uploads it when its version changes.

#include "Run/QVKServices.h"

#include "Platform/Qt/QVKCamera.h"
#include "Platform/Qt/QVKMeshData.h"

#include <cstdint>

class FQVKWindowView : public FQVKHeadlessView {
public:
  void BuildTerrainMesh(AQVKSiteActor& actor) override;

  // Raised with every new mesh.
  uint64_t GetMeshVersion() const { return MeshVersion; }
  const qvk::FMeshData& GetMesh() const { return Mesh; }

  // The camera in world centimetres; placed over the map when its first mesh is built.
  qvk::FCameraView Camera;
  bool bCameraPlaced = false;
  // The actor's height in world centimetres, which the camera's height is measured from.
  double MapBaseZ = 0.0;
  // The map's diagonal in world centimetres.
  double MapExtentCm = 0.0;

  // Puts the camera over the map of `actor` as the view pawn starts: looking north and down at
  // the map's middle, from a height that is a share of the map's larger side.
  void PlaceCamera(const AQVKSiteActor& actor);

protected:
  double CameraHeightMeters(const AQVKSiteActor& actor) const override;

private:
  qvk::FMeshData Mesh;
  uint64_t MeshVersion = 0;
};
