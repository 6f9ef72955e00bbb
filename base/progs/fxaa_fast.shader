// Fast approximate anti-aliasing, fast form: four diagonal luma taps give the edge
// direction; the pixel is the mean of two or four taps along it, the wider pair dropped
// when it strays outside the local luma range.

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

SAMPLER_UNIFORM sampler2D uScene;

var_in vec2 vTexCoord;

float Luma(vec3 rgb) { return dot(rgb, vec3(0.299, 0.587, 0.114)); }

void main() {
  vec2 rcpFrame = 1.0 / vec2(textureSize(uScene, 0));
  vec2 pos = vTexCoord;
  vec4 rgbyM = textureLod(uScene, pos, 0.0);
  float lumaM = Luma(rgbyM.rgb);
  float lumaNw = Luma(textureLod(uScene, pos + vec2(-0.5, -0.5) * rcpFrame, 0.0).rgb);
  float lumaSw = Luma(textureLod(uScene, pos + vec2(-0.5, 0.5) * rcpFrame, 0.0).rgb);
  float lumaNe = Luma(textureLod(uScene, pos + vec2(0.5, -0.5) * rcpFrame, 0.0).rgb);
  float lumaSe = Luma(textureLod(uScene, pos + vec2(0.5, 0.5) * rcpFrame, 0.0).rgb);

  float lumaMax = max(max(lumaNe, lumaSe), max(lumaNw, lumaSw));
  float lumaMin = min(min(lumaNe, lumaSe), min(lumaNw, lumaSw));
  float lumaMaxM = max(lumaM, lumaMax);
  float lumaMinM = min(lumaM, lumaMin);
  if (lumaMaxM - lumaMinM < max(0.05, lumaMaxM * 0.125)) {
    outFragment0 = rgbyM;
    return;
  }

  float dirSwMinusNe = lumaSw - lumaNe;
  float dirSeMinusNw = lumaSe - lumaNw;
  vec2 dir = vec2(dirSwMinusNe + dirSeMinusNw, dirSwMinusNe - dirSeMinusNw);
  if (dot(dir, dir) < 1.0e-8) {
    outFragment0 = rgbyM;
    return;
  }
  vec2 dir1 = normalize(dir);
  float dirAbsMinTimesC = min(abs(dir1.x), abs(dir1.y)) * 8.0;
  vec2 dir2 = clamp(dir1 / max(dirAbsMinTimesC, 1.0e-4), -2.0, 2.0);

  vec4 rgbyN1 = textureLod(uScene, pos - dir1 * rcpFrame * 0.5, 0.0);
  vec4 rgbyP1 = textureLod(uScene, pos + dir1 * rcpFrame * 0.5, 0.0);
  vec4 rgbyN2 = textureLod(uScene, pos - dir2 * rcpFrame * 2.0, 0.0);
  vec4 rgbyP2 = textureLod(uScene, pos + dir2 * rcpFrame * 2.0, 0.0);
  vec4 rgbyA = rgbyN1 + rgbyP1;
  vec4 rgbyB = (rgbyN2 + rgbyP2) * 0.25 + rgbyA * 0.25;
  float lumaB = Luma(rgbyB.rgb);
  if (lumaB < lumaMinM || lumaB > lumaMaxM) {
    rgbyB = rgbyA * 0.5;
  }
  outFragment0 = vec4(rgbyB.rgb, rgbyM.a);
}

#endif
