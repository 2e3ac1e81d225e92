/*
 * Checks the conversion between floats and 16-bit halves, and a render target that keeps the image
 * being written apart from the one being shown. BeginWrite gives the texture to fill, Present
 * makes it the front image and raises the version by one, and Front returns a handle the reader
 * may keep across later presents.
 */
#include "Platform/Compute/QVKRenderTarget.h"
#include "Platform/Compute/QVKHalf.h"
#include "Platform/Compute/QVKKernelPrelude.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace qvk {
namespace {

TEST(HalfFloat, ConvertsLikeIeeeHalves) {
  struct FCase {
    float Value;
    uint16_t Bits;
  };
  // Just above 1 the halves lie 1/1024 apart. 1 + 1/2048 is midway between 0x3C00 and 0x3C01 and
  // goes to the even 0x3C00; 1 + 3/2048 is midway between 0x3C01 and 0x3C02 and goes up to 0x3C02.
  const FCase cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {0.5f, 0x3800},
      {65504.0f, 0x7BFF},
      {65520.0f, 0x7C00},              // rounds past the largest half
      {1.0f + 1.0f / 2048.0f, 0x3C00}, // halfway, ties to even
      {1.0f + 3.0f / 2048.0f, 0x3C02}, // halfway, ties to even upwards
      {6.103515625e-05f, 0x0400},      // smallest normal
      {5.9604645e-08f, 0x0001},        // smallest subnormal
      {2.9802322e-08f, 0x0000},        // half of it: ties to even zero
      {std::numeric_limits<float>::infinity(), 0x7C00},
  };
  for (const FCase& c : cases) {
    EXPECT_EQ(FloatToHalf(c.Value), c.Bits) << c.Value;
    if (c.Bits != 0x7C00 || std::isinf(c.Value)) {
      // The round trip starts from the half, not from Value, so inputs that were rounded on the
      // way in still have to match exactly.
      EXPECT_EQ(FloatToHalf(HalfToFloat(c.Bits)), c.Bits);
    }
  }
  EXPECT_TRUE(std::isnan(HalfToFloat(FloatToHalf(std::numeric_limits<float>::quiet_NaN()))));
  // Every half survives the round trip.
  for (uint32_t h = 0; h < 0x10000u; ++h) {
    // The loop counter is wider than the half because a 16-bit one would wrap from 0xFFFF to 0 and
    // never end.
    const uint16_t bits = static_cast<uint16_t>(h);
    // All exponent bits set with a nonzero fraction is a NaN; with a zero fraction it is an
    // infinity, which stays in the test.
    if ((bits & 0x7C00u) == 0x7C00u && (bits & 0x3FFu) != 0) {
      continue; // NaNs keep being NaNs, not their payload
    }
    ASSERT_EQ(FloatToHalf(HalfToFloat(bits)), bits) << h;
  }
}

TEST(RenderTarget, PresentHandsTheWrittenImageToTheViewWithANewVersion) {
  FRenderTargetRef target = FRenderTarget::Create("QVKRadar", ERenderTargetFormat::RGBA16F, 3, 2);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->Version(), 0u);
  kernel::FTexture2D back = target->BeginWrite();
  // The image is 3 wide, so column 2 is the last. The values are exactly representable as halves,
  // which lets the checks below compare for equality.
  kernel::TextureWrite(back, 2, 1, kernel::float4{0.25f, 1.5f, -3.0f, 1.0f});
  kernel::TextureWrite(back, 3, 1, kernel::float4{9.0f, 9.0f, 9.0f, 9.0f}); // outside: ignored
  EXPECT_EQ(target->Front()->ReadRGBA(2, 1).x, 0.0f); // not shown before Present
  target->Present();
  const auto front = target->Front();
  EXPECT_EQ(front->Version, 1u);
  const kernel::float4 t = front->ReadRGBA(2, 1);
  EXPECT_EQ(t.x, 0.25f);
  EXPECT_EQ(t.y, 1.5f);
  EXPECT_EQ(t.z, -3.0f);
  EXPECT_EQ(t.w, 1.0f);
}

TEST(RenderTarget, AnImageTheViewStillHoldsIsNeverWrittenAgain) {
  FRenderTargetRef target = FRenderTarget::Create("QVKDepth", ERenderTargetFormat::RG32F, 2, 2);
  kernel::TextureWrite(target->BeginWrite(), 0, 0, kernel::float4{1.0f, 1.0f, 0.0f, 0.0f});
  target->Present();
  const auto held = target->Front(); // the view keeps this one while it uploads
  // Three more presents while the first image is held: a target that merely swapped two images
  // would come round to the held one. Versions run from 1 to 4.
  for (float v = 2.0f; v <= 4.0f; v += 1.0f) {
    kernel::TextureWrite(target->BeginWrite(), 0, 0, kernel::float4{v, v, 0.0f, 0.0f});
    target->Present();
  }
  EXPECT_EQ(held->ReadRG(0, 0).x, 1.0f);
  EXPECT_EQ(held->Version, 1u);
  EXPECT_EQ(target->Front()->ReadRG(0, 0).x, 4.0f);
  EXPECT_EQ(target->Version(), 4u);
}

TEST(RenderTarget, RefusesAnEmptyImage) {
  std::string reason;
  EXPECT_FALSE(FRenderTarget::Create("QVKRain", ERenderTargetFormat::RGBA16F, 0, 5, &reason));
  EXPECT_NE(reason.find("QVKRain"), std::string::npos);
}

} // namespace
} // namespace qvk
