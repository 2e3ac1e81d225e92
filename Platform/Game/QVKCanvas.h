#pragma once
// The HUD's drawing surface: translucent boxes, thick antialiased lines, text in the program's
// font and pictures. The window implements it on its painter; tests record what is drawn. All
// positions are canvas pixels, origin at the top left, y downwards.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qvk {

// A linear colour (0 to 1 a channel, not sRGB) with its alpha; every draw blends by the alpha.
struct FLinearColor {
  float R = 0.f;
  float G = 0.f;
  float B = 0.f;
  float A = 1.f;
  bool operator==(const FLinearColor&) const = default;
};

struct FCanvasPoint {
  float X = 0.f;
  float Y = 0.f;
  bool operator==(const FCanvasPoint&) const = default;
};

// The program's font (regular or bold) at a size in pixels: the height of its em square.
struct FCanvasFont {
  float PixelSize = 12.f;
  bool bBold = false;
  bool operator==(const FCanvasFont&) const = default;
};

// Width of the text's advance and height of its line box, in pixels.
struct FCanvasTextSize {
  float Width = 0.f;
  float Height = 0.f;
};

enum class ECanvasImageFormat : uint8_t {
  RGBA8,  // 8-bit sRGB with alpha, 4 bytes a texel (the logo)
  RG32F,  // two 32-bit floats a texel
  RGBA16F // four 16-bit floats a texel, linear colour (the radar and rain views)
};

// A view of an image that the caller keeps alive for the draw call. Id names the source (the
// same render target keeps its id) and Version changes whenever the texels do, so a painter can
// keep one texture per source and upload only new versions.
struct FCanvasImage {
  uint64_t Id = 0;
  uint64_t Version = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
  ECanvasImageFormat Format = ECanvasImageFormat::RGBA8;
  std::span<const std::byte> Texels; // row-major, top row first

  static constexpr size_t BytesPerTexel(ECanvasImageFormat format) {
    return format == ECanvasImageFormat::RGBA8 ? 4 : 8;
  }
  // Drawable: not empty and with all its texels.
  bool IsValid() const {
    return Width > 0 && Height > 0 &&
           Texels.size() / BytesPerTexel(Format) / Width >= static_cast<size_t>(Height);
  }
};

enum class ECanvasBlend : uint8_t {
  Opaque,     // the picture's alpha is ignored
  Translucent // blended by the picture's alpha times the tint's
};

// A corner of a textured triangle: its screen point and its texture coordinate (0 to 1).
struct FCanvasTexturedVertex {
  FCanvasPoint Position;
  FCanvasPoint UV;
};

class ICanvas {
public:
  virtual ~ICanvas() = default;

  // The canvas size in pixels (the HUD's ClipX and ClipY).
  virtual float Width() const = 0;
  virtual float Height() const = 0;

  virtual void FillRect(float x, float y, float w, float h, const FLinearColor& colour) = 0;
  // The outline lies inside the rectangle.
  virtual void StrokeRect(float x, float y, float w, float h, const FLinearColor& colour,
                          float thickness) = 0;
  virtual void FillTriangle(FCanvasPoint a, FCanvasPoint b, FCanvasPoint c,
                            const FLinearColor& colour) = 0;
  // Antialiased, flat caps; thickness in pixels.
  virtual void DrawLine(FCanvasPoint from, FCanvasPoint to, const FLinearColor& colour,
                        float thickness) = 0;
  // One joined line through the points (a sparkline or a curve); fewer than two draw nothing.
  virtual void DrawPolyline(std::span<const FCanvasPoint> points, const FLinearColor& colour,
                            float thickness) = 0;

  // UTF-8 text on one line, its line box's top left at (x, y).
  virtual void DrawText(std::string_view text, float x, float y, const FCanvasFont& font,
                        const FLinearColor& colour) = 0;
  virtual FCanvasTextSize MeasureText(std::string_view text, const FCanvasFont& font) const = 0;

  // The picture stretched over the rectangle, each texel multiplied by the tint.
  virtual void DrawImage(const FCanvasImage& image, float x, float y, float w, float h,
                         const FLinearColor& tint, ECanvasBlend blend) = 0;
  // One triangle of the picture (the logo laid on the ground), translucent.
  virtual void DrawImageTriangle(const FCanvasImage& image, const FCanvasTexturedVertex& a,
                                 const FCanvasTexturedVertex& b, const FCanvasTexturedVertex& c,
                                 const FLinearColor& tint) = 0;
};

// The HUD's lengths are written for a canvas 1080 pixels high and scale with its height.
inline float HUDScale(const ICanvas& canvas) {
  return canvas.Height() / 1080.f;
}

} // namespace qvk
