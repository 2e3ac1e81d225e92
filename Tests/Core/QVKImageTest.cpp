/*
 * Checks that PNG files survive saving and loading unchanged and that bad pictures or files are
 * refused. Gradient supplies valid pictures; the refusal tests hand over mismatched sizes, a
 * truncated file, plain text and a missing path. A refused save must leave no file, and a refused
 * load must name the path.
 */
#include "Platform/Core/QVKImage.h"

#include "Platform/Core/QVKFiles.h"
#include "QVKTestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Rows run from the top, with four bytes per pixel. Each channel follows its own formula, so
// swapped channels, or alpha lost on the way, would show: pixel (4, 2) is 160, 120, 6, 247. In
// larger pictures the casts wrap at 256.
qvk::FImageRGBA8 Gradient(int width, int height) {
  qvk::FImageRGBA8 image;
  image.Width = width;
  image.Height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.Pixels.insert(image.Pixels.end(),
                          {static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 60),
                           static_cast<uint8_t>(x + y), static_cast<uint8_t>(255 - x * y)});
    }
  }
  return image;
}

TEST(Png, SaveAndLoadRoundTrip) {
  const qvk::test::FTestFolder folder;
  const std::string path = folder.Path("logo.png");
  // Width and height differ, so mixing them up cannot go unnoticed.
  const qvk::FImageRGBA8 image = Gradient(5, 3);
  std::string reason;
  ASSERT_TRUE(qvk::SavePngFile(path, image, &reason)) << reason;
  qvk::FImageRGBA8 back;
  ASSERT_TRUE(qvk::LoadPngFile(path, back, &reason)) << reason;
  EXPECT_EQ(back.Width, 5);
  EXPECT_EQ(back.Height, 3);
  EXPECT_EQ(back.Pixels, image.Pixels);
}

struct FBadImageCase {
  const char* Name;
  int Width;
  int Height;
  size_t Bytes;
};

class PngSaveRefused : public ::testing::TestWithParam<FBadImageCase> {};

TEST_P(PngSaveRefused, WhenSizeAndPixelsDisagree) {
  const qvk::test::FTestFolder folder;
  qvk::FImageRGBA8 image;
  image.Width = GetParam().Width;
  image.Height = GetParam().Height;
  image.Pixels.resize(GetParam().Bytes);
  std::string reason;
  EXPECT_FALSE(qvk::SavePngFile(folder.Path("bad.png"), image, &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(qvk::FileExists(folder.Path("bad.png")));
}

// A 2 by 2 picture needs 2 * 2 * 4 = 16 bytes, so 15 is one short. Zero width matches its 0 bytes
// and is still refused, and the 16 bytes for a height of -2 would fit if the sign were ignored.
INSTANTIATE_TEST_SUITE_P(Images, PngSaveRefused,
                         ::testing::Values(FBadImageCase{"TooFewPixels", 2, 2, 15},
                                           FBadImageCase{"ZeroWidth", 0, 2, 0},
                                           FBadImageCase{"NegativeHeight", 2, -2, 16}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PngLoad, DamagedOrForeignFilesAreRefusedWithTheirName) {
  const qvk::test::FTestFolder folder;
  const std::string good = folder.Path("good.png");
  ASSERT_TRUE(qvk::SavePngFile(good, Gradient(16, 16)));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(qvk::ReadBinaryFile(good, bytes));
  // Half of the file keeps the PNG signature at the front, so the loader recognises the format and
  // has to notice the missing rest.
  bytes.resize(bytes.size() / 2);
  const std::string truncated = folder.Path("truncated.png");
  ASSERT_TRUE(qvk::WriteBinaryFile(truncated, bytes));
  const std::string text = folder.Path("text.png");
  ASSERT_TRUE(qvk::WriteTextFile(text, "not an image"));
  for (const std::string& path : {truncated, text, folder.Path("missing.png")}) {
    qvk::FImageRGBA8 image;
    std::string reason;
    EXPECT_FALSE(qvk::LoadPngFile(path, image, &reason)) << path;
    EXPECT_NE(reason.find(path), std::string::npos) << reason;
    // A failed load must not leave a width behind that has no pixels to go with it.
    EXPECT_EQ(image.Width, 0);
  }
}

} // namespace
