#include "engine/rhi/d3d11/D3D11Cvars.h"

#include "engine/framework/Cvar.h"

qenCvar cvarRHIRenderFamily("r_rhirenderfamily", "d3d11", "Set which graphics driver API to use",
                            CVF_STRING | CVF_ARCHIVE);
qenCvar cvarRHIMaxAnisotropic("r_rhimaxanisotropic", "0", "Sets quality level for anisotropic texture filtering",
                              CVF_INT | CVF_ARCHIVE);
