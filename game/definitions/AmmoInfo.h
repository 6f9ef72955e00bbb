#pragma once
// The ammunition definitions: "Ammo" blocks under "defs/", whose id is the index of the
// count every player keeps for that kind. Each load gives every player one count per
// definition counted in that load, all at 0. Records are never removed: a block gone
// from the files keeps its last values but no longer counts.
//
// Threading: game thread only (loaded at game start and restart).

#include <cstdint>

#include "engine/common/Map.h"
#include "game/resources/ReloadableResource.h"

class qenSkarnAmmoInfo final : public qenSkarnReloadableResource {
 public:
  struct data_s {
    int32_t max = 0;
    int32_t id = 0;
  };
  using map_t = qenTMap<data_s, int32_t>;

  qenSkarnAmmoInfo();

  void OnGameStart() override;

  // The record of an ammo id, or null.
  const data_s* Find(int32_t id) const;
  // Forgets every record and the count (tests).
  void Clear() {
    m_map.Clear();
    m_nCount = 0;
  }
  // Definitions counted by the last load: the length of every player's ammo array.
  int32_t GetCount() const { return m_nCount; }

 private:
  map_t m_map;
  int32_t m_nCount = 0;
};

qenSkarnAmmoInfo& AmmoInfo();
