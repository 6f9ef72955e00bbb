// Scalable ambient obscurance: camera-space positions from the depth chain (linearised
// with the near and far distances of the parameters), normals from their derivatives,
// and a spiral of taps whose distance picks the depth level to read. Red holds the
// visibility (1: open), green the depth key the blur keeps edges by.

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

SAMPLER_UNIFORM sampler2D uDepthMips;

#ifdef EMULATE_UNIFORM_BUFFERS
uniform vec4 uParams1;  // radius, intensity, spiral turns, far distance
uniform vec4 uParams2;  // bias, near distance
uniform vec4 uTextureSizes[6];
#else
UNIFORM_BLOCK(PostProcess_SAO) {
  vec4 uParams1;
  vec4 uParams2;
  vec4 uTextureSizes[6];
};
#endif

var_in vec2 vTexCoord;

const int NUM_SAMPLES = 12;

float LinearZ(float d) {
  float zNear = max(uParams2.y, 1.0e-4);
  float zFar = max(uParams1.w, zNear + 1.0e-3);
  return zNear * zFar / (zFar - d * (zFar - zNear));
}

float Focal() { return 0.5 * uTextureSizes[0].y / tan(radians(37.0)); }

vec3 Position(vec2 pixel, float z) { return vec3((pixel - 0.5 * uTextureSizes[0].xy) * z / Focal(), z); }

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  float z = LinearZ(texelFetch(uDepthMips, p, 0).r);
  vec3 P = Position(vec2(p) + 0.5, z);
  vec3 n = normalize(cross(dFdy(P), dFdx(P)));
  if (n.z > 0.0) {
    n = -n;
  }
  float radius = uParams1.x;
  float radius2 = radius * radius;
  float ssRadius = Focal() * radius / z;
  float spin = float((3 * p.x ^ p.y + p.x * p.y) * 10);
  float sum = 0.0;
  for (int i = 0; i < NUM_SAMPLES; i++) {
    float alpha = (float(i) + 0.5) / float(NUM_SAMPLES);
    float angle = alpha * uParams1.z * 6.2831853 + spin;
    float h = alpha * ssRadius;
    vec2 offset = h * vec2(cos(angle), sin(angle));
    int mip = clamp(int(floor(log2(max(h, 1.0)))) - 3, 0, 5);
    ivec2 q = ivec2(vec2(p) + offset);
    ivec2 levelSize = ivec2(uTextureSizes[mip].xy);
    ivec2 qm = clamp(q >> mip, ivec2(0), levelSize - 1);
    float zq = LinearZ(texelFetch(uDepthMips, qm, mip).r);
    vec3 v = Position(vec2(q) + 0.5, zq) - P;
    float vv = dot(v, v);
    float vn = dot(v, n);
    float f = max(radius2 - vv, 0.0);
    sum += f * f * f * max((vn - uParams2.x) / (0.01 + vv), 0.0);
  }
  float visibility = max(0.0, 1.0 - sum * uParams1.y * 5.0 / (radius2 * radius2 * radius2 * float(NUM_SAMPLES)));
  outFragment0 = vec4(visibility, clamp(z / uParams1.w, 0.0, 1.0), 0.0, 1.0);
}

#endif
