// The actor factory's spawners of sprites, actors, effects, missiles, thrown things and
// explosions. The gib spawners are in Gibs.cpp.
#include "game/core/PlayState.h"
#include "game/world/ActorFactory.h"

#include <cmath>

#include "game/definitions/ActorInfo.h"
#include "game/definitions/ExplosionInfo.h"
#include "game/definitions/FxInfo.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/SFX.h"
#include "game/world/BodyControl.h"
#include "game/world/Collision.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"
#include "game/world/WorldHooks.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr float HALF_PI = 1.57079633f;
// Effects beyond this many make the oldest live one give way.
constexpr int MAX_EFFECTS = 510;

int32_t CreatePointSound(const qenVec3& position, int32_t soundId) { return SFX()->Create3DSound(position, soundId); }

// The player number a spawned sprite carries for its shooter: the shooter's player, else
// the one its sprite carries; negative numbers become -1.
int32_t ShooterPlayerNumber(const qenSkarnObject* shooter) {
  // A shooter without a player passes on the number on its sprite, so what a missile or thrown
  // thing spawns in turn still counts for the player behind it.
  const int32_t number =
      shooter->m_pPlayer != nullptr ? shooter->m_pPlayer->m_nPlayerNum : shooter->m_pSpriteOwner->playerOwner;
  return number < 0 ? -1 : number;
}

// The point beside and ahead of an object: `side` along its yaw turned a quarter to the
// right, `ahead` along its yaw.
qenVec3 PointAhead(const qenSkarnObject* object, float side, float ahead, float height) {
  // At yaw 0 ahead is +y and right is +x, so a side of 2 and an ahead of 5 move the point by (2,
  // 5).
  const float yaw = object->m_yaw;
  const float across = qenAngle::Wrap(yaw + HALF_PI);
  return qenVec3(object->GetOrigin().x + std::sin(across) * side + std::sin(yaw) * ahead,
                 object->GetOrigin().y + std::cos(across) * side + std::cos(yaw) * ahead,
                 object->GetOrigin().z + height);
}

// The trace from the object's origin to the point with its own sprite out of the way
// (cstat 0) and its clip distance raised by `widen`; both restored afterwards.
bool TraceFromObject(clipInfo& out, qenSkarnObject* object, sector_s* sector, const qenVec3& to, uint8_t widen) {
  sprite_s* sprite = object->m_pSpriteOwner;
  // Must stay a named local that lives past HitScan, or the trace could hit the very sprite it
  // starts in.
  const ownSpriteHidden_t hidden(sprite);
  const uint8_t clipdist = sprite->clipdist;
  sprite->SetClipdist(static_cast<uint8_t>(clipdist + widen));
  const bool hit = Collision()->HitScan(out, object->GetOrigin(), to, sector, false, 1, 1);
  sprite->SetClipdist(clipdist);
  return hit;
}

}  // namespace

// A null entry is a slot without a script declaration. The position in the table ties a text to
// its slot, so entries must not be reordered.
const char* const qenSkarnActorFactory::SCRIPT_DECLARATIONS[SLOTS] = {
    nullptr,
    "skarnObject @SpawnActor(sprite@, const qVec3&in, const int, const int16, bool)",
    "skarnObject @SpawnFxActor(const int, const qVec3&in, const int)",
    nullptr,
    "void GibObject(skarnObject@, const int)",
    "void GibObject(skarnObject@, const int, const qVec3&in, const qVec3&in)",
    nullptr,
    "skarnObject @SpawnMissile(skarnObject@, const int, const qVec3&in, const float, const float)",
    "skarnObject @FireActor(skarnObject@, const int, const float, const float, const float, const float)",
    "void SpawnExplosion(skarnObject@, const qStr&in)",
};

qenSkarnActorFactory* ActorFactory() {
  static qenSkarnActorFactoryLocal s_factory;
  return &s_factory;
}

// Returns a reference, so the caller can put another function in place; DefaultPointSoundHook
// gives the one to put back.
qenSkarnPointSoundFn_t& PointSoundHook() {
  static qenSkarnPointSoundFn_t s_hook = CreatePointSound;
  return s_hook;
}
qenSkarnPointSoundFn_t DefaultPointSoundHook() { return CreatePointSound; }

// Inserts a sprite and sets its position twice, in the object as floats and in the sprite as
// integers. Returns null only when no sector could be found, so a caller that passes a valid
// sector gets a sprite.
sprite_s* qenSkarnActorFactoryLocal::SpawnSprite(int sector, const qenVec3& position, int status, bool withXSprite) {
  // Without a sector of its own the sprite goes where the point is; when no sector holds
  // it nothing is inserted, so no sectorless sprite is left behind.
  if (LevelSectorOrNull(sector) == nullptr) {
    sector_s* found = qenSkarnLevel::FindSectorAtPoint(nullptr, position, true);
    if (found == nullptr) {
      return nullptr;
    }
    sector = static_cast<int>(found->index);
  }
  sprite_s* sprite = qenSkarnLevel::InsertSprite(sector, status);
  qenSkarnObject* object = qenSkarnLevel::GetSpriteObject(static_cast<int>(sprite->index));
  object->m_pSpriteOwner = sprite;
  object->SetOrigin(position);
  // The integer scale is 8 steps a unit across and 128 in height, with y and z negated: (10, 20,
  // 5) becomes (80, -160, -640).
  sprite->x = TruncToInt(position.x * 8.0f);
  sprite->y = TruncToInt(position.y * -8.0f);
  sprite->z = TruncToInt(position.z * -128.0f);
  if (withXSprite) {
    qenSkarnLevel::AllocXSprite(sprite->index);
  }
  return sprite;
}

qenSkarnObject* qenSkarnActorFactoryLocal::SpawnActor(sprite_s* source, const qenVec3& position, int type,
                                                      int16_t status, bool withXSprite) {
  // The source lends only its sector; without a source, -1 makes SpawnSprite search by position.
  sprite_s* sprite = SpawnSprite(source != nullptr ? source->sectnum : -1, position, status, withXSprite);
  if (sprite == nullptr) {
    return nullptr;
  }
  sprite->type = static_cast<uint16_t>(type);
  qenSkarnObject* object = sprite->object;
  object->Init(sprite, nullptr);
  xsprite_s* x = sprite->GetXSprite();
  // Done after Init so that nothing Init sets in these fields remains. A spawned dude starts
  // unlocked and with both ids at zero.
  if (status == STAT_DUDE && x != nullptr) {
    x->bLocked = false;
    x->rxID = 0;
    x->txID = 0;
  }
  return object;
}

// An invalid sector number gives null here, while SpawnFx itself answers a missing sector by
// searching at the point.
qenSkarnObject* qenSkarnActorFactoryLocal::SpawnFxActor(int fxType, const qenVec3& position, int sector) {
  sector_s* record = LevelSectorOrNull(sector);
  return record != nullptr ? SpawnFx(fxType, position, record) : nullptr;
}

qenSkarnObject* qenSkarnActorFactoryLocal::SpawnFx(int fxType, const qenVec3& position, sector_s* sector) {
  // A sector that does not contain the point is replaced by the one that does, so the caller's
  // sector is only a hint.
  if (sector == nullptr || !sector->Inside(position.x, position.y)) {
    sector = qenSkarnLevel::FindSectorAtPoint(nullptr, position, true);
    if (sector == nullptr) {
      return nullptr;
    }
  }
  // Looked up before the limit is applied, so an unknown type does not cost an existing effect its
  // place.
  const qenSkarnFxInfo::data_s* fx = FxInfo().Find(fxType);
  if (fx == nullptr) {
    return nullptr;
  }
  qenSkarnLinkList& lists = qenSkarnLevel::g_statusSpriteList;
  if (STAT_FX < lists.ListCount() && lists.Count(STAT_FX) > MAX_EFFECTS) {
    for (int i = lists.Head(STAT_FX); i >= 0; i = lists.Next(i)) {
      qenSkarnObject* oldest = qenSkarnLevel::g_nSprites[static_cast<uint32_t>(i)]->object;
      // Destruction is only posted, so an effect already marked can still be in the list. Skipping
      // it makes several spawns in a row retire different effects.
      if (oldest != nullptr && !oldest->IsPost()) {
        oldest->PostDestroy();
        break;
      }
    }
  }
  sprite_s* sprite = SpawnSprite(static_cast<int>(sector->index), position, STAT_FX, false);
  sprite->object->InitFx(sprite, fx);
  return sprite->object;
}

void qenSkarnActorFactoryLocal::GibObject(qenSkarnObject* object, int gibType) {
  GibObject(object, gibType, qenVec3(), qenVec3());
}

// Null means either that nothing was spawned or that the missile struck something at the muzzle
// and its impact has already been handled, so callers must not take null as a failure.
qenSkarnObject* qenSkarnActorFactoryLocal::SpawnMissile(qenSkarnObject* shooter, int type, const qenVec3& direction,
                                                        float side, float height) {
  if (!HasAuthority() || shooter == nullptr || shooter->m_pSpriteOwner == nullptr) {
    return nullptr;
  }
  skarnActorInfo_s* info = ActorInfoDef().GetInfo(type);
  sector_s* shooterSector = LevelSectorOrNull(shooter->m_pSpriteOwner->sectnum);
  if (info == nullptr || shooterSector == nullptr) {
    return nullptr;
  }
  const float yaw = shooter->m_yaw;
  const uint8_t missileClip = info->sprite.clipdist;
  // Half the sum of both clip distances, far enough ahead to clear the shooter: 16 and 48 give 64
  // * 0.125 * 4 = 32 units.
  const float reach = static_cast<float>(missileClip + shooter->m_pSpriteOwner->clipdist) * 0.125f * 4.0f;
  qenVec3 muzzle = PointAhead(shooter, side, reach, height);
  if (shooter->m_pPlayer != nullptr) {
    // A negative pitch looks up, as in FireActor, so aiming up raises the muzzle and aiming down
    // lowers it.
    muzzle.z -= std::sin(static_cast<float>(shooter->m_pitch)) * height;
  }

  clipInfo trace;
  // Traces from the shooter's middle to the muzzle, widened by the missile's clip distance, to
  // learn whether something stands between them.
  const bool hit = TraceFromObject(trace, shooter, shooterSector, muzzle, missileClip);
  bool blocked = false;
  qenVec3 start = muzzle;
  if (hit) {
    const wall_s* wall = trace.pContactWall;
    // Only an object or a wall with no sector behind it stops the shot. After other hits the
    // missile still flies, starting a little before the contact.
    blocked = trace.clipResult == CRF_OBJECT || (trace.clipResult == CRF_WALL && wall != nullptr && wall->nextsector < 0);
    if (blocked) {
      // Two units back from the contact against the yaw, so the impact does not start inside the
      // obstacle.
      start.x = trace.vInterceptVector.x - 2.0f * std::sin(yaw);
      start.y = trace.vInterceptVector.y - 2.0f * std::cos(yaw);
    } else {
      // A quarter of the clip distance, so 16 gives 4 units. The height stays that of the muzzle.
      const float back = static_cast<float>(missileClip) * 2.0f * 0.125f;
      start.x = trace.vInterceptVector.x - back * direction.x;
      start.y = trace.vInterceptVector.y - back * direction.y;
    }
  }
  sector_s* sector = trace.pContactSector != nullptr ? trace.pContactSector : shooterSector;
  // Looks 4 units along the flight, so a missile starting at a sector border is put into the
  // sector it is entering. If none is found there, the traced sector stands.
  const qenVec3 ahead(start.x + 4.0f * direction.x, start.y + 4.0f * direction.y, start.z);
  if (!sector->Inside(ahead.x, ahead.y)) {
    if (sector_s* found = qenSkarnLevel::FindSectorAtPoint(sector, ahead, false)) {
      sector = found;
    }
  }

  sprite_s* sprite = SpawnSprite(static_cast<int>(sector->index), start, STAT_MISSILE, true);
  if (sprite == nullptr) {
    return nullptr;
  }
  sprite->owner = static_cast<int16_t>(shooter->m_pSpriteOwner->index);
  sprite->playerOwner = ShooterPlayerNumber(shooter);
  sprite->type = static_cast<uint16_t>(type);
  qenSkarnObject* missile = sprite->object;
  // Owner, player number and type are set first, so they are in place when Init runs.
  missile->Init(sprite, info);
  // An angleOfs of 90 degrees leaves the missile facing along the shooter's yaw; other values turn
  // it from there.
  missile->m_yaw = (info->missile.angleOfs - 90.0f) * PI / 180.0f + yaw;
  // The xsprite exists because SpawnSprite was asked for one. -1 stands for no target, as 0 is a
  // valid sprite number.
  sprite->GetXSprite()->targetIdx = -1;
  // Halved after the trace, which used the full value from the actor info.
  sprite->SetClipdist(static_cast<uint8_t>(sprite->clipdist / 2));
  missile->AddVelocity(direction * info->missile.velocity);
  missile->m_flags |= AF_CONCUSS;
  if (blocked) {
    // The impact reads as if the missile had flown into the obstacle, so the trace is handed over
    // first. It comes last because it needs the finished missile.
    missile->m_clipInfo = trace;
    missile->OnMissileImpact();
    return nullptr;
  }
  if (info->missile.sfx >= 0) {
    missile->PlaySFX(info->missile.sfx, 0, 0);
  }
  return missile;
}

qenSkarnObject* qenSkarnActorFactoryLocal::FireActor(qenSkarnObject* thrower, int type, float side, float height,
                                                     float speed, float slope) {
  if (!HasAuthority() || thrower == nullptr || thrower->m_pSpriteOwner == nullptr) {
    return nullptr;
  }
  sector_s* throwerSector = LevelSectorOrNull(thrower->m_pSpriteOwner->sectnum);
  if (throwerSector == nullptr) {
    return nullptr;
  }
  const float yaw = thrower->m_yaw;
  // The same measure as a missile's reach, with the thrower's clip distance alone: 48 gives 24
  // units.
  const float reach = static_cast<float>(thrower->m_pSpriteOwner->clipdist) * 0.5f;
  qenVec3 start = PointAhead(thrower, side, reach, height);
  clipInfo trace;
  const bool hit = TraceFromObject(trace, thrower, throwerSector, start, 0);
  sector_s* sector = trace.pContactSector != nullptr ? trace.pContactSector : throwerSector;
  if (hit) {
    // Pulls the start back from the contact by twice the reach, which can place it behind the
    // thrower; the check below covers a start outside the sector.
    start.x = trace.vInterceptVector.x - 2.0f * reach * std::sin(yaw);
    start.y = trace.vInterceptVector.y - 2.0f * reach * std::cos(yaw);
  }
  if (!sector->Inside(start.x, start.y)) {
    // Falls back to the thrower's own spot; the raised height is kept.
    start.x = thrower->GetOrigin().x;
    start.y = thrower->GetOrigin().y;
  }
  sprite_s* sprite = SpawnSprite(static_cast<int>(sector->index), start, STAT_THING, true);
  if (sprite == nullptr) {
    return nullptr;
  }
  sprite->owner = static_cast<int16_t>(thrower->m_pSpriteOwner->index);
  sprite->playerOwner = ShooterPlayerNumber(thrower);
  sprite->type = static_cast<uint16_t>(type);
  qenSkarnObject* thing = sprite->object;
  thing->Init(sprite, nullptr);
  thing->m_yaw = yaw;
  // A pitch of 45 degrees up with no slope gives a rise of 1, so the thing climbs as fast as it
  // moves forward. The horizontal speed stays at `speed`, and the rise comes on top.
  const float rise = std::tan(qenAngle::Wrap(-static_cast<float>(thrower->m_pitch))) + slope;
  thing->SetVelocity(qenVec3(std::sin(yaw) * speed, std::cos(yaw) * speed, rise * speed));
  // Half of the thrower's motion is carried over, so this has to follow SetVelocity, which would
  // overwrite it.
  thing->AddVelocity(thrower->GetVelocity() * 0.5f);
  return thing;
}

// Turns the object itself into the explosion rather than spawning another sprite. An unknown name
// or a missing sprite leaves the object untouched.
void qenSkarnActorFactoryLocal::SpawnExplosion(qenSkarnObject* object, const char* name) {
  const skarnExpInfo_s* explosion = name != nullptr ? ExpInfo().GetExplosion(name) : nullptr;
  if (explosion == nullptr || object == nullptr || object->m_pSpriteOwner == nullptr) {
    return;
  }
  sprite_s* sprite = object->m_pSpriteOwner;
  const int32_t index = static_cast<int32_t>(sprite->index);
  xsprite_s* x = qenSkarnLevel::AllocXSprite(sprite->index);
  if (x == nullptr) {
    return;
  }
  // Cleared before the callback, so events the callback queues are not lost here.
  object->RemoveFromEventQueue();
  if (object->m_pActorInfo != nullptr && object->m_pActorInfo->explodeCallback >= 0) {
    // The object and its sprite are used again afterwards, so the callback must not free them;
    // only the xsprite is fetched anew.
    Trigger().Callback(index, object->m_pActorInfo->explodeCallback);
  }
  // Has to come before the explosion's own sound is started further down.
  object->StopSFX(-1, -1);
  object->Postpone(STAT_EXPLOSIONS);
  object->SetVelocity(qenVec3());
  object->m_flags |= AF_POST | AF_DISABLEALLEFFECTS | AF_CONCUSS;
  object->m_pExpInfo = explosion;
  x = qenSkarnLevel::AllocXSprite(sprite->index);  // the callback may have removed it
  if (x == nullptr) {
    return;
  }
  // The timing and shake values travel in the xsprite's data fields, cut to their low 16 bits.
  x->data1 = static_cast<uint16_t>(explosion->ticks);
  x->data2 = static_cast<uint16_t>(explosion->shakeSize);
  x->data4 = static_cast<uint16_t>(explosion->overallTime);
  x->targetIdx = 0;
  // From here on the sprite neither blocks movement nor stops hit scans.
  sprite->cstat = static_cast<uint16_t>(sprite->cstat & ~(SPRF_BLOCKING | SPRF_HITSCAN));
  // The random number is drawn only when the flag is set, so changing the flag also shifts the
  // draws that follow.
  if (explosion->randomSpriteFlip != 0 && Random() <= 16384) {
    sprite->cstat |= SPRF_FLIPX;
  }
  sprite->xrepeat = sprite->yrepeat = explosion->repeatxy;
  if (explosion->seq >= 0) {
    // The old sequence state is wiped only when a new sequence starts; an explosion without one
    // leaves it alone.
    object->m_seqState = skarnSeqState_s();
    object->PlaySEQ(explosion->seq);
  }
  if (explosion->sfx >= 0) {
    object->PlaySFX(explosion->sfx, 0, 0);
  }
  if (explosion->gibFx >= 0) {
    GibObject(object, explosion->gibFx, qenVec3(), qenVec3());
  }
  // Set after PlaySEQ, so the explosion's callback is the one that remains.
  object->m_seqCallback = explosion->seqCallback;
}
