/*
 * Keeps two images behind shared pointers and swaps them under a mutex. A pass takes a view of the
 * back image from BeginWrite and fills it; Present then stamps that image with the next version
 * and makes it the front one. Front hands out shared ownership, so a reader's image stays alive
 * and unchanged however many swaps follow.
 */
#include "Platform/Compute/QVKRenderTarget.h"

#include "Platform/Compute/QVKHalf.h"

#include <cstring>

namespace qvk {

namespace {
constexpr uint64_t BytesPerTexel = 8;
constexpr uint64_t MaxTexels = uint64_t(1) << 31;
} // namespace

kernel::float2 FRenderTarget::FImage::ReadRG(uint32_t x, uint32_t y) const {
  kernel::float4 v = ReadRGBA(x, y);
  return {v.x, v.y};
}

kernel::float4 FRenderTarget::FImage::ReadRGBA(uint32_t x, uint32_t y) const {
  // Outside the image all four channels are 0, alpha too, whereas an RG32F texel inside reads as
  // alpha 1.
  if (x >= Width || y >= Height) {
    return {};
  }
  // Widened to 64 bits before multiplying, as an image may hold up to 2^31 texels. With Width 10,
  // texel (3, 2) is number 23 and starts at byte 184.
  const std::byte* texel = Texels.data() + (uint64_t(y) * Width + x) * BytesPerTexel;
  if (Format == ERenderTargetFormat::RG32F) {
    float v[2];
    std::memcpy(v, texel, sizeof(v));
    return {v[0], v[1], 0.0f, 1.0f};
  }
  uint16_t h[4];
  std::memcpy(h, texel, sizeof(h));
  return {HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2]), HalfToFloat(h[3])};
}

std::shared_ptr<FRenderTarget> FRenderTarget::Create(std::string name, ERenderTargetFormat format,
                                                     uint32_t width, uint32_t height,
                                                     std::string* reason) {
  // In 32 bits 65536 x 65536 would wrap to 0 and pass; in 64 bits it is 2^32 and is refused.
  if (width == 0 || height == 0 || uint64_t(width) * height > MaxTexels) {
    if (reason != nullptr) {
      *reason = "The render target " + name + " of " + std::to_string(width) + " x " +
                std::to_string(height) + " texels cannot be made.";
    }
    return nullptr;
  }
  return std::make_shared<FRenderTarget>(FToken{}, std::move(name), format, width, height);
}

FRenderTarget::FRenderTarget(FToken, std::string name, ERenderTargetFormat format, uint32_t width,
                             uint32_t height)
    : TargetName(std::move(name)), TargetFormat(format), TargetWidth(width), TargetHeight(height) {
  FrontImage = NewImage();
  BackImage = NewImage();
}

std::shared_ptr<FRenderTarget::FImage> FRenderTarget::NewImage() const {
  auto image = std::make_shared<FImage>();
  image->Width = TargetWidth;
  image->Height = TargetHeight;
  image->Format = TargetFormat;
  image->Texels.assign(uint64_t(TargetWidth) * TargetHeight * BytesPerTexel, std::byte{0});
  return image;
}

kernel::FTexture2D FRenderTarget::BeginWrite() {
  std::lock_guard<std::mutex> lock(Mutex);
  // A reader may still hold the image that was front before the last swap; never write into it.
  if (BackImage.use_count() > 1) {
    BackImage = NewImage();
  }
  kernel::FTexture2D view;
  // The view does not own this memory. A reused image still holds the texels of an earlier write,
  // so a pass that skips some leaves old values there.
  view.Data = BackImage->Texels.data();
  view.Width = TargetWidth;
  view.Height = TargetHeight;
  view.Format =
      TargetFormat == ERenderTargetFormat::RG32F ? kernel::TextureRG32F : kernel::TextureRGBA16F;
  return view;
}

void FRenderTarget::Present() {
  std::lock_guard<std::mutex> lock(Mutex);
  BackImage->Version = ++LastVersion;
  std::swap(FrontImage, BackImage);
}

std::shared_ptr<const FRenderTarget::FImage> FRenderTarget::Front() const {
  std::lock_guard<std::mutex> lock(Mutex);
  return FrontImage;
}

uint64_t FRenderTarget::Version() const {
  // A Present can fall between calls to Front and Version; the image's own Version is the one that
  // matches its texels.
  std::lock_guard<std::mutex> lock(Mutex);
  return LastVersion;
}

} // namespace qvk
