#pragma once
// The program's logo, "Quorvan_logo.png" in the plug-in's resources: loaded once as an image that
// the view uploads as a texture, and handed to pages as brushes of a requested width.

#include "Platform/Core/QVKImage.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct FQVKLogoTexture {
  qvk::FImageRGBA8 Image;
  int32_t GetSizeX() const { return Image.Width; }
  int32_t GetSizeY() const { return Image.Height; }
};

enum class EQVKBrushDrawAs : uint8_t { Image };

struct FQVKLogoBrush {
  const FQVKLogoTexture* Texture = nullptr;
  float ImageSizeX = 0.f;
  float ImageSizeY = 0.f;
  EQVKBrushDrawAs DrawAs = EQVKBrushDrawAs::Image;
};

// One logo image and its brushes. The process keeps one (below); tests make their own.
class FQVKLogoCache {
public:
  explicit FQVKLogoCache(std::string imagePath) : ImagePath(std::move(imagePath)) {}

  // Loads on the first call only; a failed load is not retried. nullptr when there is no logo.
  const FQVKLogoTexture* GetTexture();
  // One brush per width rounded half up; a later request of the same key resizes that brush.
  const FQVKLogoBrush* GetBrush(float width);

private:
  std::string ImagePath;
  bool bLoadTried = false;
  std::unique_ptr<FQVKLogoTexture> Texture;
  std::map<int64_t, std::unique_ptr<FQVKLogoBrush>> Brushes;
};

// The plug-in's logo, kept for the whole process; nullptr without one.
const FQVKLogoTexture* GetQVKLogoTexture();
const FQVKLogoBrush* GetQVKLogoBrush(float width);
