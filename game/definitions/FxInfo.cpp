/*
 * Builds one effect record per fx type from the "FX" blocks and looks records up by type.
 * OnGameStart gives ReadIndexedRecords two functions: one puts a record back to its defaults, the
 * other copies a block's keys into it. Find reads the map filled this way, so it returns null for
 * every type before the first load.
 */
#include "game/definitions/FxInfo.h"

#include "engine/framework/DefManager.h"
#include "game/definitions/DefinitionFields.h"
#include "game/core/StartupScreen.h"

using namespace qenSkarnDefinitionFields;

qenSkarnFxInfo::qenSkarnFxInfo() : qenSkarnReloadableResource(ORDER_FX_INFO) {}

void qenSkarnFxInfo::OnGameStart() {
  qenSkarnStartupScreen::Printf("...Parsing fx definitions\n");
  qenIndexedDefManager manager;
  manager.Load("FX", "defs/");
  const auto start = [](data_s& info, int32_t id) {
    // The assignment replaces the whole record, so the id and the sprite's defaults have to be set
    // after it.
    info = data_s();
    info.id = id;
    info.sprite.SetDefaults();
  };
  ReadIndexedRecords(manager, m_map, start, [](const qenDict& def, data_s& info) {
    info.sprite.SetFromDict(&def);
    ReadInt(def, "funcID", info.funcID);
    ReadInt(def, "detail", info.detail);
    ReadInt(def, "actor.seq", info.seq);
    // Each flip is one bit of a shared byte, so its key is read into a local and then merged. With
    // flags 0x3, a false "fx.randomFlipX" gives 0x3 & ~0x1 = 0x2 and leaves the Y bit alone.
    // Without the key the bit stays as it was.
    bool flip = false;
    if (ReadBool(def, "fx.randomFlipX", flip)) {
      info.flags = static_cast<uint8_t>(flip ? (info.flags | RANDOM_FLIP_X) : (info.flags & ~RANDOM_FLIP_X));
    }
    if (ReadBool(def, "fx.randomFlipY", flip)) {
      info.flags = static_cast<uint8_t>(flip ? (info.flags | RANDOM_FLIP_Y) : (info.flags & ~RANDOM_FLIP_Y));
    }
    ReadFloat(def, "fx.velocity_z", info.velocity_z);
    ReadFloat(def, "actor.airDrag", info.airDrag);
    ReadInt(def, "fx.randomBurnOut", info.randomBurnOut);
    ReadInt(def, "actor.callback.seq", info.seqCallback);
  });
}

const qenSkarnFxInfo::data_s* qenSkarnFxInfo::Find(int32_t type) const {
  const map_t::node_t* node = m_map.Find(type);
  return node ? &node->value : nullptr;
}

// Built before main so that it is listed when the game's start subscribes the resources.
qenSkarnFxInfo g_fxInfo;

qenSkarnFxInfo& FxInfo() { return g_fxInfo; }
