// Rebuilds a full frame from the newest reduced frames of both parities: pixels whose
// checker parity matches this frame's come from its own newest frame, the others from the
// other parity's.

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

SAMPLER_UNIFORM sampler2D uCurrent;  // unit 0: newest of this parity
SAMPLER_UNIFORM sampler2D uOther;    // unit 1: newest of the other parity
SAMPLER_UNIFORM sampler2D uOlder;    // unit 2: older of this parity

#ifdef EMULATE_UNIFORM_BUFFERS
uniform int uEventAtFrameN;
uniform float uWidthFrac;
uniform float uHeightFrac;
#else
UNIFORM_BLOCK(PostProcess_Deinterleave) {
  int uEventAtFrameN;
  float uWidthFrac;
  float uHeightFrac;
};
#endif

var_in vec2 vTexCoord;

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  int pick = (p.x + p.y + uEventAtFrameN) & 1;
  vec2 uv = clamp(vTexCoord, vec2(0.0), vec2(1.0));
  outFragment0 = pick == 0 ? textureLod(uCurrent, uv, 0.0) : textureLod(uOther, uv, 0.0);
}

#endif
