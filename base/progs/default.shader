// The fall-back program: a position carried through the view's projection and model-view
// matrices, a texture coordinate and a colour per vertex; the texture on unit 0 is tinted
// by the colour.

#ifdef SHADER_VERTEX

#ifdef EMULATE_UNIFORM_BUFFERS
uniform mat4 uProjectionMatrix;
uniform mat4 uModelViewMatrix;
#else
layout(std140) uniform RenderView {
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
  // Without view matrices (nothing set them) positions are already in clip space.
  mat4 view = uProjectionMatrix * uModelViewMatrix;
  bool unset = view[0] == vec4(0.0) && view[1] == vec4(0.0) && view[2] == vec4(0.0) && view[3] == vec4(0.0);
  gl_Position = unset ? vec4(attrib0.xyz, 1.0) : view * vec4(attrib0.xyz, 1.0);
  vTexCoord = attrib1;
  vColor = attrib2;
}

#endif

#ifdef SHADER_PIXEL

uniform sampler2D uDiffuse;

var_in vec2 vTexCoord;
var_in vec4 vColor;

void main() {
  outFragment0 = texture(uDiffuse, vTexCoord) * vColor;
}

#endif
