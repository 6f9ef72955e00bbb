// The world scene: distance shading, colour and the window-space depth that ambient
// occlusion reads.
#define WORLD_FOG
#define WORLD_MRT
#include "skarnWorld.inc"
