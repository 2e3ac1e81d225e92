/*
 * Paints through the canvas into a small 64 x 32 image in memory and reads single pixels back.
 * Each test follows the same order: make sure the application exists, make a black image, then a
 * painter, an image cache and a canvas on top of them. Painting has to be finished before pixels
 * are read. The image cache is kept outside the canvas, so converted pictures can last from one
 * canvas to the next.
 */
#include "Platform/Qt/QVKPainterCanvas.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Text needs the toolkit's font database; no display is needed for painting into an image.
void EnsureApplication() {
  // QGuiApplication keeps references to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "test_qt";
  static char* argv[] = {name, nullptr};
  // Qt allows one application object per process, so later calls leave the first one in place.
  if (!QGuiApplication::instance()) {
    // Qt picks its platform while the application is constructed, so this has to come first.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
  }
}

QImage Blank() {
  // A new QImage has undefined pixels; without the fill, the checks for unlit ones would mean
  // nothing.
  QImage image(64, 32, QImage::Format_ARGB32);
  image.fill(Qt::black);
  return image;
}

TEST(PainterCanvasTest, LinearColoursAreDrawnAsSrgb) {
  const struct {
    float Linear;
    int Srgb;
  } cases[] = {{0.0f, 0}, {0.0031308f, 10}, {0.2159f, 128}, {0.5f, 188}, {1.0f, 255}, {2.0f, 255}};
  // Linear 0.5 becomes 1.055 * 0.5^(1/2.4) - 0.055 = 0.7354, times 255 is 187.5, rounded to 188.
  // Values above 1 are held at 255.
  for (const auto& c : cases) {
    EXPECT_EQ(qvk::LinearToSrgbByte(c.Linear), c.Srgb) << c.Linear;
  }
  EnsureApplication();
  QImage image = Blank();
  {
    // The braces end the painter before the pixels are read.
    QPainter painter(&image);
    qvk::FCanvasImageCache images;
    qvk::FPainterCanvas canvas(painter, 64.f, 32.f, images);
    canvas.FillRect(0.f, 0.f, 32.f, 32.f, {0.5f, 0.5f, 0.5f, 1.f});
    // Half-transparent white over black.
    canvas.FillRect(32.f, 0.f, 32.f, 32.f, {1.f, 1.f, 1.f, 0.5f});
  }
  EXPECT_EQ(QColor(image.pixel(16, 16)).red(), 188);
  // Blending works on the sRGB bytes: half of 255 over black is about 128. Blending in linear
  // light would give 188.
  EXPECT_NEAR(QColor(image.pixel(48, 16)).red(), 128, 1);
}

TEST(PainterCanvasTest, AnOutlineStaysInsideItsRectangle) {
  EnsureApplication();
  QImage image = Blank();
  {
    QPainter painter(&image);
    qvk::FCanvasImageCache images;
    qvk::FPainterCanvas canvas(painter, 64.f, 32.f, images);
    // The two-pixel line lies wholly inside x 8 to 24 and lights columns 8, 9, 22 and 23. A pen
    // centred on the edge would light column 7 as well.
    canvas.StrokeRect(8.f, 8.f, 16.f, 16.f, {1.f, 1.f, 1.f, 1.f}, 2.f);
  }
  const struct {
    const char* Name;
    int X;
    int Y;
    bool bLit;
  } cases[] = {{"just outside", 7, 12, false},    {"the outline's first column", 8, 12, true},
               {"its second", 9, 12, true},       {"inside it", 10, 12, false},
               {"the last column", 23, 12, true}, {"past it", 24, 12, false}};
  for (const auto& c : cases) {
    // Row 12 is below the top line, which takes rows 8 and 9, so just the side lines are met.
    EXPECT_EQ(QColor(image.pixel(c.X, c.Y)).red() > 128, c.bLit) << c.Name;
  }
}

TEST(PainterCanvasTest, TextHasASizeAndShows) {
  EnsureApplication();
  QImage image = Blank();
  QPainter painter(&image);
  qvk::FCanvasImageCache images;
  qvk::FPainterCanvas canvas(painter, 64.f, 32.f, images);
  const qvk::FCanvasFont font{16.f, false};
  // Compared with each other and not with fixed widths, because the font depends on the machine.
  const qvk::FCanvasTextSize wide = canvas.MeasureText("WWWW", font);
  const qvk::FCanvasTextSize narrow = canvas.MeasureText("ii", font);
  EXPECT_GT(wide.Width, narrow.Width);
  EXPECT_GT(wide.Height, 10.f);
  EXPECT_GT(canvas.MeasureText("W", {16.f, true}).Width, 0.f);
  canvas.DrawText("WW", 2.f, 2.f, font, {1.f, 1.f, 1.f, 1.f});
  painter.end();
  int lit = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      lit += QColor(image.pixel(x, y)).red() > 128 ? 1 : 0;
    }
  }
  EXPECT_GT(lit, 10);
}

TEST(PainterCanvasTest, PicturesAreConvertedOncePerVersionOfTheirSource) {
  EnsureApplication();
  // A 2 x 1 picture of four-channel half floats, linear 0.5 grey, opaque.
  const uint16_t half = 0x3800; // 0.5
  const uint16_t one = 0x3C00;  // 1.0
  // Four halves per texel, red, green, blue and alpha, for two texels.
  std::vector<uint16_t> texels{half, half, half, one, half, half, half, one};
  qvk::FCanvasImage picture;
  picture.Id = 7;
  picture.Version = 1;
  picture.Width = 2;
  picture.Height = 1;
  picture.Format = qvk::ECanvasImageFormat::RGBA16F;
  // A view and not a copy, so the vector must outlive the picture.
  picture.Texels = std::as_bytes(std::span(texels));
  qvk::FCanvasImageCache images;
  QImage image = Blank();
  const struct {
    const char* Name;
    uint64_t Version;
    uint64_t Conversions;
  } frames[] = {{"first draw", 1, 1}, {"same version", 1, 1}, {"new version", 2, 2}};
  for (const auto& frame : frames) {
    // The texels stay the same throughout; the version number alone tells the cache to convert
    // again.
    picture.Version = frame.Version;
    QPainter painter(&image);
    qvk::FPainterCanvas canvas(painter, 64.f, 32.f, images);
    canvas.DrawImage(picture, 0.f, 0.f, 32.f, 32.f, {1.f, 1.f, 1.f, 1.f},
                     qvk::ECanvasBlend::Opaque);
    painter.end();
    images.EndFrame();
    // A running total over all frames: 1, still 1, then 2. EndFrame must therefore keep a picture
    // that was drawn in the frame.
    EXPECT_EQ(images.ConversionCount(), frame.Conversions) << frame.Name;
  }
  EXPECT_NEAR(QColor(image.pixel(16, 16)).red(), 188, 1);
}

} // namespace

// The font libraries keep their caches until the process ends, on purpose.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this function by its unmangled C name. Each line drops leaks whose call
  // stack passes through the named library.
  return "leak:libfontconfig\nleak:libfreetype\nleak:libglib\n";
}
