#include "Platform/Qt/QVKTextureCache.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records what the cache asks of the graphics card.
class FRecordingDevice : public qvk::ITextureDevice {
public:
  // Counts up before returning, so the first texture is 1 and 0 stays free for the cache's "no
  // texture" answer. The numbers in the expected logs follow from this.
  uint32_t CreateTexture(const qvk::FTextureImage& image, qvk::ETextureFilter) override {
    Log.push_back("create " + std::to_string(image.Width) + "x" + std::to_string(image.Height));
    return ++Next;
  }
  void UpdateTexture(uint32_t texture, const qvk::FTextureImage&) override {
    Log.push_back("update " + std::to_string(texture));
  }
  void DeleteTexture(uint32_t texture) override {
    Log.push_back("delete " + std::to_string(texture));
  }
  std::vector<std::string> Log;
  uint32_t Next = 0;
};

struct FSource {
  std::vector<std::byte> Texels;
  // The image only views Texels, so the source must outlive it, and another call on the same
  // source refills the storage behind earlier images.
  qvk::FTextureImage Image(uint32_t w, uint32_t h) {
    // RG32F is two 32-bit floats, which makes 8 bytes per texel.
    Texels.assign(size_t{w} * h * 8, std::byte{0});
    return {w, h, qvk::ETextureFormat::RG32F, Texels};
  }
};

TEST(TextureCacheTest, UploadsOnlyWhatChanged) {
  struct FStep {
    const char* Name;
    uint64_t Version;
    uint32_t Width;
    std::vector<std::string> Expected;
  };
  // The steps build on one another: each starts from the texture the previous one left.
  const std::vector<FStep> steps = {
      {"the first use makes the texture", 1, 4, {"create 4x2"}},
      {"the same version again uploads nothing", 1, 4, {}},
      {"a new version uploads its texels", 2, 4, {"update 1"}},
      {"a new size makes a new texture", 3, 8, {"delete 1", "create 8x2"}},
  };
  FRecordingDevice device;
  qvk::FTextureCache cache(device);
  auto owner = std::make_shared<FSource>();
  for (const FStep& step : steps) {
    device.Log.clear();
    cache.Use(owner, step.Version, owner->Image(step.Width, 2), qvk::ETextureFilter::Nearest);
    EXPECT_EQ(device.Log, step.Expected) << step.Name;
  }
  // Two creations and one update; the repeated version does not count.
  EXPECT_EQ(cache.UploadCount(), 3u);
}

TEST(TextureCacheTest, ANewSourceAtAGoneSourcesAddressIsUploaded) {
  FRecordingDevice device;
  qvk::FTextureCache cache(device);
  FSource texels;
  const qvk::FTextureImage image = texels.Image(2, 2);
  // Both sources stand at the same address, one after the other, with the same version.
  alignas(8) static int slot = 0;
  {
    // An aliasing pointer: it points at slot but owns an int of its own. When the block ends the
    // owner is gone, though the address stays valid.
    auto gone = std::shared_ptr<const void>(std::make_shared<int>(), &slot);
    cache.Use(gone, 1, image, qvk::ETextureFilter::Nearest);
  }
  auto fresh = std::shared_ptr<const void>(std::make_shared<int>(), &slot);
  device.Log.clear();
  // Address, version and size all match the earlier use, so a cache that went by these alone would
  // keep showing the old picture.
  cache.Use(fresh, 1, image, qvk::ETextureFilter::Nearest);
  EXPECT_EQ(device.Log, (std::vector<std::string>{"delete 1", "create 2x2"}));
}

TEST(TextureCacheTest, TexturesOfUnusedSourcesAreDeletedAtTheFramesEnd) {
  FRecordingDevice device;
  qvk::FTextureCache cache(device);
  auto kept = std::make_shared<FSource>();
  auto dropped = std::make_shared<FSource>();
  // Used first, so this is texture 1 and the dropped source's is texture 2.
  cache.Use(kept, 1, kept->Image(2, 2), qvk::ETextureFilter::Nearest);
  cache.Use(dropped, 1, dropped->Image(2, 2), qvk::ETextureFilter::Nearest);
  cache.EndFrame();
  cache.Use(kept, 1, kept->Image(2, 2), qvk::ETextureFilter::Nearest);
  device.Log.clear();
  // Only the first source was used in this second frame. The other is still alive here, so its
  // texture goes for lack of use and not because its owner has ended.
  cache.EndFrame();
  EXPECT_EQ(device.Log, (std::vector<std::string>{"delete 2"}));
  EXPECT_EQ(cache.TextureCount(), 1u);
}

TEST(TextureCacheTest, AnImageWithoutAllItsTexelsIsNotUploaded) {
  FRecordingDevice device;
  qvk::FTextureCache cache(device);
  auto owner = std::make_shared<FSource>();
  qvk::FTextureImage image = owner->Image(4, 4);
  // 4 x 4 texels need 128 bytes; this leaves 120, one texel short.
  image.Texels = image.Texels.first(8 * 15);
  EXPECT_EQ(cache.Use(owner, 1, image, qvk::ETextureFilter::Nearest), 0u);
  EXPECT_TRUE(device.Log.empty());
}

} // namespace
