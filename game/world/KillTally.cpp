/*
 * Decides which objects take part in a level's kill tallies and hands them to qenSkarnLevelInfo by
 * sprite number. The tally calls all pass through Counts first. They are tied together by
 * OBJF_KILL_COUNTED on the object: AddAIKill sets it when the level info accepts the kill,
 * CheckUpdateAIKill needs it and clears it, and RemoveTotalKillsIfAlive skips objects that carry
 * it.
 */
#include "game/world/KillTally.h"

#include "game/definitions/ActorInfo.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/world/Object.h"

namespace {

// What the tallies read of an object's sprite (none: statnum and number -1).
int32_t StatnumOf(const sprite_s* sprite) { return sprite ? sprite->statnum : -1; }
int32_t NumberOf(const sprite_s* sprite) { return sprite ? static_cast<int32_t>(sprite->index) : -1; }
// Without an xsprite the health is unknown and this is false, so both callers go on as if the
// object were alive.
bool HealthIsZero(const sprite_s* sprite) {
  const xsprite_s* x = sprite ? sprite->GetXSprite() : nullptr;
  return x && x->health == 0;
}
bool KillCounted(const qenSkarnObject* object) { return (object->m_flags & OBJF_KILL_COUNTED) != 0; }
bool KillExempt(const qenSkarnObject* object) { return (object->m_flags & OBJF_KILL_EXEMPT) != 0; }

}  // namespace

namespace qenSkarnKillTally {

// Null gives false, so callers may use the object freely once this has passed.
bool Counts(const qenSkarnObject* object) {
  if (object == nullptr) {
    return false;
  }
  const skarnActorInfo_s* info = object->m_pActorInfo;
  return StatnumOf(object->m_pSpriteOwner) == qenSkarnLevelInfo::STAT_DUDE && object->m_pPlayer == nullptr &&
         info != nullptr && !(info->flags & ACTOR_NOCOUNTKILL);
}

void AddAIKill(qenSkarnLevelInfo& info, qenSkarnObject* object) {
  if (!Counts(object)) {
    return;
  }
  if (info.AddAIKill(KillCounted(object), NumberOf(object->m_pSpriteOwner))) {
    object->m_flags |= OBJF_KILL_COUNTED;
  }
}

void CheckUpdateAIKill(qenSkarnLevelInfo& info, qenSkarnObject* object) {
  if (!Counts(object) || !KillCounted(object) || KillExempt(object) || HealthIsZero(object->m_pSpriteOwner)) {
    return;
  }
  info.CheckUpdateAIKill(NumberOf(object->m_pSpriteOwner));
  object->m_flags &= static_cast<uint16_t>(~OBJF_KILL_COUNTED);
}

void RemoveTotalKillsIfAlive(qenSkarnLevelInfo& info, qenSkarnObject* object) {
  if (!Counts(object) || KillCounted(object) || KillExempt(object) || HealthIsZero(object->m_pSpriteOwner)) {
    return;
  }
  info.RemoveTotalKillsIfAlive(NumberOf(object->m_pSpriteOwner));
}

}  // namespace qenSkarnKillTally
