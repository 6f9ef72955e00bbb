/*
 * Turns the blocks of one definition file into records that can be reached by name or by a small
 * index. OnGameStart keeps the name map over loads and rebuilds the index array, whose entries are
 * pointers to records owned by that map. GetExplosion searches the map and GetByIndex the array;
 * both answer null when nothing fits.
 */
#include "game/definitions/ExplosionInfo.h"

#include "engine/framework/DefManager.h"
#include "game/definitions/DefinitionFields.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/StartupScreen.h"

using namespace qenSkarnDefinitionFields;

qenSkarnExpInfo::qenSkarnExpInfo() : qenSkarnReloadableResource(ORDER_EXP_INFO) {}

void qenSkarnExpInfo::OnGameStart() {
  qenSkarnStartupScreen::Printf("...Parsing explosion definitions\n");
  qenDefManager defs;
  defs.LoadFile("defs/explosionDef.txt");
  // The map is not cleared with the array, since objects may hold pointers to its records. A block
  // dropped from the file is therefore still found by name but no longer by index.
  m_indices.Clear();
  uint32_t i = 0;
  for (const qenStr& name : defs.GetNames()) {
    const uint32_t position = i++;
    qenSharedPtr<qenDict> def = defs.FindDef(name.c_str());
    if (!def) {
      continue;
    }
    data_s& info = FindOrAdd(m_map, name.c_str(), name);
    // Back to the defaults, so that a key the block lacks does not keep its value from an earlier
    // load. This also wipes the name and the index, which is why both are set afterwards.
    info = data_s();
    info.name = name;
    // Positions 0 to 254 enter the array. In a file of 300 blocks, those from position 255 on
    // still get a full record by name, but GetByIndex cannot return them.
    if (position < NO_INDEX) {
      m_indices.Append(&info);
      info.dwIndex = position;
    } else {
      // The snapshot sends an explosion's index in one byte, 255 meaning none.
      info.dwIndex = NO_INDEX;
      // Testing for equality gives one message at position 255 instead of one for each later
      // block.
      if (position == NO_INDEX) {
        qenSkarnDeveloperMessages::Warning(
            "qenSkarnExpInfo::OnGameStart: explosion \"%s\" and the blocks after it have no network index\n",
            name.c_str());
      }
    }
    ReadInt(*def, "repeatxy", info.repeatxy);
    ReadInt(*def, "damage", info.damage);
    ReadInt(*def, "damageType", info.damageType);
    ReadInt(*def, "randomFactor", info.randomFactor);
    ReadInt(*def, "blastRadius", info.blastRadius);
    ReadInt(*def, "impulse", info.impulse);
    ReadInt(*def, "burnTime", info.burnTime);
    ReadInt(*def, "ticks", info.ticks);
    ReadInt(*def, "shakeSize", info.shakeSize);
    ReadInt(*def, "seq", info.seq);
    ReadInt(*def, "sfx", info.sfx);
    ReadInt(*def, "burnCallback", info.burnCallback);
    ReadInt(*def, "seqCallback", info.seqCallback);
    ReadInt(*def, "gibFx", info.gibFx);
    ReadBool(*def, "randomSpriteFlip", info.randomSpriteFlip);
    ReadBool(*def, "noDamageOwner", info.noDamageOwner);
    ReadBool(*def, "fadeDamage", info.fadeDamage);
    ReadInt(*def, "fadeDamageFactor", info.fadeDamageFactor);
    ReadInt(*def, "overallTime", info.overallTime);
  }
}

const qenSkarnExpInfo::data_s* qenSkarnExpInfo::GetExplosion(const char* name) const {
  // A null name is answered here and never reaches the map's search.
  const map_t::node_t* node = name ? m_map.Find(name) : nullptr;
  return node ? &node->value : nullptr;
}

const qenSkarnExpInfo::data_s* qenSkarnExpInfo::GetByIndex(uint32_t index) const {
  return index != NO_INDEX && index < m_indices.Length() ? m_indices[index] : nullptr;
}

// Built before main so that it is listed when the game's start subscribes the resources.
qenSkarnExpInfo g_expInfo;

qenSkarnExpInfo& ExpInfo() { return g_expInfo; }
