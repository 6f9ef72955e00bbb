/*
 * Sets up a player's state for a life or a new game, ties the player to its body and keeps a ring
 * of the places the body has been. ResetForNewGame builds on Reset, adding health, weapons,
 * ammunition and armour, while SetupSpawn measures the body first and then calls Reset. Whatever
 * moves the body during set-up must be followed by RefillHistory and UpdateEyeHeight, because the
 * eye heights and the ring are stored as world positions. RestoreHistory later reads that ring to
 * bring back a body that has left its sector. Most of the methods accept a player without a body
 * and then do only what needs none.
 */
#include "game/player/Player.h"

#include <algorithm>

#include "engine/framework/interface/Cvar.h"
#include "engine/network/Network.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialSignIn.h"
#include "game/core/PlayState.h"
#include "game/definitions/ActorInfo.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/level/Level.h"
#include "game/player/PlayerHooks.h"
#include "game/player/Weapon.h"
#include "game/world/Object.h"
#include "game/world/SEQ.h"

namespace {


constexpr int32_t PLAYER_ACTOR = 231;

const skarnActorInfo_s* PlayerActor() { return ActorInfoDef().GetInfo(PLAYER_ACTOR); }

// Null for a missing body or sprite and for a sector number outside the level, so callers test the
// result before using it.
sector_s* SectorOf(const qenSkarnObject* body) {
  const sprite_s* sprite = body ? body->m_pSpriteOwner : nullptr;
  if (!sprite || sprite->sectnum < 0 || static_cast<uint32_t>(sprite->sectnum) >= qenSkarnLevel::g_nSectors.Length()) {
    return nullptr;
  }
  return &qenSkarnLevel::g_nSectors[static_cast<uint32_t>(sprite->sectnum)];
}

}  // namespace


qenSkarnPlayer::qenSkarnPlayer() : m_name("Player") {
  static uint32_t s_lastRecord = 0;
  // Numbers the records from 1 in the order they are constructed, so a new record can be told from
  // an earlier one.
  m_recordId = ++s_lastRecord;
  m_cmd.Reset();
  m_prevCmd.Reset();
  m_history = new playerHistory_s();
}

qenSkarnPlayer::~qenSkarnPlayer() {
  delete m_history;
}

// Clears what belongs to one life and leaves health, armour, ammunition and owned weapons alone.
// Without a body it stops after the plain fields; the ring, the eye and the sector state need one.
void qenSkarnPlayer::Reset() {
  const skarnActorInfo_s* actor = PlayerActor();
  // Has to be set before UpdateEyeHeight below, which reads its heights from the posture.
  m_pPosture = actor ? &actor->player.postures[skarnPlayerInfo_s::POSTURE_STANDING] : nullptr;
  for (playerPowerup_s& powerup : m_powerups) {
    if (powerup.pInfo != nullptr) {
      powerup.bActive = false;
      // Portable powerups are switched off but keep their remaining power; the others lose it.
      if (!powerup.pInfo->isPortable) {
        powerup.power = 0;
      }
    }
  }
  m_fLandingDip = 0.0f;
  m_vRecoil = qenVec3();
  m_fWeaponHeight = 0.0f;
  m_fBobAmplitude = 0.0f;
  m_keys = 0;
  m_nDeathTicks = 0;
  m_fShake = 0.0f;
  m_fQuakeMagnitude = 0.0f;
  m_wDamageFlash = m_wPickupFlash = m_wSubtractFlash = 0;
  m_wDrownCounter = 0;
  m_wExtraVisibility = 0;
  m_vAimVector = qenVec3();
  std::fill(std::begin(m_aim), std::end(m_aim), 0.0f);
  // Leaves the aim as a unit direction along the second axis instead of a zero vector.
  m_aim[1] = 1.0f;
  m_vViewOffset = qenVec3();
  m_nSectorLinkType = 0;
  m_overridePalette = 0;
  m_fTurnAround = 0.0f;
  m_turnTicks = 0;
  m_muzzleFlashTime = 0;
  m_fAimHeight = 0.0f;
  m_viewSpring.velocity = m_viewSpring.position = 0.0f;
  m_weaponSpring.velocity = m_weaponSpring.position = 0.0f;
  m_moveBob = viewBob_s();
  m_swayBob = viewBob_s();
  m_flags = 0;
  m_netFlags = 0;
  m_fHorizon = 0.0f;
  m_fLookPitch = 0.0f;
  m_nIdleTicks = 0;
  m_nFraggerSprite = m_nFraggerPlayer = m_nLastVictim = -1;
  m_wPendingWeapon = -1;
  DropClientTics();
  m_nAirTime = FULL_AIR;
  // Without the player actor the key's default keeps movement defined.
  m_fFriction = actor ? actor->friction : DEFAULT_FRICTION;
  if (!m_pObject) {
    return;
  }
  RefillHistory();
  UpdateEyeHeight();
  m_bBeastVision = false;
  m_underwaterOverride = 0;
  const sector_s* sector = SectorOf(m_pObject);
  m_nSectorLinkType = static_cast<uint8_t>(sector ? sector->GetUnderwaterLinkType() : 0);
  const int localUser = PlayerMgr()->GetLocalNumForPlayer(this);
  if (localUser >= 0) {
    // Only a local player has this setting. If the cvar is missing the player walks by default.
    const qenCvar* autorun = Cvar_Find("g_autorun");
    m_bWalkDefault = !(autorun && autorun->GetBool(localUser));
  }
}

void qenSkarnPlayer::TakeBody(qenSkarnObject* body) {
  m_pObject = body;
  m_bClientPlaces = ClientPlacesBody();
  if (body != nullptr) {
    // The link back to the player and m_bClientPlaces are both in place before the body works out
    // its role.
    body->m_pPlayer = this;
    body->UpdateRole();
  }
}

void qenSkarnPlayer::UpdateBodyRole() {
  m_bClientPlaces = ClientPlacesBody();
  if (m_pObject != nullptr) {
    m_pObject->UpdateRole();
  }
}

void qenSkarnPlayer::ResetForNewGame() {
  const qenCvar* keepKeys = Cvar_Find("sv_keepkeys");
  const int state = qenNetwork::GetSessionState();
  const bool multiplayer = state == qenNetwork::STATE_HOSTING || state == qenNetwork::STATE_CONNECTED ||
                           PlayerMgr()->GetNumPlayers() >= 2;
  // Saved here because Reset clears the keys. Two or more local players count as multiplayer even
  // without a network session.
  const uint8_t keys = multiplayer && keepKeys && keepKeys->GetBool(0) ? m_keys : 0;
  Reset();
  m_keys = keys;
  m_wHealth = NEW_GAME_HEALTH;
  m_wCurrentWeapon = 0;
  m_fShake = 0.0f;
  m_fQuakeMagnitude = 0.0f;
  m_vRecoil = qenVec3();
  // Emptied before the weapons are set up, so that ammunition given during their set-up is not
  // wiped.
  for (int32_t& ammo : m_ammo) {
    ammo = 0;
  }
  for (uint32_t i = 0; i < m_nWeapons.Length(); i++) {
    m_nWeapons[i].Init(this);
  }
  // Nothing pending: the default weapon's set-up asks for itself, and the new body would
  // lower the weapon in hand and raise it again.
  m_wPendingWeapon = -1;
  const skarnActorInfo_s* actor = PlayerActor();
  m_armor.Clear();
  // One slot per armour type of the player actor. Without that actor there are no slots, and
  // GiveArmor then gives nothing.
  m_armor.SetLength(actor ? actor->player.armorProtection.Length() : 0);
  for (int16_t& armor : m_armor) {
    armor = 0;
  }
  // Reset spared the power of portable powerups; a new game takes that too.
  for (playerPowerup_s& powerup : m_powerups) {
    if (powerup.pInfo != nullptr) {
      powerup.power = 0;
      powerup.bActive = false;
    }
  }
}

void qenSkarnPlayer::SetupBody() {
  if (!m_pObject || !m_pObject->m_pSpriteOwner) {
    return;
  }
  sprite_s* sprite = m_pObject->m_pSpriteOwner;
  const skarnActorInfo_s* actor = m_pObject->m_pActorInfo;
  const int32_t standSeq = actor ? actor->player.standSeq : -1;
  const int32_t crouchSeq = actor ? actor->player.crouchSeq : -1;
  // Measure each SEQ's first tile on the sprite, then give the sprite its own tile back.
  auto measure = [&](int32_t seq, int16_t& tile, float& halfHeight) {
    // A sequence that is absent or has no frames leaves the tile and half height as they were.
    if (seq <= 0) {
      return;
    }
    const seq_t* sequence = qenSkarnSEQ::GetSEQ(seq);
    if (sequence == nullptr || sequence->frames.empty()) {
      return;
    }
    const int16_t first = sequence->frames[0].tile;
    const int16_t own = sprite->picnum;
    sprite->picnum = first;
    float top = 0.0f, bottom = 0.0f;
    sprite->GetExtents(top, bottom);
    sprite->picnum = own;
    tile = first;
    // Half the distance between the edges: a top of 60 and a bottom of -4 give 32.
    halfHeight = (top - bottom) * 0.5f;
  };
  measure(standSeq, m_wStandTile, m_fStandHalfHeight);
  measure(crouchSeq, m_wCrouchTile, m_fCrouchHalfHeight);
  if (standSeq >= 0) {
    m_pObject->PlaySEQ(standSeq);
  }
  // Measured again because PlaySEQ may have changed the tile. A body whose lower edge is under the
  // floor is lifted until that edge rests on it.
  float top = 0.0f, bottom = 0.0f;
  sprite->GetExtents(top, bottom);
  const float floor = m_pObject->m_fFloorHeight;
  if (m_pObject->GetOrigin().z + bottom < floor) {
    m_pObject->SetOriginZ(floor - bottom);
    // The eye and the ring of safe places go up with the body.
    RefillHistory();
    UpdateEyeHeight();
  }
}

void qenSkarnPlayer::SetupSpawn() {
  if (!m_pObject || !m_pObject->m_pSpriteOwner) {
    return;
  }
  // Comes before Reset, so that the ring and the eye are filled from the body's final height.
  SetupBody();
  Reset();
  if (xsprite_s* x = m_pObject->GetXSprite()) {
    // The player's stored health is the source; Reset has not touched it, and the body's record
    // takes it over.
    x->health = m_wHealth;
  }
}

int32_t qenSkarnPlayer::UpdateEyeHeight() {
  if (!m_pObject) {
    return m_nEyeSector;
  }
  const float viewHeight = m_pPosture ? m_pPosture->viewHeight : 0.0f;
  const float weaponHeight = m_pPosture ? m_pPosture->weaponHeight : 0.0f;
  const float z = m_pObject->GetOrigin().z;
  // The springs are put straight at their targets, so the view does not swing in from an old
  // height. With a view height of 50 and the body at 100 the eye is at 150. The aim height alone
  // stays relative to the body.
  m_fViewHeight = m_viewSpring.position = viewHeight + z;
  m_fWeaponHeight = m_weaponSpring.position = weaponHeight + z;
  m_fAimHeight = m_fWeaponHeight - z;
  m_nEyeSector = m_pObject->m_pSpriteOwner ? m_pObject->m_pSpriteOwner->sectnum : -1;
  return m_nEyeSector;
}

void qenSkarnPlayer::AddMessage(const char* text, bool levelMessage) {
  PlayerHudHooks().addMessage(this, text, levelMessage);
}

// Asks the sign-in service on each call and keeps the last good name when there is no answer. The
// result refers to m_name, so a later call can change the text behind it.
const qenStr& qenSkarnPlayer::GetName() {
  qenStr remote;
  if (m_socialUserID != 0 && qen::cSocialSignIn != nullptr && qen::cSocialSignIn->GetRemoteUserName(m_socialUserID, remote) && !remote.IsEmpty()) {
    // A name from another machine: capped, without control characters.
    char clean[MAX_NAME + 1];
    uint32_t length = 0;
    for (const char* c = remote.c_str(); *c && length < MAX_NAME; c++) {
      const unsigned char ch = static_cast<unsigned char>(*c);
      // Bytes from 0x80 up pass, which keeps multi-byte characters; the cap counts bytes.
      if (ch >= 0x20 && ch != 0x7f) {
        clean[length++] = *c;
      }
    }
    clean[length] = '\0';
    // A name made up only of control characters leaves the earlier one in place.
    if (length > 0) {
      m_name = clean;
    }
  }
  return m_name;
}

namespace {

playerHistory_s::entry_s BodyPlace(const qenSkarnObject& body, bool valid) {
  playerHistory_s::entry_s entry;
  entry.x = body.GetOrigin().x;
  entry.y = body.GetOrigin().y;
  entry.z = body.GetOrigin().z;
  entry.sector = body.m_pSpriteOwner ? body.m_pSpriteOwner->sectnum : -1;
  entry.bValid = valid;
  return entry;
}

}  // namespace

void qenSkarnPlayer::PushHistory() {
  if (!m_pObject) {
    return;
  }
  // The counter runs on and the mask picks the slot, so the newest place overwrites the oldest.
  m_history->entries[m_history->writeCounter & playerHistory_s::MASK] = BodyPlace(*m_pObject, true);
  m_history->writeCounter++;
}

// Every slot is marked not valid, so RestoreHistory ignores them until PushHistory has stored real
// places. This keeps a body from being sent back to where it was before a spawn.
void qenSkarnPlayer::RefillHistory() {
  if (!m_pObject) {
    return;
  }
  const playerHistory_s::entry_s place = BodyPlace(*m_pObject, false);
  for (playerHistory_s::entry_s& entry : m_history->entries) {
    entry = place;
  }
  m_history->writeCounter = 0;
}

// False means that there is no body to move or that it is inside its sector. True means that it
// was outside, whether or not a usable place was found.
bool qenSkarnPlayer::RestoreHistory() {
  if (!m_pObject || !m_pObject->m_pSpriteOwner) {
    return false;
  }
  const sector_s* current = SectorOf(m_pObject);
  if (current && current->Inside(m_pObject->GetOrigin().x, m_pObject->GetOrigin().y)) {
    return false;
  }
  // Newest first, each slot once.
  for (uint32_t k = 1; k <= playerHistory_s::SIZE; k++) {
    // The unsigned subtraction wraps cleanly: with the counter at 0, k = 1 gives the last slot.
    const uint32_t slot = (m_history->writeCounter - k) & playerHistory_s::MASK;
    const playerHistory_s::entry_s& entry = m_history->entries[slot];
    // The stored place is checked against its sector again, since the sector's walls may have
    // moved since.
    if (!entry.bValid || entry.sector < 0 || static_cast<uint32_t>(entry.sector) >= qenSkarnLevel::g_nSectors.Length() ||
        !qenSkarnLevel::g_nSectors[static_cast<uint32_t>(entry.sector)].Inside(entry.x, entry.y)) {
      continue;
    }
    m_pObject->SetOrigin(qenVec3(entry.x, entry.y, entry.z));
    m_pObject->m_pSpriteOwner->ChangeSector(entry.sector);
    // The next push overwrites the slot just used. If the body is outside again before that, the
    // search starts one slot earlier and so goes further back instead of repeating the same place.
    m_history->writeCounter = slot;
    return true;
  }
  return true;
}
