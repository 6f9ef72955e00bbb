// Sprite operations beside the record: defaults, list moves, extents from the art tile,
// shade, definition fill, deletion, owner lookups and validity tests.

#include <cmath>
#include <cstdlib>

#include "engine/common/Assert.h"
#include "engine/common/Dict.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/level/LevelHooks.h"
#include "game/level/LevelInfo.h"
#include "game/level/LevelTile.h"

using namespace qenSkarnLevel;

namespace {

bool TileOf(int picnum, levelArtTile_t& tile) { return GetLevelArtTile(picnum, tile); }

// Integer extents of a non-floor sprite with vertical offset v.
void FaceExtents(const levelArtTile_t& tile, int v, int yrepeat, float& top, float& bottom) {
  // The vertical centre row sits v rows from the sprite's position. h / 2 rounds down, so an odd
  // tile reaches one row further down than up. Height 64, v 0 and yrepeat 64 give 32 * 64 * 4 =
  // 8192 units, so top is 64 and bottom -64.
  const int h = tile.height;
  const int topUnits = (v + h / 2) * yrepeat * 4;
  const int bottomUnits = (v + h / 2 - h) * yrepeat * 4;
  top = static_cast<float>(topUnits) * (1.0f / 128.0f);
  bottom = static_cast<float>(bottomUnits) * (1.0f / 128.0f);
}

bool FloorExtents(const sprite_s& sprite, const levelArtTile_t& tile, float& top, float& bottom) {
  if ((sprite.cstat & SPRF_RMASK) != SPRF_FLOOR) {
    return false;
  }
  top = static_cast<float>(sprite.yrepeat) / 64.0f * static_cast<float>(tile.height);
  bottom = -top;
  return true;
}

}  // namespace

// Describes a free sprite but touches no list, and drops the object pointer without releasing it.
// The index is cleared too, so the caller must set it before using a method that hands it to a
// list or a hook.
void sprite_s::SetDefaults() {
  x = y = z = 0;
  cstat = 0;
  picnum = -1;
  shade = 0;
  pal = 0;
  clipdist = 8;
  filler = 0;
  xrepeat = yrepeat = 64;
  xoffset = yoffset = 0;
  sectnum = -1;
  statnum = STAT_FREE;
  ang = 0;
  owner = -1;
  xvel = yvel = zvel = 0;
  type = flags = 0;
  extra = -1;
  index = 0xffffffffu;
  effectIndex = effectCount = 0;
  soundCount = 0;
  playerOwner = -1;
  lastPicnum = -1;
  spawnTic = static_cast<int32_t>(qenSkarnGame::g_levelTics);
  object = nullptr;
}

void sprite_s::SetCstat(uint16_t value) {
  cstat = value;
  LevelObjectHooks().movedSprite(static_cast<int>(index));
}

void sprite_s::SetClipdist(uint8_t value) {
  clipdist = value;
  LevelObjectHooks().movedSprite(static_cast<int>(index));
}

void sprite_s::SetObject(qenSkarnObject* bound) {
  object = bound;
  LevelObjectHooks().movedSprite(static_cast<int>(index));
}

// sectnum must match the list the sprite is on, because removal picks the list by it. The sprite
// must not be on a sector list yet; the number is checked in ChangeSector, not here.
void sprite_s::InsertIntoSector(int sector) {
  g_sectorSpriteList.Insert(static_cast<int>(index), sector);
  sectnum = static_cast<int16_t>(sector);
}

void sprite_s::RemoveFromSector() {
  if (sectnum != -1) {
    g_sectorSpriteList.Remove(static_cast<int>(index), sectnum);
    sectnum = -1;
  }
}

void sprite_s::ChangeSector(int sector) {
  // Tested before the removal, so a bad number leaves the sprite where it was.
  if (sector < 0 || sector >= g_sectorSpriteList.ListCount()) {
    qenPlatform::cApp->Warning("sprite_s::ChangeSector: sector %i out of range (sprite %u)\n", sector, index);
    return;
  }
  RemoveFromSector();
  InsertIntoSector(sector);
}

void sprite_s::ChangeStat(int16_t status) {
  // The current statnum is tested with the new one because both select a list. A sprite at -1, on
  // no status list, is therefore refused too.
  if (status < 0 || status >= g_statusSpriteList.ListCount() || statnum < 0 ||
      statnum >= g_statusSpriteList.ListCount()) {
    qenPlatform::cApp->Warning("sprite_s::ChangeStat: status %i out of range (sprite %u)\n", status, index);
    return;
  }
  g_statusSpriteList.Remove(static_cast<int>(index), statnum);
  statnum = -1;
  g_statusSpriteList.Insert(static_cast<int>(index), status);
  statnum = status;
}

void sprite_s::GetExtents(float& top, float& bottom) const {
  top = bottom = 0.0f;
  levelArtTile_t tile;
  if (!TileOf(picnum, tile) || FloorExtents(*this, tile, top, bottom)) {
    return;
  }
  // Only the tile's own offset counts here; yoffset and flipping are left to GetExtentsEX.
  FaceExtents(tile, tile.yOffset, yrepeat, top, bottom);
}

void sprite_s::GetExtentsEX(float& top, float& bottom) const {
  top = bottom = 0.0f;
  levelArtTile_t tile;
  if (!TileOf(picnum, tile) || FloorExtents(*this, tile, top, bottom)) {
    return;
  }
  const bool flipY = (cstat & SPRF_FLIPY) != 0;
  // With a tile offset of 4 and yoffset 3, v is 7 unflipped. Flipped, a wall sprite gets -7; for a
  // face sprite the two negations cancel for yoffset, giving -(4 - 3) = -1.
  int s = yoffset;
  if (flipY && (cstat & SPRF_RMASK) != SPRF_WALL) {
    s = -s;
  }
  int v = tile.yOffset + s;
  if (flipY) {
    v = -v;
  }
  FaceExtents(tile, v, yrepeat, top, bottom);
}

void sprite_s::GetDimentions(int& width, int& height) const {
  levelArtTile_t tile;
  if (!TileOf(picnum, tile)) {
    width = height = 0;
    return;
  }
  width = tile.width;
  height = tile.height;
}

void sprite_s::GetWidthExtent(float angle, float& o1, float& o2, float& o3, float& o4) const {
  levelArtTile_t tile;
  if (!TileOf(picnum, tile)) {
    o1 = o2 = o3 = o4 = 0.0f;
    return;
  }
  // The integer products are divided once: the sprite is as wide, in world units, as its
  // extents make it tall for the same repeat (a second scaling made it 64 times narrower).
  const float half = static_cast<float>(tile.width * xrepeat) * 0.125f * 0.125f;
  // One texel of offset is xrepeat / 32 units, 2 at a repeat of 64, where a tile 64 wide has a
  // half width of 64. A flipped floor sprite is negated twice and keeps its sign.
  float off = static_cast<float>((tile.xOffset + xoffset) * xrepeat) * 0.125f * 0.25f;
  if (cstat & SPRF_FLIPX) {
    off = -off;
  }
  if ((cstat & SPRF_RMASK) == SPRF_FLOOR) {
    off = -off;
  }
  // The added quarter turn makes s 1 and c nearly 0 at angle 0. A half width of 64 without offset
  // then gives o1 = 64, o2 = -64 and o3, o4 near 0.
  const float s = std::sin(angle + 1.5707964f);
  const float c = std::cos(angle + 1.5707964f);
  o1 = s * half + s * off;
  o2 = -(s * half) + s * off;
  o3 = c * half + c * off;
  o4 = -(c * half) + c * off;
}

int sprite_s::GetShade() const {
  // Summed as an int so it can leave the byte range before the clamp: 100 plus a floor shade of 50
  // ends at 127. Without an object or a sector the sprite's own shade stands alone.
  int value = shade;
  if (sectnum >= 0 && object) {
    const sector_s* sector = GetSector(sectnum);
    if (sector) {
      const bool ceilingShade = (sector->ceiling.cstat & SF_PARALLAX) && !(sector->floor.cstat & SF_FLOORSHADE);
      value += ceilingShade ? sector->ceiling.shade : sector->floor.shade;
    }
  }
  return value < -128 ? -128 : (value > 127 ? 127 : value);
}

// A missing key means different things: picnum and the cstat bits keep their value, while the byte
// fields become 0.
void sprite_s::SetFromDict(const qenDict* pDict) {
  QEN_ASSERT(pDict);
  if (!pDict) {
    return;
  }
  const qenDict* dict = pDict;
  qenStr value;
  if (dict->GetString("sprite.picnum", value)) {
    const int p = std::atoi(value.c_str());
    if (p >= 0) {
      picnum = static_cast<int16_t>(p);
    }
  }
  const struct {
    const char* key;
    uint8_t* field;
  } bytes[] = {{"sprite.xrepeat", &xrepeat},
               {"sprite.yrepeat", &yrepeat},
               {"sprite.shade", reinterpret_cast<uint8_t*>(&shade)},
               {"sprite.pal", &pal},
               {"sprite.clipdist", &clipdist}};
  // The repeat of 64 and clipdist of 8 from SetDefaults do not survive a dictionary without those
  // keys. The cast keeps the low byte, so 300 is stored as 44.
  for (const auto& entry : bytes) {
    *entry.field = 0;
    if (dict->GetString(entry.key, value)) {
      *entry.field = static_cast<uint8_t>(std::atoi(value.c_str()));
    }
  }
  const struct {
    const char* key;
    uint16_t bit;
  } bits[] = {{"sprite.blocking", 1},          {"sprite.translucent", 2},  {"sprite.flipx", 4},
              {"sprite.flipy", 8},             {"sprite.wall", 16},        {"sprite.floor", 32},
              {"sprite.hitscan", 256},         {"sprite.translucent_reverse", 512},
              {"sprite.moveforward", 8192},    {"sprite.moveceiling", 0x4000},
              {"sprite.movereverse", 0x4000},  {"sprite.onesided", 64},    {"sprite.originalign", 128}};
  for (const auto& entry : bits) {
    // The text is read as a number, so a word such as true counts as 0 and clears the bit.
    if (dict->GetString(entry.key, value)) {
      cstat = std::atoi(value.c_str()) != 0 ? static_cast<uint16_t>(cstat | entry.bit)
                                            : static_cast<uint16_t>(cstat & ~entry.bit);
    }
  }
}

void sprite_s::Delete() {
  // A record already on the free list is not deleted twice: its xsprite would be pushed
  // on the reuse stack a second time and handed to two sprites.
  if (statnum == STAT_FREE) {
    return;
  }
  if (object) {
    LevelObjectHooks().releaseObject(object);
  }
  if (extra >= 0) {
    if (xsprite_s* x = GetXSprite()) {
      g_freeXSprites.Push(x);
      StatReusableXSprites().Set(static_cast<int32_t>(g_freeXSprites.Length()));
    }
  }
  if (statnum >= 0 && statnum < g_statusSpriteList.ListCount()) {
    g_statusSpriteList.Remove(static_cast<int>(index), statnum);
  }
  statnum = -1;
  RemoveFromSector();
  g_statusSpriteList.Insert(static_cast<int>(index), STAT_FREE);
  // This value makes a later Delete return at once.
  statnum = STAT_FREE;
}

xsprite_s* sprite_s::GetXSprite() const {
  // An extra of 0 is a real xsprite; negative numbers mean none. A number past the array asserts
  // and yields null.
  if (extra < 0) {
    return nullptr;
  }
  // Compared at full width: a level whose last xsprite is number 32767 has 32768 of them,
  // a length that does not fit 16 bits.
  const bool inside = static_cast<uint32_t>(extra) < g_nXSprites.Length();
  QEN_ASSERT(inside);
  return inside ? g_nXSprites[static_cast<uint32_t>(extra)] : nullptr;
}

sprite_s* sprite_s::GetOwnerSprite() const {
  return GetSprite(owner == -1 ? static_cast<int>(index) : owner);
}

qenSkarnObject* sprite_s::GetOwnerObject() const {
  // Otherwise one step is taken: the owner's own owner is not followed, and an owner of -1 leads
  // back to this sprite.
  if (playerOwner >= 0) {
    return object;
  }
  const sprite_s* owner = GetOwnerSprite();
  return owner ? owner->object : nullptr;
}

// STAT_FREE is left by SetDefaults and Delete; -1 is the passing state while ChangeStat or Delete
// moves the sprite between lists.
bool sprite_s::ValidStat() const { return statnum != STAT_FREE && statnum != -1; }

// The xsprite's flags are exclusions: a set flag bars the sprite from that mode.
bool sprite_s::ValidGameMode() const {
  const xsprite_s* x = GetXSprite();
  if (!x) {
    return true;
  }
  switch (qenSkarnGame::g_eGameMode) {
    case GAMEMODE_SINGLEPLAYER:
      return !x->bSinglePlayer;
    case GAMEMODE_COOPERATIVE:
      return !x->bCooperative;
    case GAMEMODE_SKARNBATH:
      return !x->bSkarnBath;
    case GAMEMODE_TEAM:
      return !x->bTeamDeathmatch;
    default:
      return true;
  }
}
