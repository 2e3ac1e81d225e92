#pragma once
// Draws the site actor's terrain with its material and its line batches from the window view's
// mesh and camera. Textures go up only when their source's version changes; the mesh only when
// the view builds a new one.

#include "Platform/Qt/QVKGLDevice.h"
#include "Platform/Qt/QVKTextureCache.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class AQVKSiteActor;
class FQVKWindowView;
struct FQVKLineBatch;

class FQVKViewRenderer {
public:
  bool Initialize(qvk::FGLDevice& device, std::string* reason);
  // `seconds`: platform time, which moves the waves.
  void Render(qvk::FGLDevice& device, const AQVKSiteActor* actor, const FQVKWindowView& view,
              int width, int height, float seconds);
  void Release();

  uint64_t TextureUploads() const { return Textures ? Textures->UploadCount() : 0; }
  uint64_t MeshUploads() const { return MeshUploadCount; }

private:
  void DrawLines(qvk::FGLDevice& device, const AQVKSiteActor& actor);

  qvk::FGLDevice* Device = nullptr;
  qvk::FGLProgram Terrain;
  qvk::FGLProgram Lines;
  qvk::FGLMesh Mesh;
  uint64_t MeshVersion = 0;
  uint64_t MeshUploadCount = 0;
  std::unique_ptr<qvk::FTextureCache> Textures;
  struct FLineEntry {
    std::weak_ptr<const FQVKLineBatch> Source;
    const void* Data = nullptr;
    size_t Count = 0;
    qvk::FGLLineBatch Batch;
    bool bUsed = false;
  };
  std::unordered_map<const FQVKLineBatch*, FLineEntry> LineBatches;
};
