#pragma once
// What SEQ playback and voxel drawing ask of the game object: raising the object's
// sequence callback, queueing the object for removal, and, for drawing, the SEQ flip flags
// of its playback block, the random angle drawn when it was initialised and its
// interpolated render origin. Each entry is the object's own call; tests record them.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/math/Vector.h"

class qenSkarnObject;

struct qenSkarnObjectAnimHooks_t {
  // Posts the object's sequence callback with the value.
  void (*onSeqTrigger)(qenSkarnObject* object, int32_t value);
  // Queues the object for removal at the end of the frame.
  void (*postDestroy)(qenSkarnObject* object);
  // The flip flags of the object's SEQ playback (0x4 x, 0x8 y).
  uint16_t (*seqFlags)(const qenSkarnObject* object);
  // The angle in -pi..pi drawn when the object was initialised.
  float (*randomAngle)(const qenSkarnObject* object);
  // Where the object is drawn between two tics.
  qenVec3 (*renderOrigin)(const qenSkarnObject* object);
};
qenSkarnObjectAnimHooks_t& ObjectAnimHooks();
const qenSkarnObjectAnimHooks_t& DefaultObjectAnimHooks();
