// The switch of the render-command layer, registered here until that layer exists; the
// main loop finds it by name. It moves to the render-command code with the layer.
#include "engine/framework/Cvar.h"

qenCvar cvarGameThreadRenderCommands(
    "r_gameThreadRenderCommands", "1",
    "Render commands are issued from the game thread. If disabled, both game and renderer will operate on the "
    "main thread",
    CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f, false);
