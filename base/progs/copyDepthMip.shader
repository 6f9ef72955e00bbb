// One level of the depth chain: the depth texel under this level pixel, read straight
// from the scene's depth at the level's scale.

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

SAMPLER_UNIFORM sampler2D uDepth;
uniform int uMipIndex;   // the level above this one (-1 at level 0)
uniform vec2 uImageSize;  // depth size / level size

var_in vec2 vTexCoord;

void main() {
  ivec2 size = textureSize(uDepth, 0);
  ivec2 p = clamp(ivec2(floor(gl_FragCoord.xy) * uImageSize), ivec2(0), size - 1);
  outFragment0 = vec4(texelFetch(uDepth, p, 0).r, 0.0, 0.0, 1.0);
}

#endif
