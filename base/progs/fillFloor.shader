// The benchmark's fill floor (qenbench play): the three dependent lookups of an art-tile
// fragment (the tile page, the shade table, the palette) and nothing else: no distance
// shading, no flashes, no transparent index. Same vertex layout and units as the world's
// programs (skarnWorld.inc), shade row from the first colour byte.

#ifdef HLSL

struct pixelInput_t {
  float4 position : SV_Position;
  float2 texCoord : TEXCOORD0;
  float4 color : COLOR0;
  nointerpolation int3 tile : TEXCOORD1;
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
  int tile0 : ATTRIB3;
  int tile1 : ATTRIB4;
  int tile2 : ATTRIB5;
};

pixelInput_t main(vertexInput_t input) {
  pixelInput_t output;
  output.position = mul(uProjectionMatrix, mul(uModelViewMatrix, float4(input.position.xyz, 1)));
  output.texCoord = input.texCoord;
  output.color = input.color;
  output.tile = int3(input.tile0, input.tile1, input.tile2);
  return output;
}

#endif

#ifdef SHADER_PIXEL

Texture2D uDiffuse : register(t0);
SamplerState uDiffuseSampler : register(s0);
Texture1D uPaletteTexture : register(t1);
Texture2D uColormap : register(t2);

float4 main(pixelInput_t input) : SV_Target0 {
  int width = (input.tile.y >> 16) & 0xFFFF;
  int height = input.tile.y & 0xFFFF;
  int x = int(frac(input.texCoord.x) * float(width));
  int y = int(frac(input.texCoord.y) * float(height));
  int address = input.tile.x + y * width + x;
  int index = int(uDiffuse.Load(int3(address & 2047, address >> 11, 0)).r * 255.0 + 0.5);
  int byteIndex = (int(input.color.r * 255.0 + 0.5) >> 2) * 256 + index;
  float4 texel = uColormap.Load(int3(byteIndex >> 2, int(input.color.b * 255.0 + 0.5), 0));
  int lane = byteIndex & 3;
  float entry = lane == 0 ? texel.r : (lane == 1 ? texel.g : (lane == 2 ? texel.b : texel.a));
  return float4(uPaletteTexture.Load(int2(int(entry * 255.0 + 0.5), 0)).rgb, 1.0);
}

#endif

#else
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
var_in vec4 attrib2;  // the four bytes
var_in int attrib3;   // tile words
var_in int attrib4;
var_in int attrib5;

var_out vec2 vTexCoord;
var_out vec4 vColor;
flat var_out ivec3 vTile;

void main() {
  gl_Position = uProjectionMatrix * (uModelViewMatrix * vec4(attrib0.xyz, 1.0));
  vTexCoord = attrib1;
  vColor = attrib2;
  vTile = ivec3(attrib3, attrib4, attrib5);
}

#endif

#ifdef SHADER_PIXEL

SAMPLER_UNIFORM sampler2D uDiffuse;
SAMPLER_UNIFORM sampler1D uPaletteTexture;
SAMPLER_UNIFORM sampler2D uColormap;

var_in vec2 vTexCoord;
var_in vec4 vColor;
flat var_in ivec3 vTile;

void main() {
  int width = (vTile.y >> 16) & 0xFFFF;
  int height = vTile.y & 0xFFFF;
  int x = int(fract(vTexCoord.x) * float(width));
  int y = int(fract(vTexCoord.y) * float(height));
  int address = vTile.x + y * width + x;
  int index = int(texelFetch(uDiffuse, ivec2(address & 2047, address >> 11), 0).r * 255.0 + 0.5);
  int byteIndex = (int(vColor.r * 255.0 + 0.5) >> 2) * 256 + index;
  vec4 texel = texelFetch(uColormap, ivec2(byteIndex >> 2, int(vColor.b * 255.0 + 0.5)), 0);
  int lane = byteIndex & 3;
  float entry = lane == 0 ? texel.r : (lane == 1 ? texel.g : (lane == 2 ? texel.b : texel.a));
  outFragment0 = vec4(texelFetch(uPaletteTexture, int(entry * 255.0 + 0.5), 0).rgb, 1.0);
}

#endif

#endif
