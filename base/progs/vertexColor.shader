// Flat 2D shapes: the vertex colour alone, with no texture read. Same vertex layout and
// view matrices as the default program, so a caller can swap one for the other.

#ifdef HLSL

#ifdef SHADER_VERTEX

cbuffer RenderView {
  float4x4 uProjectionMatrix;
  float4x4 uModelViewMatrix;
};

struct vertexInput_t {
  float4 position : ATTRIB0;
  float2 texCoord : ATTRIB1;
  float4 color : ATTRIB2;
};

struct vertexOutput_t {
  float4 position : SV_Position;
  float4 color : COLOR0;
};

vertexOutput_t main(vertexInput_t input) {
  // Without view matrices (nothing set them) positions are already in clip space.
  float4x4 view = mul(uProjectionMatrix, uModelViewMatrix);
  bool unset = all(view[0] == 0) && all(view[1] == 0) && all(view[2] == 0) && all(view[3] == 0);
  float4 position = float4(input.position.xyz, 1);
  vertexOutput_t output;
  output.position = unset ? position : mul(view, position);
  output.color = input.color;
  return output;
}

#endif

#ifdef SHADER_PIXEL

float4 main(float4 position : SV_Position, float4 color : COLOR0) : SV_Target { return color; }

#endif

#else
// The Vulkan forms: stage variables counted into locations, descriptor bindings and the
// fragment output.
#ifdef VULKAN
#define var_in __in__
#define var_out __out__
#define UNIFORM_BLOCK(name) layout(std140, __binding__) uniform name
#ifdef SHADER_PIXEL
__out__ vec4 outFragment0;
#endif
#else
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
var_in vec2 attrib1;  // texture coordinate, unread (it keeps the colour at location 2)
var_in vec4 attrib2;  // colour

var_out vec4 vColor;

void main() {
  mat4 view = uProjectionMatrix * uModelViewMatrix;
  bool unset = view[0] == vec4(0.0) && view[1] == vec4(0.0) && view[2] == vec4(0.0) && view[3] == vec4(0.0);
  gl_Position = unset ? vec4(attrib0.xyz, 1.0) : view * vec4(attrib0.xyz, 1.0);
  vColor = attrib2;
}

#endif

#ifdef SHADER_PIXEL

var_in vec4 vColor;

void main() { outFragment0 = vColor; }

#endif

#endif
