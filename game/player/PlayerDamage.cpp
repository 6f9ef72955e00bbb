// Damage to a player's body (god modes, team rules, armour, pain, death with its killer
// bookkeeping and the kneeling fatality, the suicide statistic), the dead player's tic
// (facing the killer, the death view, the respawn request), drowning and the kill taunt.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/framework/interface/Cvar.h"
#include "engine/math/Random.h"
#include "game/definitions/ActorInfo.h"
#include "game/definitions/DamageInfo.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/player/Achievements.h"
#include "game/player/Player.h"
#include "game/player/PlayerHooks.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/Tables.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"

namespace {

// Turns a blow into lost health, pain or death, and then runs the dead player's tics until the
// respawn request. Damage is the entry: it filters and reduces the amount, and either plays pain
// or calls Death, which records the killer and may leave the player kneeling. A kneeling player
// has health 0 and PF_FATALITY, and takes one more blow through Damage to end it, from DeadThink
// if nobody else deals it. The machine with authority decides by health, the others by the host's
// flags passed in. FindKiller's results steer the dead view in DeadThink.
constexpr int DAMAGE_TYPE_PUMMEL = 0;
constexpr int DAMAGE_TYPE_HITSCAN = 2;
constexpr int DAMAGE_TYPE_EXPLODE = 3;
constexpr int DAMAGE_TYPE_CHOKE = 4;
constexpr int DAMAGE_TYPES = 8;
// Damage amounts are in 1/16 points, so the thresholds below read as 10 points (160), 9 points
// (144) and 1 point (16).
constexpr int16_t MAX_DAMAGE_FLASH = 600;
constexpr int PAIN_FIRST_ENTRY = 160;  // a blow this hard plays the first pain sound
constexpr int GIB_EXPLOSION = 144;     // a killing explosion below this counts as pummel
constexpr int FATALITY_BLOW = 16;      // a killing blow below this may bring the kneeling state
constexpr int FATALITY_CHANCE = 8192;
constexpr uint16_t TYPE_PLAYER_PROXY = 431;  // a sprite that kills on behalf of the player in its data4
constexpr uint16_t XSECTOR_TRIGGER_EXIT = 0x10;
constexpr int SUICIDE_TARGET = 10;
// Compared with m_nDeathTicks, which DeadThink raises by 2 a call: 720 is passed on the 361st
// call, 360 on the 181st, 60 on the 31st.
constexpr int32_t FATALITY_TICKS = 720;  // death ticks before a kneeling player dies for good
constexpr int32_t RESPAWN_TICKS_SINGLE = 360;
constexpr int32_t RESPAWN_TICKS_OTHER = 60;
// 50 points for the kneeling player's end and 3 points for each drowning hit, in the same 1/16
// units.
constexpr int FATALITY_DAMAGE = 800;
constexpr int DROWN_DAMAGE = 48;
constexpr int32_t TAUNT_COOLDOWN = 3600;

// The object of a sprite number held by the record (from a snapshot too); null when the
// number names no sprite with an object.
qenSkarnObject* SpriteObject(int32_t sprite) {
  // The sign is tested before the cast, since -1 is the usual "none" and would become a huge
  // unsigned index.
  if (sprite < 0 || static_cast<uint32_t>(sprite) >= qenSkarnLevel::g_nSprites.Length()) {
    return nullptr;
  }
  const sprite_s* s = qenSkarnLevel::g_nSprites[static_cast<uint32_t>(sprite)];
  return s != nullptr ? s->object : nullptr;
}

sprite_s* LevelSprite(int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= qenSkarnLevel::g_nSprites.Length()) {
    return nullptr;
  }
  return qenSkarnLevel::g_nSprites[static_cast<uint32_t>(index)];
}

// The player number a sprite carries; -1 for none or a number outside the players.
int32_t CarriedPlayer(const sprite_s* sprite) {
  const int32_t number = sprite->playerOwner;
  return number >= 0 && number < qenSkarnGame::MAX_PLAYERS ? number : -1;
}

// The player behind a source: the number its sprite carries, else the player of its owner
// sprite's object, else its own.
qenSkarnPlayer* SourcePlayer(const qenSkarnObject* source) {
  // The order matters: a carried player number wins over the owner, and a sprite with an owner is
  // judged by that owner alone, so an owner without a player gives null. A non-null source must
  // have its sprite; Damage turns one without it into null first.
  if (source == nullptr) {
    return nullptr;
  }
  const sprite_s* sprite = source->m_pSpriteOwner;
  if (const int32_t number = CarriedPlayer(sprite); number >= 0) {
    return PlayerMgr()->GetPlayer(static_cast<uint32_t>(number));
  }
  if (sprite->owner >= 0) {
    const qenSkarnObject* owner = SpriteObject(sprite->owner);
    return owner != nullptr ? PlayerOf(owner->m_pPlayer) : nullptr;
  }
  return PlayerOf(source->m_pPlayer);
}

// What the body's armour slots protecting against the type take of the amount, lowering
// the slots; every slot sees the whole amount.
int64_t AbsorbByArmour(qenArray<int16_t>& armour, const skarnActorInfo_s* info, int damageType, int amount) {
  if (info == nullptr) {
    return 0;
  }
  const qenArray<qenArray<int16_t>>& protection = info->player.armorProtection;
  int64_t absorbed = 0;
  // The armour list and the definition's protection list can differ in length; only slots present
  // in both are looked at.
  const uint32_t slots = std::min(armour.Length(), protection.Length());
  for (uint32_t i = 0; i < slots; i++) {
    const int32_t value = armour[i];
    if (value < 1 || !protection[i].Contains(static_cast<int16_t>(damageType))) {
      continue;
    }
    // A slot takes a quarter of the amount at least and nears 7/8 of it as its value nears 3200.
    // With amount 160 and value 1600: quarter 40, 7/8 is 140, so 40 + 100 * 1600 / 3200 = 90; the
    // slot falls to 1510 and 70 gets through. The 64-bit arithmetic keeps the products from
    // overflowing.
    const int64_t quarter = amount / 4;
    const int64_t take = quarter + ((static_cast<int64_t>(amount) * 7 / 8 - quarter) * value) / 3200;
    // The slot stops at 0 but its whole share still counts as absorbed. Several slots against one
    // type each add a share, so the sum can exceed the amount; the caller handles a remainder
    // below 1.
    armour[i] = static_cast<int16_t>(std::max<int64_t>(value - take, 0));
    absorbed += take;
  }
  return absorbed;
}

}  // namespace

void qenSkarnPlayer::Damage(qenSkarnObject* source, int damageType, int amount, uint32_t flags) {
  qenSkarnObject* body = m_pObject;
  if ((m_flags & PF_GOD) != 0 || body == nullptr || body->m_pSpriteOwner == nullptr) {
    return;
  }
  // The type may come from a peer's snapshot.
  if (damageType < 0 || damageType >= DAMAGE_TYPES) {
    qenSkarnDeveloperMessages::Warning("qenSkarnPlayer::Damage: Damage type %d is out of range\n", damageType);
    return;
  }
  xsprite_s* x = body->GetXSprite();
  if (x == nullptr) {
    return;
  }
  // SourcePlayer, FindKiller and IsOwnDoing read the source's sprite without a test, so a source
  // that has lost its sprite counts as no source from here on.
  if (source != nullptr && source->m_pSpriteOwner == nullptr) {
    source = nullptr;
  }
  const bool authority = HasAuthority();
  int64_t left = amount;
  if (authority) {
    // The team rules come before the armour so that a refused blow wears none of it. Blows without
    // a player behind them and the player's own always pass this test.
    const qenSkarnPlayer* from = SourcePlayer(source);
    if (!cvarSvFriendlyFire.GetBool(0) && from != nullptr && from != this) {
      if (qenSkarnGame::g_eGameMode == GAMEMODE_COOPERATIVE ||
          (qenSkarnGame::g_eGameMode == GAMEMODE_TEAM && from->m_nTeam == m_nTeam)) {
        return;
      }
    }
    left -= AbsorbByArmour(m_armor, body->m_pActorInfo, damageType, amount);
  }
  // A blow the armour took whole ends here: no damage callback, no flash and no pain sound.
  if (left < 1) {
    return;
  }
  amount = static_cast<int>(left);
  const int32_t index = static_cast<int32_t>(body->m_pSpriteOwner->index);
  const skarnActorInfo_s* info = body->m_pActorInfo;
  if (info != nullptr && info->onDamageCallback >= 0) {
    Trigger().Callback(index, damageType, info->onDamageCallback);
  }
  // The flash adds an eighth of the damage (160 adds 20) and is computed in 32 bits before the
  // cap, so it cannot overflow its 16-bit field.
  m_wDamageFlash = static_cast<int16_t>(std::min<int32_t>(m_wDamageFlash + (amount >> 3), MAX_DAMAGE_FLASH));
  // With authority, health 0 means dead or kneeling. Without it, the sign is that this record
  // still kneels while the host's flags no longer say so: the host has ended the kneeling state.
  const bool alreadyDead = authority ? x->health == 0
                                     : (m_flags & PF_FATALITY) != 0 && (flags & PF_FATALITY) == 0;
  if (alreadyDead) {
    // The kneeling player's end. The flag is cleared before the callback, so the state ends once;
    // a body already dead without the flag only goes through the common steps below.
    if ((m_flags & PF_FATALITY) != 0) {
      body->KillSEQ();
      m_flags &= ~PF_FATALITY;
      if (info != nullptr && info->player.fatalityCallback >= 0) {
        Trigger().Callback(index, damageType, info->player.fatalityCallback);
      }
    }
  } else {
    const int64_t rest = static_cast<int64_t>(x->health) - amount;
    // The health left before clamping, which the death callback receives: health 100 and a blow of
    // 160 give -60, while the stored health becomes 0, or 1 for a demigod.
    const int overkill = static_cast<int>(std::max<int64_t>(rest, INT32_MIN));
    x->health = static_cast<int32_t>(std::max<int64_t>(rest, (m_flags & PF_DEMIGOD) != 0 ? 1 : 0));
    // Without authority, health 0 alone does not kill: death waits for PF_DEAD in the host's
    // flags, and a record that already has PF_DEAD does not run Death again.
    const bool alive = authority ? x->health > 0 : (m_flags & PF_DEAD) != 0 || (flags & PF_DEAD) == 0;
    if (alive) {
      if (x->health > 0) {
        PlayPainSound(damageType, amount);
      }
      return;
    }
    Death(source, damageType, amount, overkill, flags);
  }
  // Both the kneeling player's end and a death.
  sector_s* sector = body->GetSector();
  const xsector_s* xsector = sector != nullptr ? sector->GetXSector() : nullptr;
  // A body that dies in a sector with an exit trigger counts as having left it, so the sector's
  // trigger fires at the death.
  if (xsector != nullptr && (xsector->triggerFlags & XSECTOR_TRIGGER_EXIT) != 0) {
    Trigger().TriggerSector(sector, EV_CMD_EXITED);
  }
  Trigger().TriggerSprite(body, EV_CMD_OFF);
  // A callback above may have started a sequence of its own; the default death sequence must not
  // replace it.
  if (!body->m_seqState.bPlaying) {
    body->PlayDeathSequence(damageType);
  }
  m_flags |= PF_DEAD;
  body->m_flags |= AF_DEAD;
  // A dead body is no client's to place: the host's own physics lets it fall and be pushed,
  // and a client's own dead body goes where the host's frames put it.
  UpdateBodyRole();
  // A null source is nobody's doing, so drowning and the timed end of the kneeling state do not
  // count as suicide.
  if (qenSkarnGame::g_eGameMode == GAMEMODE_SINGLEPLAYER && IsOwnDoing(source)) {
    const int user = PlayerMgr()->GetLocalNumForPlayer(this);
    if (user >= 0) {
      IncrementAchievementStat("ACH_SUICIDE", "NumSuicides", SUICIDE_TARGET, 1, user);
    }
    AddMessage("You killed yourself!");
  }
}

// Runs only for a body that still has health after the blow. A weaker blow draws from the whole
// list, the first sound included; the modulo relies on the empty list having been turned away.
void qenSkarnPlayer::PlayPainSound(int damageType, int amount) {
  const qenSkarnDamageInfo::data_t* sounds = DamageInfo().FindByType(static_cast<int16_t>(damageType));
  if (sounds == nullptr || sounds->painSfx.IsEmpty()) {
    return;
  }
  const uint32_t count = sounds->painSfx.Length();
  const uint32_t pick = amount >= PAIN_FIRST_ENTRY ? 0 : static_cast<uint32_t>(Math::SysRand()) % count;
  m_pObject->PlaySFX(sounds->painSfx[pick], 0, 6);
}

bool qenSkarnPlayer::IsOwnDoing(const qenSkarnObject* source) const {
  if (source == nullptr) {
    return false;
  }
  const sprite_s* sprite = source->m_pSpriteOwner;
  // The three cases cover the body itself, something that carries this player's number, and
  // something whose owner is the body's sprite.
  return source == m_pObject || sprite->playerOwner == m_nPlayerNum ||
         sprite->owner == static_cast<int32_t>(m_pObject->m_pSpriteOwner->index);
}

// Runs once Damage has found the player no longer alive; Damage then sets the dead flags, also
// when the player was left kneeling here.
void qenSkarnPlayer::Death(qenSkarnObject* source, int damageType, int amount, int overkill, uint32_t flags) {
  qenSkarnObject* body = m_pObject;
  const int32_t index = static_cast<int32_t>(body->m_pSpriteOwner->index);
  // Needed without authority, where the host's word can bring the death while the health held here
  // is still above 0.
  body->GetXSprite()->health = 0;
  body->KillSEQ();
  body->StopSFX(-1, -1);
  m_nDeathTicks = 0;
  const bool authority = HasAuthority();
  if (authority) {
    FindKiller(source);
  }
  int kind = damageType;
  // Amounts arriving here are at least 1, so -25 serves as a mark: only a blow under 16 passes the
  // "amount < -20" test below. A blow of 10 becomes a hitscan death that may kneel; an explosion
  // of 100 becomes pummel, one of 150 stays an explosion.
  if (amount < FATALITY_BLOW) {
    kind = DAMAGE_TYPE_HITSCAN;
    amount = -25;
  } else if (damageType == DAMAGE_TYPE_EXPLODE && amount < GIB_EXPLOSION) {
    kind = DAMAGE_TYPE_PUMMEL;
  }
  if (authority) {
    // The host draws the chance, and only in modes above cooperative; other machines follow the
    // PF_FATALITY flag they are given, so all show the same outcome.
    if (amount < -20 && qenSkarnGame::g_eGameMode > GAMEMODE_COOPERATIVE && Random() <= FATALITY_CHANCE) {
      EnterFatality(kind, body, m_nFraggerSprite);
    }
  } else if ((m_flags & PF_FATALITY) == 0 && (flags & PF_FATALITY) != 0) {
    EnterFatality(kind, body, m_nFraggerSprite);
  }
  // A kneeling player gets neither the death callback nor modeFrag here; the blow that ends the
  // state runs fatalityCallback in Damage instead.
  if ((m_flags & PF_FATALITY) == 0) {
    const skarnActorInfo_s* info = body->m_pActorInfo;
    if (info != nullptr && info->onDeathCallback >= 0) {
      Trigger().Callback(index, kind, overkill, info->onDeathCallback);
    }
    PlayerModeHooks().modeFrag(this);
  }
}

void qenSkarnPlayer::FindKiller(const qenSkarnObject* source) {
  const int32_t own = static_cast<int32_t>(m_pObject->m_pSpriteOwner->index);
  // Both are cleared first, so a death by no source or by the player's own body leaves no killer
  // from an earlier life.
  m_nFraggerSprite = -1;
  m_nFraggerPlayer = -1;
  if (source != nullptr && source != m_pObject) {
    const sprite_s* sprite = source->m_pSpriteOwner;
    m_nFraggerPlayer = CarriedPlayer(sprite);
    if (m_nFraggerPlayer < 0) {
      // Without a player number, the owner's sprite stands for what it launched: a source owned by
      // sprite 57 gives 57, one without an owner gives its own index.
      m_nFraggerSprite = sprite->owner >= 0 ? sprite->owner : static_cast<int32_t>(sprite->index);
    }
  }
  auto credit = [&](qenSkarnPlayer* killer) {
    m_nFraggerPlayer = killer->m_nPlayerNum;
    // The victim is kept as the sprite index of its body, not as a player number.
    killer->m_nLastVictim = own;
  };
  if (m_nFraggerPlayer < 0 && m_nFraggerSprite >= 0) {
    const sprite_s* sprite = LevelSprite(m_nFraggerSprite);
    if (sprite != nullptr && sprite->type == TYPE_PLAYER_PROXY) {
      // Its data4 names a player; only the eight players are accepted.
      const xsprite_s* proxy = sprite->GetXSprite();
      const int32_t number = proxy != nullptr ? proxy->data4 : -1;
      qenSkarnPlayer* player =
          number >= 0 && number < qenSkarnGame::MAX_PLAYERS ? PlayerMgr()->GetPlayer(static_cast<uint32_t>(number))
                                                             : nullptr;
      if (player != nullptr && player->m_bActive && player->m_pObject != nullptr &&
          player->m_pObject->m_pSpriteOwner != nullptr) {
        // From here the proxy's player stands in its place, so the lookup below finds that
        // player's body and credits it.
        m_nFraggerSprite = static_cast<int32_t>(player->m_pObject->m_pSpriteOwner->index);
      }
    }
    const qenSkarnObject* killer = SpriteObject(m_nFraggerSprite);
    if (killer != nullptr && killer->m_pPlayer != nullptr && killer->m_pPlayer->m_bActive) {
      credit(PlayerOf(killer->m_pPlayer));
    }
  } else if (m_nFraggerPlayer >= 0) {
    qenSkarnPlayer* killer = PlayerMgr()->GetPlayer(static_cast<uint32_t>(m_nFraggerPlayer));
    if (killer != nullptr && killer->m_bActive) {
      // The player was known by number, so the sprite is filled in from its body; with no body it
      // stays -1 and DeadThink turns to nobody.
      if (killer->m_pObject != nullptr && killer->m_pObject->m_pSpriteOwner != nullptr) {
        m_nFraggerSprite = static_cast<int32_t>(killer->m_pObject->m_pSpriteOwner->index);
      }
      killer->m_nLastVictim = own;
    }
  }
}

void qenSkarnPlayer::EnterFatality(int deathKind, qenSkarnObject* body, int32_t killer) {
  if (body == nullptr || body->m_pSpriteOwner == nullptr) {
    return;
  }
  // The flag belongs to the player of the given body, which need not be this record; this record
  // serves only when the body names none.
  qenSkarnPlayer* player = body->m_pPlayer != nullptr ? PlayerOf(body->m_pPlayer) : this;
  player->m_flags |= PF_FATALITY;
  const qenSkarnDamageInfo::data_t* sounds = DamageInfo().FindByType(static_cast<int16_t>(deathKind));
  if (sounds != nullptr && !sounds->deathSfx.IsEmpty()) {
    const uint32_t pick = static_cast<uint32_t>(Math::SysRand()) % sounds->deathSfx.Length();
    body->PlaySFX(sounds->deathSfx[pick], 3, 2);
  }
  if (xsprite_s* x = body->GetXSprite()) {
    // The killer may be -1 here, when FindKiller found none.
    x->targetIdx = killer;
  }
  const skarnActorInfo_s* info = body->m_pActorInfo;
  if (info != nullptr && info->player.enterFatalityCallback >= 0) {
    Trigger().Callback(static_cast<int32_t>(body->m_pSpriteOwner->index), deathKind,
                       info->player.enterFatalityCallback);
  }
}

void qenSkarnPlayer::DeadThink() {
  qenSkarnObject* body = m_pObject;
  if (body == nullptr || body->m_pSpriteOwner == nullptr) {
    return;
  }
  if (m_nFraggerSprite != -1) {
    const qenSkarnObject* killer = SpriteObject(m_nFraggerSprite);
    if (killer != nullptr && killer != body && killer->m_pSpriteOwner != nullptr) {
      // The x difference is the first argument, so an angle of 0 points along +y and a quarter
      // turn along +x.
      body->m_yaw = std::atan2(killer->GetOrigin().x - body->GetOrigin().x,
                               killer->GetOrigin().y - body->GetOrigin().y);
    }
  }
  m_nDeathTicks += 2;
  // The angle reaches 1024 at 128 death ticks, the 64th call, and the horizon stays still from
  // then on.
  const int t = std::min(m_nDeathTicks * 8, 1024);
  m_fHorizon = static_cast<float>((((BSin(t) >> 15) * 120) >> 16) - 60);
  // No respawn request is heard while kneeling. The final blow meets health 0, so Damage clears
  // PF_FATALITY; m_nDeathTicks is not restarted and is past either respawn wait by then, so the
  // use key works from the next call.
  if (m_flags & PF_FATALITY) {
    if (m_nDeathTicks > FATALITY_TICKS && HasAuthority()) {
      body->ApplyDamage(nullptr, DAMAGE_TYPE_HITSCAN, FATALITY_DAMAGE);
    }
    return;
  }
  const int32_t wait =
      qenSkarnGame::g_eGameMode == GAMEMODE_SINGLEPLAYER ? RESPAWN_TICKS_SINGLE : RESPAWN_TICKS_OTHER;
  if (m_nDeathTicks > wait && HasAuthority() && (m_cmd.buttons & (1u << INPUT_ACTION_USE))) {
    PlayerModeHooks().onPlayerDeath(this);
  }
}

void qenSkarnPlayer::UpdateDrowning() {
  // One tic above water restores the whole air supply and forgets how far the drowning had gone.
  if (!IsSubmerged()) {
    m_nAirTime = FULL_AIR;
    m_wDrownCounter = 0;
    return;
  }
  // Only even level tics count, so 1200 units of air at 4 a step last 300 steps, or 600 tics.
  if (qenSkarnGame::g_levelTics & 1) {
    return;
  }
  m_nAirTime = std::max(m_nAirTime - 4, 0);
  if (m_nAirTime > 0) {
    m_wDrownCounter = 0;
    return;
  }
  const xsprite_s* x = m_pObject->GetXSprite();
  if (x == nullptr || x->health <= 0) {
    return;
  }
  // The counter grows for as long as the player stays under without air, and a hit does not reset
  // it, so hits become more and more likely: the bound compared with Random() is 2 at the first
  // step, 4 at the second.
  m_wDrownCounter = static_cast<int16_t>(m_wDrownCounter + 4);
  if (Random() < m_wDrownCounter / 2) {
    m_pObject->ApplyDamage(nullptr, DAMAGE_TYPE_CHOKE, DROWN_DAMAGE);
  }
}

void qenSkarnPlayer::PlayKillTaunt() {
  qenSkarnObject* body = m_pObject;
  if (body == nullptr || body->m_pActorInfo == nullptr) {
    return;
  }
  const qenArray<int16_t>& taunts = body->m_pActorInfo->player.explodeTauntSFX;
  const qenCvar* quips = Cvar_Find("g_explosionQuips");
  const int user = PlayerMgr()->GetLocalNumForPlayer(this);
  // A missing cvar allows the taunt. A player who is not local has no user number, so the first
  // user's setting is read.
  if (taunts.IsEmpty() || (quips != nullptr && !quips->GetBool(std::max(user, 0))) || m_nTauntCooldown >= 1) {
    return;
  }
  // Failing the draw leaves the cooldown alone, so the next explosive kill may try again at once.
  if (Random() <= 8192) {
    return;
  }
  body->PlaySFX(taunts[static_cast<uint32_t>(Math::RandMax(static_cast<int>(taunts.Length())))], 0, 0);
  m_nTauntCooldown = TAUNT_COOLDOWN;
}
