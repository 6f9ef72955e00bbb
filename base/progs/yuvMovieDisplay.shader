// Movie frames: the Y', Cb and Cr planes of a picture (three one-channel textures, the
// chroma at half size) turned into RGB with the BT.601 limited-range matrix, tinted by
// the vertex colour.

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

SAMPLER_UNIFORM sampler2D uPlaneY;  // unit 0
SAMPLER_UNIFORM sampler2D uPlaneU;  // unit 1
SAMPLER_UNIFORM sampler2D uPlaneV;  // unit 2

var_in vec2 vTexCoord;
var_in vec4 vColor;

void main() {
  float y = 1.164384 * (texture(uPlaneY, vTexCoord).r - 16.0 / 255.0);
  float cb = texture(uPlaneU, vTexCoord).r - 128.0 / 255.0;
  float cr = texture(uPlaneV, vTexCoord).r - 128.0 / 255.0;
  vec3 rgb = vec3(y + 1.596027 * cr, y - 0.391762 * cb - 0.812968 * cr, y + 2.017232 * cb);
  outFragment0 = vec4(clamp(rgb, 0.0, 1.0), 1.0) * vColor;
}

#endif
