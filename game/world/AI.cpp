/*
 * Runs a monster's behaviour as a state machine whose states name script callbacks. CreateAI binds
 * a new or recycled record to an object, and Init looks up the named states and enters the first
 * one. Think then counts the state down, runs its callbacks and moves on to the next state; Think,
 * Recoil, OnDeath and SetNewState all change state through SetState. OnDamage only gathers damage
 * and may pick a new target, while the recoil waits for the next Think. One shared list owns the
 * records, and the reuse stack merely points into it.
 */
#include "game/world/AI.h"

#include <algorithm>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/math/Random.h"
#include "game/definitions/ActorInfo.h"
#include "game/definitions/Callbacks.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/PlayState.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/SFX.h"
#include "game/world/AIStates.h"
#include "game/world/Object.h"
#include "game/world/WorldHooks.h"

namespace {

// Sprite types 231 to 239 count as players even with no player bound. Init leaves such objects out
// of the kill total, and Think runs no states for them.
bool IsPlayerObject(const qenSkarnObject* object) {
  return object->m_pPlayer != nullptr ||
         (object->m_pSpriteOwner != nullptr && object->m_pSpriteOwner->type >= 231 &&
          object->m_pSpriteOwner->type <= 239);
}

// An empty or unknown name gives null, which Init and Recoil replace with a built-in state where
// they need one.
skarnAIState_s* StateByName(const qenStr& name) {
  return name.Length() > 0 ? AIStates().FindState(name.c_str()) : nullptr;
}

}  // namespace

qenArray<qenSkarnAI*>& AIRecords() {
  static qenArray<qenSkarnAI*> s_records(64);
  return s_records;
}

qenStack<qenSkarnAI*>& FreeAIStack() {
  static qenStack<qenSkarnAI*> s_stack(128);
  return s_stack;
}

qenSkarnAI* CreateAI(qenSkarnObject* object) {
  QEN_ASSERT(object != nullptr && object->AIObject() == nullptr);
  if (object == nullptr) {
    return nullptr;
  }
  qenSkarnAI* ai = nullptr;
  if (FreeAIStack().Length() > 0) {
    ai = FreeAIStack().Pop();
  } else {
    ai = new qenSkarnAI();
    // Taken before the append, so the number equals the record's position in the list. A recycled
    // record keeps the number it got here.
    ai->m_nIndex = static_cast<int32_t>(AIRecords().Length());
    AIRecords().Append(ai);
  }
  // Linked before Init, because Init enters the first state and its onEnter callback may already
  // look for the record on the object.
  object->m_pAI = ai;
  ai->Init(object);
  return ai;
}

void PushFreeAI(qenSkarnAI* ai) { FreeAIStack().Push(ai); }

void ClearAIRecords() {
  // Objects of the pool let go of their records first; a freed level has none.
  for (qenSkarnObject* object : qenSkarnLevel::g_nObjects) {
    if (object != nullptr) {
      object->m_pAI = nullptr;
    }
  }
  for (qenSkarnAI* ai : AIRecords()) {
    delete ai;
  }
  AIRecords().Clear();
  // The stack holds pointers to the records just deleted; left in place, CreateAI would pop one of
  // them.
  FreeAIStack().Clear();
}

void FreeAllAI() {
  ClearAIRecords();
  FreeAIStack().Free();
}

// A non-null result also proves that the owner and its sprite exist, and callers dereference both
// on the strength of it.
xsprite_s* qenSkarnAI::OwnerXSprite() const {
  return m_pObjectOwner != nullptr && m_pObjectOwner->m_pSpriteOwner != nullptr ? m_pObjectOwner->GetXSprite()
                                                                               : nullptr;
}

void qenSkarnAI::Init(qenSkarnObject* object) {
  if (object == nullptr || object->m_pActorInfo == nullptr) {
    return;
  }
  skarnActorInfo_s& info = *object->m_pActorInfo;
  const sprite_s* sprite = object->m_pSpriteOwner;
  // The total rises only while the record has no AI block yet, so a second Init on the same record
  // does not count the monster twice.
  if (m_pAIInfo == nullptr && sprite != nullptr && sprite->statnum == STAT_DUDE && !IsPlayerObject(object) &&
      (info.flags & ACTOR_NOCOUNTKILL) == 0) {
    qenSkarnLevel::LevelInfo().AddTotalKill();
  }
  m_pObjectOwner = object;
  // Points into the actor definition instead of copying it, so the definition must outlive the
  // record.
  m_pAIInfo = &info.ai;
  m_pRecoilState = StateByName(info.ai.recoilState);
  m_pDeathState = StateByName(info.ai.deathState);
  m_pShockState = StateByName(info.ai.shockState);
  m_pAlertFindState = StateByName(info.ai.alertFindState);
  m_pSpawnState = StateByName(info.ai.spawnState);
  // Entered before the resets below, so values that the state's onEnter callback gives to those
  // fields do not last.
  SetState(m_pSpawnState != nullptr ? m_pSpawnState : &qenAIStates::IdleState());
  m_vMoveDir[0] = m_vMoveDir[1] = 0.0f;
  m_wDamage = 0;
  m_bShocked = false;
  m_dwSoundTime = 0;
  m_nSoundPriority = 0;
  m_nAimSlope = 0;
  m_bInMove = false;
  m_fAlertTimer = 0.0f;
  m_bActivated = false;
  m_bThinkActive = false;
  if (xsprite_s* x = OwnerXSprite()) {
    x->targetIdx = -1;
    x->vTargetPos = qenVec3();
    x->goalAngle = Math::pi * 0.5f;
  }
}

// Starts the state's timer, sequence and seq callback, then runs onEnter. Without an owner, actor
// definition or xsprite nothing changes, and m_pState keeps its old value.
void qenSkarnAI::SetState(const state_s* state) {
  QEN_ASSERT(state);
  if (state == nullptr || m_pObjectOwner == nullptr || m_pObjectOwner->m_pActorInfo == nullptr) {
    return;
  }
  // A dude placed without an extra record (map data) has no state machine.
  xsprite_s* x = OwnerXSprite();
  if (x == nullptr) {
    return;
  }
  x->stateTimer = state->ticks;
  m_pState = const_cast<state_s*>(state);
  m_pObjectOwner->m_seqCallback = state->seqCallback > 0 ? state->seqCallback : -1;
  // The state's sequence is an offset from the actor's base: spawnSeq 100 with seqID 3 plays 103.
  // A negative sum plays nothing, and a sequence already running is not restarted.
  const int seq = static_cast<int>(m_pObjectOwner->m_pActorInfo->spawnSeq) + static_cast<int>(state->seqID);
  if (seq >= 0 && !m_pObjectOwner->IsSEQPlaying(seq)) {
    m_pObjectOwner->PlaySEQ(seq);
  }
  // Kept last because the callback may call SetState itself; with nothing written afterwards, the
  // nested state stands.
  StateCallback(state->onEnter);
}

// Negative ids mean no callback, and an empty table slot is passed over silently. The parameter
// count must be one, since the record is the single argument passed.
void qenSkarnAI::StateCallback(int callbackID) {
  if (callbackID < 0) {
    return;
  }
  // Ids come from the state files: one past the table is reported, not trusted.
  if (static_cast<uint32_t>(callbackID) >= nCallbacks.Length()) {
    qenSkarnDeveloperMessages::Warning("qenSkarnAI::StateCallback: Callback #%02d is outside the callback table\n",
                                       callbackID);
    return;
  }
  qenSkarnScriptFunction* function = nCallbacks[static_cast<uint32_t>(callbackID)];
  if (function == nullptr) {
    return;
  }
  if (function->GetParamCount() != 1) {
    qenSkarnDeveloperMessages::Warning("qenSkarnAI::StateCallback: Callback #%02d has invalid number of params\n",
                                       callbackID);
    return;
  }
  const qenSkarnScriptArg arg = qenSkarnScriptArg::AI(this);
  function->Invoke(&arg, 1, nullptr);
}

// One step of the state machine: timer, onMove, sometimes onThink, then the next state and recoil.
// Dead, player and AF_POST owners skip all of it but still have their damage cleared at the end.
void qenSkarnAI::Think() {
  QEN_ASSERT(m_pObjectOwner != nullptr);
  xsprite_s* x = OwnerXSprite();
  if (x == nullptr || m_pAIInfo == nullptr) {
    return;
  }
  qenSkarnObject& owner = *m_pObjectOwner;
  if ((owner.m_flags & AF_POST) == 0 && x->health != 0 && !IsPlayerObject(&owner)) {
    QEN_ASSERT(m_pState);
    if (m_pState == nullptr) {
      return;
    }
    // Each call takes off 2, so a state of 60 ticks runs out after 30 calls.
    x->stateTimer = std::max(x->stateTimer - 2, 0);
    // Set only around onMove; the movement methods halve their turn and speed steps while it is
    // on.
    m_bInMove = true;
    StateCallback(m_pState->onMove);
    m_bInMove = false;
    // True when the low three bits of the sprite index and the level tic agree, so sprite 13
    // thinks at tics 5, 13 and 21. This spreads the onThink calls of many monsters over different
    // tics.
    if (((static_cast<int>(owner.m_pSpriteOwner->index) ^ static_cast<int>(qenSkarnGame::g_levelTics)) & 7) == 0) {
      m_bThinkActive = true;
      StateCallback(m_pState->onThink);
    } else {
      m_bThinkActive = false;
    }
    // Read again because the callbacks above may have changed the state. A state with ticks leaves
    // when its timer ends; one with zero ticks waits for its sequence to finish.
    const state_s* state = m_pState;
    if (x->stateTimer <= 0 && state->nextState != nullptr && (state->ticks > 0 || !owner.m_seqState.bPlaying)) {
      SetState(state->nextState);
    }
    // A tic without damage never recoils, even for a definition without a hinder amount.
    if (m_wDamage != 0 && static_cast<int64_t>(m_wDamage) >= static_cast<int64_t>(m_pAIInfo->hinderDamage) * 16) {
      // Stored before Recoil, so the callbacks of the state it enters can read the amount.
      x->data3 = m_wDamage;
      Recoil();
    }
  }
  m_wDamage = 0;
}

void qenSkarnAI::OnDamage(qenSkarnObject* source, int damageType, int damage) {
  // Added before the source is looked at, so self-inflicted damage counts towards recoil too,
  // though it changes neither target nor shock. The sum is kept in 16 bits.
  m_wDamage = static_cast<uint16_t>(m_wDamage + static_cast<uint16_t>(damage));
  if (source == m_pObjectOwner) {
    return;
  }
  xsprite_s* x = OwnerXSprite();
  if (x == nullptr || x->health == 0 || m_pAIInfo == nullptr) {
    return;
  }
  auto ownerOf = [](const qenSkarnObject* o) -> qenSkarnObject* {
    const int owner = o->m_pSpriteOwner->owner;
    return owner >= 0 && static_cast<uint32_t>(owner) < qenSkarnLevel::g_nObjects.Length()
               ? qenSkarnLevel::g_nObjects[static_cast<uint32_t>(owner)]
               : nullptr;
  };
  if (source != nullptr && source->m_pSpriteOwner != nullptr) {
    // Traces the hit back to a dude in up to two steps, for instance from a shot to the thing that
    // fired it and on to that thing's owner. If no dude is reached, the target stays.
    if (source->m_pSpriteOwner->playerOwner >= 0 && source->m_pSpriteOwner->statnum != STAT_DUDE) {
      source = ownerOf(source);
    }
    if (source != nullptr && source->m_pSpriteOwner != nullptr && source->m_pSpriteOwner->statnum != STAT_DUDE) {
      source = ownerOf(source);
    }
    if (source != nullptr && source->m_pSpriteOwner != nullptr && source->m_pSpriteOwner->statnum == STAT_DUDE) {
      bool change = true;
      if (x->targetIdx != -1) {
        if (x->targetIdx == static_cast<int32_t>(source->m_pSpriteOwner->index)) {
          change = false;
        } else {
          const int r = Random();
          const int chance = source->m_pSpriteOwner->type == m_pObjectOwner->m_pSpriteOwner->type
                                 ? m_pAIInfo->changeTargetKin
                                 : m_pAIInfo->changeTarget;
          // The chance is halved before the compare: a setting of 32768 switches when the draw is
          // below 16384. Attackers of the owner's own sprite type use changeTargetKin.
          change = r < (chance >> 1);
        }
      }
      if (change) {
        SetTarget(source);
        Activate();
      }
    }
  }
  // Overwritten by each hit that gets this far, so the last one before Recoil decides whether the
  // shock state is used.
  m_bShocked = damageType == 6;
}

void qenSkarnAI::OnDeath() {
  if (xsprite_s* x = OwnerXSprite()) {
    x->targetIdx = -1;
  }
  if (m_pDeathState != nullptr) {
    SetState(m_pDeathState);
  }
}

void qenSkarnAI::Recoil() {
  xsprite_s* x = OwnerXSprite();
  if (x == nullptr || m_pAIInfo == nullptr || x->health <= 0) {
    return;
  }
  const qenArray<int16_t>& sounds = m_pAIInfo->recoilSfx;
  if (sounds.Length() > 0) {
    const int sound = sounds[static_cast<uint32_t>(Math::RandMax(static_cast<int>(sounds.Length())))];
    if (sound > 0) {
      PlaySFX(sound, -1, 2);
    }
  }
  if (m_bShocked && m_pShockState != nullptr) {
    SetState(m_pShockState);
    // Cleared after SetState, so the shock state's onEnter still sees the flag set.
    m_bShocked = false;
  } else {
    SetState(m_pRecoilState != nullptr ? m_pRecoilState : &qenAIStates::RecoilState());
  }
}

// Priority 0 plays without touching the stored priority or time. Other sounds must outrank the
// last one or wait until its 120 clock units are over: after priority 1 at clock 1000, another 1
// is dropped until 1120, but a 2 gets through.
void qenSkarnAI::PlaySFX(int soundId, int channel, int priority) {
  qenSkarnObject* owner = m_pObjectOwner;
  // Where the host's frames place the monster, its mind is the host's: the host sends each
  // sound it plays, so this machine's copy of the mind plays none of its own.
  if (owner == nullptr || owner->PlacedElsewhere()) {
    return;
  }
  qenSkarnSFX* sounds = SFX();
  if (priority == 0) {
    owner->m_soundChannel = sounds->Play3DSound(owner, soundId, channel, qenSkarnSFXLocal::PLAY_NO_RESTART);
    WorldHooks().sendMonsterSound(owner->m_netID, soundId, channel, false);
    return;
  }
  const int64_t clock = GetGameClock();
  if (priority <= m_nSoundPriority && clock < static_cast<int64_t>(m_dwSoundTime)) {
    return;
  }
  sounds->Kill3DSound(owner, -1, -1);
  sounds->Play3DSound(owner, soundId, channel, 0);
  WorldHooks().sendMonsterSound(owner->m_netID, soundId, channel, true);
  m_nSoundPriority = priority;
  m_dwSoundTime = static_cast<uint32_t>(clock + 120);
}

void qenSkarnAI::SetNewState(const char* name) {
  if (skarnAIState_s* state = AIStates().FindState(name)) {
    SetState(state);
  }
}

bool qenSkarnAI::IsStateSet(const char* name) const {
  const skarnAIState_s* state = AIStates().FindState(name);
  // The null test matters: without it an unknown name would match a record that has no state.
  return state != nullptr && state == m_pState;
}

int qenSkarnAI::FrontSpeed() const { return m_pAIInfo != nullptr ? m_pAIInfo->frontSpeed : 0; }
int qenSkarnAI::SideSpeed() const { return m_pAIInfo != nullptr ? m_pAIInfo->sideSpeed : 0; }
int qenSkarnAI::BackSpeed() const { return m_pAIInfo != nullptr ? m_pAIInfo->backSpeed : 0; }
int qenSkarnAI::TurnSpeed() const { return m_pAIInfo != nullptr ? m_pAIInfo->turnSpeed : 0; }
int qenSkarnAI::SeeDist() const { return m_pAIInfo != nullptr ? m_pAIInfo->seeDist : 0; }
int qenSkarnAI::HearDist() const { return m_pAIInfo != nullptr ? m_pAIInfo->hearDist : 0; }
int qenSkarnAI::Periphery() const { return m_pAIInfo != nullptr ? m_pAIInfo->periphery : 0; }
int qenSkarnAI::BurnThreshold() const { return m_pAIInfo != nullptr ? m_pAIInfo->fleeHealth : 0; }

qenSkarnStatusIterator::qenSkarnStatusIterator(int status) {
  const qenSkarnLinkList& list = qenSkarnLevel::g_statusSpriteList;
  // A status outside the lists starts at -1, so the first Get returns null.
  m_sprite = status >= 0 && status < list.ListCount() ? list.Head(status) : -1;
}

qenSkarnObject* qenSkarnStatusIterator::Get() {
  const qenSkarnLinkList& list = qenSkarnLevel::g_statusSpriteList;
  while (m_sprite >= 0) {
    // A walk kept across a level change may find the lists shorter than its position.
    if (m_sprite >= list.ItemCount()) {
      m_sprite = -1;
      break;
    }
    const uint32_t sprite = static_cast<uint32_t>(m_sprite);
    m_sprite = list.Next(m_sprite);
    qenSkarnObject* object = sprite < qenSkarnLevel::g_nObjects.Length() ? qenSkarnLevel::g_nObjects[sprite] : nullptr;
    if (object != nullptr && object->m_pSpriteOwner != nullptr && (object->m_flags & AF_POST) == 0) {
      return object;
    }
  }
  return nullptr;
}
