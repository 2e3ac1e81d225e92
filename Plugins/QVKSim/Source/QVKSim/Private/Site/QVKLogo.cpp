/*
 * Loads the logo on first use and derives brushes from it that share the one texture. Brushes
 * point into the cache, so they must not outlive it.
 */
#include "Site/QVKLogo.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"

#include <cmath>

const FQVKLogoTexture* FQVKLogoCache::GetTexture() {
  if (!bLoadTried) {
    // Set before loading, so a failure counts as tried too.
    bLoadTried = true;
    auto loaded = std::make_unique<FQVKLogoTexture>();
    if (!ImagePath.empty() && qvk::LoadPngFile(ImagePath, loaded->Image)) {
      Texture = std::move(loaded);
    }
  }
  return Texture.get();
}

const FQVKLogoBrush* FQVKLogoCache::GetBrush(float width) {
  const FQVKLogoTexture* texture = GetTexture();
  // A width beyond any screen is refused rather than turned into an out-of-range key.
  if (!texture || texture->GetSizeX() < 1 || !(std::abs(width) < 1.0e9f)) {
    return nullptr;
  }
  // Widths 99.5 and 100.4 both give key 100 and share a brush.
  const auto key = static_cast<int64_t>(std::floor(static_cast<double>(width) + 0.5));
  std::unique_ptr<FQVKLogoBrush>& brush = Brushes[key];
  if (!brush) {
    brush = std::make_unique<FQVKLogoBrush>();
  }
  // Rewritten on every request, so a pointer handed out earlier for this key sees the new size.
  // Height follows the image's proportions: 400 by 100 at width 200 gives 50.
  brush->Texture = texture;
  brush->ImageSizeX = width;
  brush->ImageSizeY =
      width * static_cast<float>(texture->GetSizeY()) / static_cast<float>(texture->GetSizeX());
  brush->DrawAs = EQVKBrushDrawAs::Image;
  return brush.get();
}

namespace {

FQVKLogoCache& ProcessLogo() {
  // Without the plug-in folder there is no logo, as when the plug-in is missing.
  static FQVKLogoCache Cache(qvk::DirectoryExists(qvk::Paths::PluginDir())
                                 ? qvk::JoinPath(qvk::Paths::ResourcesDir(), "Quorvan_logo.png")
                                 : std::string());
  return Cache;
}

} // namespace

const FQVKLogoTexture* GetQVKLogoTexture() {
  return ProcessLogo().GetTexture();
}

const FQVKLogoBrush* GetQVKLogoBrush(float width) {
  return ProcessLogo().GetBrush(width);
}
