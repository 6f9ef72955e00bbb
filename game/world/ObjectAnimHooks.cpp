#include "game/world/ObjectAnimHooks.h"

#include "engine/platform/PlatformApp.h"
#include "game/world/Object.h"

namespace {

// Stand-in: the callback itself is the object's to run.
void OnSeqTriggerStandIn(qenSkarnObject* object, int32_t value) {
  if (object != nullptr && object->m_seqCallback < 0) {
    qenPlatform::cApp->Warning("qenSkarnObject::OnSeqTrigger: Unknown callback being called with %i\n", value);
  }
}

// Stand-in: marks the object as queued; the status lists do the removal.
void PostDestroyStandIn(qenSkarnObject* object) {
  if (object != nullptr) {
    object->m_flags |= OBJF_POST;
  }
}

uint16_t NoSeqFlags(const qenSkarnObject*) { return 0; }
float NoRandomAngle(const qenSkarnObject*) { return 0.0f; }
qenVec3 OriginStandIn(const qenSkarnObject* object) { return object != nullptr ? object->m_vOrigin : qenVec3(); }

constexpr qenSkarnObjectAnimHooks_t DEFAULT_ANIM_HOOKS = {&OnSeqTriggerStandIn, &PostDestroyStandIn, &NoSeqFlags,
                                                          &NoRandomAngle, &OriginStandIn};

}  // namespace

qenSkarnObjectAnimHooks_t& ObjectAnimHooks() {
  static qenSkarnObjectAnimHooks_t s_hooks = DEFAULT_ANIM_HOOKS;
  return s_hooks;
}

const qenSkarnObjectAnimHooks_t& DefaultObjectAnimHooks() { return DEFAULT_ANIM_HOOKS; }
