// Art tiles in 2D (QAV animations, HUD, automap, screens), no distance shading.
#include "skarnWorld.inc"
