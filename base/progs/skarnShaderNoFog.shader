// Art tiles in 2D (QAV animations, HUD, automap, screens), no distance shading.
#include "progs/skarnWorld.inc"
