/*
 * Round trips through the JPEG encoder and decoder, with no files on disk. One helper paints a
 * flat colour with noise and encodes it; the tests decode the result whole, cut short or under a
 * smaller size cap, and check pixels, or the refusal and its reason.
 */
#include "Platform/Core/QVKJpeg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Jpeg(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
  qvk::FImageRGBA8 image;
  image.Width = width;
  image.Height = height;
  // Some noise, so that most of the file is image data rather than tables.
  uint32_t state = 7;
  // The fixed start state makes the noise, 0 to 15 per pixel, the same in each run.
  for (int32_t i = 0; i < width * height; ++i) {
    state = state * 1103515245u + 12345u;
    const auto noise = static_cast<uint8_t>((state >> 24) & 0x0F);
    image.Pixels.insert(image.Pixels.end(),
                        {static_cast<uint8_t>(r - noise), static_cast<uint8_t>(g + noise),
                         static_cast<uint8_t>(b + noise), 255});
  }
  std::vector<uint8_t> out;
  EXPECT_TRUE(qvk::EncodeJpeg(image, out));
  return out;
}

TEST(Jpeg, DecodesToOpaqueRgba) {
  qvk::FImageRGBA8 image;
  std::string reason;
  ASSERT_TRUE(qvk::DecodeJpeg(Jpeg(16, 8, 200, 40, 40), image, 64, &reason)) << reason;
  EXPECT_EQ(image.Width, 16);
  EXPECT_EQ(image.Height, 8);
  ASSERT_EQ(image.Pixels.size(), 16u * 8u * 4u);
  // Noise takes red from 200 down to 185..200 and green from 40 up to 40..55, so 192 and 48 lie
  // mid-range; the tolerance of 16 leaves room for lossy coding.
  EXPECT_NEAR(image.Pixels[0], 192, 16);
  EXPECT_NEAR(image.Pixels[1], 48, 16);
  EXPECT_EQ(image.Pixels[3], 255);
}

TEST(Jpeg, RefusesDamagedOversizedAndForeignData) {
  // A side of 64 just meets the cap of 64, so the cut cases cannot be refused for their size.
  const std::vector<uint8_t> good = Jpeg(64, 64, 10, 120, 30);
  struct FCase {
    const char* Name;
    std::vector<uint8_t> Data;
    int32_t MaxSide;
    const char* ReasonPart;
  };
  const std::vector<FCase> cases = {
      {"no JPEG", {'<', 'h', 't', 'm', 'l', '>'}, 64, "no JPEG"},
      {"empty", {}, 64, "no JPEG"},
      // The decoder pads a cut image with grey and only warns; that is no image.
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + good.size() * 2 / 3), 64,
       "cut short"},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20), 64, "damaged"},
      {"wider than the cap", good, 32, "at most 32 x 32"},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    qvk::FImageRGBA8 image;
    std::string reason;
    EXPECT_FALSE(qvk::DecodeJpeg(c.Data, image, c.MaxSide, &reason));
    EXPECT_TRUE(image.Pixels.empty());
    EXPECT_NE(reason.find(c.ReasonPart), std::string::npos) << reason;
  }
}

} // namespace
