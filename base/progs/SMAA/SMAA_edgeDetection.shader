// Morphological anti-aliasing, first pass: luma edges. Red marks an edge on the pixel's
// left, green one on the side towards -y; weak edges next to much stronger ones are
// dropped (local contrast adaptation).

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
uniform vec4 uRTSize;  // 1 / width, 1 / height, width, height

var_in vec2 vTexCoord;

float Luma(vec2 uv) { return dot(textureLod(uScene, uv, 0.0).rgb, vec3(0.2126, 0.7152, 0.0722)); }

void main() {
  const vec2 threshold = vec2(0.1);
  vec4 offset0 = vTexCoord.xyxy + uRTSize.xyxy * vec4(-1.0, 0.0, 0.0, -1.0);
  vec4 offset1 = vTexCoord.xyxy + uRTSize.xyxy * vec4(1.0, 0.0, 0.0, 1.0);
  vec4 offset2 = vTexCoord.xyxy + uRTSize.xyxy * vec4(-2.0, 0.0, 0.0, -2.0);

  float L = Luma(vTexCoord);
  float Lleft = Luma(offset0.xy);
  float Ltop = Luma(offset0.zw);
  vec4 delta;
  delta.xy = abs(L - vec2(Lleft, Ltop));
  vec2 edges = step(threshold, delta.xy);
  if (dot(edges, vec2(1.0)) == 0.0) {
    discard;
  }
  float Lright = Luma(offset1.xy);
  float Lbottom = Luma(offset1.zw);
  delta.zw = abs(L - vec2(Lright, Lbottom));
  vec2 maxDelta = max(delta.xy, delta.zw);
  float Lleftleft = Luma(offset2.xy);
  float Ltoptop = Luma(offset2.zw);
  delta.zw = abs(vec2(Lleft, Ltop) - vec2(Lleftleft, Ltoptop));
  maxDelta = max(maxDelta.xy, delta.zw);
  float finalDelta = max(maxDelta.x, maxDelta.y);
  edges.xy *= step(finalDelta, 2.0 * delta.xy);
  outFragment0 = vec4(edges, 0.0, 1.0);
}

#endif
