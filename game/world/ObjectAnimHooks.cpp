/*
 * Backs the animation hooks with plain functions that forward to the object's own members and
 * accept a null object: the calls then do nothing and the readers give zero. ObjectAnimHooks hands
 * out one writable table that starts as a copy of the constant defaults, so a replaced entry stays
 * in force until it is set back from DefaultObjectAnimHooks.
 */
#include "game/world/ObjectAnimHooks.h"

#include "game/world/Object.h"

namespace {

void OnSeqTrigger(qenSkarnObject* object, int32_t value) {
  if (object != nullptr) {
    object->OnSeqTrigger(value);
  }
}

void PostDestroy(qenSkarnObject* object) {
  if (object != nullptr) {
    object->PostDestroy();
  }
}

uint16_t SeqFlags(const qenSkarnObject* object) {
  return object != nullptr ? static_cast<uint16_t>(object->m_seqState.frameValue) : 0;
}
float RandomAngle(const qenSkarnObject* object) { return object != nullptr ? object->m_fRandomAngle : 0.0f; }
qenVec3 RenderOrigin(const qenSkarnObject* object) {
  return object != nullptr ? object->m_originInterpolant.Get() : qenVec3();
}

constexpr qenSkarnObjectAnimHooks_t DEFAULT_ANIM_HOOKS = {
    .onSeqTrigger = &OnSeqTrigger,
    .postDestroy = &PostDestroy,
    .seqFlags = &SeqFlags,
    .randomAngle = &RandomAngle,
    .renderOrigin = &RenderOrigin,
};

}  // namespace

qenSkarnObjectAnimHooks_t& ObjectAnimHooks() {
  static qenSkarnObjectAnimHooks_t s_hooks = DEFAULT_ANIM_HOOKS;
  return s_hooks;
}

const qenSkarnObjectAnimHooks_t& DefaultObjectAnimHooks() { return DEFAULT_ANIM_HOOKS; }
