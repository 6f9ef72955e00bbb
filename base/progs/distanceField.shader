// Text from a distance-field glyph page: the page's alpha holds the distance to the glyph's
// edge (0.5 on the edge); the edge is smoothed over about one screen pixel and the result
// tinted by the vertex colour.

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

#ifdef EMULATE_UNIFORM_BUFFERS
uniform mat4 uProjectionMatrix;
uniform mat4 uModelViewMatrix;
#else
UNIFORM_BLOCK(RenderView) {
  mat4 uProjectionMatrix;
  mat4 uModelViewMatrix;
};
#endif

var_in vec4 attrib0;  // position
var_in vec2 attrib1;  // texture coordinate
var_in vec4 attrib2;  // colour

var_out vec2 vTexCoord;
var_out vec4 vColor;

void main() {
  mat4 view = uProjectionMatrix * uModelViewMatrix;
  bool unset = view[0] == vec4(0.0) && view[1] == vec4(0.0) && view[2] == vec4(0.0) && view[3] == vec4(0.0);
  gl_Position = unset ? vec4(attrib0.xyz, 1.0) : view * vec4(attrib0.xyz, 1.0);
  vTexCoord = attrib1;
  vColor = attrib2;
}

#endif

#ifdef SHADER_PIXEL

SAMPLER_UNIFORM sampler2D uDiffuse;

var_in vec2 vTexCoord;
var_in vec4 vColor;

void main() {
  float distance = texture(uDiffuse, vTexCoord).a;
  float width = max(fwidth(distance) * 0.75, 1.0 / 255.0);
  float coverage = smoothstep(0.5 - width, 0.5 + width, distance);
  outFragment0 = vec4(vColor.rgb, vColor.a * coverage);
}

#endif
