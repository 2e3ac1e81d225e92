#pragma once
// Close-up aerial imagery around the camera. The ground is cut into square chunks on the map's
// grid; a window of WindowChunks x WindowChunks chunks centred on the camera's chunk is painted
// into one square image that the terrain material drapes over the map while the camera is low.
// Missing chunks come from a disk cache or from the USGS National Map's imagery export; recently
// used chunk images stay in memory. Everything runs on the game thread.

#include "Platform/Core/QVKImage.h"
#include "Platform/Game/QVKCanvas.h"
#include "Platform/Http/QVKHttp.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A chunk: X eastwards from the map's left edge, Y southwards from its top edge, both from 0.
struct FQVKChunkKey {
  int32_t X = 0;
  int32_t Y = 0;
  auto operator<=>(const FQVKChunkKey&) const = default;
};

// The window image: 8-bit sRGB RGBA, rows top to bottom. Version changes with every draw, so the
// view uploads only new versions.
struct FQVKDetailTarget {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;
  uint64_t Id = NewId(); // names the image for the view's texture
  uint64_t Version = 0;

  static uint64_t NewId();

  void Clear(const std::array<uint8_t, 4>& rgba);
  // The image stretched over the square (nearest texel), opaque; parts outside are cut off.
  void Draw(const qvk::FImageRGBA8& image, int32_t x, int32_t y, int32_t w, int32_t h);
  qvk::FCanvasImage View() const;
};

// What the component sets on the terrain material instance.
class IQVKDetailMaterial {
public:
  virtual ~IQVKDetailMaterial() = default;
  virtual void SetScalar(const std::string& name, float value) = 0;
  virtual void SetVector(const std::string& name, const std::array<float, 4>& value) = 0;
  virtual void SetDetailTexture(const std::string& name,
                                std::shared_ptr<const FQVKDetailTarget> target) = 0;
};

struct UQVKDetailImagery {
  float ChunkMeters = 512.f;      // side of one chunk on the ground, m
  int32_t ChunkPixels = 512;      // side of one chunk image, pixels
  int32_t WindowChunks = 8;       // side of the window, chunks
  float ActivateHeightM = 4000.f; // shown only while the camera is lower, m above the site actor
  int32_t MaxInFlight = 6;        // chunk downloads open at once
  int32_t MaxCachedChunks = 256;  // chunk textures kept in memory

  bool bEnabled = false; // written by the site actor every frame
  std::shared_ptr<FQVKDetailTarget> DetailRT;
  std::map<FQVKChunkKey, std::shared_ptr<const qvk::FImageRGBA8>> Chunks;
  std::shared_ptr<IQVKDetailMaterial> MID;
  std::vector<FQVKChunkKey> Recency; // least recently used first
  std::set<FQVKChunkKey> InFlight;
  std::set<FQVKChunkKey> Failed; // until the window next moves
  std::array<double, 2> Origin = {0.0,
                                  0.0}; // UTM 10N easting of the left edge, northing of the top
  std::array<double, 2> Extent = {1.0, 1.0}; // map width and height, m
  float PixelSize = 20.f;
  int32_t WindowX = -100000;
  int32_t WindowY = -100000;
  bool bActive = false;
  bool bWindowDirty = false;
  int32_t ReadyChunks = 0;

  // The cache folder, <saved>/QVK/ImageryCache unless set before Setup.
  std::string CacheFolder;
  // The transport of the downloads; the installed one when empty.
  std::shared_ptr<qvk::IHttpTransport> Transport;

  static constexpr std::array<const char*, 9> ReflectedProperties = {
      "ChunkMeters",     "ChunkPixels", "WindowChunks",
      "ActivateHeightM", "MaxInFlight", "MaxCachedChunks",
      "DetailRT",        "Chunks",      "MID"};

  // Stores the material and the map frame, makes the window image and the cache folder.
  void Setup(std::shared_ptr<IQVKDetailMaterial> material, double originX, double originY,
             double extentX, double extentY, float pixelSize);
  void SetMaterial(std::shared_ptr<IQVKDetailMaterial> material);
  // The frame's step. `cameraLocalCm` is the camera in the site actor's local frame
  // (centimetres); empty without a player's camera.
  void TickComponent(const std::optional<std::array<double, 3>>& cameraLocalCm);
  void RequestChunk(FQVKChunkKey key);
  void OnChunkResponse(FQVKChunkKey key, const qvk::FHttpResponse& response);
  // Decodes, stores and draws one chunk; false when the bytes do not decode.
  bool AddChunk(FQVKChunkKey key, const std::vector<uint8_t>& bytes, bool bFromCache);
  // A chunk image, or null for bytes that are no whole JPEG or exceed twice ChunkPixels a side.
  std::shared_ptr<const qvk::FImageRGBA8> DecodeChunkImage(const std::vector<uint8_t>& bytes) const;
  void RedrawWindow();
  void TouchChunk(FQVKChunkKey key);
  std::string ChunkCachePath(FQVKChunkKey key) const;
  // The chunk's export address (its box in UTM zone 10 north).
  std::string ChunkUrl(FQVKChunkKey key) const;

  // A world position in the site actor's local frame, given its root's translation and scale (the
  // level places the actor unrotated); an axis scaled by 1e-8 or less gives 0.
  static std::array<double, 3> ToSiteFrame(const std::array<double, 3>& world,
                                           const std::array<double, 3>& translation,
                                           const std::array<double, 3>& scale);

  // At most this many chunks are read from disk in one tick.
  static constexpr int32_t MaxDiskLoadsPerTick = 4;

private:
  bool InWindow(FQVKChunkKey key) const;
  void DrawChunk(FQVKChunkKey key, const qvk::FImageRGBA8& image);
  void TurnOff();
  std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
};
