/*
 * Judges kills and level exits against the achievement rules and passes unlocks and counts to the
 * social service, doing nothing when there is none. OnKill records what later decisions need,
 * whether an innocent died and how many speedrun targets fell, and OnLevelExit reads the first of
 * these when the level ends. Levels are recognised by the map's CRC. WriteArchive and ReadArchive
 * carry the two recorded values in a fixed order.
 */
#include "game/player/Achievements.h"

#include <cstdio>
#include <cstring>

#include "engine/framework/Archive.h"
#include "engine/network/Network.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/social/SocialAchievements.h"
#include "engine/social/SocialInterfaces.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/Object.h"
#include "game/core/GameSettings.h"

namespace qenSkarnGame {
qenSkarnAchievementState* g_pAchievementState = nullptr;
}  // namespace qenSkarnGame

namespace {

constexpr uint32_t CRC_SPEEDRUN_EXIT_LEVEL = 0xd64d2666u;
constexpr uint32_t CRC_INNOCENTS_LEVEL = 0xa6465024u;
constexpr uint32_t CRC_SPEEDRUN_KILL_LEVEL = 0xd075d590u;
// The position is the episode number minus one, in both tables: the first entry belongs to
// ACH_EPISODE_1.
constexpr uint32_t EPISODE_END_CRCS[6] = {0xe9c86196u, 0x602296e1u, 0xc3b72664u,
                                          0x92082c8du, 0x4edf27bau, 0xd075d590u};
constexpr uint32_t SECRET_EXIT_CRCS[6] = {0x2d81314bu, 0x6af2a719u, 0x4667e0e0u,
                                          0xe898b54cu, 0xea1917b6u, 0xef99c035u};

constexpr int TYPE_SPEEDRUN_TARGET = 251;
constexpr int TYPE_HAND = 212;
constexpr int CULTIST_TYPES[] = {201, 202, 230, 240, 246, 247, 248};

bool IsInnocent(int type) { return type == 239 || type == 245; }

bool IsCultist(int type) {
  for (int cultist : CULTIST_TYPES) {
    if (type == cultist) {
      return true;
    }
  }
  return false;
}

bool AllScalesAtLeast3() {
  for (int32_t scale : qenSkarnGame::g_difficultyScales) {
    if (scale < 3) {
      return false;
    }
  }
  return true;
}

int LocalUserOf(const qenSkarnPlayer* player) {
  return player != nullptr ? PlayerMgr()->GetLocalNumForPlayer(player) : -1;
}

// The local user of the player behind a sprite number's object; -1 for none. A number
// outside the object pool (damaged owner field) counts as nobody.
int LocalUserOfSprite(int32_t sprite) {
  if (sprite < 0 || static_cast<uint64_t>(sprite) >= qenSkarnLevel::g_nObjects.Length()) {
    return -1;
  }
  // A number inside the pool may still name an empty slot, hence the null test below.
  const qenSkarnObject* object = qenSkarnLevel::g_nObjects[static_cast<uint32_t>(sprite)];
  return object != nullptr ? LocalUserOf(PlayerOf(object->m_pPlayer)) : -1;
}

// The local user who made the kill: the player of the killer's sprite, else the player of
// its owner (a missile's shooter) or of the sprite itself.
int KillerLocalUser(const qenSkarnObject* killer) {
  const sprite_s* sprite = killer->m_pSpriteOwner;
  if (sprite == nullptr) {
    return -1;
  }
  if (sprite->playerOwner != -1) {
    // playerOwner is checked against the player range before the lookup, so a bad value credits
    // nobody.
    qenSkarnPlayer* player = sprite->playerOwner >= 0 && sprite->playerOwner < qenSkarnGame::MAX_PLAYERS
                                 ? PlayerMgr()->GetPlayer(static_cast<uint32_t>(sprite->playerOwner))
                                 : nullptr;
    if (player == nullptr) {
      return -1;
    }
    if (player->m_pObject != nullptr && player->m_pObject->m_pSpriteOwner != nullptr) {
      return LocalUserOfSprite(static_cast<int32_t>(player->m_pObject->m_pSpriteOwner->index));
    }
    return LocalUserOf(player);
  }
  // A missile whose owner is 40 credits the player behind sprite 40; with an owner of -1 the
  // sprite's own index is used.
  return LocalUserOfSprite(sprite->owner != -1 ? sprite->owner : static_cast<int32_t>(sprite->index));
}

// Index of the CRC in a six-entry table, or -1.
int FindLevel(const uint32_t (&table)[6], uint32_t crc) {
  for (int i = 0; i < 6; i++) {
    if (table[i] == crc) {
      return i;
    }
  }
  return -1;
}

}  // namespace

bool IsSinglePlayerSession() {
  // Demo playback is excluded, so watching a recording earns none of the achievements that ask for
  // a single-player session.
  return !g_demoStore.bPlaying && qenNetwork::GetSessionState() == qenNetwork::STATE_OFFLINE &&
         PlayerMgr()->GetNumPlayers() <= 1;
}

void UnlockAchievement(const char* name, int localUser) {
  if (qen::cSocialAchievements != nullptr) {
    qen::cSocialAchievements->Unlock(name, localUser);
  }
}

void IncrementAchievementStat(const char* achievement, const char* stat, int target, int amount, int localUser) {
  if (qen::cSocialAchievements != nullptr) {
    qen::cSocialAchievements->IncrementAchievementStat(achievement, stat, target, amount, localUser);
  }
}

void qenSkarnAchievementState::OnKill(qenSkarnObject* victim, qenSkarnObject* killer) {
  if (victim == nullptr || victim->m_pSpriteOwner == nullptr) {
    return;
  }
  const int type = victim->m_pSpriteOwner->type;
  // Noted before the killer is looked at, so an innocent's death counts whoever or whatever caused
  // it.
  if (IsInnocent(type)) {
    m_bInnocentKilled = true;
  }
  if (IsSinglePlayerSession() && qenSkarnLevel::g_mapCRC == CRC_SPEEDRUN_KILL_LEVEL && AllScalesAtLeast3() &&
      type == TYPE_SPEEDRUN_TARGET && qenSkarnGame::g_levelTics <= static_cast<uint32_t>(SPEEDRUN_KILL_TICS)) {
    // Only the step from 2 to 3 unlocks; a fourth kill makes the count 4 and passes by. The early
    // return loses nothing, since type 251 is neither the hand nor a cultist.
    if (++m_nSpeedrunKills == 3) {
      UnlockAchievement("ACH_SPEEDRUN_E6M8", 0);
      return;
    }
  }
  if (killer == nullptr) {
    return;
  }
  const int user = KillerLocalUser(killer);
  // Below 0 there is no local player behind the kill, so no one is credited.
  if (user < 0) {
    return;
  }
  if (type == TYPE_HAND) {
    UnlockAchievement("ACH_HAND", user);
  }
  if (IsCultist(type)) {
    IncrementAchievementStat("ACH_KILL_CULTISTS", "NumCultistsKilled", CULTIST_TARGET, 1, user);
  }
}

void qenSkarnAchievementState::OnLevelExit(bool secretExit) {
  const uint32_t crc = qenSkarnLevel::g_mapCRC;
  // A speedrun that took too long falls through to the tables below. Neither special level's CRC
  // is in those tables, so the early returns skip no other unlock.
  if (IsSinglePlayerSession() && crc == CRC_SPEEDRUN_EXIT_LEVEL) {
    if (qenSkarnGame::g_levelTics <= static_cast<uint32_t>(SPEEDRUN_EXIT_TICS)) {
      UnlockAchievement("ACH_SPEEDRUN_E2M5", 0);
      return;
    }
  } else if (crc == CRC_INNOCENTS_LEVEL && !m_bInnocentKilled) {
    UnlockAchievement("ACH_E3M1_INNOCENTS", 0);
    return;
  }
  const int level = FindLevel(secretExit ? SECRET_EXIT_CRCS : EPISODE_END_CRCS, crc);
  if (level < 0) {
    return;
  }
  char name[1024];
  // Index 2 gives "ACH_SECRET_LEVEL_E3" after a secret exit and "ACH_EPISODE_3" after a normal
  // one.
  std::snprintf(name, sizeof(name), secretExit ? "ACH_SECRET_LEVEL_E%i" : "ACH_EPISODE_%i", level + 1);
  UnlockAchievement(name, 0);
}

void qenSkarnAchievementState::WriteArchive(qenArchive& archive) const {
  // ReadArchive expects this order: the innocent flag first, then the speedrun count.
  const int32_t values[2] = {m_bInnocentKilled ? 1 : 0, m_nSpeedrunKills};
  archive.AddInt32Archive(values, 2);
}

bool qenSkarnAchievementState::ReadArchive(qenArchive& archive) {
  qenArchive block;
  int32_t values[2] = {};
  // The tests run from left to right, so the inner archive is read only if a further block exists,
  // and its blocks are counted only after a successful read.
  bool ok = archive.GetCurrentBlock() + 1 < archive.GetBlockCount() && archive.ReadArchive(block) &&
            block.GetBlockCount() >= 2;
  for (int32_t i = 0; ok && i < 2; i++) {
    int32_t size = 0;
    const uint8_t* data = block.GetBlockData(i, &size);
    ok = data != nullptr && size >= 4;
    if (ok) {
      // The four bytes are joined lowest first, whatever the machine's byte order: 3, 0, 0, 0
      // gives 3. The shifts are done unsigned so that a high top byte does not overflow a signed
      // int.
      values[i] = static_cast<int32_t>(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                                       static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
    }
  }
  if (!ok) {
    qenPlatform::cApp->Warning("qenSkarnAchievementState::ReadArchive: damaged achievement state\n");
    return false;
  }
  // The members are assigned only after both values were read, so damaged data leaves the current
  // state untouched.
  m_bInnocentKilled = values[0] == 1;
  m_nSpeedrunKills = values[1];
  return true;
}
