#pragma once
// The terrain material: the shaders that draw the ground, the photo and close-up imagery, the
// water from the depth view, the rain drape or the flood mask and the contours, and the rule
// that turns a material instance's named parameters into the program's parameters each frame.

#include "Run/QVKServices.h"

#include "Platform/Qt/QVKMaterialParameters.h"
#include "Platform/Qt/QVKTextureCache.h"

#include <cstdint>
#include <functional>
#include <string_view>

extern const char* const TerrainVertexShader;
extern const char* const TerrainFragmentShader;

// The texture made for a parameter's texture (0 when there is none), with the filter the
// material samples it with.
using FQVKTextureResolver = std::function<uint32_t(const FQVKTextureRef&, qvk::ETextureFilter)>;

// Sends every parameter the material reads, each frame: the instance's value, else the
// material's default. A layer whose texture is missing is switched off ("DepthScale",
// "RainOpacity", "PhotoBlend" or "DetailOn" 0), so an empty texture unit never shows.
// "RainIsMask" tells the shader whether "Rain" holds the rain view or the coloured flood mask.
void ApplyTerrainMaterial(const FQVKMaterialInstance& material, qvk::IMaterialParameters& out,
                          const FQVKTextureResolver& resolve);

// The material's scalar defaults, for parameters an instance never set.
float TerrainScalarDefault(std::string_view name);
