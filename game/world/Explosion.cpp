// Explosions: the explosion objects of a tic (view shake, walls, direct damage, push and
// burning around them), the push itself, and the one-off radius damage of Explode and
// Shockwave. Sums of squares and the shake's quotient are taken in 64 bits.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/common/Stack.h"
#include "game/core/PlayState.h"
#include "game/definitions/ActorInfo.h"
#include "game/definitions/ExplosionInfo.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameSettings.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/level/LevelTile.h"
#include "game/resources/Tables.h"
#include "game/world/AI.h"
#include "game/world/ActorFactory.h"
#include "game/world/BodyControl.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"
#include "game/world/WorldHooks.h"

namespace {

constexpr int DAMAGE_TYPE_FIRE = 1;
constexpr int DAMAGE_TYPE_EXPLODE = 3;
constexpr uint16_t WALL_TRIGGER_IMPACT = 0x2;
constexpr int BURN_CALLBACK_DELAY = 5;
// Explode warns above this radius but does not reduce it.
constexpr int32_t LARGE_RADIUS = 4096;
constexpr int MAX_LOCAL_USERS = 8;
// Cleared on both sides of a glass wall when it breaks.
constexpr uint16_t GLASS_BITS = WF_BLOCKING | WF_MASKED | WF_HITSCAN;

// Damage is computed in 64 bits and saturates here, so a huge amount cannot wrap into a negative
// one.
int ClampToInt(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

int64_t Square(int64_t v) { return v * v; }

// Map-unit position of an object, truncated as the sprite record keeps it.
int32_t MapX(const qenSkarnObject& o) { return TruncToInt(o.GetOrigin().x * 8.0f); }
// The map's y and z run opposite to the object's. Its z is also 16 times finer than x and y (128
// against 8 per unit), which is why height differences are shifted right by 4 before they are
// squared with the others.
int32_t MapY(const qenSkarnObject& o) { return TruncToInt(o.GetOrigin().y * -8.0f); }
int32_t MapZ(const qenSkarnObject& o) { return TruncToInt(o.GetOrigin().z * -128.0f); }

// The sprites gathered around a point from a sector (posted objects left out).
qenStack<int> GatherSprites(int sector, const qenVec3& at, float radius, qenStack<int>* walls = nullptr) {
  qenStack<int> gathered(64);
  qenSkarnLevel::GatherSectorsInRadius(sector, at.x, at.y, radius, nullptr, walls, &gathered);
  qenStack<int> sprites(64);
  for (uint32_t i = 0; i < gathered.Length(); i++) {
    const sprite_s* sprite = qenSkarnLevel::GetSprite(gathered[i]);
    if (sprite != nullptr && !sprite->object->IsPost()) {
      sprites.Push(gathered[i]);
    }
  }
  return sprites;
}

// Looked up anew for each target, since damage to an earlier one may have changed what a gathered
// number refers to.
qenSkarnObject* GatheredObject(int sprite) {
  sprite_s* record = qenSkarnLevel::GetSprite(sprite);
  return record != nullptr ? record->object : nullptr;
}

// A burn callback for a target that is not burning yet and can burn, before it burns.
void PostBurnCallback(qenSkarnObject& target, int callback) {
  const xsprite_s* x = target.GetXSprite();
  // A negative callback means none here, so the built-in negative ids cannot be posted this way.
  if (x != nullptr && x->burnTime < 1 && callback >= 0 && target.GetDamageShift(DAMAGE_TYPE_FIRE) != 0) {
    // The delay of 5 runs 5, 3, 1, -1, so the callback fires on the third countdown.
    Trigger().PostCallback(static_cast<int32_t>(target.m_pSpriteOwner->index), BURN_CALLBACK_DELAY, callback);
  }
}

// The explosion's wall rules for one gathered wall.
void BlastWall(wall_s& wall) {
  xwall_s* x = wall.GetXWall();
  // A wall reacts only if it has an extra record with the impact flag, is not locked and has not
  // been used up as a one-shot.
  if (x == nullptr || (x->triggerFlags & WALL_TRIGGER_IMPACT) == 0 || x->bLocked || x->bIsTriggered) {
    return;
  }
  // Marked before the wall acts, so that the explosion's next tic, which gathers the wall again,
  // passes it over.
  if (x->b1Shot) {
    x->bIsTriggered = true;
  }
  // A decoupled wall sends its command to its channel and keeps its own state; channel 0 sends
  // nothing.
  if (x->bDecoupled) {
    if (x->txID != 0) {
      Trigger().SendEvent(static_cast<int>(wall.index), EV_PRIORITY_TYPE_WALL, x->txID, x->cmd);
    }
    return;
  }
  if (wall.type != WALL_GLASS) {
    SetWallState(&wall, !x->bState);
    return;
  }
  wall_s* other = wall.nextwall >= 0 && static_cast<uint32_t>(wall.nextwall) < qenSkarnLevel::g_nWalls.Length()
                     ? &qenSkarnLevel::g_nWalls[static_cast<uint32_t>(wall.nextwall)]
                     : nullptr;
  // Both sides of the glass must change together, or one side would still block after the other
  // has opened. The else branch puts the bits back on both.
  if (SetWallState(&wall, true)) {
    wall.cstat = static_cast<uint16_t>(wall.cstat & ~GLASS_BITS);
    if (other != nullptr) {
      other->cstat = static_cast<uint16_t>(other->cstat & ~GLASS_BITS);
    }
    ActorFactory()->GibWall(&wall, x);
  } else {
    const uint16_t solid = WF_BLOCKING | WF_MASKED | ((x->triggerFlags & WALL_TRIGGER_IMPACT) ? WF_HITSCAN : 0);
    wall.cstat |= solid;
    if (other != nullptr) {
      other->cstat |= solid;
    }
  }
  wall.dirtyFlags = WDF_ALL;
}

}  // namespace

// One tic of a live explosion: view shake, walls, then the sprites around it, and last the
// countdowns. In this method data1 gates the effect on sprites, data2 is the strength of the
// shake, and data4 only helps keep the object alive.
void qenSkarnObject::ProcessExplosion() {
  if (IsPost() || m_pSpriteOwner == nullptr) {
    return;
  }
  if (m_pExpInfo == nullptr) {
    PostDestroy();
    return;
  }
  xsprite_s* x = GetXSprite();
  QEN_ASSERT(x);  // "pXSprite"
  if (x == nullptr) {
    return;
  }
  const skarnExpInfo_s& explosion = *m_pExpInfo;
  const sprite_s& sprite = *m_pSpriteOwner;

  const qenSkarnWorldHooks_t& players = WorldHooks();
  for (uint32_t user = 0; user < MAX_LOCAL_USERS; user++) {
    if (!players.localUserActive(user)) {
      continue;
    }
    const uint32_t id = players.clientPlayerID(user);
    QEN_ASSERT(id < static_cast<uint32_t>(qenSkarnGame::MAX_PLAYERS));
    // Repeats the asserted condition, so an id out of range gives no player instead of a lookup
    // with a bad number.
    qenSkarnBodyControl* player =
        id < static_cast<uint32_t>(qenSkarnGame::MAX_PLAYERS) ? players.player(id) : nullptr;
    const qenSkarnObject* bodyObject = player != nullptr ? player->m_pObject : nullptr;
    const sprite_s* body = bodyObject != nullptr ? bodyObject->m_pSpriteOwner : nullptr;
    if (body == nullptr) {
      continue;
    }
    const int64_t dx = (sprite.x - body->x) >> 4;
    const int64_t dy = (sprite.y - body->y) >> 4;
    const int64_t dz = (sprite.z - body->z) >> 8;
    // The 262144 (512 squared) keeps the divisor above zero and sets the falloff. With data2 at 40
    // the shake grows by 10 at distance 0 and by 5 at 512 shifted units. The division is whole, so
    // a distant explosion adds nothing.
    player->m_fShake += static_cast<float>(static_cast<int64_t>(x->data2) * 65536 /
                                           (Square(dx) + Square(dy) + Square(dz) + 262144));
  }

  qenStack<int> walls(64);
  // The search uses twice the blast radius. Sprites are narrowed by CheckProximity below, while
  // the walls found are used without a further distance test.
  const qenStack<int> sprites =
      GatherSprites(sprite.sectnum, m_vOrigin, static_cast<float>(2 * explosion.blastRadius), &walls);
  // Wall states change only where this object has authority.
  if (HasAuthority()) {
    for (uint32_t i = 0; i < walls.Length(); i++) {
      if (wall_s* wall = qenSkarnLevel::GetWall(walls[i])) {
        BlastWall(*wall);
      }
    }
  }

  if (x->data1 != 0) {
    for (uint32_t i = 0; i < sprites.Length(); i++) {
      qenSkarnObject* target = GatheredObject(sprites[i]);
      // IsPost is asked again although the gathering already left posted objects out, because a
      // hit earlier in this loop may have posted this one.
      if (target == nullptr || target == this || target->IsPost() || target->m_pSpriteOwner == nullptr) {
        continue;
      }
      const int16_t status = target->m_pSpriteOwner->statnum;
      const skarnActorInfo_s* info = target->m_pActorInfo;
      // A target without actor info passes the flag test; with info, it must accept explosion
      // damage and must not be marked as taking none.
      if ((status != STAT_THING && status != STAT_DUDE) ||
          (info != nullptr && ((info->flags & ACTOR_DAMAGEDBYEXPLOSIONS) == 0 || (info->flags & ACTOR_NODAMAGE) != 0)) ||
          !target->CheckProximity(m_vOrigin, explosion.blastRadius, sprite.sectnum)) {
        continue;
      }
      // The push repeats every tic while data1 lasts, and it also deals damage of its own.
      if (explosion.impulse > 0) {
        target->ApplyExplosionPush(this, explosion.impulse);
      }
      // targetIdx serves as a latch: the first target to reach this point takes the direct damage,
      // and nothing in this method resets it. Later targets and later tics still get the push and
      // the burning.
      if (explosion.damage != 0 && x->targetIdx == 0) {
        // The random part is a fraction of randomFactor in 1/32768 steps: a roll of 16384 with a
        // factor of 50 adds 25.
        int64_t amount = explosion.damage + ((static_cast<int64_t>(Random()) * explosion.randomFactor) >> 15);
        x->targetIdx = 1;
        if (explosion.fadeDamage != 0) {
          const float dx = target->GetOrigin().x - m_vOrigin.x;
          const float dy = target->GetOrigin().y - m_vOrigin.y;
          const int64_t fade = explosion.fadeDamageFactor;
          // The fade factor is both a bonus near the centre and the least damage. With a factor of
          // 20 and an amount of 50, a horizontal distance of 30 gives 40 - 30 + 50 = 60, and a
          // distance of 100 gives -10, raised to 20.
          amount = std::max(fade, 2 * fade - TruncToInt(std::sqrt(dx * dx + dy * dy)) + amount);
        }
        target->ApplyDamage(this, explosion.damageType, ClampToInt(amount * 16));
      }
      // The sprite is tested again because the damage just dealt may have taken it from the
      // target.
      xsprite_s* tx = target->m_pSpriteOwner != nullptr ? target->GetXSprite() : nullptr;
      if (explosion.burnTime != 0 && tx != nullptr) {
        // Must come before Burn, as PostBurnCallback turns down a target that is already burning.
        if (tx->burnTime == 0 && (target->m_flags & AF_DEAD) == 0) {
          PostBurnCallback(*target, explosion.burnCallback);
        }
        target->Burn(this, 2 * explosion.burnTime);
      }
    }
  }

  // The subtraction is done in int and stopped at 0, so a counter of 1 ends at 0 and does not wrap
  // to 65535. A data1 of 10 gives five tics of effect on sprites.
  x->data1 = static_cast<uint16_t>(std::max(x->data1 - 2, 0));
  x->data2 = static_cast<uint16_t>(std::max(x->data2 - 2, 0));
  x->data4 = static_cast<uint16_t>(std::max(x->data4 - 2, 0));
  // The object outlives its counters until its animation has stopped, and outlives the animation
  // until all three counters are 0.
  if (!m_seqState.bPlaying && x->data1 == 0 && x->data2 == 0 && x->data4 == 0) {
    PostDestroy();
  }
}

// Throws this object away from the explosion by strength, distance, size and mass, then damages
// it. The damage is dealt even when the explosion does not concuss or the mass is 0, since those
// only skip the velocity change.
void qenSkarnObject::ApplyExplosionPush(qenSkarnObject* explosion, int impulse) {
  levelArtTile_t tile{};
  const bool hasTile = m_pSpriteOwner != nullptr && GetLevelArtTile(m_pSpriteOwner->picnum, tile);
  QEN_ASSERT(hasTile);  // "pArtTile"
  if (!hasTile || explosion == nullptr || m_pActorInfo == nullptr) {
    return;
  }
  // Differences point from the explosion to this object, so positive factors push outward. The z
  // difference is taken with up as positive, unlike MapZ, so vz is added below while vy, in map
  // direction, is subtracted.
  const int64_t bx = MapX(*this) - MapX(*explosion);
  const int64_t by = MapY(*this) - MapY(*explosion);
  const int64_t bz = (static_cast<int64_t>(TruncToInt(m_vOrigin.z * 128.0f)) -
                      TruncToInt(explosion->GetOrigin().z * 128.0f)) >>
                     4;
  const int64_t distance = Square(bx) + Square(by) + Square(bz) + 262144;
  if (distance < 1) {
    return;
  }
  // Equals the impulse at distance 0 and halves at 512 map units: an impulse of 600 gives 300
  // there.
  const int64_t h = static_cast<int64_t>(impulse) * 262144 / distance;
  const float mass = m_pActorInfo->mass;
  if (explosion->IsConcuss() && mass > 0.0f) {
    const sprite_s& s = *m_pSpriteOwner;
    // The cast comes first so that the whole product of repeats and tile size is formed in 64
    // bits.
    const int64_t area = (static_cast<int64_t>(s.yrepeat) * s.xrepeat * tile.width * tile.height) >> 1;
    // A mass between 0 and 1 counts as 1, not as a division by zero.
    const int64_t t = h * area / std::max<int64_t>(TruncToInt(mass), 1);
    const float vx = static_cast<float>((t * bx) >> 16) / 65536.0f * 0.5f;
    const float vy = static_cast<float>((t * by) >> 16) / 65536.0f * 0.5f;
    const float vz = static_cast<float>((t * bz) >> 16) / 65536.0f * 0.5f;
    SetVelocityXY(m_vVelocity.x + vx, m_vVelocity.y - vy);
    SetVelocityZ(m_vVelocity.z + vz);
    // The AI's move direction takes the same horizontal change, which keeps it in step with the
    // new velocity.
    if (m_pAI != nullptr) {
      m_pAI->m_vMoveDir[0] += vx;
      m_pAI->m_vMoveDir[1] -= vy;
    }
  }
  // Half of the distance-scaled impulse, credited to the owner of the explosion and not to the
  // explosion object: 300 becomes 150.
  ApplyDamage(explosion->m_pSpriteOwner->GetOwnerObject(), DAMAGE_TYPE_EXPLODE, ClampToInt(h * 256 / 512));
}

// Hurts things and dudes around this object once, with damage falling off in a straight line.
// Damage is credited to the owner of the source sprite, burning to this object.
void qenSkarnObject::Explode(int radius, int damageType, int falloff, int base, int16_t burnTime, bool hurtThings,
                             bool hurtDudes, bool hurtSource, int burnCallback) {
  if (m_pSpriteOwner == nullptr) {
    return;
  }
  const sprite_s& source = *m_pSpriteOwner;
  if (radius > LARGE_RADIUS) {
    qenSkarnDeveloperMessages::Warning(
        "qenSkarnObject::Explode: Detected a very large radius (radius: %i, type: %i, statnum: %i, index: %i, org: "
        "%s, sector: %i)\n",
        radius, static_cast<int>(source.type), static_cast<int>(source.statnum), static_cast<int>(source.index),
        m_vOrigin.ToString().c_str(), static_cast<int>(source.sectnum));
  }
  const qenStack<int> sprites = GatherSprites(source.sectnum, m_vOrigin, static_cast<float>(radius));
  const int64_t range = static_cast<int64_t>(radius) * 16;
  qenSkarnObject* responsible = source.GetOwnerObject();
  // The owner number is compared only when the source is a thing.
  const bool ownedThing = source.statnum == STAT_THING;
  for (uint32_t i = 0; i < sprites.Length(); i++) {
    qenSkarnObject* target = GatheredObject(sprites[i]);
    if (target == nullptr || target->m_pSpriteOwner == nullptr) {
      continue;
    }
    const sprite_s& t = *target->m_pSpriteOwner;
    const bool ownedBySource = ownedThing && source.owner == static_cast<int16_t>(t.index);
    bool hurt = false;
    if (hurtDudes && t.statnum == STAT_DUDE) {
      // Without hurtSource, both this object and the dude that owns it are spared.
      hurt = hurtSource || (target != this && !ownedBySource);
    } else if (hurtThings && t.statnum == STAT_THING) {
      const xsprite_s* tx = target->GetXSprite();
      // A locked thing is spared, while one without an extra record can be hurt.
      hurt = (tx == nullptr || !tx->bLocked) && (hurtSource || !ownedBySource);
    }
    if (!hurt || (t.cstat & SPRF_INVISIBLE) != 0 || !target->CheckProximity(m_vOrigin, ClampToInt(range), source.sectnum)) {
      continue;
    }
    const int64_t dx = MapX(*target) - MapX(*this);
    const int64_t dy = MapY(*target) - MapY(*this);
    const int64_t dz = (static_cast<int64_t>(MapZ(*target)) - MapZ(*this)) >> 4;
    const uint64_t sum = static_cast<uint64_t>(Square(dx) + Square(dy) + Square(dz));
    // TableSqrt takes 32 bits. Without the limit a larger sum would wrap, and a far target could
    // seem close.
    int64_t distance = TableSqrt(static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX)));
    if (target->m_pPlayer == nullptr) {
      // Anything but a player counts as 32 map units nearer, so it takes slightly more damage and
      // is reached slightly further out.
      distance = std::max<int64_t>(distance - 32, 0);
    }
    if (range < distance) {
      continue;
    }
    int64_t scaled = falloff;
    if (distance > 0 && range > 0) {
      // Runs from the full falloff at the centre to 0 at the edge, where base alone remains. With
      // radius 100 the range is 1600; at distance 400 a falloff of 80 gives 80 * 1200 / 1600 = 60,
      // and a base of 10 makes 70, passed on as 1120.
      scaled = scaled * (range - distance) / range;
    }
    target->ApplyDamage(responsible, damageType, ClampToInt((base + scaled) * 16));
    if (burnTime != 0) {
      // Posted ahead of Burn for the same reason as in ProcessExplosion.
      PostBurnCallback(*target, burnCallback);
      target->Burn(this, burnTime);
    }
  }
}

// Like Explode a single pass over things and dudes, but distance is horizontal, and beyond the
// falloff the damage depends on base alone instead of ending.
void qenSkarnObject::Shockwave(int radius, int damageType, int base) {
  if (m_pSpriteOwner == nullptr) {
    return;
  }
  const sprite_s& source = *m_pSpriteOwner;
  const qenStack<int> sprites = GatherSprites(source.sectnum, m_vOrigin, static_cast<float>(radius));
  qenSkarnObject* responsible = source.GetOwnerObject();
  for (uint32_t i = 0; i < sprites.Length(); i++) {
    qenSkarnObject* target = GatheredObject(sprites[i]);
    if (target == nullptr || target->m_pSpriteOwner == nullptr || target->IsPost()) {
      continue;
    }
    const sprite_s& t = *target->m_pSpriteOwner;
    if ((t.statnum != STAT_THING && t.statnum != STAT_DUDE) ||
        !target->CheckProximity(m_vOrigin, radius, source.sectnum)) {
      continue;
    }
    const float dx = (target->GetOrigin().x - m_vOrigin.x) * 8.0f;
    const float dy = (target->GetOrigin().y - m_vOrigin.y) * 8.0f;
    // With radius 100 and base 40, a target 800 map units away gives 140 - 50 = 90.
    const int64_t f = static_cast<int64_t>(radius) + base - (TruncToInt(std::sqrt(dx * dx + dy * dy)) >> 4);
    if (t.statnum == STAT_DUDE) {
      // Dudes take half: the 90 above becomes 45, passed on as 720. A negative value falls back to
      // half the base.
      int64_t amount = 16 * (f < 0 ? base / 2 : f / 2);
      // The dude that owns the source takes half of that again.
      if (source.owner == static_cast<int16_t>(t.index)) {
        amount /= 2;
      }
      target->ApplyDamage(responsible, damageType, ClampToInt(amount));
    } else {
      const xsprite_s* tx = target->GetXSprite();
      // Unlike in Explode, a thing without an extra record is left unharmed.
      if (tx != nullptr && !tx->bLocked) {
        target->ApplyDamage(responsible, damageType, ClampToInt(16 * (f < 0 ? base : f)));
      }
    }
  }
}
