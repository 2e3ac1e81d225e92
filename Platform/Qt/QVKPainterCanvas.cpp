/*
 * Draws canvas shapes, text and pictures with a QPainter, turning linear colours into sRGB bytes
 * on the way. A picture goes through the cache, which converts its texels only when the source
 * changed, then through Tinted, and then to the painter with the tint's alpha as opacity. The
 * cache outlives single canvases and needs EndFrame after each frame's drawing, since that call
 * drops the pictures not used since the one before. Methods that set a pen put it back to none, so
 * it does not outline later shapes.
 */
#include "Platform/Qt/QVKPainterCanvas.h"

#include "Platform/Compute/QVKHalf.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace qvk {
namespace {

// Alpha is coverage and not light, so it is scaled straight, without the sRGB curve: 0.5 gives
// 128.
QColor ToQColor(const FLinearColor& c) {
  return QColor(LinearToSrgbByte(c.R), LinearToSrgbByte(c.G), LinearToSrgbByte(c.B),
                static_cast<int>(std::lround(std::clamp(c.A, 0.f, 1.f) * 255.f)));
}

QPointF ToPoint(const FCanvasPoint& p) {
  return {p.X, p.Y};
}

// The picture as 8-bit sRGB with its alpha; linear float sources are converted on the way.
QImage Convert(const FCanvasImage& image) {
  const int w = static_cast<int>(image.Width);
  const int h = static_cast<int>(image.Height);
  QImage out(w, h, QImage::Format_RGBA8888);
  const std::byte* texels = image.Texels.data();
  for (int y = 0; y < h; ++y) {
    uchar* line = out.scanLine(y);
    for (int x = 0; x < w; ++x) {
      // Texels are packed row by row: at width 4, x 1 and y 2 give index 9, which is byte 36 for
      // RGBA8 and byte 72 for the two 8-byte formats.
      const size_t i = static_cast<size_t>(y) * image.Width + static_cast<size_t>(x);
      // RG32F fills only the first two channels, so its blue stays 0 and its alpha 1.
      std::array<float, 4> c{0.f, 0.f, 0.f, 1.f};
      switch (image.Format) {
      case ECanvasImageFormat::RGBA8:
        // These bytes are taken as sRGB already and copied unchanged; the continue goes to the
        // next texel, past the conversion below.
        std::memcpy(line + x * 4, texels + i * 4, 4);
        continue;
      case ECanvasImageFormat::RG32F:
        std::memcpy(c.data(), texels + i * 8, 8);
        break;
      case ECanvasImageFormat::RGBA16F:
        for (size_t k = 0; k < 4; ++k) {
          uint16_t half = 0;
          std::memcpy(&half, texels + i * 8 + k * 2, 2);
          c[k] = HalfToFloat(half);
        }
        break;
      }
      line[x * 4] = LinearToSrgbByte(c[0]);
      line[x * 4 + 1] = LinearToSrgbByte(c[1]);
      line[x * 4 + 2] = LinearToSrgbByte(c[2]);
      line[x * 4 + 3] = static_cast<uchar>(std::lround(std::clamp(c[3], 0.f, 1.f) * 255.f));
    }
  }
  return out;
}

// A copy with every texel multiplied by the tint's colour (the alpha goes to the painter).
QImage Tinted(const QImage& image, const FLinearColor& tint, bool bOpaque) {
  const bool bWhite = tint.R >= 1.f && tint.G >= 1.f && tint.B >= 1.f;
  // Nothing to change, so the result shares the cached picture's pixels instead of copying them.
  if (bWhite && !bOpaque) {
    return image;
  }
  QImage out = image.convertToFormat(QImage::Format_RGBA8888);
  // Clamped to 1, so a tint can darken a picture but not brighten it.
  const std::array<float, 3> k{std::clamp(tint.R, 0.f, 1.f), std::clamp(tint.G, 0.f, 1.f),
                               std::clamp(tint.B, 0.f, 1.f)};
  for (int y = 0; y < out.height(); ++y) {
    // scanLine detaches the copy from any shared pixels, which leaves the cached picture
    // untouched.
    uchar* line = out.scanLine(y);
    for (int x = 0; x < out.width(); ++x) {
      if (!bWhite) {
        // The multiply is of linear colours: the sRGB byte is taken back to linear first.
        for (int c = 0; c < 3; ++c) {
          const float s = line[x * 4 + c] / 255.f;
          const float lin = s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
          // A byte of 255 under a tint of 0.5 becomes 188, where multiplying the bytes directly
          // would give about 128.
          line[x * 4 + c] = LinearToSrgbByte(lin * k[static_cast<size_t>(c)]);
        }
      }
      if (bOpaque) {
        line[x * 4 + 3] = 255;
      }
    }
  }
  return out;
}

} // namespace

uint8_t LinearToSrgbByte(float linear) {
  // NaN would pass through the clamp and has no valid rounding, so it becomes 0, as do the
  // infinities.
  const float c = std::isfinite(linear) ? std::clamp(linear, 0.f, 1.f) : 0.f;
  const float s = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(s * 255.f));
}

// The caller checks that the image is valid. The reference holds until EndFrame erases the entry;
// adding other entries does not move it.
const QImage& FCanvasImageCache::Get(const FCanvasImage& image) {
  FEntry& entry = Entries[image.Id];
  // The null test catches a new entry, whose version 0 could match that of the source.
  if (entry.Image.isNull() || entry.Version != image.Version ||
      entry.Image.width() != static_cast<int>(image.Width) ||
      entry.Image.height() != static_cast<int>(image.Height)) {
    entry.Image = Convert(image);
    entry.Version = image.Version;
    ++Conversions;
  }
  entry.bUsed = true;
  return entry.Image;
}

// Get sets bUsed and this clears it: a picture drawn in one frame and not in the next survives the
// first call and is erased by the second.
void FCanvasImageCache::EndFrame() {
  for (auto it = Entries.begin(); it != Entries.end();) {
    if (!it->second.bUsed) {
      it = Entries.erase(it);
    } else {
      it->second.bUsed = false;
      ++it;
    }
  }
}

FPainterCanvas::FPainterCanvas(QPainter& painter, float width, float height,
                               FCanvasImageCache& images, const std::string& family)
    : Painter(painter), CanvasWidth(width), CanvasHeight(height), Images(images), Family(family) {
  Painter.setRenderHint(QPainter::Antialiasing, true);
  Painter.setRenderHint(QPainter::TextAntialiasing, true);
  Painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// DrawText and MeasureText both build their font here, so measured sizes fit the drawn text. The
// size is in pixels, not points, and a size that rounds to 0 becomes 1.
QFont FPainterCanvas::FontOf(const FCanvasFont& font) const {
  QFont f(QString::fromStdString(Family));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(font.PixelSize))));
  f.setBold(font.bBold);
  return f;
}

void FPainterCanvas::FillRect(float x, float y, float w, float h, const FLinearColor& colour) {
  if (w <= 0.f || h <= 0.f) {
    return;
  }
  Painter.fillRect(QRectF(x, y, w, h), ToQColor(colour));
}

void FPainterCanvas::StrokeRect(float x, float y, float w, float h, const FLinearColor& colour,
                                float thickness) {
  if (w <= 0.f || h <= 0.f || thickness <= 0.f) {
    return;
  }
  // Half the shorter side is the limit: a 10 by 4 rectangle with thickness 3 gets bands of 2,
  // which fill it and leave the side bands no height.
  const float t = std::min({thickness, w * 0.5f, h * 0.5f});
  const QColor c = ToQColor(colour);
  // Four bands inside the rectangle, none overlapping, so a translucent outline is even.
  Painter.fillRect(QRectF(x, y, w, t), c);
  Painter.fillRect(QRectF(x, y + h - t, w, t), c);
  Painter.fillRect(QRectF(x, y + t, t, h - 2.f * t), c);
  Painter.fillRect(QRectF(x + w - t, y + t, t, h - 2.f * t), c);
}

void FPainterCanvas::FillTriangle(FCanvasPoint a, FCanvasPoint b, FCanvasPoint c,
                                  const FLinearColor& colour) {
  QPainterPath path;
  path.addPolygon(QPolygonF({ToPoint(a), ToPoint(b), ToPoint(c)}));
  path.closeSubpath();
  Painter.fillPath(path, ToQColor(colour));
}

void FPainterCanvas::DrawLine(FCanvasPoint from, FCanvasPoint to, const FLinearColor& colour,
                              float thickness) {
  // Qt draws a pen of width 0 as one pixel wide whatever the scale, so the width is kept above
  // zero. Flat caps end the line exactly at its points.
  QPen pen(ToQColor(colour), std::max(thickness, 0.1f), Qt::SolidLine, Qt::FlatCap);
  Painter.setPen(pen);
  Painter.drawLine(ToPoint(from), ToPoint(to));
  Painter.setPen(Qt::NoPen);
}

void FPainterCanvas::DrawPolyline(std::span<const FCanvasPoint> points, const FLinearColor& colour,
                                  float thickness) {
  if (points.size() < 2) {
    return;
  }
  QPolygonF polygon;
  polygon.reserve(static_cast<qsizetype>(points.size()));
  for (const FCanvasPoint& p : points) {
    polygon.append(ToPoint(p));
  }
  QPen pen(ToQColor(colour), std::max(thickness, 0.1f), Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
  Painter.setPen(pen);
  // Drawn as one stroke, so Qt rounds the corners; separate flat-ended lines would leave notches
  // there.
  Painter.drawPolyline(polygon);
  Painter.setPen(Qt::NoPen);
}

void FPainterCanvas::DrawText(std::string_view text, float x, float y, const FCanvasFont& font,
                              const FLinearColor& colour) {
  if (text.empty()) {
    return;
  }
  const QFont f = FontOf(font);
  Painter.setFont(f);
  Painter.setPen(ToQColor(colour));
  const QFontMetricsF metrics(f);
  // Qt places text by its baseline while y is the top of the line: y 100 with an ascent of 12
  // draws at 112.
  Painter.drawText(QPointF(x, y + metrics.ascent()),
                   QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  Painter.setPen(Qt::NoPen);
}

FCanvasTextSize FPainterCanvas::MeasureText(std::string_view text, const FCanvasFont& font) const {
  const QFontMetricsF metrics(FontOf(font));
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // The width is the advance to the next text, not the inked extent. The height depends on the
  // font alone, so empty text has width 0 but a full line's height.
  return {static_cast<float>(metrics.horizontalAdvance(s)), static_cast<float>(metrics.height())};
}

void FPainterCanvas::DrawImage(const FCanvasImage& image, float x, float y, float w, float h,
                               const FLinearColor& tint, ECanvasBlend blend) {
  if (!image.IsValid() || w <= 0.f || h <= 0.f) {
    return;
  }
  // Opaque ignores only the picture's own alpha; the tint's alpha still fades the result through
  // the opacity below.
  const QImage picture = Tinted(Images.Get(image), tint, blend == ECanvasBlend::Opaque);
  Painter.save();
  Painter.setOpacity(std::clamp(tint.A, 0.f, 1.f));
  Painter.drawImage(QRectF(x, y, w, h), picture);
  Painter.restore();
}

void FPainterCanvas::DrawImageTriangle(const FCanvasImage& image, const FCanvasTexturedVertex& a,
                                       const FCanvasTexturedVertex& b,
                                       const FCanvasTexturedVertex& c, const FLinearColor& tint) {
  if (!image.IsValid()) {
    return;
  }
  const QImage picture = Tinted(Images.Get(image), tint, false);
  const double iw = picture.width();
  const double ih = picture.height();
  const QPolygonF to(
      {ToPoint(a.Position), ToPoint(b.Position), ToPoint(c.Position), ToPoint(a.Position)});
  QTransform transform;
  const double u1 = b.UV.X * iw - a.UV.X * iw;
  const double v1 = b.UV.Y * ih - a.UV.Y * ih;
  const double u2 = c.UV.X * iw - a.UV.X * iw;
  const double v2 = c.UV.Y * ih - a.UV.Y * ih;
  const double det = u1 * v2 - u2 * v1;
  // det is twice the signed area of the triangle in texels. At zero the corners lie on one line
  // and no map exists; returning here comes before the painter's state is saved.
  if (std::abs(det) < 1e-9) {
    return;
  }
  const double x1 = b.Position.X - a.Position.X;
  const double y1 = b.Position.Y - a.Position.Y;
  const double x2 = c.Position.X - a.Position.X;
  const double y2 = c.Position.Y - a.Position.Y;
  // The affine map from texel space to the screen that takes the corners' texels to their
  // points: screen = M (uv - uv_a) + p_a, M solved from the two edges.
  const double m11 = (x1 * v2 - x2 * v1) / det;
  const double m21 = (x2 * u1 - x1 * u2) / det;
  const double m12 = (y1 * v2 - y2 * v1) / det;
  const double m22 = (y2 * u1 - y1 * u2) / det;
  const double ua = a.UV.X * iw;
  const double va = a.UV.Y * ih;
  transform.setMatrix(m11, m12, 0.0, m21, m22, 0.0, a.Position.X - m11 * ua - m21 * va,
                      a.Position.Y - m12 * ua - m22 * va, 1.0);
  QPainterPath clip;
  clip.addPolygon(to);
  Painter.save();
  // The clip is given in canvas coordinates, so it must be set before the texel transform.
  // Intersecting keeps any clip already in force.
  Painter.setClipPath(clip, Qt::IntersectClip);
  Painter.setOpacity(std::clamp(tint.A, 0.f, 1.f));
  Painter.setTransform(transform, true);
  // The whole picture is drawn once and the clip cuts out the triangle, so UVs outside 0 to 1 show
  // nothing rather than a repeat.
  Painter.drawImage(QPointF(0.0, 0.0), picture);
  Painter.restore();
}

} // namespace qvk
