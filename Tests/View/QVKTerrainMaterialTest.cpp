/*
 * Checks which scalars, vectors and textures a terrain material sends for one frame. Each test
 * fills an FQVKMaterialInstance, passes it to ApplyTerrainMaterial with a recorder and a resolver,
 * then reads the recorded maps. The resolver turns a set texture into 7 and an unset one into 0,
 * so a test can tell from the number alone whether a layer had its texture. No drawing takes place
 * in the tests themselves.
 */
#include "View/QVKTerrainMaterial.h"

#include "Platform/Compute/QVKRenderTarget.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// What one frame sends to the program.
struct FRecording : qvk::IMaterialParameters {
  void SetScalar(std::string_view name, float value) override {
    // The name arrives as a view, so it is copied into a string that the map owns. Sending a name
    // twice keeps the last value.
    Scalars[std::string(name)] = value;
  }
  void SetVector(std::string_view name, const std::array<float, 4>& value) override {
    Vectors[std::string(name)] = value;
  }
  void SetTexture(std::string_view name, uint32_t texture) override {
    Textures[std::string(name)] = texture;
  }
  std::map<std::string, float> Scalars;
  std::map<std::string, std::array<float, 4>> Vectors;
  std::map<std::string, uint32_t> Textures;
};

// Hands out a texture for every render target and picture, 0 for nothing.
uint32_t Resolve(const FQVKTextureRef& texture, qvk::ETextureFilter) {
  return std::holds_alternative<std::monostate>(texture) ? 0u : 7u;
}

TEST(TerrainMaterialTest, ALayerWithoutItsTextureIsSwitchedOff) {
  const auto target = qvk::FRenderTarget::Create("QVKDepth", qvk::ERenderTargetFormat::RG32F, 2, 2);
  const auto picture = std::make_shared<const FQVKTexture2D>();
  const struct {
    const char* Name;
    const char* Texture;
    const char* Switch;
    float Set;
  } cases[] = {
      {"depth", "Depth", "DepthScale", 1.0f},
      {"rain", "Rain", "RainOpacity", 0.25f},
      {"photo", "Photo", "PhotoBlend", 1.0f},
      {"close-up imagery", "Detail", "DetailOn", 1.0f},
  };
  for (const auto& c : cases) {
    FQVKMaterialInstance material(nullptr);
    // The switch is turned on while the texture is still missing, so the 0 expected below has to
    // come from ApplyTerrainMaterial and not from the material.
    material.SetScalarParameterValue(c.Switch, c.Set);
    FRecording without;
    ApplyTerrainMaterial(material, without, Resolve);
    EXPECT_EQ(without.Scalars[c.Switch], 0.0f) << c.Name << " without its texture";
    EXPECT_EQ(without.Textures[c.Texture], 0u) << c.Name;

    // Depth is given a render target and the other layers a picture, so both kinds of texture
    // reference are covered.
    if (std::string(c.Texture) == "Depth") {
      material.SetTextureParameterValue(c.Texture, target);
    } else {
      material.SetTextureParameterValue(c.Texture, picture);
    }
    FRecording with;
    ApplyTerrainMaterial(material, with, Resolve);
    // The value set comes back unchanged: rain returns as 0.25, not rounded up to a plain on.
    EXPECT_EQ(with.Scalars[c.Switch], c.Set) << c.Name << " with its texture";
    EXPECT_EQ(with.Textures[c.Texture], 7u) << c.Name;
  }
}

TEST(TerrainMaterialTest, EveryFrameSendsEveryParameterWithItsDefaultWhenUnset) {
  FQVKMaterialInstance material(nullptr);
  material.SetScalarParameterValue("ContourInterval", 0.5f);
  material.SetVectorParameterValue("Wind", {3.0f, -4.0f, 0.0f, 0.0f});
  FRecording frame;
  ApplyTerrainMaterial(material, frame, Resolve);
  const struct {
    const char* Name;
    float Value;
  } scalars[] = {{"ContourInterval", 0.5f},
                 {"ContourOn", 0.0f},
                 {"WaveSize", 1.0f},
                 {"VertExag", 4.0f},
                 {"RainIsMask", 0.0f}};
  for (const auto& s : scalars) {
    // Presence is checked first because operator[] would insert a missing name as 0, and ContourOn
    // or RainIsMask would then pass without having been sent.
    ASSERT_TRUE(frame.Scalars.count(s.Name)) << s.Name;
    EXPECT_EQ(frame.Scalars[s.Name], s.Value) << s.Name;
  }
  EXPECT_EQ(frame.Vectors["Wind"], (std::array<float, 4>{3.0f, -4.0f, 0.0f, 0.0f}));
  EXPECT_EQ(frame.Vectors["MapUV"], (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
  // No texture was set, yet all four slots are sent, so none keeps a texture from an earlier
  // frame.
  EXPECT_EQ(frame.Textures.size(), 4u);
}

TEST(TerrainMaterialTest, TheRainLayerKnowsTheFloodMaskFromTheRainView) {
  const auto rain = qvk::FRenderTarget::Create("QVKRain", qvk::ERenderTargetFormat::RGBA16F, 2, 2);
  const auto mask = std::make_shared<const FQVKTexture2D>();
  const struct {
    const char* Name;
    FQVKTextureRef Texture;
    float IsMask;
    qvk::ETextureFilter Filter;
  } cases[] = {
      {"the rain view", rain, 0.0f, qvk::ETextureFilter::Bilinear},
      {"the flood mask", mask, 1.0f, qvk::ETextureFilter::Nearest},
  };
  for (const auto& c : cases) {
    FQVKMaterialInstance material(nullptr);
    material.SetTextureParameterValue("Rain", c.Texture);
    qvk::ETextureFilter filter = qvk::ETextureFilter::Bilinear;
    FRecording frame;
    ApplyTerrainMaterial(material, frame,
                         [&filter](const FQVKTextureRef& texture, qvk::ETextureFilter f) {
                           // Only the Rain slot is set here. The resolver is also called for unset
                           // slots, whose filters would otherwise overwrite the one being checked.
                           if (!std::holds_alternative<std::monostate>(texture)) {
                             filter = f;
                           }
                           return Resolve(texture, f);
                         });
    EXPECT_EQ(frame.Scalars["RainIsMask"], c.IsMask) << c.Name;
    EXPECT_EQ(filter, c.Filter) << c.Name;
  }
}

} // namespace
