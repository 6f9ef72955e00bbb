#pragma once
// skarnObjSectorIterator: the scripts' walk over the game objects standing in one sector,
// along the level's per-sector sprite list. The iterator moves to the next link before
// it hands out an object, so the object may leave the sector meanwhile.
//
// Threading: game thread only.

#include <cstdint>

class qenSkarnObject;

struct skarnObjSectorIterator {
  int32_t current = -1;  // sprite number of the next entry; negative when the walk is over
  int32_t sector = -1;

  // A sector number outside the level (it comes from a script) gives an iterator that
  // yields nothing, with a developer warning.
  explicit skarnObjSectorIterator(int32_t sectorIndex);

  // The next object of the sector (sprites without one are passed over; with
  // skipPosted, objects with a pending status change too), or null.
  qenSkarnObject* Get(bool skipPosted = false);
  // Starts the walk again from the sector's first sprite.
  void Reset();
};
