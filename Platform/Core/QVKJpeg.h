#pragma once
// JPEG images as the imagery services send them. Images come from outside, so their size is
// checked against a cap before any pixel memory is taken, and an image that only decodes with
// the decoder's warnings (a cut or damaged file that it patches up with grey) counts as broken.

#include "Platform/Core/QVKImage.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qvk {

// Decodes `bytes` into 8-bit RGBA (alpha 255), rows top to bottom. Fails with a whole-sentence
// reason for data that is no JPEG, is damaged or cut short, or whose width or height is above
// `maxSide`.
bool DecodeJpeg(std::span<const uint8_t> bytes, FImageRGBA8& out, int32_t maxSide,
                std::string* reason = nullptr);

// Encodes an RGBA image as a baseline JPEG (tests and fixtures; alpha is dropped).
bool EncodeJpeg(const FImageRGBA8& image, std::vector<uint8_t>& out, int quality = 90);

} // namespace qvk
