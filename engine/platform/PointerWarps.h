#pragma once
// The program's own moves of the pointer (centring it when the mouse is released). A
// reader that compares pointer positions between its ticks starts over after one, since
// the user did not move the pointer. Any thread.

#include <cstdint>

namespace qenPlatform {

// How many warps there have been; a reader keeps the count it last saw.
uint32_t PointerWarps();
// Called by the input layer after it warped the pointer (and stored its new position).
void NotePointerWarp();

}  // namespace qenPlatform
