#pragma once
// A 2-D image in host memory that kernels write and the view reads: two 32-bit floats or four
// 16-bit floats per texel, double-buffered so the view reads a finished image while the next one
// is being written, and versioned so the view uploads only what changed.

#include "Platform/Compute/QVKKernelTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvk {

enum class ERenderTargetFormat : uint8_t { RG32F, RGBA16F };

class FRenderTarget {
public:
  struct FImage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    ERenderTargetFormat Format = ERenderTargetFormat::RG32F;
    uint64_t Version = 0;
    std::vector<std::byte> Texels; // 8 bytes per texel, row-major

    kernel::float2 ReadRG(uint32_t x, uint32_t y) const;
    kernel::float4 ReadRGBA(uint32_t x, uint32_t y) const;
  };

  // Null with a reason for an empty or oversized image.
  static std::shared_ptr<FRenderTarget> Create(std::string name, ERenderTargetFormat format,
                                               uint32_t width, uint32_t height,
                                               std::string* reason = nullptr);

  const std::string& Name() const { return TargetName; }
  ERenderTargetFormat Format() const { return TargetFormat; }
  uint32_t Width() const { return TargetWidth; }
  uint32_t Height() const { return TargetHeight; }

  // Render side: the image that the next pass writes, and its hand-over to the view.
  kernel::FTexture2D BeginWrite();
  void Present();

  // View side: the latest presented image (version 0 before the first) and its version.
  std::shared_ptr<const FImage> Front() const;
  uint64_t Version() const;

  struct FToken {
    explicit FToken() = default;
  };
  FRenderTarget(FToken, std::string name, ERenderTargetFormat format, uint32_t width,
                uint32_t height);

private:
  std::shared_ptr<FImage> NewImage() const;

  std::string TargetName;
  ERenderTargetFormat TargetFormat;
  uint32_t TargetWidth;
  uint32_t TargetHeight;
  mutable std::mutex Mutex;
  std::shared_ptr<FImage> FrontImage;
  std::shared_ptr<FImage> BackImage;
  uint64_t LastVersion = 0;
};

using FRenderTargetRef = std::shared_ptr<FRenderTarget>;

} // namespace qvk
