#pragma once
// Console variables that live with the Direct3D 11 back end, the default back end.

class qenCvar;

extern qenCvar cvarRHIRenderFamily;      // r_rhirenderfamily: the graphics API to use
extern qenCvar cvarRHIMaxAnisotropic;    // r_rhimaxanisotropic: anisotropic filtering level
extern qenCvar cvarD3D11NoAltEnter;      // d3d11_noAltEnter: leave Alt+Enter to us (next Init)
extern qenCvar cvarD3D11CompileShaders;  // d3d11_compileShaders: compile the shaders at Init
