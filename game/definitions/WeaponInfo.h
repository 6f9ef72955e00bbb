#pragma once
// The weapon definitions: "Weapon" blocks under "defs/", whose id is the index of the
// weapon object every player keeps for it. Each load rebuilds every player's weapon
// objects: all destroyed, then one new, unbound object per definition counted in that
// load. Records are never removed and never move (weapon objects point at them).
//
// Threading: game thread only (loaded at game start and restart).

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Str.h"
#include "game/definitions/IdTable.h"

// One weapon definition (qenSkarnWeaponInfo::data_s).
struct skarnWeaponData_s {
  // How the player's auto-aim follows targets with this weapon.
  struct aimInfo_s {
    float xyFactor = 0.0f;  // smoothing rate of the aim direction
    float zFactor = 0.0f;   // smoothing rate of the aim slope
    int32_t fov1 = 0;       // widest aim angle towards dudes, 2048ths of a turn
    int32_t fov2 = 0;       // towards other targets
    int32_t slope = 0;      // projectile speed in 16.16 to lead a target; 0 for none
  };

  int32_t id = 0;
  bool defaultWeapon = false;
  bool owned = false;
  int32_t initialQAV = -1;
  int32_t ammo = -1;
  qenStr scriptClass;
  int32_t tileIcon = -1;
  float iconOffset = 0.0f;
  bool bAlwaysAutoAim = false;
  bool bNoAutoSwitch = false;
  qenArray<int16_t> sharedWpnSlot;
  aimInfo_s aiminfo;
};

class qenSkarnWeaponInfo final : public qenSkarnIdTable<skarnWeaponData_s> {
 public:
  using aimInfo_s = skarnWeaponData_s::aimInfo_s;

  qenSkarnWeaponInfo();

  void OnGameStart() override;
};

qenSkarnWeaponInfo& WeaponInfo();
