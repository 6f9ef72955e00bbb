#pragma once
// The powerup definitions: "Powerup" blocks under "defs/", one record per type id. A
// powerup's effect is its three script callbacks (activate, deactivate, update); the record
// says whether it runs down, waits in the inventory, and how much power it holds. Loading
// gives every player one slot per id up to the highest (ending every running powerup
// without callbacks). Records are made once and rewritten in place by every load.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Map.h"
#include "game/resources/ReloadableResource.h"

struct powerupInfo_s {
  bool isUnique = false;    // a full slot cannot be given again
  bool isTimed = false;     // runs down by 2 a tic while active
  bool isPortable = false;  // an inventory item: given inactive, switched by use
  bool netSnaphotActivateHax = false;
  int32_t maxPower = 0;
  int16_t inventoryIcon = -1;
  int16_t activateCallback = -1;  // callback ids; -1 none
  int16_t deactivateCallback = -1;
  int16_t updateCallback = -1;
  int32_t type = 0;
};

class qenPlayerPowerups final : public qenSkarnReloadableResource {
 public:
  // Ids above this are refused: they would size every player's slot array.
  static constexpr int32_t MAX_TYPE = 1023;
  using map_t = qenTMap<powerupInfo_s, int32_t>;

  qenPlayerPowerups();

  void OnGameStart() override;

  // The record of a type id; null when none.
  const powerupInfo_s* Find(int32_t type) const;
  // Empties the table (tests; players must not hold slots of it).
  void Clear() { m_map.Clear(); }

 private:
  map_t m_map;
};

qenPlayerPowerups& PlayerPowerups();
