/*
 * Stores each draw call as one record in Log, in call order, and answers queries by scanning it.
 * Arguments are kept as given, without clipping or checks, so a test sees what the caller asked
 * for. Text is the exception that gains data: its record also carries the box that MeasureText
 * works out. The query methods return pointers into Log, so they hold only until the next draw
 * call or Clear.
 */
#include "Platform/Game/QVKRecordingCanvas.h"

namespace qvk {

size_t CountCodePoints(std::string_view text) {
  size_t n = 0;
  for (const char c : text) {
    // Continuation bytes have the form 10xxxxxx. The two bytes C3 A9 count as one, because A9 & C0
    // is 80.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++n;
    }
  }
  return n;
}

void FRecordingCanvas::FillRect(float x, float y, float w, float h, const FLinearColor& colour) {
  FCanvasRecord r;
  r.Op = ECanvasOp::FillRect;
  r.X = x;
  r.Y = y;
  r.W = w;
  r.H = h;
  r.Colour = colour;
  Log.push_back(std::move(r));
}

void FRecordingCanvas::StrokeRect(float x, float y, float w, float h, const FLinearColor& colour,
                                  float thickness) {
  FCanvasRecord r;
  r.Op = ECanvasOp::StrokeRect;
  r.X = x;
  r.Y = y;
  r.W = w;
  r.H = h;
  r.Colour = colour;
  r.Thickness = thickness;
  Log.push_back(std::move(r));
}

void FRecordingCanvas::FillTriangle(FCanvasPoint a, FCanvasPoint b, FCanvasPoint c,
                                    const FLinearColor& colour) {
  FCanvasRecord r;
  r.Op = ECanvasOp::FillTriangle;
  r.Points = {a, b, c};
  r.Colour = colour;
  Log.push_back(std::move(r));
}

void FRecordingCanvas::DrawLine(FCanvasPoint from, FCanvasPoint to, const FLinearColor& colour,
                                float thickness) {
  FCanvasRecord r;
  r.Op = ECanvasOp::Line;
  r.Points = {from, to};
  r.Colour = colour;
  r.Thickness = thickness;
  Log.push_back(std::move(r));
}

void FRecordingCanvas::DrawPolyline(std::span<const FCanvasPoint> points,
                                    const FLinearColor& colour, float thickness) {
  FCanvasRecord r;
  r.Op = ECanvasOp::Polyline;
  // The span only borrows the caller's points, so they are copied. A line of fewer than two points
  // is still recorded.
  r.Points.assign(points.begin(), points.end());
  r.Colour = colour;
  r.Thickness = thickness;
  Log.push_back(std::move(r));
}

void FRecordingCanvas::DrawText(std::string_view text, float x, float y, const FCanvasFont& font,
                                const FLinearColor& colour) {
  FCanvasRecord r;
  r.Op = ECanvasOp::Text;
  r.X = x;
  r.Y = y;
  // Measured at draw time, so changing Advance or LineHeight later leaves earlier records as they
  // were.
  const FCanvasTextSize size = MeasureText(text, font);
  r.W = size.Width;
  r.H = size.Height;
  r.Text = std::string(text);
  r.Font = font;
  r.Colour = colour;
  Log.push_back(std::move(r));
}

FCanvasTextSize FRecordingCanvas::MeasureText(std::string_view text,
                                              const FCanvasFont& font) const {
  // With the default factors, four code points at 20 pixels measure 4 x 0.5 x 20 = 40 wide and
  // 1.25 x 20 = 25 high. Empty text has no width but keeps the full line height.
  return {static_cast<float>(CountCodePoints(text)) * Advance * font.PixelSize,
          LineHeight * font.PixelSize};
}

void FRecordingCanvas::DrawImage(const FCanvasImage& image, float x, float y, float w, float h,
                                 const FLinearColor& tint, ECanvasBlend blend) {
  FCanvasRecord r;
  r.Op = ECanvasOp::Image;
  r.X = x;
  r.Y = y;
  r.W = w;
  r.H = h;
  r.Colour = tint;
  // Only the id is kept, so the record does not depend on the texels staying alive.
  r.ImageId = image.Id;
  r.Blend = blend;
  Log.push_back(std::move(r));
}

void FRecordingCanvas::DrawImageTriangle(const FCanvasImage& image, const FCanvasTexturedVertex& a,
                                         const FCanvasTexturedVertex& b,
                                         const FCanvasTexturedVertex& c, const FLinearColor& tint) {
  FCanvasRecord r;
  r.Op = ECanvasOp::ImageTriangle;
  // Points 0 to 2 are the screen corners and 3 to 5 their texture coordinates, so corner i pairs
  // with i + 3.
  r.Points = {a.Position, b.Position, c.Position, a.UV, b.UV, c.UV};
  r.Colour = tint;
  r.ImageId = image.Id;
  Log.push_back(std::move(r));
}

const FCanvasRecord* FRecordingCanvas::FindText(std::string_view text) const {
  for (const FCanvasRecord& r : Log) {
    if (r.Op == ECanvasOp::Text && r.Text == text) {
      return &r;
    }
  }
  return nullptr;
}

const FCanvasRecord* FRecordingCanvas::FindTextStartingWith(std::string_view prefix) const {
  for (const FCanvasRecord& r : Log) {
    // An empty prefix matches the first text recorded.
    if (r.Op == ECanvasOp::Text && std::string_view(r.Text).starts_with(prefix)) {
      return &r;
    }
  }
  return nullptr;
}

std::vector<const FCanvasRecord*> FRecordingCanvas::OfKind(ECanvasOp op) const {
  std::vector<const FCanvasRecord*> out;
  for (const FCanvasRecord& r : Log) {
    if (r.Op == op) {
      out.push_back(&r);
    }
  }
  return out;
}

} // namespace qvk
