/*
 * Checks that a logo picture is loaded once and handed out as brushes sized for a requested width.
 * The tests write small PNG files into a temporary project and read them through FQVKLogoCache. A
 * brush keeps the picture's proportions, and a picture that cannot be loaded yields null for both
 * texture and brush.
 */
#include "Site/QVKLogo.h"

#include "QVKTempProject.h"

#include "Platform/Core/QVKImage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::string WriteLogo(const FQVKTempProject& project, int width, int height) {
  qvk::FImageRGBA8 image;
  image.Width = width;
  image.Height = height;
  // Four bytes per pixel; the cast comes first so that the whole product is computed as size_t.
  image.Pixels.assign(static_cast<size_t>(width) * height * 4, 200);
  const std::string path = project.Path("logo.png");
  EXPECT_TRUE(qvk::SavePngFile(path, image));
  return path;
}

} // namespace

TEST(QVKLogo, BrushesShareOneEntryPerWholeWidth) {
  FQVKTempProject project;
  FQVKLogoCache logo(WriteLogo(project, 40, 10));
  ASSERT_NE(logo.GetTexture(), nullptr);
  EXPECT_EQ(logo.GetTexture()->GetSizeX(), 40);

  const FQVKLogoBrush* wide = logo.GetBrush(100.2f);
  ASSERT_NE(wide, nullptr);
  EXPECT_FLOAT_EQ(wide->ImageSizeY, 100.2f * 10.f / 40.f);
  // 100.2 and 99.8 both round to 100 and share an entry. The second request resizes it, so the
  // pointer obtained earlier now shows 99.8 by 24.95.
  const FQVKLogoBrush* again = logo.GetBrush(99.8f);
  EXPECT_EQ(again, wide);
  EXPECT_FLOAT_EQ(wide->ImageSizeX, 99.8f);
  EXPECT_FLOAT_EQ(wide->ImageSizeY, 99.8f * 10.f / 40.f);
  EXPECT_NE(logo.GetBrush(100.5f), wide); // half rounds up, to 101
  // Neither NaN nor 1e30 can be turned into a whole width, so no entry is made.
  EXPECT_EQ(logo.GetBrush(std::nanf("")), nullptr);
  EXPECT_EQ(logo.GetBrush(1e30f), nullptr);
}

TEST(QVKLogo, NoLogoMeansNoBrushEveryTime) {
  FQVKTempProject project;
  const struct {
    const char* Case;
    std::string Path;
  } cases[] = {{"missing file", project.Path("none.png")}, {"not a PNG", project.Path("bad.png")}};
  project.Write("bad.png", "this is text");
  for (const auto& c : cases) {
    FQVKLogoCache logo(c.Path);
    EXPECT_EQ(logo.GetTexture(), nullptr) << c.Case;
    EXPECT_EQ(logo.GetBrush(100.f), nullptr) << c.Case;
    EXPECT_EQ(logo.GetBrush(100.f), nullptr) << c.Case;
  }
  // A logo that appears later is not picked up: the load is tried once.
  FQVKLogoCache late(project.Path("late.png"));
  EXPECT_EQ(late.GetTexture(), nullptr);
  WriteLogo(project, 4, 4);
  ASSERT_TRUE(qvk::MoveFile(project.Path("logo.png"), project.Path("late.png")));
  EXPECT_EQ(late.GetTexture(), nullptr);
}

TEST(QVKLogo, ShippedLogoLoads) {
  FQVKLogoCache logo(std::string(QVK_SOURCE_DIR) + "/Plugins/QVKSim/Resources/Quorvan_logo.png");
  ASSERT_NE(logo.GetTexture(), nullptr);
  EXPECT_GT(logo.GetTexture()->GetSizeX(), 0);
}
