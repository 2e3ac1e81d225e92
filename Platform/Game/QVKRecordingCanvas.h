#pragma once
// A canvas that draws nothing and records every call, with a fixed-advance text measure, so
// layouts and hit areas are tested without a window: each character (UTF-8 code point) is
// Advance x the font's pixel size wide and every line LineHeight x the pixel size high.

#include "Platform/Game/QVKCanvas.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvk {

enum class ECanvasOp : uint8_t {
  FillRect,
  StrokeRect,
  FillTriangle,
  Line,
  Polyline,
  Text,
  Image,
  ImageTriangle
};

struct FCanvasRecord {
  ECanvasOp Op = ECanvasOp::FillRect;
  // Rectangles and pictures: X, Y, W, H. Lines and triangles: their points.
  float X = 0.f;
  float Y = 0.f;
  float W = 0.f;
  float H = 0.f;
  std::vector<FCanvasPoint> Points;
  FLinearColor Colour; // the tint of a picture
  float Thickness = 0.f;
  std::string Text;
  FCanvasFont Font;
  uint64_t ImageId = 0;
  ECanvasBlend Blend = ECanvasBlend::Translucent;
};

class FRecordingCanvas : public ICanvas {
public:
  FRecordingCanvas(float width, float height) : CanvasWidth(width), CanvasHeight(height) {}

  float Advance = 0.5f;
  float LineHeight = 1.25f;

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

  const std::vector<FCanvasRecord>& Records() const { return Log; }
  void Clear() { Log.clear(); }
  // The first text drawn that equals `text`, or null.
  const FCanvasRecord* FindText(std::string_view text) const;
  // The first text drawn that begins with `prefix`, or null.
  const FCanvasRecord* FindTextStartingWith(std::string_view prefix) const;
  // Every record of one kind, in drawing order.
  std::vector<const FCanvasRecord*> OfKind(ECanvasOp op) const;

private:
  float CanvasWidth;
  float CanvasHeight;
  std::vector<FCanvasRecord> Log;
};

// Code points in UTF-8 text; a byte that continues a sequence is not counted.
size_t CountCodePoints(std::string_view text);

} // namespace qvk
