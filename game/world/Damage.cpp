// Damage shifts, rate-limited damage, burning and healing of game objects.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "game/core/GameUnits.h"
#include "game/world/ActorFactory.h"

#include "engine/math/Random.h"
#include "game/definitions/ActorInfo.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/world/AI.h"
#include "game/world/BodyControl.h"
#include "game/world/EventQueue.h"
#include "game/world/KillTally.h"
#include "game/world/Object.h"
#include "game/world/StatusList.h"
#include "game/world/Trigger.h"
#include "game/core/GameSettings.h"
#include "game/world/WorldHooks.h"

namespace {

// The damage types index the damageShift tables, so a value must pass DamageTypeValid before it is
// used there.
constexpr int DAMAGE_TYPE_PUMMEL = 0;
constexpr int DAMAGE_TYPE_FIRE = 1;
constexpr int DAMAGE_TYPE_EXPLODE = 3;
constexpr int SURFACE_FLESH = 4;
// Below this (doubled for a concussive attacker) an explosion kills without gibbing.
constexpr int GIB_EXPLOSION = 160;
// Shifts are fractions of 256: 256 leaves damage unchanged, 128 halves it and 0 makes the object
// immune.
constexpr int FULL_SHIFT = 256;

// Per 256, by difficulty scale 0-4: players' bodies take less on easy scales, other dudes
// more.
constexpr int PLAYER_FACTORS[5] = {144, 208, 256, 304, 368};
constexpr int DUDE_FACTORS[5] = {512, 384, 256, 208, 160};

bool DamageTypeValid(int damageType, const char* method) {
  if (damageType >= 0 && damageType < qenSkarnObject::DAMAGE_TYPES) {
    return true;
  }
  qenSkarnDeveloperMessages::Warning("qenSkarnObject::%s: Damage type %d is out of range\n", method, damageType);
  return false;
}

// A scale read from a save or a peer may be anything: keep it inside the table.
int DifficultyFactor(const int (&factors)[5], int32_t scale) { return factors[std::clamp(scale, 0, 4)]; }

// Objects are stored under the index of their sprite. An index of -1 or past the end gives null,
// and callers test the result.
qenSkarnObject* ObjectOfSprite(int index) {
  if (index < 0 || static_cast<uint32_t>(index) >= qenSkarnLevel::g_nObjects.Length()) {
    return nullptr;
  }
  return qenSkarnLevel::g_nObjects[static_cast<uint32_t>(index)];
}

// Who a burn hurts on behalf of: the source sprite's object when it is a dude, else the body
// of the player the sprite carries, else the object of the sprite's owner.
qenSkarnObject* BurnAttacker(int index) {
  // An index of -1, which OnDamage stores when it puts a fire out, yields no attacker; the burn
  // then hurts on nobody's behalf.
  qenSkarnObject* source = ObjectOfSprite(index);
  sprite_s* sprite = source != nullptr ? source->m_pSpriteOwner : nullptr;
  if (sprite == nullptr) {
    return nullptr;
  }
  if (sprite->statnum == STAT_DUDE) {
    return source;
  }
  if (sprite->playerOwner >= 0 && sprite->playerOwner < qenSkarnGame::MAX_PLAYERS) {
    // A player without a body falls through to the sprite's owner.
    if (qenSkarnObject* body = WorldHooks().player(static_cast<uint32_t>(sprite->playerOwner))->m_pObject) {
      return body;
    }
  }
  return ObjectOfSprite(sprite->owner);
}

// The player behind an attacker: its own, else the one its sprite carries, else the one
// of its owner sprite's object.
qenSkarnBodyControl* PlayerBehind(const qenSkarnObject* attacker) {
  // The attacker must not be null; Die checks that before it calls.
  if (attacker->m_pPlayer != nullptr) {
    return attacker->m_pPlayer;
  }
  const sprite_s* sprite = attacker->m_pSpriteOwner;
  if (sprite == nullptr) {
    return nullptr;
  }
  // Unlike BurnAttacker, a valid player number settles the answer here and the owner is not tried.
  if (sprite->playerOwner >= 0 && sprite->playerOwner < qenSkarnGame::MAX_PLAYERS) {
    return WorldHooks().player(static_cast<uint32_t>(sprite->playerOwner));
  }
  const qenSkarnObject* owner = ObjectOfSprite(sprite->owner);
  return owner != nullptr ? owner->m_pPlayer : nullptr;
}

// Every gib part of the actor, then four skarn sprays.
void GibBody(qenSkarnObject* object) {
  // Needs actor info, which Die has checked before it gets here.
  const qenArray<int16_t>& parts = object->m_pActorInfo->gibParts;
  for (uint32_t i = 0; i < parts.Length(); i++) {
    ActorFactory()->GibObject(object, parts[i], qenVec3(), qenVec3());
  }
  for (int i = 0; i < 4; i++) {
    object->SpawnSkarn(qenVec3());
  }
}

// A spray's horizontal and vertical speed ranges (16.16 over two).
constexpr int SKARN_SPREAD = 436906;
constexpr int SKARN_RISE = 1092266;
constexpr int SKARN_CALLBACK_DELAY = 8;

}  // namespace

int qenSkarnObject::GetDamageShift(int damageType) const {
  if (!DamageTypeValid(damageType, "GetDamageShift") || m_pActorInfo == nullptr) {
    return 0;
  }
  // The bonus may be negative. The sum stops at 0, so it can make an object immune but never turn
  // damage into healing.
  int shift = std::max(m_pActorInfo->damageShift[damageType] + m_bonusDamageShift[damageType], 0);
  if (m_pSpriteOwner != nullptr && m_pSpriteOwner->statnum == STAT_DUDE) {
    const int factor = m_pPlayer != nullptr ? DifficultyFactor(PLAYER_FACTORS, qenSkarnGame::g_difficultyScales[0])
                                            : DifficultyFactor(DUDE_FACTORS, qenSkarnGame::g_difficultyScales[1]);
    // Only dudes are scaled. A shift of 256 becomes 144 for a player at scale 0 and 512 for
    // another dude. The result rounds down, so a shift of 1 at factor 144 ends as 0, which
    // OnDamage treats as immunity.
    shift = shift * factor >> 8;
  }
  return shift;
}

// The direct way in, without a rate limit. The attacker may be null, and it is remembered even if
// OnDamage then refuses the damage.
void qenSkarnObject::ApplyDamage(qenSkarnObject* attacker, int damageType, int amount) {
  if (!DamageTypeValid(damageType, "ApplyDamage") || !HasAuthority()) {
    return;
  }
  m_pLastAttacker = attacker;
  m_lastDamageType = damageType;
  OnDamage(attacker, damageType, amount);
}

// Limits how often one attacker hurts through one array: the first hit makes an entry, and further
// hits are dropped while its remaining value is above zero. Other attackers have entries of their
// own, and so does the same attacker in another array.
void qenSkarnObject::DamageAccumulated(qenArray<skarnDamageEntry_s>& entries, qenSkarnObject* attacker, int amount,
                                       int damageType) {
  // Entries are keyed by the attacker's sprite index, so damage without an attacker or sprite
  // cannot be tracked and is dropped.
  if (attacker == nullptr || attacker->m_pSpriteOwner == nullptr) {
    return;
  }
  const int32_t attackerIndex = static_cast<int32_t>(attacker->m_pSpriteOwner->index);
  skarnDamageEntry_s* entry = nullptr;
  for (uint32_t i = 0; i < entries.Length(); i++) {
    if (entries[i].attacker == attackerIndex) {
      if (entries[i].remaining > 0) {
        return;  // this attacker hurt through this array too recently
      }
      entry = &entries[i];
      break;
    }
  }
  // A used-up entry is filled again, so an attacker has at most one. The pointer is taken after
  // the append, which may move the array's storage.
  if (entry == nullptr) {
    entries.Append(skarnDamageEntry_s{});
    entry = &entries[entries.Length() - 1];
  }
  *entry = skarnDamageEntry_s{attackerIndex, amount, amount, damageType};
  // The entry is written with or without authority, but the damage itself is dealt only with it.
  if (HasAuthority()) {
    m_pLastAttacker = attacker;
    m_lastDamageType = damageType;
    OnDamage(attacker, damageType, amount);
  }
}

void qenSkarnObject::Burn(qenSkarnObject* source, int time) {
  xsprite_s* x = GetXSprite();
  // A shift of 0 also covers missing actor info, so the uses of m_pActorInfo below need no test of
  // their own.
  if (x == nullptr || GetDamageShift(DAMAGE_TYPE_FIRE) == 0) {
    return;
  }
  // The callback marks catching fire, so it runs only when the object was not burning yet.
  if (m_burning == 0 && m_pActorInfo->burnCallback >= 0) {
    Trigger().Callback(static_cast<int32_t>(m_pSpriteOwner->index), m_pActorInfo->burnCallback);
  }
  // Without a usable source the object burns on its own behalf, so burnTargetIdx gets a real
  // sprite index.
  const sprite_s* sourceSprite = source != nullptr && source->m_pSpriteOwner != nullptr ? source->m_pSpriteOwner
                                                                                          : m_pSpriteOwner;
  x->burnTargetIdx = static_cast<int32_t>(sourceSprite->index);
  // Burns add up to the actor's maximum: 100 left plus 60 with a maximum of 120 gives 120.
  const int maximum = m_pActorInfo->maxBurn;
  x->burnTime = static_cast<int16_t>(std::min(x->burnTime + time, maximum));
}

// Each call takes 2 off the burn time and hurts only if at least 3 was left. From 5 the time goes
// to 3, 1 and 0, with damage on the first two calls.
void qenSkarnObject::ProcessBurn() {
  xsprite_s* x = GetXSprite();
  if (x == nullptr) {
    return;
  }
  const int before = x->burnTime;
  // Stored before the damage is dealt, because OnDamage may itself put the fire out and set this
  // time to zero.
  x->burnTime = static_cast<int16_t>(std::max(before - 2, 0));
  if (before >= 3 && (m_flags & AF_NOBURN) == 0) {
    ApplyDamage(BurnAttacker(x->burnTargetIdx), DAMAGE_TYPE_FIRE, 4);
  }
}

// Amount and maximum are in whole points, health in sixteenths. Heal(10, 100) at health 1500 gives
// 1600, not 1660. Health at or above the maximum is left alone and gives false. The sums are
// 64-bit so that large amounts cannot overflow.
bool qenSkarnObject::Heal(int amount, int maximum) {
  xsprite_s* x = GetXSprite();
  const int64_t top = static_cast<int64_t>(maximum) * 16;
  if (x == nullptr || x->health >= top) {
    return false;
  }
  x->health = static_cast<int32_t>(std::min(static_cast<int64_t>(x->health) + static_cast<int64_t>(amount) * 16, top));
  return true;
}

// Every damage path ends here. The shift scales the amount, then a player's body is handed to the
// damage hook, while any other object loses health here and dies at zero.
void qenSkarnObject::OnDamage(qenSkarnObject* attacker, int damageType, int amount) {
  if (!DamageTypeValid(damageType, "OnDamage") || IsPost() || m_pSpriteOwner == nullptr || m_pActorInfo == nullptr ||
      (m_pActorInfo->flags & ACTOR_NODAMAGE) != 0) {
    return;
  }
  xsprite_s* x = GetXSprite();
  if (x == nullptr) {
    return;
  }
  // Both are read before the AI and the callbacks run, since the check at the end needs them as
  // they were on entry.
  const int32_t index = static_cast<int32_t>(m_pSpriteOwner->index);
  const bool dude = m_pSpriteOwner->statnum == STAT_DUDE;
  // A dude gets in even with no health left, which the player branch needs for PF_FATALITY. Other
  // objects at zero skip to the last check.
  if ((x->health != 0 || dude) && !x->bLocked) {
    const bool authority = HasAuthority();
    if (authority) {
      const int shift = GetDamageShift(damageType);
      if (shift == 0) {
        return;
      }
      if (shift != FULL_SHIFT) {
        // An amount of 4 at shift 128 becomes 2. The product is 64-bit so that a huge amount
        // cannot overflow before the division.
        amount = static_cast<int>(static_cast<int64_t>(amount) * shift >> 8);
      }
      // Fire too weak to do any damage after scaling puts the burn out instead of letting it run
      // on.
      if (damageType == DAMAGE_TYPE_FIRE && amount == 0 && m_burning != 0) {
        m_burning = 0;
        x->burnTime = 0;
        x->burnTargetIdx = -1;
      }
    }
    if (m_pPlayer != nullptr) {
      // Only the body the player currently uses is hurt. Health is not touched here, and the AI,
      // callbacks and Die below are skipped.
      if (authority && m_pPlayer->m_pObject == this &&
          (x->health != 0 || (m_pPlayer->m_flags & PF_FATALITY))) {
        WorldHooks().damage(m_pPlayer, attacker, damageType, amount, 0);
      }
      return;
    }
    const int64_t left = static_cast<int64_t>(x->health) - amount;
    // Health 30 less 50 gives an overkill of -20 and a stored health of 0. Die gets the negative
    // value, which tells how far past death the blow went.
    const int overkill = static_cast<int>(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX));
    x->health = std::max(overkill, 0);
    if (m_pAI != nullptr) {
      m_pAI->OnDamage(attacker, damageType, amount);
    }
    // Runs after the new health is stored, so the callback sees the state after the blow.
    if (m_pActorInfo->onDamageCallback >= 0) {
      Trigger().Callback(index, damageType, m_pActorInfo->onDamageCallback);
    }
    if (x->health == 0) {
      int deathType = damageType;
      if (damageType == DAMAGE_TYPE_EXPLODE) {
        // The scaled amount counts, doubled for a concussive attacker: 90 becomes 180 and keeps
        // the explosion type, while a plain 90 stays below 160 and dies as a pummel death, without
        // gibs.
        const int64_t force = attacker != nullptr && attacker->IsConcuss() ? static_cast<int64_t>(amount) * 2 : amount;
        if (force < GIB_EXPLOSION) {
          deathType = DAMAGE_TYPE_PUMMEL;
        }
      }
      Die(attacker, deathType, overkill);
    }
  }
  // The callback may have changed the xsprite's state.
  x = GetXSprite();
  // Catches an object that has no health, can still be hit and never went through Die, such as one
  // that already had none on entry.
  if (x != nullptr && x->health == 0 && !dude && !x->bLocked && (m_flags & AF_DEAD) == 0 &&
      (m_pSpriteOwner->cstat & SPRF_HITSCAN) != 0) {
    qenSkarnDeveloperMessages::Warning(
        "qenSkarnObject::OnDamage: pXSprite->health was zero, but wasn't flagged as dead (sprite %d)\n", index);
    Kill(attacker, damageType, 0);
  }
}

// Kills outright: neither damage shifts, a lock nor ACTOR_NODAMAGE is consulted. Health is zeroed
// first because Die reads it when it picks the death sound.
void qenSkarnObject::Kill(qenSkarnObject* attacker, int damageType, int overkill) {
  xsprite_s* x = GetXSprite();
  if (x == nullptr) {
    qenSkarnDeveloperMessages::Warning("qenSkarnObject::Kill: the sprite has no xsprite\n");
    return;
  }
  x->health = 0;
  Die(attacker, damageType, overkill);
}

void qenSkarnObject::Die(qenSkarnObject* attacker, int damageType, int overkill) {
  xsprite_s* x = m_pSpriteOwner != nullptr ? GetXSprite() : nullptr;
  // AF_DEAD makes death a single event; later calls return here.
  if (IsPost() || x == nullptr || m_pActorInfo == nullptr || (m_flags & AF_DEAD) != 0) {
    return;
  }
  const skarnActorInfo_s& info = *m_pActorInfo;
  sprite_s* sprite = m_pSpriteOwner;
  const int32_t index = static_cast<int32_t>(sprite->index);
  WorldHooks().countKill(this, attacker);
  if ((info.flags & ACTOR_PLAYERREACTION) != 0 && damageType == DAMAGE_TYPE_EXPLODE && attacker != nullptr) {
    if (qenSkarnBodyControl* player = PlayerBehind(attacker)) {
      WorldHooks().killTaunt(player);
    }
  }
  // A destroyed thing passes to its killer. BurnAttacker and PlayerBehind follow the owner, so
  // harm the thing does afterwards is credited to whoever set it off.
  if (sprite->statnum == STAT_THING) {
    if (attacker != nullptr && attacker->m_pSpriteOwner != nullptr) {
      sprite->owner = static_cast<int16_t>(attacker->m_pSpriteOwner->index);
    }
    InheritPlayerOwner(*sprite, attacker);
  } else if (sprite->statnum == STAT_DUDE && m_pPlayer == nullptr) {
    m_flags |= AF_GRAVITY;
  }
  PlayDeathSequence(damageType);
  // OnDamage turns weak blasts into pummel deaths, so only strong ones, or a direct Kill with this
  // type, gib the body.
  if (damageType == DAMAGE_TYPE_EXPLODE && GetSpriteSurfaceType() == SURFACE_FLESH) {
    GibBody(this);
  }
  if ((info.flags & ACTOR_NODEATHEVENT) == 0) {
    Trigger().TriggerSprite(this, 0);
  }
  // Health is read again after the trigger, so an object that was given health back makes no death
  // sound. A drawn entry of 0 or less leaves the current sound playing.
  if (x->health < 1 && info.deathSfx.Length() > 0) {
    const int sound = info.deathSfx[static_cast<uint32_t>(Math::RandMax(static_cast<int>(info.deathSfx.Length())))];
    if (sound > 0) {
      StopSFX();
      PlaySFX(sound);
    }
  }
  if (m_pAI != nullptr) {
    if (sprite->statnum == STAT_DUDE) {
      ScheduleRespawn();
    }
    // The hook runs before the target is cleared, so it can still see whom the dude was after.
    WorldHooks().dudeKilled(m_pAI, attacker);
    x->targetIdx = -1;
    m_pAI->OnDeath();
  }
  // Set before onDeathCallback runs, so damage or a kill from that callback cannot start a second
  // death.
  m_flags |= AF_DEAD;
  qenSkarnKillTally::AddAIKill(qenSkarnLevel::LevelInfo(), this);
  if (info.onDeathCallback >= 0) {
    Trigger().Callback(index, damageType, overkill, info.onDeathCallback);
  }
  // The callback may have removed the xsprite.
  x = GetXSprite();
  if (x == nullptr) {
    return;
  }
  // The item type is the key number plus 99, so key 1 drops type 100. The key is cleared after the
  // drop so that it cannot be dropped twice; the drop item below works alike.
  if (x->key != 0 && (info.flags & ACTOR_NODROPKEYS) == 0) {
    DropItem(x->key + 99);
    x->key = 0;
  }
  if (x->dropItem != 0 && (info.flags & ACTOR_NODROPITEMS) == 0) {
    DropItem(x->dropItem);
    x->dropItem = 0;
  }
}

void qenSkarnObject::SpawnSkarn(const qenVec3& offset) {
  // An actor without a spray type, or whose origin lies in no sector, sprays nothing. The test
  // uses the origin without the offset.
  if (m_pSpriteOwner == nullptr || m_pActorInfo == nullptr || m_pActorInfo->skarnFx < 0 ||
      qenSkarnLevel::FindSectorAtPointFromIndex(m_pSpriteOwner->sectnum, m_vOrigin, true) == nullptr) {
    return;
  }
  const int type = m_pActorInfo->skarnFx;
  qenSkarnObject* spray =
      ActorFactory()->SpawnActor(m_pSpriteOwner, m_vOrigin + offset, type, StatusOfActorType(type), true);
  // Spawning can fail; then there is nothing to set up or to schedule.
  if (spray == nullptr) {
    return;
  }
  spray->m_yaw = -1.57079633f;
  const int vx = BiRandomA14(SKARN_SPREAD);
  const int vy = BiRandomA14(SKARN_SPREAD);
  const int vz = RandomMul15(SKARN_RISE) + 100;
  // Dividing by 32768 and halving turns the raw values into world speeds: a raw 65536 is a speed
  // of 1.
  spray->SetVelocity(qenVec3(static_cast<float>(vx) / 32768.0f * 0.5f,
                             static_cast<float>(vy) / 32768.0f * 0.5f,
                             static_cast<float>(vz) / 32768.0f * 0.5f));
  if (m_pActorInfo->skarnFxCallback >= 0) {
    Trigger().PostCallback(static_cast<int32_t>(spray->m_pSpriteOwner->index), SKARN_CALLBACK_DELAY,
                           m_pActorInfo->skarnFxCallback);
  }
}

// An actor's own death sequence is used for every damage type. Otherwise the sequences after its
// spawn sequence serve: with a base of 40, fire plays 43, an explosion 42 and anything else 41.
void qenSkarnObject::PlayDeathSequence(int damageType) {
  if (m_pActorInfo == nullptr) {
    return;
  }
  if (m_pActorInfo->deathSeq >= 0) {
    m_seqState = skarnSeqState_s{};
    PlaySEQ(m_pActorInfo->deathSeq);
  } else if (m_pActorInfo->spawnSeq >= 0) {
    const int base = m_pActorInfo->spawnSeq;
    // The state is reset first, so bPlaying below tells whether the new sequence started, not
    // whether an old one was running.
    m_seqState = skarnSeqState_s{};
    PlaySEQ(base + (damageType == DAMAGE_TYPE_FIRE ? 3 : damageType == DAMAGE_TYPE_EXPLODE ? 2 : 1));
    // An actor without a special fire or explosion sequence falls back to the plain one.
    if (!m_seqState.bPlaying) {
      PlaySEQ(base + 1);
    }
  }
  // Drops the callback of the previous sequence so that it does not fire for the death sequence.
  m_seqCallback = -1;
}
