// Morphological anti-aliasing, second pass: for each edge, search both ways along it for
// its ends (two texels per fetch, decoded by the search texture), read the crossing edges
// there and look up the coverage of the reconstructed line in the area texture. The
// weights of the edge towards -x go to red and green, those towards -y to blue and alpha.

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

SAMPLER_UNIFORM sampler2D uEdges;   // unit 0
SAMPLER_UNIFORM sampler2D uArea;    // unit 1
SAMPLER_UNIFORM sampler2D uSearch;  // unit 2
uniform vec4 uRTSize;

var_in vec2 vTexCoord;

#define MAX_SEARCH_STEPS 16
#define AREATEX_MAX_DISTANCE 16.0
#define AREATEX_PIXEL_SIZE (1.0 / vec2(160.0, 560.0))
#define AREATEX_SUBTEX_SIZE (1.0 / 7.0)
#define SEARCHTEX_SIZE vec2(66.0, 33.0)
#define SEARCHTEX_PACKED_SIZE vec2(64.0, 16.0)

// How far the last fetch overshot the end of the line, from the two-texel edge code.
float SearchLength(vec2 e, float offset) {
  vec2 scale = SEARCHTEX_SIZE * vec2(0.5, -1.0);
  vec2 bias = SEARCHTEX_SIZE * vec2(offset, 1.0);
  scale += vec2(-1.0, 1.0);
  bias += vec2(0.5, -0.5);
  scale *= 1.0 / SEARCHTEX_PACKED_SIZE;
  bias *= 1.0 / SEARCHTEX_PACKED_SIZE;
  return textureLod(uSearch, scale * e + bias, 0.0).r;
}

float SearchXLeft(vec2 texcoord, float end) {
  vec2 e = vec2(0.0, 1.0);
  while (texcoord.x > end && e.g > 0.8281 && e.r == 0.0) {
    e = textureLod(uEdges, texcoord, 0.0).rg;
    texcoord -= vec2(2.0, 0.0) * uRTSize.xy;
  }
  float offset = -(255.0 / 127.0) * SearchLength(e, 0.0) + 3.25;
  return uRTSize.x * offset + texcoord.x;
}

float SearchXRight(vec2 texcoord, float end) {
  vec2 e = vec2(0.0, 1.0);
  while (texcoord.x < end && e.g > 0.8281 && e.r == 0.0) {
    e = textureLod(uEdges, texcoord, 0.0).rg;
    texcoord += vec2(2.0, 0.0) * uRTSize.xy;
  }
  float offset = -(255.0 / 127.0) * SearchLength(e, 0.5) + 3.25;
  return -uRTSize.x * offset + texcoord.x;
}

float SearchYUp(vec2 texcoord, float end) {
  vec2 e = vec2(1.0, 0.0);
  while (texcoord.y > end && e.r > 0.8281 && e.g == 0.0) {
    e = textureLod(uEdges, texcoord, 0.0).rg;
    texcoord -= vec2(0.0, 2.0) * uRTSize.xy;
  }
  float offset = -(255.0 / 127.0) * SearchLength(e.gr, 0.0) + 3.25;
  return uRTSize.y * offset + texcoord.y;
}

float SearchYDown(vec2 texcoord, float end) {
  vec2 e = vec2(1.0, 0.0);
  while (texcoord.y < end && e.r > 0.8281 && e.g == 0.0) {
    e = textureLod(uEdges, texcoord, 0.0).rg;
    texcoord += vec2(0.0, 2.0) * uRTSize.xy;
  }
  float offset = -(255.0 / 127.0) * SearchLength(e.gr, 0.5) + 3.25;
  return -uRTSize.y * offset + texcoord.y;
}

// Coverage for the square-rooted distances to both ends and the crossing edges there.
vec2 Area(vec2 dist, float e1, float e2) {
  vec2 texcoord = AREATEX_MAX_DISTANCE * round(4.0 * vec2(e1, e2)) + dist;
  texcoord = AREATEX_PIXEL_SIZE * texcoord + 0.5 * AREATEX_PIXEL_SIZE;
  texcoord.y += AREATEX_SUBTEX_SIZE * 0.0;
  return textureLod(uArea, texcoord, 0.0).rg;
}

void main() {
  vec2 pixcoord = vTexCoord * uRTSize.zw;
  vec4 offset0 = vTexCoord.xyxy + uRTSize.xyxy * vec4(-0.25, -0.125, 1.25, -0.125);
  vec4 offset1 = vTexCoord.xyxy + uRTSize.xyxy * vec4(-0.125, -0.25, -0.125, 1.25);
  vec4 offset2 = vec4(offset0.xz, offset1.yw) +
                 vec4(-2.0, 2.0, -2.0, 2.0) * uRTSize.xxyy * float(MAX_SEARCH_STEPS);

  vec4 weights = vec4(0.0);
  vec2 e = textureLod(uEdges, vTexCoord, 0.0).rg;

  if (e.g > 0.0) {
    vec3 coords;
    vec2 d;
    coords.x = SearchXLeft(offset0.xy, offset2.x);
    coords.y = offset1.y;
    d.x = coords.x;
    float e1 = textureLod(uEdges, coords.xy, 0.0).r;
    coords.z = SearchXRight(offset0.zw, offset2.y);
    d.y = coords.z;
    d = abs(round(uRTSize.zz * d - pixcoord.xx));
    float e2 = textureLodOffset(uEdges, coords.zy, 0.0, ivec2(1, 0)).r;
    weights.rg = Area(sqrt(d), e1, e2);
  }

  if (e.r > 0.0) {
    vec3 coords;
    vec2 d;
    coords.y = SearchYUp(offset1.xy, offset2.z);
    coords.x = offset0.x;
    d.x = coords.y;
    float e1 = textureLod(uEdges, coords.xy, 0.0).g;
    coords.z = SearchYDown(offset1.zw, offset2.w);
    d.y = coords.z;
    d = abs(round(uRTSize.ww * d - pixcoord.yy));
    float e2 = textureLodOffset(uEdges, coords.xz, 0.0, ivec2(0, 1)).g;
    weights.ba = Area(sqrt(d), e1, e2);
  }

  outFragment0 = weights;
}

#endif
