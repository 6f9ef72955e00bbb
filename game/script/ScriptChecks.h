#pragma once
// Checks the natives make before they follow what a script handed them: index fields
// of records (scripts may write any value into them) and handle arguments (the script
// engine checks only the object a method is called on). A failed check ends the calling
// script with an exception naming the method.

#include <cstdint>

struct sprite_s;

namespace qenSkarnScript {

// The sprite's extra is -1 or names an xsprite of the level.
bool SpriteExtraValid(const sprite_s* s, const char* method);
// The sprite's picnum names a tile.
bool SpritePicnumValid(const sprite_s* s, const char* method);
// A handle argument (counted from 1) is not null: "<method>: null argument <n>".
bool ArgumentGiven(const void* handle, const char* method, int n);
// value in [low, high], else "<method>: <what> <value> outside <low>..<high>".
bool ValueInRange(int64_t value, int64_t low, int64_t high, const char* method, const char* what);

}  // namespace qenSkarnScript
