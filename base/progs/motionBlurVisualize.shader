// Shows the tile motion as colour over the frame: direction in red and green, half
// transparent where there is motion.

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

SAMPLER_UNIFORM sampler2D uTileMax;
uniform vec4 uMotionBlurParams;

var_in vec2 vTexCoord;

void main() {
  vec4 t = textureLod(uTileMax, vTexCoord, 0.0);
  outFragment0 = vec4(t.rg, 0.0, t.b > 0.0 ? 0.5 : 0.0);
}

#endif
