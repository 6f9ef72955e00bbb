#pragma once
// The reverb presets: named blocks of "defs/reverbDef.txt", each the thirteen EFX reverb
// parameters of one kind of place. A block defines the whole preset: every key it lacks
// takes its default. Records are made once and rewritten in place by every load; an
// empty or missing file keeps the presets of an earlier load.
//
// Threading: game thread only.

#include "engine/audio/Audio.h"
#include "engine/common/Map.h"
#include "engine/common/Str.h"
#include "game/resources/ReloadableResource.h"

class qenSkarnReverbInfo final : public qenSkarnReloadableResource {
 public:
  using map_t = qenTMap<reverbEffectInfo_t, qenStr, const char*>;

  qenSkarnReverbInfo();

  void OnGameStart() override;

  // The preset of exactly that name, or null.
  const reverbEffectInfo_t* Find(const char* name) const;

 private:
  map_t m_map;
};

qenSkarnReverbInfo& ReverbInfo();
