#pragma once
// One texture per image source (a render target, a picture), uploaded again only when the
// source's version changes. The device that makes the textures is an interface, so the cache's
// rules are tested without a graphics context.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>

namespace qvk {

enum class ETextureFormat : uint8_t {
  RG32F,   // two 32-bit floats a texel
  RGBA16F, // four 16-bit floats a texel
  RGBA8    // four bytes a texel, sRGB colour with linear alpha
};

enum class ETextureFilter : uint8_t { Nearest, Bilinear };

struct FTextureImage {
  uint32_t Width = 0;
  uint32_t Height = 0;
  ETextureFormat Format = ETextureFormat::RGBA8;
  std::span<const std::byte> Texels; // row-major, row 0 first

  static constexpr size_t BytesPerTexel(ETextureFormat format) {
    return format == ETextureFormat::RGBA8 ? 4 : 8;
  }
  bool IsValid() const {
    return Width > 0 && Height > 0 &&
           Texels.size() >= size_t{Width} * Height * BytesPerTexel(Format);
  }
};

class ITextureDevice {
public:
  virtual ~ITextureDevice() = default;
  // A new texture holding the image; 0 when none could be made.
  virtual uint32_t CreateTexture(const FTextureImage& image, ETextureFilter filter) = 0;
  // New texels of the same size and format.
  virtual void UpdateTexture(uint32_t texture, const FTextureImage& image) = 0;
  virtual void DeleteTexture(uint32_t texture) = 0;
};

class FTextureCache {
public:
  explicit FTextureCache(ITextureDevice& device) : Device(device) {}
  FTextureCache(const FTextureCache&) = delete;
  FTextureCache& operator=(const FTextureCache&) = delete;

  // The texture of `source` holding `version` of its image. The texels go up only when the
  // version differs from the one last uploaded for this source; a new size or format makes a new
  // texture. A source that has gone and another one made at its address are told apart by the
  // weak reference, so a new source is never shown with an old one's texels. 0 for an invalid
  // image.
  uint32_t Use(const std::shared_ptr<const void>& source, uint64_t version,
               const FTextureImage& image, ETextureFilter filter);
  // Deletes the textures of sources that were not used since the last call.
  void EndFrame();
  // Deletes every texture (while the device's context is current).
  void Clear();
  // Texel uploads so far, creations included.
  uint64_t UploadCount() const { return Uploads; }
  size_t TextureCount() const { return Entries.size(); }

private:
  struct FEntry {
    std::weak_ptr<const void> Source;
    uint32_t Texture = 0;
    uint64_t Version = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    ETextureFormat Format = ETextureFormat::RGBA8;
    ETextureFilter Filter = ETextureFilter::Nearest;
    bool bUsed = false;
  };
  ITextureDevice& Device;
  std::unordered_map<const void*, FEntry> Entries;
  uint64_t Uploads = 0;
};

} // namespace qvk
