// The level's calls into the rooms above it, compiled with their owners: the world's
// objects and AI records, the players and the achievements.

#include "engine/network/NetworkObjectPool.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/level/Level.h"
#include "game/level/LevelHooks.h"
#include "game/level/LevelInfo.h"
#include "game/player/Achievements.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/AI.h"
#include "game/world/KillTally.h"
#include "game/world/Object.h"
#include "game/world/SpriteIndex.h"

namespace {

// The pool entry is found through the object's ID, so the object must still exist and its ID must
// not be -1, which both callers test first. The ID field is left as it was; a caller that keeps
// the object has to reset it.
void ReleaseNetworkID(qenSkarnObject* object) {
  qenNetworkObjectPool& pool = NetworkObjectPool();
  pool.ReleaseNetID(pool.GetObjectByNetID(object->m_netID));
}

// An ID still set at this point means ReleaseObject did not run on the object first. The ID is
// then released before the delete, because the lookup reads it from the object. An attached AI
// record is not given back here; ReleaseObject does that.
void DestroyObject(qenSkarnObject* object) {
  if (object->m_netID != -1) {
    qenPlatform::cApp->Warning("qenNetworkID: Deleting object with set network ID: %d\n", object->m_netID);
    ReleaseNetworkID(object);
  }
  delete object;
}

// Detaches the object from its AI record and its network ID but does not delete it. Both fields
// end at their empty values, so a second call does nothing and a later DestroyObject gives no
// warning.
void ReleaseObject(qenSkarnObject* object) {
  if (object->m_pAI) {
    // The tally gets the object while its AI record is still attached; the lines below break that
    // link.
    qenSkarnKillTally::RemoveTotalKillsIfAlive(qenSkarnLevel::LevelInfo(), object);
    qenSkarnAI* ai = object->m_pAI;
    // Both of the record's pointers are cleared before it is handed back, so a freed record no
    // longer leads to this object.
    ai->m_pAIInfo = nullptr;
    ai->m_pObjectOwner = nullptr;
    PushFreeAI(ai);
    object->m_pAI = nullptr;
  }
  if (object->m_netID != -1) {
    ReleaseNetworkID(object);
    object->m_netID = -1;
  }
}

// Success is judged by the actor info being set after Init. On false the object is not deleted
// here, so it remains the caller's to destroy.
bool InitObject(qenSkarnObject* object, sprite_s* sprite) {
  object->Init(sprite, nullptr);
  return object->m_pActorInfo != nullptr;
}

constexpr qenSkarnLevelObjectHooks_t DEFAULT_OBJECT_HOOKS = {
    .newObject = []() { return new qenSkarnObject(); },
    .destroyObject = DestroyObject,
    .initObject = InitObject,
    .releaseObject = ReleaseObject,
    .freeAllAI = FreeAllAI,
    .movedSprite = qenSkarnSpriteIndex::MovedSprite,
    .dropItem = [](qenSkarnObject* object, int type) { object->DropItem(type); },
};

// Only local player 0 gets the text; without that player it is dropped.
void LocalPlayerMessage(const char* text) {
  if (qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0)) {
    player->AddMessage(text, false);
  }
}
void Achievement(const char* name) { UnlockAchievement(name, 0); }

constexpr qenSkarnLevelInfoSeams_t DEFAULT_SEAMS = {
    .showPlayerMessage = LocalPlayerMessage,
    .unlockAchievement = Achievement,
};

}  // namespace

// The table is copied from the defaults on the first call and handed out by reference, so a
// replaced entry holds for every later caller.
qenSkarnLevelObjectHooks_t& LevelObjectHooks() {
  static qenSkarnLevelObjectHooks_t s_hooks = DEFAULT_OBJECT_HOOKS;
  return s_hooks;
}

const qenSkarnLevelObjectHooks_t& DefaultLevelObjectHooks() { return DEFAULT_OBJECT_HOOKS; }

qenSkarnLevelInfoSeams_t& LevelInfoSeams() {
  static qenSkarnLevelInfoSeams_t s_seams = DEFAULT_SEAMS;
  return s_seams;
}

const qenSkarnLevelInfoSeams_t& DefaultLevelInfoSeams() { return DEFAULT_SEAMS; }
