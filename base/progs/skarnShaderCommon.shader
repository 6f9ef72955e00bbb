// The world with distance shading, one target.
#define WORLD_FOG
#include "skarnWorld.inc"
