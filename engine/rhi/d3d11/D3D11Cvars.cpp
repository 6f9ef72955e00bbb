/*
 * Defines the console variables the back end reads, each as a global object with a name, a default
 * given as text, a description and flags; the type flag marks the value as string, integer or
 * boolean.
 */
#include "engine/rhi/d3d11/D3D11Cvars.h"

#include "engine/framework/interface/Cvar.h"

qenCvar cvarRHIRenderFamily("r_rhirenderfamily", "d3d11", "Set which graphics driver API to use",
                            CVF_STRING | CVF_ARCHIVE);
qenCvar cvarRHIMaxAnisotropic("r_rhimaxanisotropic", "0", "Sets quality level for anisotropic texture filtering",
                              CVF_INT | CVF_ARCHIVE);
qenCvar cvarD3D11NoAltEnter("d3d11_noAltEnter", "1",
                            "Prevent DXGI from responding to an alt-enter sequence (requires restart)",
                            CVF_BOOL | CVF_ARCHIVE);
qenCvar cvarD3D11CompileShaders("d3d11_compileShaders", "0",
                                "If enabled, then compile direct x shaders at RHI initialization",
                                CVF_BOOL | CVF_ARCHIVE);
