/*
 * Keeps the shared table of named sprite effects, filled from one definition file. Load reuses a
 * record that Find already knows and adds one otherwise, then sets its sprite, flags and numbers
 * from the block. GetFromDict lets another definition refer to an effect by name. The static
 * functions work on the single map behind EffectMap.
 */
#include "game/definitions/SpriteEffectInfo.h"

#include <cstdlib>

#include "engine/framework/DefManager.h"
#include "game/core/StartupScreen.h"

namespace {

// The local static is built by the first call, so the table exists for whichever code asks first,
// even a constructor that runs before main.
qenSkarnSpriteEffectInfo::effectMap_t& EffectMap() {
  static qenSkarnSpriteEffectInfo::effectMap_t s_effects;
  return s_effects;
}

// A key's place here is its bit number, so the order must follow flags_e: "bPhase" is entry 4, and
// 1 << 4 is 0x10, PHASE. A key added here also needs the loop bound in Load raised.
constexpr const char* FLAG_KEYS[] = {"bInheritSourceXRepeat", "bInheritSourceYRepeat", "bScaleFromHeight",
                                     "bInheritSourcePicnum",  "bPhase",                "bScaleShadeFromHeight"};

}  // namespace

const qenSkarnSpriteEffectInfo::effectMap_t& qenSkarnSpriteEffectInfo::GetMap() { return EffectMap(); }

void qenSkarnSpriteEffectInfo::Clear() { EffectMap().Clear(); }

qenSkarnSpriteEffectInfo::data_s* qenSkarnSpriteEffectInfo::Find(const char* name) {
  if (name == nullptr) {
    return nullptr;
  }
  effectMap_t::node_t* node = EffectMap().Find(name);
  return node != nullptr ? &node->value : nullptr;
}

qenSkarnSpriteEffectInfo::data_s* qenSkarnSpriteEffectInfo::GetFromDict(const qenDict& dict, const char* key) {
  qenStr name;
  return dict.GetString(key, name) ? Find(name.c_str()) : nullptr;
}

void qenSkarnSpriteEffectInfo::Load() {
  qenSkarnStartupScreen::Printf("...Parsing sprite effect definitions\n");
  qenDefManager manager;
  if (!manager.LoadFile("defs/spriteEffects.txt")) {
    return;
  }
  for (const qenStr& name : manager.GetNames()) {
    qenSharedPtr<qenDict> def = manager.FindDef(name.c_str());
    if (!def) {
      continue;
    }
    data_s* data = Find(name.c_str());
    if (data == nullptr) {
      data = &EffectMap().Add(name, data_s())->value;
    } else {
      *data = data_s();
    }
    // The name and the sprite's defaults come after the reset above, which would wipe them.
    data->name = name;
    data->sprite.SetDefaults();
    data->sprite.SetFromDict(def.Get());
    for (uint32_t i = 0; i < 6; i++) {
      // A key that is absent leaves its bit clear from the reset. The value counts as a number, so
      // text that does not begin with one reads as 0.
      if (const qenDict::entry_t* entry = def->Find(FLAG_KEYS[i])) {
        data->flags = std::atoi(entry->value.c_str()) != 0 ? static_cast<uint8_t>(data->flags | (1u << i))
                                                          : static_cast<uint8_t>(data->flags & ~(1u << i));
      }
    }
    def->GetFloat("minHeight", data->minHeight);
    // The current value is also passed as the default, so a block without the key keeps the 5 from
    // data_s.
    def->GetInt("phase.count", data->phaseCount, data->phaseCount);
  }
}
