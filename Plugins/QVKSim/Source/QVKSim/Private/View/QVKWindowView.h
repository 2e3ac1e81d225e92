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
  // The probe under the mouse position the pawn last gave (off without one).
  void UpdateCursorProbe(AQVKSiteActor& actor) override;

  // The mouse over the view (pixels from the top left of a `width` x `height` view), as the view
  // pawn reports it each frame; cleared when the mouse leaves the view.
  void SetCursorPosition(double x, double y, int width, int height);
  void ClearCursorPosition() { bCursor = false; }
  // The world ray through a point of a `width` x `height` view from the camera; false for a view
  // of no size.
  bool DeprojectScreenPoint(double x, double y, int width, int height, FQVKVector& outOrigin,
                            FQVKVector& outDirection) const;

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
  bool bCursor = false;
  double CursorX = 0.0;
  double CursorY = 0.0;
  int CursorViewWidth = 0;
  int CursorViewHeight = 0;
  qvk::FMeshData Mesh;
  uint64_t MeshVersion = 0;
};
