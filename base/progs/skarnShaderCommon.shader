// The world with distance shading, one target.
#define WORLD_FOG
#include "progs/skarnWorld.inc"
