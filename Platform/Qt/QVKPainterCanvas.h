#pragma once
// The HUD's canvas on a QPainter over the view: colours given linear and drawn as sRGB, the
// program's font, and pictures converted once per version of their source.

#include "Platform/Game/QVKCanvas.h"

#include <QFont>
#include <QImage>

#include <cstdint>
#include <string>
#include <unordered_map>

class QPainter;

namespace qvk {

// The sRGB byte of a linear channel (clamped to 0..1).
uint8_t LinearToSrgbByte(float linear);

// Pictures kept between frames: one converted image per source id, made again only when the
// source's version or size changes.
class FCanvasImageCache {
public:
  const QImage& Get(const FCanvasImage& image);
  // Sources not drawn since the last call are let go.
  void EndFrame();
  uint64_t ConversionCount() const { return Conversions; }

private:
  struct FEntry {
    uint64_t Version = 0;
    QImage Image;
    bool bUsed = false;
  };
  std::unordered_map<uint64_t, FEntry> Entries;
  uint64_t Conversions = 0;
};

class FPainterCanvas : public ICanvas {
public:
  // `family`: the font family of the program (a family the system lacks falls back to its
  // default sans serif).
  FPainterCanvas(QPainter& painter, float width, float height, FCanvasImageCache& images,
                 const std::string& family = "Roboto");

  float Width() const override { return CanvasWidth; }
  float Height() const override { return CanvasHeight; }
  void FillRect(float x, float y, float w, float h, const FLinearColor& colour) override;
  void StrokeRect(float x, float y, float w, float h, const FLinearColor& colour,
                  float thickness) override;
  void FillTriangle(FCanvasPoint a, FCanvasPoint b, FCanvasPoint c,
                    const FLinearColor& colour) override;
  void DrawLine(FCanvasPoint from, FCanvasPoint to, const FLinearColor& colour,
                float thickness) override;
  void DrawPolyline(std::span<const FCanvasPoint> points, const FLinearColor& colour,
                    float thickness) override;
  void DrawText(std::string_view text, float x, float y, const FCanvasFont& font,
                const FLinearColor& colour) override;
  FCanvasTextSize MeasureText(std::string_view text, const FCanvasFont& font) const override;
  void DrawImage(const FCanvasImage& image, float x, float y, float w, float h,
                 const FLinearColor& tint, ECanvasBlend blend) override;
  void DrawImageTriangle(const FCanvasImage& image, const FCanvasTexturedVertex& a,
                         const FCanvasTexturedVertex& b, const FCanvasTexturedVertex& c,
                         const FLinearColor& tint) override;

private:
  QFont FontOf(const FCanvasFont& font) const;

  QPainter& Painter;
  float CanvasWidth;
  float CanvasHeight;
  FCanvasImageCache& Images;
  std::string Family;
};

} // namespace qvk
