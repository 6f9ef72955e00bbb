// The parallax sky: the sky picture holds palette indices (unit 0); each is darkened
// through the shade table of the ceiling's palette (unit 2, one table per texture row,
// four table bytes to a texel) at the row the ceiling's shade picks, looked up in the
// view's palette (unit 1), and tinted by the dome's vertex colour.
//
// Shade row: level = shade + 127; row 63 from level 252 on, else level / 4 (at least 0).

#ifdef HLSL

cbuffer SkarnSkyObject {
  float uShadeFactor;
  float uPalette;
};

#ifdef SHADER_VERTEX

cbuffer RenderView {
  float4x4 uProjectionMatrix;
  float4x4 uModelViewMatrix;
};

struct vertexInput_t {
  float4 position : ATTRIB0;
  float2 texCoord : ATTRIB1;
  float4 color : ATTRIB2;
};

struct vertexOutput_t {
  float4 position : SV_Position;
  float2 texCoord : TEXCOORD0;
  float4 color : COLOR0;
};

vertexOutput_t main(vertexInput_t input) {
  float4x4 view = mul(uProjectionMatrix, uModelViewMatrix);
  vertexOutput_t output;
  output.position = mul(view, float4(input.position.xyz, 1));
  output.texCoord = input.texCoord;
  output.color = input.color;
  return output;
}

#endif

#ifdef SHADER_PIXEL

Texture2D uDiffuse : register(t0);
SamplerState uDiffuseSampler : register(s0);
Texture1D uPaletteTexture : register(t1);
Texture2D uColormap : register(t2);

float4 main(float4 position : SV_Position, float2 texCoord : TEXCOORD0, float4 color : COLOR0) : SV_Target {
  int index = int(uDiffuse.Sample(uDiffuseSampler, texCoord).r * 255.0 + 0.5);
  int level = int(uShadeFactor * 255.0 + 0.5) - 128 + 127;
  int row = level >= 252 ? 63 : max(0, level / 4);
  int table = int(uPalette + 0.5);
  int byteIndex = row * 256 + index;
  float4 texel = uColormap.Load(int3(byteIndex / 4, table, 0));
  int lane = byteIndex - (byteIndex / 4) * 4;
  float entry = lane == 0 ? texel.r : (lane == 1 ? texel.g : (lane == 2 ? texel.b : texel.a));
  float4 rgb = uPaletteTexture.Load(int2(int(entry * 255.0 + 0.5), 0));
  return float4(rgb.rgb, 1) * color;
}

#endif

#else
// The Vulkan forms: stage variables counted into locations, descriptor bindings and the
// fragment output.
#ifdef VULKAN
#define var_in __in__
#define var_out __out__
#define SAMPLER_UNIFORM layout(__binding__) uniform
#define UNIFORM_BLOCK(name) layout(std140, __binding__) uniform name
#ifdef SHADER_PIXEL
__out__ vec4 outFragment0;
#endif
#else
#define SAMPLER_UNIFORM uniform
#define UNIFORM_BLOCK(name) layout(std140) uniform name
#endif

#ifdef SHADER_VERTEX

#ifdef EMULATE_UNIFORM_BUFFERS
uniform mat4 uProjectionMatrix;
uniform mat4 uModelViewMatrix;
#else
UNIFORM_BLOCK(RenderView) {
  mat4 uProjectionMatrix;
  mat4 uModelViewMatrix;
};
#endif

var_in vec4 attrib0;  // position
var_in vec2 attrib1;  // texture coordinate
var_in vec4 attrib2;  // colour

var_out vec2 vTexCoord;
var_out vec4 vColor;

void main() {
  gl_Position = uProjectionMatrix * uModelViewMatrix * vec4(attrib0.xyz, 1.0);
  vTexCoord = attrib1;
  vColor = attrib2;
}

#endif

#ifdef SHADER_PIXEL

// In unit order: the sky picture, the palette, the shade tables.
SAMPLER_UNIFORM sampler2D uDiffuse;
SAMPLER_UNIFORM sampler1D uPaletteTexture;
SAMPLER_UNIFORM sampler2D uColormap;

#ifdef EMULATE_UNIFORM_BUFFERS
uniform float uShadeFactor;
uniform float uPalette;
#else
UNIFORM_BLOCK(SkarnSkyObject) {
  float uShadeFactor;
  float uPalette;
};
#endif

var_in vec2 vTexCoord;
var_in vec4 vColor;

void main() {
  int index = int(texture(uDiffuse, vTexCoord).r * 255.0 + 0.5);
  int level = int(uShadeFactor * 255.0 + 0.5) - 128 + 127;
  int row = level >= 252 ? 63 : max(0, level / 4);
  int table = int(uPalette + 0.5);
  int byteIndex = row * 256 + index;
  vec4 texel = texelFetch(uColormap, ivec2(byteIndex / 4, table), 0);
  int lane = byteIndex - (byteIndex / 4) * 4;
  float entry = lane == 0 ? texel.r : (lane == 1 ? texel.g : (lane == 2 ? texel.b : texel.a));
  vec4 rgb = texelFetch(uPaletteTexture, int(entry * 255.0 + 0.5), 0);
  outFragment0 = vec4(rgb.rgb, 1.0) * vColor;
}

#endif

#endif
