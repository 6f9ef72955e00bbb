#pragma once
// A uniform grid over the sprites' x/y positions for the two queries that look at every
// sprite of a sector near a point (an object's floor and ceiling range and the clipped
// move's contacts): a query takes the sprites of the cells its box covers, keeps those of
// the sector and visits them in the sector's walking order, so that in a crowded room it
// costs about the sprites near it. Its result is the full scan's, sprite for sprite.
//
// The grid is trusted only during the object pass (passScope_t files every sprite afresh
// when the pass starts); a query outside it scans the sector. Within the pass every change
// of where a sprite is filed must reach the grid:
//  - an object's position and velocity change only through its setters, which call
//    Moved(object), and a sprite's shape bits, clip distance and bound object through the
//    sprite record's setters (SetCstat, SetClipdist, SetObject), which call MovedSprite
//    through the level's hook: the sprite is filed again before the next query;
//  - Loosen(object) when a writable reference to the position or velocity goes out
//    (ScriptOrigin and ScriptVelocity, which the scripts bind): every query scans the
//    sprite until the pass ends, as it does for sprites inserted into a sector during the
//    pass;
//  - while a script runs every query scans the sector, and after one has run every sprite
//    is filed again (scripts write object and sprite fields directly), as after a change
//    that replaces the sector lists wholesale.
// Wall and floor sprites and sprites without a small, finite reach are scanned by every
// query. With the check on (cvar "g_spriteIndexCheck", on in debug builds) every indexed
// query also runs the full scan's test and reports a sprite the grid missed.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Array.h"

class qenSkarnObject;

namespace qenSkarnSpriteIndex {

// The object pass's span: the grid is filed afresh and trusted until the scope ends.
struct passScope_t {
  passScope_t();
  ~passScope_t();
  passScope_t(const passScope_t&) = delete;
  passScope_t& operator=(const passScope_t&) = delete;
};

// Moved is the object setters' own (game/world/Object.h), MovedSprite the sprite record's
// (game/level/Sprite.cpp); nothing else calls them.
void Moved(const qenSkarnObject* object);
void MovedSprite(int sprite);
void Loosen(const qenSkarnObject* object);

// The places in the sector's walking order (items, count as Items(list) gave them) of the
// sprites whose reach may overlap the x/y box, ascending, in order; false when the query
// must scan the whole sector.
bool Candidates(int list, const int32_t* items, int count, float minX, float minY, float maxX, float maxY,
                qenArray<int32_t>& order);
bool Checking();
// A sprite the full scan would visit (reaches true) and the grid did not give.
void ReportMiss(int list, int item);
uint32_t Misses();
// Queries the grid answered (for tests: that a level used it at all).
uint32_t Answered();

// The walking order a query visits: the candidates (count becomes their number), or null
// for the whole list. With the check on, a sprite outside the candidates that passes
// `reaches` (the query's own first tests) is reported and the whole list visited.
template <typename Reaches>
const int32_t* VisitOrder(int list, const int32_t* items, int& count, float minX, float minY, float maxX, float maxY,
                          qenArray<int32_t>& order, Reaches&& reaches) {
  if (!Candidates(list, items, count, minX, minY, maxX, maxY, order)) {
    return nullptr;
  }
  if (Checking()) {
    uint32_t next = 0;
    for (int k = 0; k < count; k++) {
      if (next < order.Length() && order[next] == k) {
        next++;
      } else if (reaches(items[k])) {
        ReportMiss(list, items[k]);
        return nullptr;
      }
    }
  }
  count = static_cast<int>(order.Length());
  return order.Ptr();
}

// For tests: the queries scan whole sectors while set, the grid keeps its filing; and
// the check switched on or off for the next pass scopes (-1: the cvar decides).
void SetBypass(bool bypass);
void SetCheckOverride(int check);

}  // namespace qenSkarnSpriteIndex
