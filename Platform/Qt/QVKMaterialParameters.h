#pragma once
// Where a material's named parameters go: the window's shader program, or a recording in tests.

#include <array>
#include <cstdint>
#include <string_view>

namespace qvk {

class IMaterialParameters {
public:
  virtual ~IMaterialParameters() = default;
  virtual void SetScalar(std::string_view name, float value) = 0;
  virtual void SetVector(std::string_view name, const std::array<float, 4>& value) = 0;
  // A texture made by the texture cache (0: none).
  virtual void SetTexture(std::string_view name, uint32_t texture) = 0;
};

} // namespace qvk
