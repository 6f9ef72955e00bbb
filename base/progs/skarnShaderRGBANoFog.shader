// Art-tile pictures (R8 tile textures) in 2D, brightness from the vertex colour.
#define WORLD_PICTURE
#include "skarnWorld.inc"
