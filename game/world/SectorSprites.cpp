#include "game/world/SectorSprites.h"

#include "engine/common/Assert.h"
#include "game/level/Level.h"
#include "game/world/Object.h"

namespace {

template <typename Fn>
void ForSoundSprites(const sector_s& sector, Fn fn) {
  using qenSkarnLevel::g_sectorSpriteList;
  const int s = static_cast<int>(sector.index);
  if (s < 0 || s >= g_sectorSpriteList.ListCount()) {
    return;
  }
  for (int i = g_sectorSpriteList.Head(s); i >= 0; i = g_sectorSpriteList.Next(i)) {
    sprite_s* sprite = qenSkarnLevel::g_nSprites[static_cast<uint32_t>(i)];
    const sprite_s* owner = sprite->object ? sprite->object->m_pSpriteOwner : nullptr;
    if (owner && owner->statnum == 0 && owner->type == 709) {
      fn(*sprite);
    }
  }
}

void RestartSound(qenSkarnObject* object, int soundId) {
  object->NetStopAllSFX();
  object->NetPlaySFX(soundId);
}

}  // namespace

void PlaySectorSoundSprites(const sector_s& sector, bool on, int soundId) {
  if (soundId == 0) {
    return;
  }
  ForSoundSprites(sector, [&](sprite_s& sprite) {
    int id = soundId;
    if (id < 0) {
      const xsprite_s* x = sprite.GetXSprite();
      QEN_ASSERT(x);
      id = x ? (on ? x->data3 : x->data1) : 0;
      if (id == 0) {
        return;
      }
    }
    RestartSound(sprite.object, id);
  });
}

void LoopSectorSoundSprites(const sector_s& sector, bool on) {
  ForSoundSprites(sector, [&](sprite_s& sprite) {
    const xsprite_s* x = sprite.GetXSprite();
    QEN_ASSERT(x);
    const int id = x ? (on ? x->data2 : x->data4) : 0;
    if (id == 0) {
      return;
    }
    RestartSound(sprite.object, id);
  });
}
