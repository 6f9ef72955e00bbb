// The blur: colour samples along the neighbourhood's largest motion, each kept when the
// pixel it lands on moves as well (so still objects stay sharp over moving ones).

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

SAMPLER_UNIFORM sampler2D uScene;     // unit 0
SAMPLER_UNIFORM sampler2D uVelocity;  // unit 1
SAMPLER_UNIFORM sampler2D uTileMax;   // unit 2
uniform vec4 uMotionBlurParams;

var_in vec2 vTexCoord;

// Motion is stored as rg = 0.5 + v / (2 * limit), b = |v| / limit, with v in texture
// units capped at the limit.
vec2 Unpack(vec4 code, vec2 limit) { return (code.rg - 0.5) * 2.0 * limit; }

const int NUM_TAPS = 8;

void main() {
  vec2 limit = uMotionBlurParams.xy;
  vec4 centre = textureLod(uScene, vTexCoord, 0.0);
  vec2 vMax = Unpack(textureLod(uTileMax, vTexCoord, 0.0), limit);
  if (dot(vMax, vMax) < 1.0e-8) {
    outFragment0 = centre;
    return;
  }
  vec4 sum = centre;
  float weight = 1.0;
  for (int i = 0; i < NUM_TAPS; i++) {
    float t = (float(i) + 0.5) / float(NUM_TAPS) - 0.5;
    vec2 uv = vTexCoord + vMax * t;
    vec2 v = Unpack(textureLod(uVelocity, uv, 0.0), limit);
    float w = clamp(length(v) / max(length(vMax), 1.0e-6), 0.0, 1.0);
    sum += textureLod(uScene, uv, 0.0) * w;
    weight += w;
  }
  outFragment0 = vec4((sum / weight).rgb, centre.a);
}

#endif
