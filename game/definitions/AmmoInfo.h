#pragma once
// The ammunition definitions: "Ammo" blocks under "defs/", whose id is the index of the
// count every player keeps for that kind. Each load gives every player one count per
// definition counted in that load, all at 0. Records are never removed: a block gone
// from the files keeps its last values but no longer counts.
//
// Threading: game thread only (loaded at game start and restart).

#include <cstdint>

#include "game/definitions/IdTable.h"

// One ammunition definition (qenSkarnAmmoInfo::data_s).
struct skarnAmmoData_s {
  int32_t max = 0;
  int32_t id = 0;
};

class qenSkarnAmmoInfo final : public qenSkarnIdTable<skarnAmmoData_s> {
 public:
  qenSkarnAmmoInfo();

  void OnGameStart() override;
};

qenSkarnAmmoInfo& AmmoInfo();
