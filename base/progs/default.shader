// The fall-back program: position in clip space, a texture coordinate and a colour per
// vertex; the texture on unit 0 is tinted by the colour.

#ifdef SHADER_VERTEX

var_in vec4 attrib0;  // position, clip space
var_in vec2 attrib1;  // texture coordinate
var_in vec4 attrib2;  // colour

var_out vec2 vTexCoord;
var_out vec4 vColor;

void main() {
  gl_Position = vec4(attrib0.xyz, 1.0);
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
