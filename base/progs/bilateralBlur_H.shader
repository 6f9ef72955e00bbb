// One direction of the edge-aware blur of the obscurance: Gaussian taps, each dropped in
// proportion to how far its depth key lies from the centre's.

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

var_in vec4 attrib0;
var_in vec2 attrib1;

var_out vec2 vTexCoord;

void main() {
  vTexCoord = attrib1;
#ifdef VULKAN
  // Vulkan rows start at the top: the quad's v = 0 is its upper edge.
  gl_Position = vec4(attrib1.x * 2.0 - 1.0, 1.0 - attrib1.y * 2.0, 0.0, 1.0);
#else
  gl_Position = vec4(attrib1 * 2.0 - 1.0, 0.0, 1.0);
#endif
}

#endif

#ifdef SHADER_PIXEL

SAMPLER_UNIFORM sampler2D uSource;
uniform float uStrides;
uniform float uGaussWeights[6];
uniform vec2 uTextureSize;

var_in vec2 vTexCoord;

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 last = ivec2(uTextureSize) - 1;
  vec2 centre = texelFetch(uSource, p, 0).rg;
  float key = centre.g;
  float sum = centre.r * uGaussWeights[0];
  float weightSum = uGaussWeights[0];
  int stride = max(int(uStrides), 1);
  for (int r = 1; r <= 4; r++) {
    for (int s = -1; s <= 1; s += 2) {
      ivec2 q = clamp(p + ivec2(1, 0) * (s * r * stride), ivec2(0), last);
      vec2 tap = texelFetch(uSource, q, 0).rg;
      float w = uGaussWeights[r] * max(0.0, 1.0 - 2000.0 * abs(tap.g - key));
      sum += tap.r * w;
      weightSum += w;
    }
  }
  outFragment0 = vec4(sum / weightSum, key, 0.0, 1.0);
}

#endif
