/*
 * Loads named reverb presets from one file into a map and finds them by name. For each block
 * OnGameStart finds or adds the record, resets it and then reads the block's keys over the
 * defaults. Nothing is removed from the map, so a preset that has left the file can still be found
 * with its earlier values.
 */
#include "game/definitions/ReverbInfo.h"

#include "engine/framework/DefManager.h"
#include "game/definitions/DefinitionFields.h"
#include "game/core/StartupScreen.h"

using namespace qenSkarnDefinitionFields;

qenSkarnReverbInfo::qenSkarnReverbInfo() : qenSkarnReloadableResource(ORDER_REVERB_INFO) {}

void qenSkarnReverbInfo::OnGameStart() {
  qenSkarnStartupScreen::Printf("...Parsing reverb definitions\n");
  qenDefManager defs;
  defs.LoadFile("defs/reverbDef.txt");
  for (const qenStr& name : defs.GetNames()) {
    qenSharedPtr<qenDict> def = defs.FindDef(name.c_str());
    if (!def) {
      continue;
    }
    // The plain text is what the map is searched with, and the qenStr is the key stored for a new
    // record. An existing record is reused, so a pointer obtained from Find shows the new values
    // after a reload.
    reverbEffectInfo_t& info = FindOrAdd(m_map, name.c_str(), name);
    // The order matters: reset, then the one default that differs, then the keys. A block's own
    // "lateReverbDelay" thus replaces 0.007, which remains when the key is missing.
    info = reverbEffectInfo_t();
    // The presets' own late delay, not the EFX one.
    info.lateReverbDelay = 0.007f;
    ReadFloat(*def, "density", info.density);
    ReadFloat(*def, "diffusion", info.diffusion);
    ReadFloat(*def, "gain", info.gain);
    ReadFloat(*def, "gainHF", info.gainHF);
    ReadFloat(*def, "decayTime", info.decayTime);
    ReadFloat(*def, "decayHFRatio", info.decayHFRatio);
    ReadFloat(*def, "reflectionsGain", info.reflectionsGain);
    ReadFloat(*def, "reflectionsDelay", info.reflectionsDelay);
    ReadFloat(*def, "lateReverbGain", info.lateReverbGain);
    ReadFloat(*def, "lateReverbDelay", info.lateReverbDelay);
    ReadFloat(*def, "airAbsorptionGainHF", info.airAbsorptionGainHF);
    ReadFloat(*def, "roomRolloffFactor", info.roomRolloffFactor);
    ReadInt(*def, "decayHFLimit", info.decayHFLimit);
  }
}

const reverbEffectInfo_t* qenSkarnReverbInfo::Find(const char* name) const {
  // A null name gives null without a search.
  const map_t::node_t* node = name ? m_map.Find(name) : nullptr;
  return node ? &node->value : nullptr;
}

// Built before main so that it is listed when the game's start subscribes the resources.
qenSkarnReverbInfo g_reverbInfo;

qenSkarnReverbInfo& ReverbInfo() { return g_reverbInfo; }
