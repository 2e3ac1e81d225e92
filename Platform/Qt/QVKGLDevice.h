#pragma once
// The window's OpenGL 3.3 core context as the view uses it: textures for the cache, shader
// programs with named parameters, meshes with 32-bit indices and line batches. Every call needs
// the view's context current (inside its paint, or between makeCurrent and doneCurrent).

#include "Platform/Qt/QVKCamera.h"
#include "Platform/Qt/QVKMaterialParameters.h"
#include "Platform/Qt/QVKMeshData.h"
#include "Platform/Qt/QVKTextureCache.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QOpenGLExtraFunctions;

namespace qvk {

class FGLDevice : public ITextureDevice {
public:
  explicit FGLDevice(QOpenGLExtraFunctions& gl) : Gl(gl) {}
  QOpenGLExtraFunctions& GL() const { return Gl; }

  uint32_t CreateTexture(const FTextureImage& image, ETextureFilter filter) override;
  void UpdateTexture(uint32_t texture, const FTextureImage& image) override;
  void DeleteTexture(uint32_t texture) override;

private:
  QOpenGLExtraFunctions& Gl;
};

// A vertex and a fragment shader linked into one program. Parameters are uniforms of the same
// name; textures take units in the order they are set after Use.
class FGLProgram : public IMaterialParameters {
public:
  bool Build(FGLDevice& device, std::string_view vertexSource, std::string_view fragmentSource,
             std::string* reason);
  void Release();
  bool IsValid() const { return Program != 0; }
  void Use();
  void SetScalar(std::string_view name, float value) override;
  void SetVector(std::string_view name, const std::array<float, 4>& value) override;
  void SetTexture(std::string_view name, uint32_t texture) override;
  void SetMatrix(std::string_view name, const FMatrix4& value);
  void SetVector3(std::string_view name, const std::array<float, 3>& value);

private:
  int Location(std::string_view name);
  FGLDevice* Device = nullptr;
  uint32_t Program = 0;
  int NextUnit = 0;
  std::unordered_map<std::string, int> Locations;
};

// A mesh on the graphics card. Attributes: 0 position, 1 normal, 2 texture coordinate,
// 3 colour (normalised bytes).
class FGLMesh {
public:
  bool Upload(FGLDevice& device, const FMeshData& mesh, std::string* reason);
  void Release();
  void Draw();
  bool IsValid() const { return Vao != 0 && IndexCount > 0; }

private:
  FGLDevice* Device = nullptr;
  uint32_t Vao = 0;
  std::array<uint32_t, 5> Buffers{};
  int32_t IndexCount = 0;
};

// Thin lines of one colour in world centimetres, drawn with the depth test.
class FGLLineBatch {
public:
  // Two points (x, y, z) a line.
  void Upload(FGLDevice& device, const std::vector<float>& points);
  void Release();
  void Draw();
  size_t LineCount() const { return static_cast<size_t>(VertexCount / 2); }

private:
  FGLDevice* Device = nullptr;
  uint32_t Vao = 0;
  uint32_t Buffer = 0;
  int32_t VertexCount = 0;
};

// The program that draws line batches: positions relative to the camera's origin, one colour.
extern const char* const LineVertexShader;
extern const char* const LineFragmentShader;

} // namespace qvk
