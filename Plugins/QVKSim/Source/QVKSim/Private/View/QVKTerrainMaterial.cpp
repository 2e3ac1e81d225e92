/*
 * Feeds the terrain program: tables name its parameters, ApplyTerrainMaterial sends their values,
 * and two GLSL sources consume them under the same names. A name changed in a table must change in
 * the shader too, since they are matched only as text. Textures are resolved first, then bound,
 * and only then are the scalars sent, because a layer's scalar depends on whether its texture was
 * made. The fragment shader lights the ground, photo and close-up imagery together, then lays
 * contours, water and rain over them in that order, so water covers contour lines and rain covers
 * both.
 */
#include "View/QVKTerrainMaterial.h"

#include <array>
#include <variant>

namespace {

// A scalar the instance may override, with the value sent when it does not.
struct FScalar {
  const char* Name;
  float Default;
};

constexpr std::array<FScalar, 8> Scalars{{{"DepthScale", 1.0f},
                                          {"RainOpacity", 0.0f},
                                          {"WaveSize", 1.0f},
                                          {"PhotoBlend", 0.0f},
                                          {"ContourOn", 0.0f},
                                          {"ContourInterval", 10.0f},
                                          {"VertExag", 4.0f},
                                          {"DetailOn", 0.0f}}};

// MapUV scales (xy) and offsets (zw) local x and y into map coordinates. Wind uses xy only, and
// DetailRect holds the minimum corner in xy and the maximum corner in zw, in map coordinates.
constexpr std::array<const char*, 3> Vectors{"MapUV", "Wind", "DetailRect"};

// Ties a sampler to the scalar that governs it. Name must match the sampler uniform, and Switch
// must be one of the names in Scalars, or a missing texture would not turn its layer off.
struct FTextureLayer {
  const char* Name;
  const char* Switch; // the scalar that shows the layer, forced to 0 without the texture
  // The filter for the usual source. Rain is the exception, switching to Nearest when it holds a
  // picture.
  qvk::ETextureFilter Filter;
};

// Depth is read texel by texel (wet never bleeds into dry); the flood mask keeps its cells.
constexpr std::array<FTextureLayer, 4> Layers{
    {{"Depth", "DepthScale", qvk::ETextureFilter::Nearest},
     {"Rain", "RainOpacity", qvk::ETextureFilter::Bilinear},
     {"Photo", "PhotoBlend", qvk::ETextureFilter::Bilinear},
     {"Detail", "DetailOn", qvk::ETextureFilter::Bilinear}}};

// Tells which alternative the reference holds, not whether its pointer is set, so callers that
// need a usable texture test the handle as well.
bool IsPicture(const FQVKTextureRef& texture) {
  return std::holds_alternative<std::shared_ptr<const FQVKTexture2D>>(texture);
}

} // namespace

// Compares the text of the names, not their pointers. An unknown name gives 0, which can't be told
// apart from a scalar whose default is 0.
float TerrainScalarDefault(std::string_view name) {
  for (const FScalar& scalar : Scalars) {
    if (name == scalar.Name) {
      return scalar.Default;
    }
  }
  return 0.0f;
}

// Works in three passes: resolve the handles, bind them, then send scalars and vectors. The
// instance is only read, so a switched-off layer keeps its own value there and returns as soon as
// its texture can be made.
void ApplyTerrainMaterial(const FQVKMaterialInstance& material, qvk::IMaterialParameters& out,
                          const FQVKTextureResolver& resolve) {
  // Both arrays run parallel to Layers, so index i means the same layer in all three.
  std::array<bool, Layers.size()> present{};
  std::array<uint32_t, Layers.size()> handles{};
  // Stays false unless Rain resolves to a real picture. The shader then treats the red channel as
  // a rain rate in mm/h to be coloured, instead of showing the texel's own colour.
  bool bRainIsMask = false;
  for (size_t i = 0; i < Layers.size(); ++i) {
    const FTextureLayer& layer = Layers[i];
    const FQVKTextureRef* texture = material.FindTextureParameter(layer.Name);
    // Stays 0 when the instance has no such texture or the resolver is an empty function, and
    // calling an empty std::function would throw.
    uint32_t handle = 0;
    if (texture && resolve) {
      // The flood mask keeps its cells sharp, like the depth view.
      const qvk::ETextureFilter filter =
          IsPicture(*texture) && std::string_view(layer.Name) == "Rain"
              ? qvk::ETextureFilter::Nearest
              : layer.Filter;
      // The filter goes in with the request, so the choice between mask and rain view has to be
      // made before this call.
      handle = resolve(*texture, filter);
      if (std::string_view(layer.Name) == "Rain") {
        bRainIsMask = handle != 0 && IsPicture(*texture);
      }
    }
    present[i] = handle != 0;
    handles[i] = handle;
  }
  // Bound only once every texture is made: making one binds it, which would take the unit of a
  // texture bound before it.
  for (size_t i = 0; i < Layers.size(); ++i) {
    // Absent layers are sent too, with handle 0, so a texture bound in an earlier frame does not
    // linger under that name.
    out.SetTexture(Layers[i].Name, handles[i]);
  }
  for (const FScalar& scalar : Scalars) {
    // Starts from the default, which is what gets sent when the instance holds no value.
    float value = scalar.Default;
    material.GetScalarParameterValue(scalar.Name, value);
    for (size_t i = 0; i < Layers.size(); ++i) {
      // Overrides even a value the instance set: PhotoBlend 0.8 without a photo goes out as 0.
      // Scalars that switch no layer, such as WaveSize, never match here.
      if (!present[i] && std::string_view(Layers[i].Switch) == scalar.Name) {
        value = 0.0f;
      }
    }
    out.SetScalar(scalar.Name, value);
  }
  // Derived from the texture just resolved, so it is kept out of Scalars, where an instance could
  // set it to disagree with what Rain holds.
  out.SetScalar("RainIsMask", bRainIsMask ? 1.0f : 0.0f);
  for (const char* name : Vectors) {
    // Zero is a workable fallback for two of these: an all-zero DetailRect has no span, so the
    // shader draws no close-up imagery, and zero Wind makes the ripples use a fixed direction. A
    // zero MapUV would put the whole map at coordinate 0, 0.
    FQVKLinearColor value{0.0f, 0.0f, 0.0f, 0.0f};
    material.GetVectorParameterValue(name, value);
    out.SetVector(name, {value.R, value.G, value.B, value.A});
  }
}

// Origin is subtracted before the matrix is applied, so ViewProjection must be built for a camera
// placed relative to Origin. LocalPos is passed on before the actor's scale and offset, because
// the fragment shader derives map coordinates and ground height from local centimetres; moving the
// actor therefore leaves the drape in place.
const char* const TerrainVertexShader = R"(#version 330 core
in vec3 InPosition;
in vec3 InNormal;
in vec2 InUV;
in vec4 InColor;
uniform mat4 ViewProjection;
uniform vec3 Origin;
uniform vec3 ActorOffset;
uniform vec3 ActorScale;
out vec3 LocalPos;
out vec3 Normal;
out vec2 MapPixelUV;
out vec4 Color;
void main() {
  vec3 world = InPosition * ActorScale + ActorOffset;
  gl_Position = ViewProjection * vec4(world - Origin, 1.0);
  LocalPos = InPosition;
  Normal = InNormal;
  MapPixelUV = InUV;
  Color = InColor;
}
)";

// Colours are worked in linear light and written as sRGB.
const char* const TerrainFragmentShader = R"(#version 330 core
in vec3 LocalPos;
in vec3 Normal;
in vec2 MapPixelUV;
in vec4 Color;

uniform sampler2D Depth;
uniform float DepthScale;
uniform vec4 MapUV;
uniform sampler2D Rain;
uniform float RainOpacity;
uniform float RainIsMask;
uniform vec4 Wind;
uniform float WaveSize;
uniform float Time;
uniform sampler2D Photo;
uniform float PhotoBlend;
uniform float ContourOn;
uniform float ContourInterval;
uniform float VertExag;
uniform sampler2D Detail;
uniform float DetailOn;
uniform vec4 DetailRect;

out vec4 FragColor;

vec3 ToSrgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

// Mud flats below the datum, marsh and lowland green, then dry grass, brush and rock.
vec3 GroundTint(float h) {
  vec3 mud = vec3(0.16, 0.14, 0.10);
  vec3 low = vec3(0.12, 0.20, 0.06);
  vec3 grass = vec3(0.30, 0.30, 0.10);
  vec3 brush = vec3(0.25, 0.17, 0.08);
  vec3 rock = vec3(0.40, 0.37, 0.33);
  vec3 c = mix(mud, low, smoothstep(-1.0, 0.5, h));
  c = mix(c, grass, smoothstep(2.0, 20.0, h));
  c = mix(c, brush, smoothstep(40.0, 200.0, h));
  return mix(c, rock, smoothstep(300.0, 800.0, h));
}

// The water of the map pixel under uv: x depth (m), y wet share. The share is the pixel's own,
// so wet never spreads into a dry pixel; the depth is blended among wet neighbours only.
vec2 WaterAt(vec2 uv) {
  ivec2 size = textureSize(Depth, 0);
  vec2 texel = uv * vec2(size);
  ivec2 own = clamp(ivec2(floor(texel)), ivec2(0), size - 1);
  float share = texelFetch(Depth, own, 0).y;
  if (!(share > 0.0)) {
    return vec2(0.0);
  }
  vec2 p = texel - 0.5;
  ivec2 p0 = ivec2(floor(p));
  vec2 f = p - vec2(p0);
  float sum = 0.0;
  float weight = 0.0;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      ivec2 q = clamp(p0 + ivec2(i, j), ivec2(0), size - 1);
      vec2 w = texelFetch(Depth, q, 0).xy;
      float k = (i == 0 ? 1.0 - f.x : f.x) * (j == 0 ? 1.0 - f.y : f.y) * w.y;
      sum += k * w.x;
      weight += k;
    }
  }
  float depth = weight > 0.0 ? sum / weight : texelFetch(Depth, own, 0).x;
  return vec2(depth, share);
}

bool IsClear(vec3 c) {
  return distance(c, vec3(1.0, 0.0, 1.0)) < 0.1;
}

// Close-up imagery at d (0 to 1 over its rectangle), alpha 0 where no chunk is loaded. Texels of
// the clear colour (magenta) have no imagery yet: where the nearest one is clear the ground
// shows, and filtering blends only texels that hold imagery, so no magenta fringe appears.
vec4 DetailAt(vec2 d) {
  ivec2 size = textureSize(Detail, 0);
  vec2 texel = d * vec2(size);
  ivec2 own = clamp(ivec2(floor(texel)), ivec2(0), size - 1);
  if (IsClear(texelFetch(Detail, own, 0).rgb)) {
    return vec4(0.0);
  }
  vec2 p = texel - 0.5;
  ivec2 p0 = ivec2(floor(p));
  vec2 f = p - vec2(p0);
  vec3 sum = vec3(0.0);
  float weight = 0.0;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      vec3 c = texelFetch(Detail, clamp(p0 + ivec2(i, j), ivec2(0), size - 1), 0).rgb;
      float k = IsClear(c) ? 0.0 : (i == 0 ? 1.0 - f.x : f.x) * (j == 0 ? 1.0 - f.y : f.y);
      sum += k * c;
      weight += k;
    }
  }
  return weight > 0.0 ? vec4(sum / weight, 1.0) : vec4(0.0);
}

vec3 RainColour(float mmh) {
  vec3 c = mix(vec3(0.05, 0.45, 0.10), vec3(0.85, 0.75, 0.05), clamp(mmh / 10.0, 0.0, 1.0));
  return mix(c, vec3(0.75, 0.05, 0.05), clamp((mmh - 10.0) / 20.0, 0.0, 1.0));
}

void main() {
  vec2 uv = vec2(LocalPos.x * MapUV.x + MapUV.z, LocalPos.y * MapUV.y + MapUV.w);
  float ground = LocalPos.z / (100.0 * max(VertExag, 1e-3));
  vec3 n = normalize(Normal);
  // Sun from the north-west, a little above; world y points south.
  vec3 sun = normalize(vec3(-0.45, -0.55, 0.70));
  float light = 0.38 + 0.62 * max(dot(n, sun), 0.0);

  vec3 base = GroundTint(ground);
  if (PhotoBlend > 0.0) {
    base = mix(base, texture(Photo, uv).rgb, clamp(PhotoBlend, 0.0, 1.0));
  }
  if (DetailOn > 0.5) {
    vec2 span = DetailRect.zw - DetailRect.xy;
    vec2 d = (uv - DetailRect.xy) / max(span, vec2(1e-9));
    if (span.x > 0.0 && span.y > 0.0 && all(greaterThanEqual(d, vec2(0.0))) &&
        all(lessThanEqual(d, vec2(1.0)))) {
      vec4 detail = DetailAt(d);
      base = mix(base, detail.rgb, detail.a);
    }
  }
  vec3 colour = base * light;

  if (ContourOn > 0.5 && ContourInterval > 0.0) {
    float t = ground / ContourInterval;
    float width = max(fwidth(t), 1e-6);
    float k = floor(t + 0.5);
    bool bold = abs(k - 5.0 * floor(k / 5.0 + 0.5)) < 0.5;
    float dist = abs(t - k) / width;
    float line = 1.0 - smoothstep(bold ? 1.0 : 0.4, bold ? 1.8 : 1.0, dist);
    colour = mix(colour, vec3(0.02, 0.02, 0.01), line * (bold ? 0.9 : 0.6));
  }

  if (DepthScale > 0.0) {
    vec2 water = WaterAt(uv);
    float depth = water.x * DepthScale;
    if (water.y > 0.0) {
      vec3 shallow = vec3(0.10, 0.35, 0.60);
      vec3 deep = vec3(0.01, 0.05, 0.25);
      vec3 wc = mix(shallow, deep, 1.0 - exp(-depth / 1.5));
      float wind = length(Wind.xy);
      vec2 dir = wind > 0.01 ? Wind.xy / wind : vec2(0.7, 0.7);
      // Wind ripples: map metres along the wind (north is -y), moving downwind.
      vec2 m = vec2(LocalPos.x, -LocalPos.y) * 0.01;
      float phase = dot(m, dir) * 0.15 - Time * (0.6 + 0.15 * wind);
      float ripple = sin(phase) * sin(phase * 2.3 + dot(m, vec2(-dir.y, dir.x)) * 0.05);
      wc *= 1.0 + 0.12 * WaveSize * clamp(0.3 + wind / 12.0, 0.0, 1.0) * ripple;
      float alpha = water.y * clamp(0.55 + depth * 1.5, 0.0, 0.92);
      colour = mix(colour, wc, alpha);
    }
  }

  if (RainOpacity > 0.0) {
    vec4 r = texture(Rain, uv);
    if (RainIsMask > 0.5) {
      colour = mix(colour, r.rgb, clamp(r.a * RainOpacity, 0.0, 1.0));
    } else {
      colour = mix(colour, RainColour(r.r), clamp(r.a * RainOpacity, 0.0, 1.0));
    }
  }
  FragColor = vec4(ToSrgb(colour), 1.0);
}
)";
