// Voxel models: each vertex carries its palette index in all four colour bytes; the model
// matrix "uTransform" places the model in the world. The index is darkened through the
// shade table "uPalette" (unit 2, one table per texture row, four table bytes to a texel)
// at the row the shade and the distance pick, looked up in the view's palette (unit 1),
// then tinted by the screen effects as the world is. Unit 0 is declared only to keep the
// units in the world program's order.
//
// Shade row: level = shade + 127 (plus the distance shading); row 63 from level 252 on,
// else level / 4 (at least 0).

#ifdef HLSL

struct pixelInput_t {
  float4 position : SV_Position;
  float4 color : COLOR0;
  nointerpolation float2 shade : TEXCOORD0;  // (shade factor, shade table)
  float distance : TEXCOORD1;
};

#ifdef SHADER_VERTEX

cbuffer RenderView {
  float4x4 uProjectionMatrix;
  float4x4 uModelViewMatrix;
};

cbuffer VoxelObject {
  float4x4 uTransform;
  float uShadeFactor;
  float uPalette;
};

struct vertexInput_t {
  float4 position : ATTRIB0;
  float2 texCoord : ATTRIB1;
  float4 color : ATTRIB2;
};

pixelInput_t main(vertexInput_t input) {
  float4 world = mul(uTransform, float4(input.position.xyz, 1));
  float4 eye = mul(uModelViewMatrix, world);
  pixelInput_t output;
  output.position = mul(uProjectionMatrix, eye);
  output.color = input.color;
  output.shade = float2(uShadeFactor, uPalette);
  output.distance = length(eye.xyz);
  return output;
}

#endif

#ifdef SHADER_PIXEL

cbuffer ColorPalette {
  int uVisibility;
  int uDamageAmount;
  int uFlashAmount;
  int uSubtractAmount;
  int uDrownAmount;
};

Texture2D uDiffuse : register(t0);
Texture1D uPaletteTexture : register(t1);
Texture2D uColormap : register(t2);

float4 main(pixelInput_t input) : SV_Target {
  int index = int(input.color.r * 255.0 + 0.5);
  int level = int(input.shade.x * 255.0 + 0.5) - 128 + 127;
  level += min(255, int(float(uVisibility) * input.distance / 4096.0));
  int row = level >= 252 ? 63 : max(0, level / 4);
  int table = int(input.shade.y + 0.5);
  int byteIndex = row * 256 + index;
  float4 texel = uColormap.Load(int3(byteIndex / 4, table, 0));
  int lane = byteIndex - (byteIndex / 4) * 4;
  float entry = lane == 0 ? texel.r : (lane == 1 ? texel.g : (lane == 2 ? texel.b : texel.a));
  float3 rgb = uPaletteTexture.Load(int2(int(entry * 255.0 + 0.5), 0)).rgb;
  rgb = lerp(rgb, float3(1.0, 0.0, 0.0), saturate(float(uDamageAmount) / 256.0));
  rgb = lerp(rgb, float3(1.0, 1.0, 0.75), saturate(float(uFlashAmount) / 256.0));
  rgb = rgb * (1.0 - saturate(float(uSubtractAmount) / 256.0));
  rgb = lerp(rgb, float3(0.0, 0.25, 0.5), saturate(float(uDrownAmount) / 256.0));
  return float4(rgb, 1.0);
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
uniform mat4 uTransform;
uniform float uShadeFactor;
uniform float uPalette;
#else
UNIFORM_BLOCK(RenderView) {
  mat4 uProjectionMatrix;
  mat4 uModelViewMatrix;
};
UNIFORM_BLOCK(VoxelObject) {
  mat4 uTransform;
  float uShadeFactor;
  float uPalette;
};
#endif

var_in vec4 attrib0;  // position
var_in vec2 attrib1;  // texture coordinate, unread (it keeps the colour at location 2)
var_in vec4 attrib2;  // the palette index, four times

var_out vec4 vColor;
flat var_out vec2 vShade;  // (shade factor, shade table)
var_out float vDistance;

void main() {
  vec4 eye = uModelViewMatrix * (uTransform * vec4(attrib0.xyz, 1.0));
  gl_Position = uProjectionMatrix * eye;
  vColor = attrib2;
  vShade = vec2(uShadeFactor, uPalette);
  vDistance = length(eye.xyz);
}

#endif

#ifdef SHADER_PIXEL

// In unit order: unused, the palette, the shade tables.
SAMPLER_UNIFORM sampler2D uDiffuse;
SAMPLER_UNIFORM sampler1D uPaletteTexture;
SAMPLER_UNIFORM sampler2D uColormap;

#ifdef EMULATE_UNIFORM_BUFFERS
uniform int uVisibility;
uniform int uDamageAmount;
uniform int uFlashAmount;
uniform int uSubtractAmount;
uniform int uDrownAmount;
#else
UNIFORM_BLOCK(ColorPalette) {
  int uVisibility;
  int uDamageAmount;
  int uFlashAmount;
  int uSubtractAmount;
  int uDrownAmount;
};
#endif

var_in vec4 vColor;
flat var_in vec2 vShade;
var_in float vDistance;

void main() {
  int index = int(vColor.r * 255.0 + 0.5);
  int level = int(vShade.x * 255.0 + 0.5) - 128 + 127;
  level += min(255, int(float(uVisibility) * vDistance / 4096.0));
  int row = level >= 252 ? 63 : max(0, level / 4);
  int table = int(vShade.y + 0.5);
  int byteIndex = row * 256 + index;
  vec4 texel = texelFetch(uColormap, ivec2(byteIndex / 4, table), 0);
  int lane = byteIndex - (byteIndex / 4) * 4;
  float entry = lane == 0 ? texel.r : (lane == 1 ? texel.g : (lane == 2 ? texel.b : texel.a));
  vec3 rgb = texelFetch(uPaletteTexture, int(entry * 255.0 + 0.5), 0).rgb;
  rgb = mix(rgb, vec3(1.0, 0.0, 0.0), clamp(float(uDamageAmount) / 256.0, 0.0, 1.0));
  rgb = mix(rgb, vec3(1.0, 1.0, 0.75), clamp(float(uFlashAmount) / 256.0, 0.0, 1.0));
  rgb = rgb * (1.0 - clamp(float(uSubtractAmount) / 256.0, 0.0, 1.0));
  rgb = mix(rgb, vec3(0.0, 0.25, 0.5), clamp(float(uDrownAmount) / 256.0, 0.0, 1.0));
  outFragment0 = vec4(rgb, 1.0);
}

#endif

#endif
