/*
 * Implements textures, shader programs, meshes and line batches as thin owners of OpenGL object
 * names, where 0 means nothing is held. A program is built, then made current with Use, then given
 * its uniforms and textures, and only then is a mesh or line batch drawn. Build fixes the
 * attribute slots that the mesh and line uploads fill, so the two sides must change together.
 * Objects made through a device are later freed through that same device.
 */
#include "Platform/Qt/QVKGLDevice.h"

#include <QOpenGLExtraFunctions>

#include <limits>
#include <vector>

namespace qvk {
namespace {

struct FGLFormat {
  GLint Internal;
  GLenum Format;
  GLenum Type;
};

// RGBA8 leaves the switch and shares the final return with any value not listed. Its colours are
// stored as sRGB, so the shader samples linear values, while the two float formats are read
// unchanged.
FGLFormat ToGL(ETextureFormat format) {
  switch (format) {
  case ETextureFormat::RG32F:
    return {GL_RG32F, GL_RG, GL_FLOAT};
  case ETextureFormat::RGBA16F:
    return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
  case ETextureFormat::RGBA8:
    break;
  }
  return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

} // namespace

uint32_t FGLDevice::CreateTexture(const FTextureImage& image, ETextureFilter filter) {
  // OpenGL takes signed sizes, so a width or height beyond GLsizei would turn negative in the
  // casts below. The result 0 tells the caller that no texture was made.
  if (!image.IsValid() ||
      image.Width > static_cast<uint32_t>(std::numeric_limits<GLsizei>::max()) ||
      image.Height > static_cast<uint32_t>(std::numeric_limits<GLsizei>::max())) {
    return 0;
  }
  GLuint texture = 0;
  Gl.glGenTextures(1, &texture);
  Gl.glBindTexture(GL_TEXTURE_2D, texture);
  const GLint f = filter == ETextureFilter::Bilinear ? GL_LINEAR : GL_NEAREST;
  // Only level 0 is uploaded. OpenGL's default minifying filter expects mipmaps and would leave
  // the texture incomplete, so a filter without them is set here.
  Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Texels take 8, 8 or 4 bytes in the three formats, so tightly packed rows already end on a
  // 4-byte boundary: 3 RGBA8 texels make 12 bytes, with no padding.
  Gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  const FGLFormat gl = ToGL(image.Format);
  Gl.glTexImage2D(GL_TEXTURE_2D, 0, gl.Internal, static_cast<GLsizei>(image.Width),
                  static_cast<GLsizei>(image.Height), 0, gl.Format, gl.Type, image.Texels.data());
  return texture;
}

// Overwrites texels from the corner (0, 0) in the storage CreateTexture allocated. The image must
// fit within that size, since glTexSubImage2D cannot enlarge a texture.
void FGLDevice::UpdateTexture(uint32_t texture, const FTextureImage& image) {
  if (texture == 0 || !image.IsValid()) {
    return;
  }
  Gl.glBindTexture(GL_TEXTURE_2D, texture);
  Gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  const FGLFormat gl = ToGL(image.Format);
  Gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(image.Width),
                     static_cast<GLsizei>(image.Height), gl.Format, gl.Type, image.Texels.data());
}

void FGLDevice::DeleteTexture(uint32_t texture) {
  const GLuint t = texture;
  Gl.glDeleteTextures(1, &t);
}

// ----- programs -----

namespace {

// On success the caller owns the shader in `out` and must delete it; on failure it is already
// deleted and `out` is 0.
bool Compile(QOpenGLExtraFunctions& gl, GLenum kind, std::string_view source, GLuint& out,
             std::string* reason) {
  out = gl.glCreateShader(kind);
  const char* text = source.data();
  // The length is passed because a string_view need not end in a zero byte.
  const GLint length = static_cast<GLint>(source.size());
  gl.glShaderSource(out, 1, &text, &length);
  gl.glCompileShader(out);
  GLint ok = 0;
  gl.glGetShaderiv(out, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) {
    return true;
  }
  // Filled with zeros and offered one byte short, so the log stays terminated even when it is cut
  // off.
  std::vector<char> log(4096, '\0');
  gl.glGetShaderInfoLog(out, static_cast<GLsizei>(log.size() - 1), nullptr, log.data());
  if (reason) {
    *reason = std::string(kind == GL_VERTEX_SHADER ? "The vertex" : "The fragment") +
              " shader did not compile: " + log.data();
  }
  gl.glDeleteShader(out);
  out = 0;
  return false;
}

} // namespace

bool FGLProgram::Build(FGLDevice& device, std::string_view vertexSource,
                       std::string_view fragmentSource, std::string* reason) {
  // Runs before Device is replaced, so an old program is deleted through the device that made it.
  // A failed build therefore leaves the object without a program.
  Release();
  Device = &device;
  QOpenGLExtraFunctions& gl = device.GL();
  GLuint vs = 0;
  GLuint fs = 0;
  if (!Compile(gl, GL_VERTEX_SHADER, vertexSource, vs, reason)) {
    return false;
  }
  if (!Compile(gl, GL_FRAGMENT_SHADER, fragmentSource, fs, reason)) {
    gl.glDeleteShader(vs);
    return false;
  }
  const GLuint program = gl.glCreateProgram();
  gl.glAttachShader(program, vs);
  gl.glAttachShader(program, fs);
  // Attribute slots take effect at linking, so they are bound before it. The numbers match those
  // in FGLMesh::Upload, and line batches use slot 0 alone.
  gl.glBindAttribLocation(program, 0, "InPosition");
  gl.glBindAttribLocation(program, 1, "InNormal");
  gl.glBindAttribLocation(program, 2, "InUV");
  gl.glBindAttribLocation(program, 3, "InColor");
  gl.glLinkProgram(program);
  // Shaders still attached are only marked for deletion and live until the program itself goes.
  gl.glDeleteShader(vs);
  gl.glDeleteShader(fs);
  GLint ok = 0;
  gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::vector<char> log(4096, '\0');
    gl.glGetProgramInfoLog(program, static_cast<GLsizei>(log.size() - 1), nullptr, log.data());
    if (reason) {
      *reason = std::string("The shader program did not link: ") + log.data();
    }
    gl.glDeleteProgram(program);
    return false;
  }
  Program = program;
  return true;
}

void FGLProgram::Release() {
  if (Program != 0 && Device) {
    Device->GL().glDeleteProgram(Program);
  }
  Program = 0;
  // Locations belong to one linked program and may differ in the next.
  Locations.clear();
}

// Call before the setters: glUniform writes to the program in use, and texture units are counted
// from 0 again here.
void FGLProgram::Use() {
  if (Program != 0) {
    Device->GL().glUseProgram(Program);
  }
  NextUnit = 0;
}

// A missing name is cached as -1 too, so OpenGL is asked once per name and the setters then skip
// it.
int FGLProgram::Location(std::string_view name) {
  if (Program == 0) {
    return -1;
  }
  const std::string key(name);
  const auto it = Locations.find(key);
  if (it != Locations.end()) {
    return it->second;
  }
  const int location = Device->GL().glGetUniformLocation(Program, key.c_str());
  Locations.emplace(key, location);
  return location;
}

void FGLProgram::SetScalar(std::string_view name, float value) {
  const int location = Location(name);
  if (location >= 0) {
    Device->GL().glUniform1f(location, value);
  }
}

void FGLProgram::SetVector(std::string_view name, const std::array<float, 4>& value) {
  const int location = Location(name);
  if (location >= 0) {
    Device->GL().glUniform4f(location, value[0], value[1], value[2], value[3]);
  }
}

void FGLProgram::SetVector3(std::string_view name, const std::array<float, 3>& value) {
  const int location = Location(name);
  if (location >= 0) {
    Device->GL().glUniform3f(location, value[0], value[1], value[2]);
  }
}

void FGLProgram::SetMatrix(std::string_view name, const FMatrix4& value) {
  const int location = Location(name);
  if (location >= 0) {
    // GL_FALSE means no transposing, as FMatrix4 is already column-major.
    Device->GL().glUniformMatrix4fv(location, 1, GL_FALSE, value.data());
  }
}

void FGLProgram::SetTexture(std::string_view name, uint32_t texture) {
  const int location = Location(name);
  if (location < 0) {
    return;
  }
  QOpenGLExtraFunctions& gl = Device->GL();
  // Two textures set after Use get units 0 and 1. A name the program lacks takes no unit, while
  // setting the same name twice takes two.
  const int unit = NextUnit++;
  gl.glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glUniform1i(location, unit);
  // Binds that choose no unit, such as those in CreateTexture, then land on unit 0.
  gl.glActiveTexture(GL_TEXTURE0);
}

// ----- meshes -----

bool FGLMesh::Upload(FGLDevice& device, const FMeshData& mesh, std::string* reason) {
  // The old mesh goes first, so a rejected one leaves nothing to draw.
  Release();
  if (!mesh.IsValid(reason)) {
    return false;
  }
  if (mesh.Indices.size() > static_cast<size_t>(std::numeric_limits<GLsizei>::max())) {
    if (reason) {
      *reason = "The mesh has more indices than one draw call takes.";
    }
    return false;
  }
  Device = &device;
  QOpenGLExtraFunctions& gl = device.GL();
  gl.glGenVertexArrays(1, &Vao);
  gl.glBindVertexArray(Vao);
  gl.glGenBuffers(static_cast<GLsizei>(Buffers.size()), Buffers.data());
  // glVertexAttribPointer ties the slot to the buffer bound at that moment, so each buffer is
  // bound and filled before its slot is described. Stride 0 means tightly packed values.
  const auto attribute = [&gl](GLuint buffer, GLuint index, GLint size, GLenum type,
                               GLboolean normalised, const void* data, size_t bytes) {
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    gl.glEnableVertexAttribArray(index);
    gl.glVertexAttribPointer(index, size, type, normalised, 0, nullptr);
  };
  attribute(Buffers[0], 0, 3, GL_FLOAT, GL_FALSE, mesh.Positions.data(),
            mesh.Positions.size() * sizeof(float));
  attribute(Buffers[1], 1, 3, GL_FLOAT, GL_FALSE, mesh.Normals.data(),
            mesh.Normals.size() * sizeof(float));
  attribute(Buffers[2], 2, 2, GL_FLOAT, GL_FALSE, mesh.UVs.data(), mesh.UVs.size() * sizeof(float));
  // Normalising maps bytes 0 to 255 onto 0.0 to 1.0 in the shader.
  attribute(Buffers[3], 3, 4, GL_UNSIGNED_BYTE, GL_TRUE, mesh.Colors.data(), mesh.Colors.size());
  // The index buffer binding is stored in the vertex array, so it must happen while Vao is bound;
  // Draw relies on it.
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buffers[4]);
  gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                  static_cast<GLsizeiptr>(mesh.Indices.size() * sizeof(uint32_t)),
                  mesh.Indices.data(), GL_STATIC_DRAW);
  gl.glBindVertexArray(0);
  IndexCount = static_cast<int32_t>(mesh.Indices.size());
  return true;
}

void FGLMesh::Release() {
  if (Device && Vao != 0) {
    QOpenGLExtraFunctions& gl = Device->GL();
    gl.glDeleteBuffers(static_cast<GLsizei>(Buffers.size()), Buffers.data());
    gl.glDeleteVertexArrays(1, &Vao);
  }
  Vao = 0;
  Buffers = {};
  IndexCount = 0;
}

void FGLMesh::Draw() {
  if (!IsValid()) {
    return;
  }
  QOpenGLExtraFunctions& gl = Device->GL();
  gl.glBindVertexArray(Vao);
  // The null pointer is an offset of 0 into the bound index buffer.
  gl.glDrawElements(GL_TRIANGLES, IndexCount, GL_UNSIGNED_INT, nullptr);
  gl.glBindVertexArray(0);
}

// ----- lines -----

void FGLLineBatch::Upload(FGLDevice& device, const std::vector<float>& points) {
  Device = &device;
  QOpenGLExtraFunctions& gl = device.GL();
  // The array and buffer are created once and reused by later uploads; glBufferData replaces the
  // old contents.
  if (Vao == 0) {
    gl.glGenVertexArrays(1, &Vao);
    gl.glGenBuffers(1, &Buffer);
  }
  gl.glBindVertexArray(Vao);
  gl.glBindBuffer(GL_ARRAY_BUFFER, Buffer);
  gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(points.size() * sizeof(float)),
                  points.data(), GL_STATIC_DRAW);
  gl.glEnableVertexAttribArray(0);
  gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  gl.glBindVertexArray(0);
  // Integer division drops an incomplete point and then an unpaired one: 15 floats give 5 points,
  // of which 4 are drawn as 2 lines.
  VertexCount = static_cast<int32_t>(points.size() / 3 / 2 * 2);
}

void FGLLineBatch::Release() {
  if (Device && Vao != 0) {
    QOpenGLExtraFunctions& gl = Device->GL();
    gl.glDeleteBuffers(1, &Buffer);
    gl.glDeleteVertexArrays(1, &Vao);
  }
  Vao = 0;
  Buffer = 0;
  VertexCount = 0;
}

void FGLLineBatch::Draw() {
  if (Vao == 0 || VertexCount == 0) {
    return;
  }
  QOpenGLExtraFunctions& gl = Device->GL();
  gl.glBindVertexArray(Vao);
  gl.glDrawArrays(GL_LINES, 0, VertexCount);
  gl.glBindVertexArray(0);
}

// The literal opens directly with #version, which must precede all other shader code.
// MakeCameraMatrices leaves the camera position out of its matrix, so the subtraction here
// supplies it, and Origin must come from the same camera as ViewProjection.
const char* const LineVertexShader = R"(#version 330 core
in vec3 InPosition;
uniform mat4 ViewProjection;
uniform vec3 Origin;
void main() {
  gl_Position = ViewProjection * vec4(InPosition - Origin, 1.0);
}
)";

const char* const LineFragmentShader = R"(#version 330 core
uniform vec4 LineColor;
out vec4 FragColor;
void main() {
  FragColor = LineColor;
}
)";

} // namespace qvk
