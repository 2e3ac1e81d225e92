#pragma once
// The HUD's palette (linear colours) and the pixel sizes of its three fonts at a HUD scale of 1.

#include "Platform/Game/QVKCanvas.h"

namespace QVKHud {

inline constexpr qvk::FLinearColor Box{0.0f, 0.02f, 0.05f, 0.62f};
inline constexpr qvk::FLinearColor Text{0.92f, 0.95f, 1.0f, 1.0f};
inline constexpr qvk::FLinearColor DimText{0.62f, 0.68f, 0.76f, 1.0f};
inline constexpr qvk::FLinearColor Tide{0.3f, 0.7f, 1.0f, 1.0f};
inline constexpr qvk::FLinearColor Rain{0.55f, 0.85f, 0.55f, 0.75f};
inline constexpr qvk::FLinearColor Inflow{1.0f, 0.62f, 0.25f, 1.0f};
inline constexpr qvk::FLinearColor Amber{1.0f, 0.85f, 0.35f, 1.0f};
inline constexpr qvk::FLinearColor White{1.0f, 1.0f, 1.0f, 1.0f};

// Font sizes in pixels on a canvas 1080 pixels high; every text scale multiplies them.
inline constexpr float SmallFontPixels = 12.0f;
inline constexpr float MediumFontPixels = 16.0f;
inline constexpr float LargeFontPixels = 20.0f;

// Ids of the pictures the HUD draws, so a painter keeps one texture for each.
inline constexpr uint64_t RadarImageId = 1;
inline constexpr uint64_t RainImageId = 2;
inline constexpr uint64_t LogoImageId = 3;

} // namespace QVKHud
