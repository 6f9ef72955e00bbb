#include "game/world/Object.h"

#include "game/level/GameUnits.h"
#include "game/level/Level.h"
#include "game/level/LevelHooks.h"

void qenSkarnObject::Init(sprite_s* sprite, skarnActorInfo_s* info) {
  m_pSpriteOwner = sprite;
  m_pActorInfo = info ? info : (sprite ? ActorInfoHook()(sprite->type) : nullptr);
  m_flags = 0;
  m_seqCallback = -1;
  m_vVelocity = qenVec3();
  if (sprite) {
    m_vOrigin = qenVec3(XYToQen(sprite->x), -XYToQen(sprite->y), ZToQen(sprite->z));
    m_yaw = qenAngle(OrientAngleToQenLevel(sprite->ang));
  }
}

namespace {

int NoSound(qenSkarnObject*, int) { return 0; }
void NoStop(qenSkarnObject*) {}
void NoPlayMessage(int, int, int) {}
void NoStopMessage(int) {}

constexpr qenSkarnObjectSoundHooks_t DEFAULT_SOUND_HOOKS = {NoSound, NoStop, NoPlayMessage, NoStopMessage};

}  // namespace

qenSkarnObjectSoundHooks_t& ObjectSoundHooks() {
  static qenSkarnObjectSoundHooks_t s_hooks = DEFAULT_SOUND_HOOKS;
  return s_hooks;
}

const qenSkarnObjectSoundHooks_t& DefaultObjectSoundHooks() { return DEFAULT_SOUND_HOOKS; }

void qenSkarnObject::NetPlaySFX(int soundId) {
  if (!LevelHooks().isAuthoritative()) {
    return;
  }
  m_soundChannel = ObjectSoundHooks().play3DSound(this, soundId);
  if (m_netID >= 0) {
    ObjectSoundHooks().sendPlaySound(m_netID, soundId, 0);
  }
}

void qenSkarnObject::NetStopAllSFX() {
  if (!LevelHooks().isAuthoritative()) {
    return;
  }
  ObjectSoundHooks().stopAll3DSounds(this);
  if (m_netID >= 0) {
    ObjectSoundHooks().sendStopSound(m_netID);
  }
}

namespace {

void NoItem(qenSkarnObject*, int) {}
skarnActorInfo_s* NoDefinition(int) { return nullptr; }

}  // namespace

qenSkarnDropItemFn_t& DropItemHook() {
  static qenSkarnDropItemFn_t s_hook = NoItem;
  return s_hook;
}
qenSkarnDropItemFn_t DefaultDropItemHook() { return NoItem; }

qenSkarnActorInfoFn_t& ActorInfoHook() {
  static qenSkarnActorInfoFn_t s_hook = NoDefinition;
  return s_hook;
}
qenSkarnActorInfoFn_t DefaultActorInfoHook() { return NoDefinition; }

void qenSkarnObject::DropItem(int type) { DropItemHook()(this, type); }
