/*
 * Builds one hitscan record per vector type, joining two sources: the "Vector" blocks and the
 * impact blocks they name. OnGameStart loads both before reading any record, because the impacts
 * are looked up while a vector block is read. The impact values are copied into the record, so
 * nothing of the impact file is needed once the load is over. Find then serves the records by
 * type.
 */
#include "game/definitions/VectorInfo.h"

#include "engine/framework/DefManager.h"
#include "game/definitions/DefinitionFields.h"
#include "game/core/StartupScreen.h"

using namespace qenSkarnDefinitionFields;

namespace {

// The key naming each surface type's impact block, in surface order.
constexpr const char* IMPACT_KEYS[qenSkarnVectorInfo::SURFACE_TYPES] = {
    "impactDef_none",  "impactDef_stone", "impactDef_metal", "impactDef_wood",   "impactDef_flesh",
    "impactDef_water", "impactDef_dirt",  "impactDef_clay",  "impactDef_snow",   "impactDef_ice",
    "impactDef_leaves", "impactDef_cloth", "impactDef_plant", "impactDef_goo",   "impactDef_lava"};

}  // namespace

qenSkarnVectorInfo::qenSkarnVectorInfo() : qenSkarnReloadableResource(ORDER_VECTOR_INFO) {}

void qenSkarnVectorInfo::OnGameStart() {
  qenSkarnStartupScreen::Printf("...Parsing vector definitions\n");
  qenIndexedDefManager vectors;
  vectors.Load("Vector", "defs/");
  qenDefManager impacts;
  impacts.LoadFile("defs/impactDef.txt");
  const auto start = [](data_s& info, int32_t id) {
    // Replaces the whole record, impacts included, so the id must be set after it.
    info = data_s();
    info.id = id;
  };
  // Blocks of one type build up the same record, but the damage type and the impacts start afresh
  // in each block. If a first block has damageValue 10 and damageType 3 and a second has only a
  // thrust, the record ends with 10 and damage type 0. The impact definitions are captured by
  // reference, which holds because they outlive this call.
  ReadIndexedRecords(vectors, m_map, start, [&impacts](const qenDict& def, data_s& info) {
    // The last block of the type decides the damage type.
    info.damageType = 0;
    ReadInt(def, "damageType", info.damageType);
    ReadInt(def, "damageValue", info.damageValue);
    ReadFloat(def, "thrust", info.thrust);
    ReadFloat(def, "maxDist", info.maxDist);
    ReadInt(def, "skarnSpatterChance", info.skarnSpatterChance);
    ReadInt(def, "skarnSplatVector", info.skarnSplatVector);
    ReadInt(def, "skarnCount", info.skarnCount);
    ReadInt(def, "skarnChance", info.skarnChance);
    ReadInt(def, "burnAmount", info.burnAmount);
    ReadBool(def, "reducedDamage", info.reducedDamage);
    for (int s = 0; s < SURFACE_TYPES; s++) {
      // The same number picks the key and the slot: "impactDef_metal" is entry 2 and fills
      // impacts[2]. The two orders must stay alike.
      impact_s& impact = info.impacts[s];
      impact = impact_s();
      qenStr name;
      // With no name for the surface, or a name that has no block, the impact keeps its -1 values
      // and any set by an earlier block are gone.
      if (!def.GetString(IMPACT_KEYS[s], name)) {
        continue;
      }
      if (qenSharedPtr<qenDict> block = impacts.FindDef(name.c_str())) {
        ReadInt(*block, "wallEffect", impact.wallEffect);
        ReadInt(*block, "effect_1", impact.effect_1);
        ReadInt(*block, "effect_2", impact.effect_2);
        ReadInt(*block, "sfx", impact.sfx);
      }
    }
  });
}

const qenSkarnVectorInfo::data_s* qenSkarnVectorInfo::Find(int32_t type) const {
  const map_t::node_t* node = m_map.Find(type);
  return node ? &node->value : nullptr;
}

// Built before main so that it is listed when the game's start subscribes the resources.
qenSkarnVectorInfo g_vectorInfo;

qenSkarnVectorInfo& VectorInfo() { return g_vectorInfo; }
