#pragma once
// Close-up aerial imagery around the camera. The component's work comes with the web data; until
// then it holds the reflected settings with their defaults and names its reflected properties.

#include <array>
#include <cstdint>

struct UQVKDetailImagery {
  float ChunkMeters = 512.f;      // side of one chunk on the ground, m
  int32_t ChunkPixels = 512;      // side of one chunk image, pixels
  int32_t WindowChunks = 8;       // side of the window, chunks
  float ActivateHeightM = 4000.f; // shown only while the camera is lower, m above the site actor
  int32_t MaxInFlight = 6;        // chunk downloads open at once
  int32_t MaxCachedChunks = 256;  // chunk textures kept in memory

  // The window render target, the chunk textures and the material instance join these with the
  // imagery itself.
  static constexpr std::array<const char*, 9> ReflectedProperties = {
      "ChunkMeters",     "ChunkPixels", "WindowChunks",
      "ActivateHeightM", "MaxInFlight", "MaxCachedChunks",
      "DetailRT",        "Chunks",      "MID"};
};
