#pragma once
// The player's pain and death sounds by damage type: "PlayerDamage" blocks under "defs/",
// whose id is the damage type; the sound lists of all blocks of a type are joined in
// reading order. Records are made once and rewritten in place by every load.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Map.h"
#include "game/resources/ReloadableResource.h"

class qenSkarnDamageInfo final : public qenSkarnReloadableResource {
 public:
  struct data_t {
    qenArray<int16_t> painSfx{8};
    qenArray<int16_t> deathSfx{8};
    int16_t type = 0;
  };
  using map_t = qenTMap<data_t, int32_t>;

  qenSkarnDamageInfo();

  void OnGameStart() override;

  // The record of a damage type, the 16-bit value taken with its sign; null when none.
  const data_t* FindByType(int16_t type) const;
  // Drops every record (a test's reset; a load only rewrites the records it reads).
  void Clear() { m_map.Clear(); }

 private:
  map_t m_map;
};

qenSkarnDamageInfo& DamageInfo();
