// The recording canvas measures text by code points, so the HUD's glyphs ("…", "°", "²") count as
// one character each, and an image view is drawable only with all its texels.

#include "Platform/Game/QVKRecordingCanvas.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace qvk;

// A code point is half the pixel size wide, whatever its byte count. At 12 pixels "abc…" is four
// code points of 6, so 24, although it takes six bytes; counting bytes would give 36.
TEST(RecordingCanvas, MeasuresCodePointsAtTheFontSize) {
  struct FCase {
    const char* Name;
    const char* Text;
    float PixelSize;
    float Width;
  };
  const FCase cases[] = {
      {"Empty", "", 12.f, 0.f},
      {"Plain", "GAUGES", 12.f, 36.f},
      {"Ellipsis", "abc\xE2\x80\xA6", 12.f, 24.f},
      {"Degree", "37.5\xC2\xB0", 10.f, 25.f},
      {"Doubled", "ab", 24.f, 24.f},
  };
  FRecordingCanvas canvas(1920.f, 1080.f);
  for (const FCase& c : cases) {
    const FCanvasTextSize size = canvas.MeasureText(c.Text, FCanvasFont{c.PixelSize, false});
    EXPECT_FLOAT_EQ(size.Width, c.Width) << c.Name;
    // The height does not depend on the text: the empty case at 12 pixels still measures 15.
    EXPECT_FLOAT_EQ(size.Height, 1.25f * c.PixelSize) << c.Name;
  }
}

TEST(RecordingCanvas, AnImageNeedsAllItsTexels) {
  // Holds 48 bytes, just enough for 2 by 3 texels of 8 bytes. The images view a prefix of it, so
  // it has to outlive them.
  const std::vector<std::byte> texels(2 * 3 * 8);
  struct FCase {
    const char* Name;
    uint32_t Width;
    uint32_t Height;
    ECanvasImageFormat Format;
    size_t Bytes;
    bool bValid;
  };
  // The two zero-size cases offer all 48 bytes, so a check of the byte count alone would let them
  // pass.
  const FCase cases[] = {
      {"Whole", 2, 3, ECanvasImageFormat::RGBA16F, 48, true},
      {"ShortByATexel", 2, 3, ECanvasImageFormat::RGBA16F, 40, false},
      {"EightBitNeedsLess", 2, 3, ECanvasImageFormat::RGBA8, 24, true},
      {"NoWidth", 0, 3, ECanvasImageFormat::RG32F, 48, false},
      {"NoHeight", 2, 0, ECanvasImageFormat::RG32F, 48, false},
  };
  for (const FCase& c : cases) {
    FCanvasImage image;
    image.Width = c.Width;
    image.Height = c.Height;
    image.Format = c.Format;
    image.Texels = std::span<const std::byte>(texels.data(), c.Bytes);
    EXPECT_EQ(image.IsValid(), c.bValid) << c.Name;
  }
}

} // namespace
