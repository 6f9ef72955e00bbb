#pragma once
// The explosion definitions: named blocks of "defs/explosionDef.txt", each one kind of
// explosion (sprite, animation and sound, damage, blast, push, burning, shake, gibs,
// timing). Besides its name an explosion has an index, its block's position in the file,
// which the object snapshot sends in one byte (255 for none). Records are made once and
// rewritten in place by every load, so objects may keep pointers to them.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Map.h"
#include "engine/common/Str.h"
#include "game/resources/ReloadableResource.h"

struct skarnExpInfo_s {
  uint8_t repeatxy = 8;
  int16_t damage = 0;
  int16_t damageType = 0;
  int16_t randomFactor = 0;
  int32_t blastRadius = 0;  // map units / 16
  int32_t impulse = 0;
  int16_t burnTime = 0;
  int16_t ticks = 60;
  int16_t shakeSize = 0;
  int16_t gibFx = -1;
  int16_t seq = -1;
  int16_t sfx = -1;
  int16_t burnCallback = -1;
  int16_t seqCallback = -1;
  int16_t overallTime = 60;
  uint8_t randomSpriteFlip = 0;
  uint8_t noDamageOwner = 0;
  uint8_t fadeDamage = 0;
  int16_t fadeDamageFactor = 0;
  qenStr name;
  uint32_t dwIndex = 0;  // position of the block in the file; NO_INDEX beyond the snapshot's range
};

class qenSkarnExpInfo final : public qenSkarnReloadableResource {
 public:
  using data_s = skarnExpInfo_s;
  using map_t = qenTMap<data_s, qenStr, const char*>;
  // The snapshot's value for no explosion; blocks from this position on get no index.
  static constexpr uint32_t NO_INDEX = 255;

  qenSkarnExpInfo();

  // Reads the file; a missing file empties the index but keeps the records.
  void OnGameStart() override;

  // The record of exactly that name, or null.
  const data_s* GetExplosion(const char* name) const;
  // The record at a snapshot index; null for NO_INDEX and for indices past the array.
  const data_s* GetByIndex(uint32_t index) const;
  const qenArray<data_s*>& GetIndices() const { return m_indices; }

 private:
  map_t m_map;
  qenArray<data_s*> m_indices{64};
};

qenSkarnExpInfo& ExpInfo();
