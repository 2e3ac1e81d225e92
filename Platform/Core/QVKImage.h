#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qvk {
// 8-bit RGBA image, rows top to bottom.
struct FImageRGBA8 {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;
};
bool LoadPngFile(const std::string& path, FImageRGBA8& out, std::string* reason = nullptr);
bool SavePngFile(const std::string& path, const FImageRGBA8& image, std::string* reason = nullptr);
} // namespace qvk
