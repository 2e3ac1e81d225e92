/*
 * Draws one frame of the running view: sky clear, terrain mesh with the actor's material, then the
 * line batches, both under the same camera matrices. Initialize has to succeed before the first
 * Render, because it makes the texture cache that Render uses even on its early return. Mesh,
 * textures and line buffers stay on the device between frames and are sent again when a version or
 * a batch's source differs from what was last sent. Each path through Render ends the cache's
 * frame.
 */
#include "View/QVKViewRenderer.h"

#include "Run/QVKSiteActor.h"
#include "View/QVKTerrainMaterial.h"
#include "View/QVKWindowView.h"

#include "Platform/Compute/QVKRenderTarget.h"

#include <QOpenGLExtraFunctions>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <variant>

namespace {

// The clear colour behind the terrain: a hazy sky, as sRGB.
constexpr float SkyR = 0.53f;
constexpr float SkyG = 0.62f;
constexpr float SkyB = 0.70f;

// Two formats are told apart here: whatever is not RG32F is passed on as RGBA16F, so a further
// render target format needs its own case.
qvk::ETextureFormat ToTextureFormat(qvk::ERenderTargetFormat format) {
  return format == qvk::ERenderTargetFormat::RG32F ? qvk::ETextureFormat::RG32F
                                                   : qvk::ETextureFormat::RGBA16F;
}

} // namespace

// Stops at the first program that fails to build and leaves its message in `reason`; the line
// program is not tried once the terrain program has failed.
bool FQVKViewRenderer::Initialize(qvk::FGLDevice& device, std::string* reason) {
  Device = &device;
  Textures = std::make_unique<qvk::FTextureCache>(device);
  if (!Terrain.Build(device, TerrainVertexShader, TerrainFragmentShader, reason)) {
    return false;
  }
  return Lines.Build(device, qvk::LineVertexShader, qvk::LineFragmentShader, reason);
}

void FQVKViewRenderer::Release() {
  // The cache does not exist until Initialize has run, so Release can also be called before it.
  if (Textures) {
    Textures->Clear();
  }
  Mesh.Release();
  for (auto& [key, entry] : LineBatches) {
    (void)key;
    entry.Batch.Release();
  }
  LineBatches.clear();
  Terrain.Release();
  Lines.Release();
  // Back to 0, so that the next Render sees a different version and uploads the mesh again.
  MeshVersion = 0;
}

void FQVKViewRenderer::Render(qvk::FGLDevice& device, const AQVKSiteActor* actor,
                              const FQVKWindowView& view, int width, int height, float seconds) {
  QOpenGLExtraFunctions& gl = device.GL();
  gl.glViewport(0, 0, width, height);
  gl.glClearColor(SkyR, SkyG, SkyB, 1.0f);
  gl.glClearDepthf(1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The clear above has already run, so a view with no site or no placed camera still shows plain
  // sky. The size test also keeps the aspect ratio below from dividing by zero.
  if (!actor || !actor->Site || !view.bCameraPlaced || width < 1 || height < 1) {
    Textures->EndFrame();
    return;
  }
  gl.glEnable(GL_DEPTH_TEST);
  gl.glDepthFunc(GL_LEQUAL);
  gl.glDisable(GL_CULL_FACE);
  gl.glDisable(GL_BLEND);

  if (view.GetMeshVersion() != MeshVersion) {
    std::string reason;
    // An empty mesh that fails to upload gives no warning. The version is stored after a failure
    // too, so a bad mesh is tried and reported once, not on every frame.
    if (!Mesh.Upload(device, view.GetMesh(), &reason) && view.GetMesh().VertexCount() > 0) {
      std::fprintf(stderr, "qvksim: warning: the terrain mesh was not drawn: %s\n", reason.c_str());
    }
    MeshVersion = view.GetMeshVersion();
    ++MeshUploadCount;
  }

  // Height above the map's base, in centimetres like the camera and the map extent; the near and
  // far planes are chosen from it.
  const double heightCm = view.Camera.Z - view.MapBaseZ;
  const qvk::FCameraPlanes planes = qvk::PlanesForHeight(heightCm, view.MapExtentCm);
  const qvk::FCameraMatrices camera = qvk::MakeCameraMatrices(
      view.Camera, static_cast<float>(width) / static_cast<float>(height), planes);
  const std::array<float, 3> origin{static_cast<float>(camera.Origin[0]),
                                    static_cast<float>(camera.Origin[1]),
                                    static_cast<float>(camera.Origin[2])};

  const FQVKTransform transform = actor->GetRootTransform();
  // Without a valid mesh or a material the terrain is skipped, but the lines are still drawn.
  if (Mesh.IsValid() && actor->TerrainMID) {
    Terrain.Use();
    Terrain.SetMatrix("ViewProjection", camera.ViewProjection);
    Terrain.SetVector3("Origin", origin);
    Terrain.SetVector3("ActorOffset", {static_cast<float>(transform.Translation.X),
                                       static_cast<float>(transform.Translation.Y),
                                       static_cast<float>(transform.Translation.Z)});
    Terrain.SetVector3("ActorScale", {static_cast<float>(transform.Scale.X),
                                      static_cast<float>(transform.Scale.Y),
                                      static_cast<float>(transform.Scale.Z)});
    // The time wraps each hour, so 3700 seconds goes in as 100 and the shader gets a value below
    // 3600.
    Terrain.SetScalar("Time", std::fmod(seconds, 3600.0f));
    qvk::FTextureCache& cache = *Textures;
    // The material calls back for each texture it needs. The callback answers with the cache's
    // texture for that source and version, or 0 when the reference is empty or the picture has no
    // pixels.
    ApplyTerrainMaterial(
        *actor->TerrainMID, Terrain,
        [&cache](const FQVKTextureRef& texture, qvk::ETextureFilter filter) -> uint32_t {
          if (const auto* target = std::get_if<qvk::FRenderTargetRef>(&texture)) {
            if (!*target) {
              return 0;
            }
            // The shared pointer keeps this image alive until the cache has used it, even if the
            // target gets a new front image meanwhile.
            const std::shared_ptr<const qvk::FRenderTarget::FImage> image = (*target)->Front();
            qvk::FTextureImage view{image->Width, image->Height, ToTextureFormat(image->Format),
                                    image->Texels};
            return cache.Use(*target, image->Version, view, filter);
          }
          if (const auto* picture = std::get_if<std::shared_ptr<const FQVKTexture2D>>(&texture)) {
            if (!*picture || (*picture)->Image.Width < 1 || (*picture)->Image.Height < 1) {
              return 0;
            }
            const qvk::FImageRGBA8& image = (*picture)->Image;
            qvk::FTextureImage view{static_cast<uint32_t>(image.Width),
                                    static_cast<uint32_t>(image.Height), qvk::ETextureFormat::RGBA8,
                                    std::as_bytes(std::span(image.Pixels))};
            return cache.Use(*picture, (*picture)->Version, view, filter);
          }
          return 0;
        });
    Mesh.Draw();
  }

  Lines.Use();
  Lines.SetMatrix("ViewProjection", camera.ViewProjection);
  Lines.SetVector3("Origin", origin);
  DrawLines(device, *actor);
  Textures->EndFrame();
  // Depth testing goes off again, so that later drawing in the same context is not tested against
  // the terrain.
  gl.glDisable(GL_DEPTH_TEST);
}

void FQVKViewRenderer::DrawLines(qvk::FGLDevice& device, const AQVKSiteActor& actor) {
  // Mark and sweep: all entries start unused, drawing marks its own, and the loop at the end drops
  // the rest.
  for (auto& [key, entry] : LineBatches) {
    (void)key;
    entry.bUsed = false;
  }
  const auto draw = [&](const std::shared_ptr<FQVKLineBatch>& batch) {
    if (!batch || !batch->bVisible || batch->Lines.empty()) {
      return;
    }
    FLineEntry& entry = LineBatches[batch.get()];
    // The map's key is a bare address, which a new batch can get after an old one is freed. The
    // weak pointer tells the two apart; the data pointer and count catch a batch whose line vector
    // was replaced or resized.
    const bool bSame = !entry.Source.expired() && entry.Source.lock() == batch &&
                       entry.Data == batch->Lines.data() && entry.Count == batch->Lines.size();
    if (!bSame) {
      std::vector<float> points;
      // Six floats a line, the x, y and z of both ends: 10 lines make 60 floats.
      points.reserve(batch->Lines.size() * 6);
      for (const FQVKWorldLine& line : batch->Lines) {
        points.insert(points.end(), {static_cast<float>(line.A.X), static_cast<float>(line.A.Y),
                                     static_cast<float>(line.A.Z), static_cast<float>(line.B.X),
                                     static_cast<float>(line.B.Y), static_cast<float>(line.B.Z)});
      }
      entry.Batch.Upload(device, points);
      entry.Source = batch;
      entry.Data = batch->Lines.data();
      entry.Count = batch->Lines.size();
    }
    entry.bUsed = true;
    // Batch colours are linear while the target takes sRGB values like the sky's, so each channel
    // is converted: 0.5 becomes about 0.735.
    const auto srgb = [](float c) {
      c = std::clamp(c, 0.0f, 1.0f);
      return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    };
    Lines.SetVector("LineColor",
                    {srgb(batch->Color.R), srgb(batch->Color.G), srgb(batch->Color.B), 1.0f});
    entry.Batch.Draw();
  };
  draw(actor.DetailLimitLines);
  draw(actor.WatershedLines);
  draw(actor.CompartmentLines);
  for (const auto& batch : actor.CompartmentArrowLines) {
    draw(batch);
  }
  for (const auto& batch : actor.LeveeLines) {
    draw(batch);
  }
  for (const auto& batch : actor.RoadLines) {
    draw(batch);
  }
  // A batch that was hidden, emptied or dropped this frame loses its buffer, and is uploaded again
  // if it comes back. `erase` returns the next entry, so the iterator is advanced only when
  // nothing was erased.
  for (auto it = LineBatches.begin(); it != LineBatches.end();) {
    if (!it->second.bUsed) {
      it->second.Batch.Release();
      it = LineBatches.erase(it);
    } else {
      ++it;
    }
  }
}
