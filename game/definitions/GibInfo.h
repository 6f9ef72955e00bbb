#pragma once
// The gib definitions: "GibInfo" blocks under "defs/", whose id is the gib id, each
// listing effect and thing entries by the names of blocks of "defs/gibList.txt", and a
// sound. Records are made once and rewritten in place by every load.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Map.h"
#include "game/resources/ReloadableResource.h"

class qenSkarnGibInfo final : public qenSkarnReloadableResource {
 public:
  struct fxEntry_s {
    int32_t fx = 0;  // fx type
    int32_t chance = 0;
    int32_t instances = 0;
    int32_t velocity_xy = 0;
    int32_t velocity_z = 0;
  };
  struct thingEntry_s {
    int32_t type = 0;  // actor type
    int32_t picnum = 0;
    int32_t chance = 0;
    int32_t velocity_xy = 0;
    int32_t velocity_z = 0;
  };
  struct data_s {
    qenArray<fxEntry_s> fxEntries{8};
    qenArray<thingEntry_s> thingEntries{8};
    int32_t sfx = -1;
    int32_t id = 0;
  };
  using map_t = qenTMap<data_s, int32_t>;

  qenSkarnGibInfo();

  void OnGameStart() override;

  // The record of a gib id, or null.
  const data_s* Find(int32_t id) const;

 private:
  map_t m_map;
};

qenSkarnGibInfo& GibInfo();
