/*
 * Gathers the "DifficultyScale" blocks into one label per setting id and copies those labels into
 * the rows of a menu. OnGameStart fills the map that GetLabel and FillSkillRows read, so both find
 * nothing before the first load. A later load rewrites labels in place and leaves those of ids it
 * does not meet.
 */
#include "game/definitions/DifficultyInfo.h"

#include "engine/framework/DefManager.h"
#include "game/definitions/DefinitionFields.h"
#include "game/core/StartupScreen.h"

using namespace qenSkarnDefinitionFields;

qenSkarnDifficultyInfo::qenSkarnDifficultyInfo() : qenSkarnReloadableResource(ORDER_DIFFICULTY_INFO) {}

void qenSkarnDifficultyInfo::OnGameStart() {
  qenSkarnStartupScreen::Printf("...Parsing difficulty label definitions\n");
  qenIndexedDefManager manager;
  manager.Load("DifficultyScale", "defs/");
  const qenIndexedDefManager::indexMap_t* blocks = manager.GetMap();
  if (blocks == nullptr) {
    return;
  }
  for (const auto& node : *blocks) {
    qenStr& label = FindOrAdd(m_map, node.key, node.key);
    // Emptied first, so a reload whose blocks have no "label" does not keep the old text. If the
    // blocks of one id give "A", nothing and "B" in that order, the result is "B".
    label = qenStr();
    for (const qenIndexedDefManager::indexedDefEntry_s& entry : node.value) {
      entry.def->GetString("label", label);
    }
  }
}

const qenStr* qenSkarnDifficultyInfo::GetLabel(int32_t id) const {
  const map_t::node_t* node = m_map.Find(id);
  return node ? &node->value : nullptr;
}

void qenSkarnDifficultyInfo::FillSkillRows(qenStr (&rows)[NUMSKILLTYPES]) const {
  for (int32_t id = 0; id < NUMSKILLTYPES; id++) {
    // The test is for a record, not for text: an empty label still replaces the row.
    if (const qenStr* label = GetLabel(id)) {
      rows[id] = *label;
    }
  }
}

// Built before main so that it is listed when the game's start subscribes the resources.
qenSkarnDifficultyInfo g_difficultyInfo;

qenSkarnDifficultyInfo& DifficultyInfo() { return g_difficultyInfo; }
