// Tile reduction in one direction (w = 0: along x, 1: along y): the largest motion over
// z source pixels; x, y give the source size.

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
uniform vec4 uMotionBlurParams;

var_in vec2 vTexCoord;

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 size = textureSize(uSource, 0);
  int tile = max(int(uMotionBlurParams.z), 1);
  bool vertical = uMotionBlurParams.w > 0.5;
  vec4 best = vec4(0.5, 0.5, 0.0, 1.0);
  for (int i = 0; i < tile; i++) {
    ivec2 q = vertical ? ivec2(p.x, p.y * tile + i) : ivec2(p.x * tile + i, p.y);
    if (q.x >= size.x || q.y >= size.y) {
      break;
    }
    vec4 t = texelFetch(uSource, q, 0);
    if (t.b > best.b) {
      best = t;
    }
  }
  outFragment0 = best;
}

#endif
