/*
 * Moves the level's sprite objects on by one tic, status list by status list. RunObjectPass hands
 * a list head and a lambda to Walk, which filters entries through LiveObject, so an object posted
 * by one stage is skipped by the later ones. Most stages call Think for the work common to objects
 * (callbacks, SEQ, damage decay, sector repair) and then the processing of the list. The stages
 * share the level's object array and status links, and their order matters: things come first, and
 * attached objects follow the dudes they may hang on.
 */
#include "game/world/ObjectPass.h"

#include <cmath>

#include "engine/framework/base/Stats.h"
#include "game/definitions/ActorInfo.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/world/AI.h"
#include "game/world/EventQueue.h"
#include "game/world/KillTally.h"
#include "game/world/Object.h"
#include "game/world/SpriteIndex.h"
#include "game/world/StatusList.h"
#include "game/world/Trigger.h"

namespace {

constexpr uint16_t XTOF_PROXIMITY = 0x40;
constexpr int EV_CMD_PROXIMITY_OPERATE = 35;

// Built on first use, so the timers below can take its address whatever the order in which static
// objects are set up.
qenStatGroup& ObjectStatGroup() {
  static qenStatGroup s_group("SkarnEX Sprites", "sprites");
  return s_group;
}

// The live object of a list entry, or null for an empty slot or a posted object.
qenSkarnObject* LiveObject(int sprite) {
  // The negative test must come before the cast, which would turn -1 into a huge index.
  if (sprite < 0 || static_cast<uint32_t>(sprite) >= qenSkarnLevel::g_nObjects.Length()) {
    return nullptr;
  }
  qenSkarnObject* object = qenSkarnLevel::g_nObjects[static_cast<uint32_t>(sprite)];
  if (object == nullptr || object->m_pSpriteOwner == nullptr || (object->m_flags & AF_POST)) {
    return nullptr;
  }
  return object;
}

template <typename F>
void Walk(int head, F&& process) {
  // A null from LiveObject skips the entry without ending the walk; a negative link ends it, and
  // so does a negative head, which means an empty list.
  const qenSkarnLinkList& list = qenSkarnLevel::g_statusSpriteList;
  for (int i = head; i >= 0;) {
    const int next = list.Next(i);
    if (qenSkarnObject* object = LiveObject(i)) {
      process(*object);
    }
    i = next;
  }
}

// A status beyond the lists gives -1, which Walk takes as an empty list.
int Head(int status) {
  const qenSkarnLinkList& list = qenSkarnLevel::g_statusSpriteList;
  return status < list.ListCount() ? list.Head(status) : -1;
}

// Restarts spawnTic when the tile differs from the one last seen. A change from tile 10 to 11 at
// tic 500 stores 500; a call at tic 502 with tile 11 still showing leaves it alone. Callers run it
// after the processing that may change the tile.
void TileStamp(qenSkarnObject& object) {
  sprite_s& sprite = *object.m_pSpriteOwner;
  if (sprite.picnum != sprite.lastPicnum) {
    sprite.lastPicnum = sprite.picnum;
    object.m_lastPicnum = sprite.picnum;
    sprite.spawnTic = static_cast<int32_t>(qenSkarnGame::g_levelTics);
  }
}

// A proximity thing fires for every living dude in range.
void ProximityThing(qenSkarnObject& thing, xsprite_s& x) {
  sector_s* sector = thing.GetSector();
  Walk(Head(STAT_DUDE), [&](qenSkarnObject& dude) {
    const xsprite_s* dx = dude.GetXSprite();
    if (dx == nullptr || dx->health <= 0 ||
        !dude.CheckProximity(thing.GetOrigin(), thing.m_proximityRange, sector, 0)) {
      return;
    }
    // The owner is set before the lock and trigger tests, so it names the last dude found in range
    // even when nothing fires.
    thing.m_pSpriteOwner->owner = static_cast<int16_t>(dude.m_pSpriteOwner->index);
    if (x.bLocked || x.bIsTriggered) {
      return;
    }
    // Marked before the trigger runs, so the dudes left in this walk stop at the test above and a
    // one-shot thing fires once.
    if (x.b1Shot) {
      x.bIsTriggered = true;
    }
    // A coupled thing is operated directly; a decoupled one leaves its own state alone and sends
    // its command to its channel, where 0 means there is none.
    if (!x.bDecoupled) {
      Trigger().OperateSprite(&thing, EV_CMD_PROXIMITY_OPERATE);
    } else if (x.txID != 0) {
      Trigger().SendEvent(static_cast<int>(thing.m_pSpriteOwner->index), EV_PRIORITY_TYPE_SPRITE, x.txID, x.cmd);
    }
  });
}

// The loss is half of the original amount, not of what remains, so the decay is linear: an amount
// of 100 goes from 100 to 50 to 0 in two calls. The list is emptied by the next call, once no
// entry is positive, and entries keep their places until then. The product is taken in 64 bits
// because a large amount times 256 would overflow an int.
void DecayDamage(qenArray<skarnDamageEntry_s>& entries) {
  bool anyPositive = false;
  for (skarnDamageEntry_s& entry : entries) {
    if (entry.remaining > 0) {
      anyPositive = true;
      const int32_t loss = static_cast<int32_t>(static_cast<int64_t>(entry.amount) * 256 / 512);
      entry.remaining = entry.remaining - loss > 0 ? entry.remaining - loss : 0;
    }
  }
  if (!anyPositive) {
    entries.SetLength(0);
  }
}

}  // namespace

qenStatPerformanceTimer& ObjectPassTimer(objectPassTimer_e timer) {
  // The order must match objectPassTimer_e, whose value is used as the index without a range
  // check.
  static qenStatPerformanceTimer s_timers[OBJECT_PASS_TIMERS] = {
      {"Sprite.Thing Time", &ObjectStatGroup()}, {"Sprite.Missile Time", &ObjectStatGroup()},
      {"Sprite.Exp Time", &ObjectStatGroup()},   {"Sprite.Dude Time", &ObjectStatGroup()},
      {"AI Time", &ObjectStatGroup()},           {"Sprite.Fx Time", &ObjectStatGroup()}};
  return s_timers[timer];
}

void qenSkarnObject::Think() {
  qenSkarnKillTally::CheckUpdateAIKill(qenSkarnLevel::LevelInfo(), this);
  UpdateSprite();
  // Runs the actor's tick callback on every second tick: a call at tick 10 sets the next to 12, so
  // tick 11 is passed over unless the per-frame flag is set. The counter goes up at the end of
  // Think, so this test sees the number of ticks already finished.
  if (m_pActorInfo != nullptr && m_pActorInfo->onTickCallback >= 0 &&
      (m_gameTicks >= m_nextTickCallback || (m_pActorInfo->flags & ACTOR_PROCESSONTICKPERFRAME))) {
    Trigger().Callback(SpriteNumber(), m_pActorInfo->onTickCallback);
    m_nextTickCallback = m_gameTicks + 2;
  }
  if (m_seqState.pSeq != nullptr || m_seqState.bPlaying) {
    qenSkarnSEQ::Tick(this, m_seqState);
  }
  if ((m_flags & AF_GRAVITY) && !OnGround()) {
    m_flags |= AF_FALLING;
  }
  DecayDamage(m_accumulativeDamage);
  DecayDamage(m_sectorDamage);
  // A one-time request to find the sector again. The current sector is tried first, the search
  // runs only if the origin lies outside it, and a failed search leaves the sprite where it was.
  // The flag is dropped in each case, so the search is not repeated until someone asks again.
  if (m_flags & AF_RESECTOR) {
    sprite_s* sprite = m_pSpriteOwner;
    const sector_s* own = LevelSectorOrNull(sprite->sectnum);
    if (own == nullptr || !own->Inside(m_vOrigin.x, m_vOrigin.y)) {
      sector_s* found = qenSkarnLevel::FindSectorAtPointFromIndex(sprite->sectnum, m_vOrigin, false);
      if (found != nullptr) {
        sprite->ChangeSector(static_cast<int>(found->index));
      }
    }
    m_flags = static_cast<uint16_t>(m_flags & ~AF_RESECTOR);
  }
  m_gameTicks++;
}

void qenSkarnObject::ProcessEffect() {
  // Walk checked the object before Think, and a callback run by Think may have posted it since.
  if (m_flags & AF_POST) {
    return;
  }
  sprite_s* sprite = m_pSpriteOwner;
  sector_s* sector = sprite != nullptr ? LevelSectorOrNull(sprite->sectnum) : nullptr;
  if (m_pFxInfo == nullptr || sector == nullptr) {
    qenSkarnDeveloperMessages::Warning("qenSkarnObject::ProcessEffect: Found sprite effect without a secnum\n");
    PostDestroy();
    return;
  }
  const qenSkarnFxInfo::data_s& fx = *m_pFxInfo;
  // Drag comes before the move, so this tic's step already uses the reduced velocity.
  ApplyDrag(fx.airDrag);
  qenVec3 origin = m_vOrigin;
  for (int i = 0; i < 3; i++) {
    if (m_vVelocity[i] != 0.0f) {
      origin[i] += m_vVelocity[i];
    }
  }
  SetOrigin(origin);
  float top = 0.0f, bottom = 0.0f;
  sprite->GetExtents(top, bottom);
  // The height of the origin at which the sprite's lower edge touches the floor: with the floor at
  // 100 and a bottom extent of -8 it is 108. The ground tests below compare the origin with it
  // directly.
  m_fFloorHeight = sector->GetZOfFloorPlane(m_vOrigin) - bottom;
  const bool parallaxCeiling = (sector->ceiling.cstat & SF_PARALLAX) != 0;
  // An open sky has no ceiling to hit, so the height is put out of reach.
  m_fCeilingHeight = parallaxCeiling ? 1e30f : sector->GetZOfCeilingPlane(m_vOrigin);

  const bool horizontal = m_vVelocity.x != 0.0f || m_vVelocity.y != 0.0f;
  // Only sideways movement can carry the effect over a wall, so the sector is looked up again just
  // for that. An effect that ends up in no sector is removed.
  if (horizontal && m_vOrigin.z >= m_fFloorHeight) {
    if (!sector->Inside(m_vOrigin.x, m_vOrigin.y)) {
      sector_s* found = qenSkarnLevel::FindSectorAtPointFromIndex(sprite->sectnum, m_vOrigin, false);
      if (found == nullptr) {
        PostDestroy();
        return;
      }
      if (static_cast<int>(found->index) != sprite->sectnum) {
        sprite->ChangeSector(static_cast<int>(found->index));
        sector = found;
      }
    }
  } else if (m_vOrigin.z < m_fFloorHeight && m_vVelocity.z < 0.0f && fx.funcID >= 0) {
    // Sinking below the floor hands the landing to the effect's callback. The method returns at
    // once, since the callback may have changed or posted the object, and gravity is left out for
    // this tic.
    Trigger().Callback(SpriteNumber(), fx.funcID);
    return;
  }
  const bool moving = m_vVelocity.x != 0.0f || m_vVelocity.y != 0.0f || m_vVelocity.z != 0.0f;
  const bool onGround = m_vOrigin.z <= m_fFloorHeight;
  // The whole value is compared, not a bit, so a SEQ with 2 and another flag set does not count.
  const bool keepsFalling = m_seqState.pSeq != nullptr && m_seqState.pSeq->flags == 2;
  if (moving) {
    if (!parallaxCeiling && m_vOrigin.z > m_fCeilingHeight) {
      PostDestroy();
      return;
    }
    // Landing without a callback removes the effect unless its SEQ lets it fall on.
    if (onGround && m_vVelocity.z <= 0.0f) {
      if (fx.funcID < 0) {
        if (keepsFalling) {
          SetVelocityZ(m_vVelocity.z - fx.velocity_z * 0.5f);
        } else {
          PostDestroy();
        }
      } else if (m_vVelocity.z < 0.0f) {
        // Reached with the origin exactly at floor height, since anything lower with a callback
        // and a downward speed has returned above.
        Trigger().Callback(SpriteNumber(), fx.funcID);
      }
      return;
    }
  } else if (onGround && !keepsFalling) {
    return;
  }
  // The definition's velocity_z acts as gravity, half of it per tic: 0.5 takes 0.25 off the
  // vertical speed.
  SetVelocityZ(m_vVelocity.z - fx.velocity_z * 0.5f);
}

void qenSkarnObject::ProcessAttached() {
  xsprite_s* x = GetXSprite();
  // A target of -1 means attached to nothing, and the object is left where it is.
  if (x == nullptr || x->targetIdx == -1 || (m_flags & AF_POST)) {
    return;
  }
  // The target index comes from map and script data: one outside the sprites is dead.
  const bool inside = x->targetIdx >= 0 && static_cast<uint32_t>(x->targetIdx) < qenSkarnLevel::g_nSprites.Length();
  sprite_s* target = inside ? qenSkarnLevel::g_nSprites[static_cast<uint32_t>(x->targetIdx)] : nullptr;
  const xsprite_s* tx = target != nullptr && target->statnum != STAT_FREE ? target->GetXSprite() : nullptr;
  qenSkarnObject* targetObject = target != nullptr ? target->object : nullptr;
  // A target that is freed, posted or without health ends the attachment: the actor's explode
  // callback runs if it has one, otherwise the object is removed.
  if (tx == nullptr || tx->health < 1 || targetObject == nullptr || (targetObject->m_flags & AF_POST)) {
    if (m_pActorInfo != nullptr && m_pActorInfo->explodeCallback >= 0) {
      Trigger().Callback(SpriteNumber(), m_pActorInfo->explodeCallback);
    } else {
      PostDestroy();
    }
    return;
  }
  // The goal angle is relative to the target's yaw, so the object turns with it. Sine goes to x
  // and cosine to y, so angle 0 points along +y, and the distance is half the clip distance: with
  // clipdist 32, yaw 0 and a goal angle of a quarter turn, the object sits 16 units along +x.
  const float a = qenAngle::Wrap(targetObject->m_yaw.Value() + x->goalAngle.Value());
  const float c = static_cast<float>(target->clipdist);
  SetOriginXY(targetObject->GetOrigin().x + std::sin(a) * c * 0.5f,
              targetObject->GetOrigin().y + std::cos(a) * c * 0.5f);
  SetOriginZ(targetObject->GetOrigin().z - x->vTargetPos.z);
  // The place is set afresh on each pass, so leftover speed must not add to it.
  SetVelocity(qenVec3());
  sprite_s* sprite = m_pSpriteOwner;
  sector_s* found = qenSkarnLevel::FindSectorAtPointFromIndex(sprite->sectnum, m_vOrigin, true);
  // With no sector at the new place, the target's sector stands in, provided it has one.
  if (found == nullptr) {
    if (target->sectnum >= 0 && target->sectnum != sprite->sectnum) {
      sprite->ChangeSector(target->sectnum);
    }
  } else if (static_cast<int>(found->index) != sprite->sectnum) {
    sprite->ChangeSector(static_cast<int>(found->index));
  }
}

void RunObjectPass() {
  // Named so that it lasts until the function returns and covers all the walks; an unnamed
  // temporary would end on this line.
  const qenSkarnSpriteIndex::passScope_t grid;
  const int decorations = Head(STAT_DECORATION);
  const int effects = Head(STAT_FX);
  const int explosions = Head(STAT_EXPLOSIONS);
  const int pickups = Head(STAT_PICKUP);
  const int missiles = Head(STAT_MISSILE);
  const int inactive = Head(STAT_INACTIVE);
  const int traps = Head(STAT_TRAPS);
  const int attached = Head(STAT_ATTACH);

  // A walk of its own, so timers, burning and proximity are settled for all things before the next
  // walk starts to process them.
  Walk(Head(STAT_THING), [](qenSkarnObject& thing) {
    xsprite_s* x = thing.GetXSprite();
    if (x == nullptr) {
      return;
    }
    // Counts down by two per pass and unlocks on reaching the end: 3 goes to 1, then to -1, which
    // is stored as 0. A timer already at 0 is not touched, so a lock set without a timer stays.
    if (x->stateTimer > 0) {
      x->stateTimer -= 2;
      if (x->stateTimer < 1) {
        x->stateTimer = 0;
        x->bLocked = false;
      }
    }
    thing.ProcessBurn();
    if (x->triggerFlags & XTOF_PROXIMITY) {
      ProximityThing(thing, *x);
    }
  });
  {
    qenStatScopedTimer timer(ObjectPassTimer(TIMER_THING));
    Walk(Head(STAT_THING), [](qenSkarnObject& thing) {
      // Walk does not check again between these calls, so the processing may meet a thing that its
      // own Think has just posted.
      thing.Think();
      thing.ProcessThing();
      TileStamp(thing);
    });
  }
  {
    qenStatScopedTimer timer(ObjectPassTimer(TIMER_MISSILE));
    Walk(missiles, [](qenSkarnObject& missile) {
      missile.Think();
      missile.ProcessMissile();
    });
  }
  {
    qenStatScopedTimer timer(ObjectPassTimer(TIMER_EXP));
    Walk(explosions, [](qenSkarnObject& explosion) {
      explosion.Think();
      explosion.ProcessExplosion();
    });
  }
  Walk(traps, [](qenSkarnObject& trap) { trap.Think(); });
  {
    qenStatScopedTimer timer(ObjectPassTimer(TIMER_DUDE));
    // Two walks, so burning and contacts are done for all dudes before the first of them is
    // processed.
    Walk(Head(STAT_DUDE), [](qenSkarnObject& dude) {
      dude.ProcessBurn();
      dude.ProcessContacts();
    });
    Walk(Head(STAT_DUDE), [](qenSkarnObject& dude) { dude.ProcessDude(); });
  }
  // Placed after the dudes, so an object attached to one follows what this tic has already done to
  // it.
  Walk(attached, [](qenSkarnObject& object) {
    object.Think();
    object.ProcessAttached();
  });
  {
    qenStatScopedTimer timer(ObjectPassTimer(TIMER_AI));
    Walk(Head(STAT_DUDE), [](qenSkarnObject& dude) {
      // A monster the host's frames place is steered by the host's mind alone.
      if (dude.m_pAI != nullptr && !dude.PlacedElsewhere()) {
        dude.m_pAI->Think();
      }
      // Outside the test, so dudes without a mind of their own here get their tile stamped too.
      TileStamp(dude);
    });
  }
  {
    qenStatScopedTimer timer(ObjectPassTimer(TIMER_FX));
    Walk(effects, [](qenSkarnObject& effect) {
      effect.Think();
      effect.ProcessEffect();
    });
  }
  Walk(pickups, [](qenSkarnObject& pickup) { pickup.Think(); });
  Walk(inactive, [](qenSkarnObject& marker) {
    static constexpr int16_t TILES[] = {2274, 2276, 2278};
    sprite_s& sprite = *marker.m_pSpriteOwner;
    const xsprite_s* x = marker.GetXSprite();
    if (x == nullptr || (sprite.cstat & SPRF_INVISIBLE) || !(marker.m_flags & AF_RESPAWN)) {
      return;
    }
    // The range test keeps the index inside the table, so the stage values must stay within 1 to
    // 3: a status of 2 shows tile 2276.
    if (x->eRespawnStatus >= XSRS_DELAY_STAGE1 && x->eRespawnStatus <= XSRS_DELAY_STAGE3) {
      sprite.picnum = TILES[x->eRespawnStatus - 1];
      sprite.xrepeat = sprite.yrepeat = 64;
    }
  });
  Walk(decorations, [](qenSkarnObject& decoration) {
    decoration.Think();
    TileStamp(decoration);
  });
}
