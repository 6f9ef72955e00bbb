#pragma once
// The labels of the custom difficulty settings: "DifficultyScale" blocks under "defs/",
// whose id is the setting's number; the last block with a "label" decides. The custom
// difficulty menu names its sixteen setting rows from settings 0 to 15.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Map.h"
#include "engine/common/Str.h"
#include "game/resources/ReloadableResource.h"

class qenSkarnDifficultyInfo final : public qenSkarnReloadableResource {
 public:
  // The rows of the custom difficulty menu.
  static constexpr int NUMSKILLTYPES = 16;
  using map_t = qenTMap<qenStr, int32_t>;

  qenSkarnDifficultyInfo();

  void OnGameStart() override;

  // The label of a setting (empty when its blocks have none), or null without a block.
  const qenStr* GetLabel(int32_t id) const;
  // Names the menu's rows from settings 0 to 15; a row whose setting has no block keeps
  // its text.
  void FillSkillRows(qenStr (&rows)[NUMSKILLTYPES]) const;

 private:
  map_t m_map;
};

qenSkarnDifficultyInfo& DifficultyInfo();
