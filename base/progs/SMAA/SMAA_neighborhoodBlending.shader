// Morphological anti-aliasing, last pass: blend each pixel with its neighbour across the
// stronger of its edges by the weights of the second pass (bilinear fetches do the mix).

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

SAMPLER_UNIFORM sampler2D uScene;    // unit 0
SAMPLER_UNIFORM sampler2D uWeights;  // unit 1
uniform vec4 uRTSize;

var_in vec2 vTexCoord;

void main() {
  vec4 offset = vTexCoord.xyxy + uRTSize.xyxy * vec4(1.0, 0.0, 0.0, 1.0);
  vec4 a;
  a.x = textureLod(uWeights, offset.xy, 0.0).a;
  a.y = textureLod(uWeights, offset.zw, 0.0).g;
  a.wz = textureLod(uWeights, vTexCoord, 0.0).xz;
  if (dot(a, vec4(1.0)) < 1.0e-5) {
    outFragment0 = textureLod(uScene, vTexCoord, 0.0);
    return;
  }
  bool horizontal = max(a.x, a.z) > max(a.y, a.w);
  vec4 blendingOffset = horizontal ? vec4(a.x, 0.0, a.z, 0.0) : vec4(0.0, a.y, 0.0, a.w);
  vec2 blendingWeight = horizontal ? a.xz : a.yw;
  blendingWeight /= dot(blendingWeight, vec2(1.0));
  vec4 blendingCoord = blendingOffset * vec4(uRTSize.xy, -uRTSize.xy) + vTexCoord.xyxy;
  vec4 color = blendingWeight.x * textureLod(uScene, blendingCoord.xy, 0.0);
  color += blendingWeight.y * textureLod(uScene, blendingCoord.zw, 0.0);
  outFragment0 = color;
}

#endif
