#pragma once
// Shared set-up of the trigger tests: the world test base, an empty level before and
// after each test, the cosine table computed, and the calls the triggers make beyond the
// world (level exits, sounds, player messages) recorded.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/definitions/ActorInfo.h"
#include "game/level/Level.h"
#include "game/level/LevelHooks.h"
#include "game/player/Player.h"
#include "game/resources/Tables.h"
#include "game/world/Busy.h"
#include "game/world/Object.h"
#include "game/world/WorldHooks.h"
#include "game/world/Trigger.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/SfxRecorder.h"
#include "tests/game/WorldTestSupport.h"
#include "game/core/GameSettings.h"

namespace qenTriggerTest {

// What the triggers asked of their neighbours, in order.
struct triggerCalls_t {
  std::vector<bool> levelExits;
  std::vector<std::pair<qenSkarnObject*, int>> sounds;
  std::vector<std::string> playerMessages;
};

inline triggerCalls_t& Calls() {
  static triggerCalls_t s_calls;
  return s_calls;
}

class TriggerTest : public qenGameTest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    qenSkarnLevel::Clear();
    qenSkarnLevel::LevelInfo().Clear();
    Calls() = {};
    for (int i = 0; i < 2048; i++) {
      g_cCosineLoader.m_cosineTable[i] = static_cast<int32_t>(std::lround(std::cos(i * M_PI / 1024.0) * 1073741824.0));
    }
    WorldHooks().levelExit = [](bool secret) { Calls().levelExits.push_back(secret); };
    m_sfx.stop = nullptr;
    m_sfx.play = [](qenSkarnObject* object, int sound, int, int) {
      Calls().sounds.push_back({object, sound});
      return 77;
    };
    LevelInfoSeams() = DefaultLevelInfoSeams();
    LevelInfoSeams().showPlayerMessage = [](const char* text) { Calls().playerMessages.push_back(text); };
    WorldHooks().showPlayerMessage = [](const char* text) { Calls().playerMessages.push_back(text); };
  }
  void TearDown() override {
    qenSkarnLevel::Clear();
    qenSkarnLevel::LevelInfo().Clear();
    LevelInfoSeams() = DefaultLevelInfoSeams();
    WorldHooks() = DefaultWorldHooks();
    for (int i = 0; i < qenSkarnGame::MAX_PLAYERS; i++) {
      PlayerMgr()->GetPlayer(static_cast<uint32_t>(i))->m_pObject = nullptr;
    }
    WorldTest::TearDown();
  }

  // The audio edge: the object sounds asked to start are recorded.
  qenGameTest::SfxRecorder m_sfx;

  // A fresh level of trigger rooms with an empty queue, busy list and channels.
  static void NewRooms(int16_t type) {
    ResetWorld();
    qenFixtures::BuildTriggerRooms(type);
  }

  static xsector_s& XSector(int sector) {
    return qenSkarnLevel::g_nXSectors[static_cast<uint32_t>(qenSkarnLevel::g_nSectors[static_cast<uint32_t>(sector)].extra)];
  }
  static xsprite_s& XSprite(const sprite_s* sprite) { return *sprite->GetXSprite(); }
  static sector_s& Sector(int sector) { return qenSkarnLevel::g_nSectors[static_cast<uint32_t>(sector)]; }
  static wall_s& Wall(int wall) { return qenSkarnLevel::g_nWalls[static_cast<uint32_t>(wall)]; }

  // One simulation tic as the play loop runs it: the busy list, then the queue.
  static void Tic(int count = 1) {
    for (int i = 0; i < count; i++) {
      Trigger().ProcessBusy();
      Trigger().Process();
    }
  }

  // Makes the sprite's object the body of player id.
  static qenSkarnPlayer* MakePlayerBody(sprite_s* sprite, uint32_t id = 0) {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
    player->m_pObject = sprite->object;
    player->m_wTeleportCount = 0;
    sprite->object->m_pPlayer = player;
    return player;
  }

  // Gives the sprite's object a plain definition (every damage type at full strength) and
  // the health, so that damage dealt to it shows as health lost; its last attacker and
  // damage type are set to marks that no damage leaves.
  static void Damageable(sprite_s* sprite, int32_t health) {
    static skarnActorInfo_s s_plain;
    sprite->object->m_pActorInfo = &s_plain;
    sprite->GetXSprite()->health = health;
    sprite->object->m_pLastAttacker = sprite->object;
    sprite->object->m_lastDamageType = -1;
  }

  static int PendingEvents() {
    int n = 0;
    for (const qenSkarnEvent& event : Trigger().Events()) {
      n += event.bFree ? 0 : 1;
    }
    return n;
  }
};

}  // namespace qenTriggerTest
