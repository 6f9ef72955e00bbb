#pragma once
// The form of the world frames a host sends its clients and a demo keeps: one number for
// the frame's layout, shared by the game's frame writer and reader and by the connect
// request. A host refuses a client whose request names another form, or none (a build
// from before the forms were numbered, which could not read these frames). A frame of the
// current form, and of every numbered form before it, opens with the form's negative as an
// int16; a frame of the first form (an older demo) opens with a body id, never below -1, so
// it is still told apart and read.
//
// The number goes up with every change of the frame's layout.

#include <cstdint>

namespace qenNetwork {

inline constexpr uint8_t WORLD_FRAME_FORM = 5;
// The first field of a frame of the current form.
inline constexpr int16_t WORLD_FRAME_HEAD = static_cast<int16_t>(-WORLD_FRAME_FORM);
static_assert(WORLD_FRAME_HEAD < -1, "a frame's head must differ from every body id of the earlier form");

// The form of a client's input messages: what each field of the game's input message means.
// The connect request names it after the frame form, and a host refuses a client whose
// request names another form, or none: a build from before it was named, whose messages
// may mean otherwise (the body's place before its tic, where this form has the place
// after it; no facing of each tic and no records of older presses). The number goes up
// with every change of the message's layout or meaning.
inline constexpr uint8_t CLIENT_INPUT_FORM = 3;

}  // namespace qenNetwork
