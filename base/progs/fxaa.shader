// Fast approximate anti-aliasing, quality form: find the local edge from luma contrast,
// walk along it both ways to its ends, and resample across it by how far this pixel is
// from the nearer end; a sub-pixel term softens single-pixel features.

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
  // The full-target quad carries 0..1 coordinates; placing it from them needs no matrices.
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
float LumaAt(vec2 uv) { return Luma(textureLod(uScene, uv, 0.0).rgb); }
#define LumaOff(uv, o) Luma(textureLodOffset(uScene, uv, 0.0, o).rgb)

void main() {
  vec2 rcpFrame = 1.0 / vec2(textureSize(uScene, 0));
  vec2 pos = vTexCoord;
  vec4 rgbyM = textureLod(uScene, pos, 0.0);
  float lumaM = Luma(rgbyM.rgb);
  float lumaS = LumaOff(pos, ivec2(0, 1));
  float lumaE = LumaOff(pos, ivec2(1, 0));
  float lumaN = LumaOff(pos, ivec2(0, -1));
  float lumaW = LumaOff(pos, ivec2(-1, 0));

  float rangeMax = max(max(max(lumaS, lumaE), max(lumaN, lumaW)), lumaM);
  float rangeMin = min(min(min(lumaS, lumaE), min(lumaN, lumaW)), lumaM);
  float range = rangeMax - rangeMin;
  if (range < max(0.0312, rangeMax * 0.166)) {
    outFragment0 = rgbyM;
    return;
  }

  float lumaNW = LumaOff(pos, ivec2(-1, -1));
  float lumaSE = LumaOff(pos, ivec2(1, 1));
  float lumaNE = LumaOff(pos, ivec2(1, -1));
  float lumaSW = LumaOff(pos, ivec2(-1, 1));

  float lumaNS = lumaN + lumaS;
  float lumaWE = lumaW + lumaE;
  float subpixRcpRange = 1.0 / range;
  float subpixNSWE = lumaNS + lumaWE;
  float edgeHorz1 = -2.0 * lumaM + lumaNS;
  float edgeVert1 = -2.0 * lumaM + lumaWE;
  float lumaNESE = lumaNE + lumaSE;
  float lumaNWNE = lumaNW + lumaNE;
  float edgeHorz2 = -2.0 * lumaE + lumaNESE;
  float edgeVert2 = -2.0 * lumaN + lumaNWNE;
  float lumaNWSW = lumaNW + lumaSW;
  float lumaSWSE = lumaSW + lumaSE;
  float edgeHorz4 = abs(edgeHorz1) * 2.0 + abs(edgeHorz2);
  float edgeVert4 = abs(edgeVert1) * 2.0 + abs(edgeVert2);
  float edgeHorz3 = -2.0 * lumaW + lumaNWSW;
  float edgeVert3 = -2.0 * lumaS + lumaSWSE;
  float edgeHorz = abs(edgeHorz3) + edgeHorz4;
  float edgeVert = abs(edgeVert3) + edgeVert4;
  float subpixNWSWNESE = lumaNWSW + lumaNESE;

  bool horzSpan = edgeHorz >= edgeVert;
  float lengthSign = horzSpan ? rcpFrame.y : rcpFrame.x;
  if (!horzSpan) {
    lumaN = lumaW;
    lumaS = lumaE;
  }
  float subpixA = subpixNSWE * 2.0 + subpixNWSWNESE;
  float subpixB = subpixA * (1.0 / 12.0) - lumaM;

  float gradientN = lumaN - lumaM;
  float gradientS = lumaS - lumaM;
  float lumaNN = lumaN + lumaM;
  float lumaSS = lumaS + lumaM;
  bool pairN = abs(gradientN) >= abs(gradientS);
  float gradient = max(abs(gradientN), abs(gradientS));
  if (pairN) {
    lengthSign = -lengthSign;
  }
  float subpixC = clamp(abs(subpixB) * subpixRcpRange, 0.0, 1.0);

  vec2 posB = pos;
  vec2 offNP = horzSpan ? vec2(rcpFrame.x, 0.0) : vec2(0.0, rcpFrame.y);
  if (horzSpan) {
    posB.y += lengthSign * 0.5;
  } else {
    posB.x += lengthSign * 0.5;
  }
  vec2 posN = posB - offNP;
  vec2 posP = posB + offNP;
  float subpixD = -2.0 * subpixC + 3.0;
  float subpixE = subpixC * subpixC;
  if (!pairN) {
    lumaNN = lumaSS;
  }
  float gradientScaled = gradient * 0.25;
  float lumaMM = lumaM - lumaNN * 0.5;
  float subpixF = subpixD * subpixE;
  bool lumaMLTZero = lumaMM < 0.0;
  float lumaEndN = LumaAt(posN) - lumaNN * 0.5;
  float lumaEndP = LumaAt(posP) - lumaNN * 0.5;
  bool doneN = abs(lumaEndN) >= gradientScaled;
  bool doneP = abs(lumaEndP) >= gradientScaled;

  // Step lengths of the walk along the edge.
  const float steps[11] = float[11](1.5, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0, 8.0);
  for (int i = 0; i < 11 && !(doneN && doneP); i++) {
    if (!doneN) {
      posN -= offNP * steps[i];
      lumaEndN = LumaAt(posN) - lumaNN * 0.5;
      doneN = abs(lumaEndN) >= gradientScaled;
    }
    if (!doneP) {
      posP += offNP * steps[i];
      lumaEndP = LumaAt(posP) - lumaNN * 0.5;
      doneP = abs(lumaEndP) >= gradientScaled;
    }
  }

  float dstN = horzSpan ? pos.x - posN.x : pos.y - posN.y;
  float dstP = horzSpan ? posP.x - pos.x : posP.y - pos.y;
  bool goodSpanN = (lumaEndN < 0.0) != lumaMLTZero;
  bool goodSpanP = (lumaEndP < 0.0) != lumaMLTZero;
  float spanLengthRcp = 1.0 / (dstP + dstN);
  bool directionN = dstN < dstP;
  float dst = min(dstN, dstP);
  bool goodSpan = directionN ? goodSpanN : goodSpanP;
  float subpixG = subpixF * subpixF;
  float pixelOffset = dst * (-spanLengthRcp) + 0.5;
  float subpixH = subpixG * 0.75;
  float pixelOffsetGood = goodSpan ? pixelOffset : 0.0;
  float pixelOffsetSubpix = max(pixelOffsetGood, subpixH);
  if (horzSpan) {
    pos.y += pixelOffsetSubpix * lengthSign;
  } else {
    pos.x += pixelOffsetSubpix * lengthSign;
  }
  outFragment0 = vec4(textureLod(uScene, pos, 0.0).rgb, rgbyM.a);
}

#endif
