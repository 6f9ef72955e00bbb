#pragma once
// Shared set-up of the tests of the game's console commands, typed cheats and
// achievements: the weapon test base with three weapons, user 0's player with a body in a
// room of a two-room level, the play loop as the current state, a social manager whose cheats-used
// flag the tests read, a recording achievement service, and the HUD messages, level
// changes and demo calls recorded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/network/Network.h"
#include "engine/social/SocialAchievements.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"
#include "game/core/PlayState.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/gameMode/GameMode.h"
#include "game/player/Achievements.h"
#include "game/player/GameCommands.h"
#include "game/player/PlayerHooks.h"
#include "tests/game/player/MenuCaptureSupport.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/player/WeaponTestSupport.h"

namespace qenCommandTest {

class TestSocialManager final : public qenSocialManager {
 public:
  bool Init() override { return true; }
};

// Every request as "unlock NAME USER" or "stat ACH STAT TARGET AMOUNT USER".
class RecordingAchievements final : public qenSocialAchievements {
 public:
  bool Unlock(const char* name, int localUser) override {
    requests.push_back("unlock " + std::string(name) + " " + std::to_string(localUser));
    return true;
  }
  bool IncrementAchievementStat(const char* achievement, const char* stat, int target, int increment,
                                int localUser) override {
    requests.push_back("stat " + std::string(achievement) + " " + stat + " " + std::to_string(target) + " " +
                       std::to_string(increment) + " " + std::to_string(localUser));
    return true;
  }
  std::vector<std::string> requests;
};

inline std::vector<std::string>& Calls() {
  static std::vector<std::string> s_calls;
  return s_calls;
}

class CommandTestBase : public qenWeaponTest::WeaponTestBase {
 protected:
  void SetUp() override {
    WeaponTestBase::SetUp();
    qenFixtures::BuildPortalPair(4096);
    qenWeaponTest::FakeClasses()["Gun"] = qenWeaponTest::FullClass();
    LoadWeapons(
        "Ammo 0 { max 50 }\n"
        "Weapon 0 { owned 1 defaultWeapon 1 scriptClass Gun }\n"
        "Weapon 1 { ammo 0 scriptClass Gun }\n"
        "Weapon 2 { ammo 0 scriptClass Gun }\n");
    LoadActors("Actor 231 { actor.mass 100 }\n");
    m_player = &Player();
    m_player->m_bActive = true;
    GiveBody(*m_player, 512, 512, 1600);
    InitWeapons(*m_player);
    Calls().clear();
    PlayerHudHooks().addMessage = [](qenSkarnPlayer* p, const char* text, bool) {
      Calls().push_back("hud " + std::to_string(p->m_nPlayerNum) + " " + text);
    };
    MenuCaptures() = false;
    PlayerHudHooks().chatLineClosed = DefaultPlayerHudHooks().chatLineClosed;
    PlayerFlowHooks().changeLevelByName = DefaultPlayerFlowHooks().changeLevelByName;
    PlayerFlowHooks().changeLevelByNumber = DefaultPlayerFlowHooks().changeLevelByNumber;
    PlayerFlowHooks().openDemo = DefaultPlayerFlowHooks().openDemo;
    PlayerFlowHooks().startDemoRecording = DefaultPlayerFlowHooks().startDemoRecording;
    PlayerFlowHooks().stopDemoRecording = DefaultPlayerFlowHooks().stopDemoRecording;
    PlayerFlowHooks().changeLevelByName = [](const char* name) {
      Calls().push_back(std::string("level ") + name);
    };
    PlayerFlowHooks().changeLevelByNumber = [](int32_t episode, int32_t map, bool intro) {
      Calls().push_back("level " + std::to_string(episode) + " " + std::to_string(map) + (intro ? " intro" : ""));
    };
    PlayerFlowHooks().openDemo = [](const char* name) { Calls().push_back(std::string("demo ") + name); };
    PlayerHudHooks().chatLineClosed = [] { Calls().push_back("menus"); };
    m_previousManager = qen::cSocialManager;
    m_previousAchievements = qen::cSocialAchievements;
    m_previousAchievementState = qenSkarnGame::g_pAchievementState;
    qen::cSocialManager = &m_social;
    qen::cSocialAchievements = &m_achievements;
    m_achievementState.Clear();
    qenSkarnGame::g_pAchievementState = &m_achievementState;
    qenSkarnGame::g_currentGameState = 2;
    qenSkarnGame::g_pendingGameState = 0;
    qenSkarnGame::g_bNewGame = false;
    qenSkarnGame::g_bCheatsUsed = false;
    qenSkarnGame::g_bMapCommandLevel = false;
    qenWeaponTest::HookLog().clear();
    qenGameTest::Printed().clear();
  }
  void TearDown() override {
    qen::cSocialManager = m_previousManager;
    qen::cSocialAchievements = m_previousAchievements;
    qenSkarnGame::g_pAchievementState = m_previousAchievementState;
    PlayerHudHooks() = DefaultPlayerHudHooks();
    PlayerModeHooks() = DefaultPlayerModeHooks();
    PlayerFlowHooks() = DefaultPlayerFlowHooks();
    MenuCaptures() = false;
    qenSkarnGame::g_currentGameState = 0;
    qenSkarnGame::g_pendingGameState = 0;
    qenSkarnGame::g_bNewGame = false;
    qenSkarnGame::g_bCheatsUsed = false;
    qenSkarnGame::g_bMapCommandLevel = false;
    WeaponTestBase::TearDown();
    // Powerup records outlive a load; the next test's table starts empty.
    PlayerPowerups().Clear();
  }

  // Public so that tables of checks can reach them.
 public:
  static qenMenuCapture::menuCapture_t MenuCaptures() { return {}; }
  bool CheatsUsed() const { return (m_social.GetFlags() & SOCIAL_FLAG_CHEATS) != 0; }
  // A second connected player: no longer a single-player game.
  static void ConnectSecondPlayer() { PlayerMgr()->GetPlayer(1)->m_bActive = true; }
  xsprite_s& BodyX() { return *m_player->m_pObject->GetXSprite(); }

  TestSocialManager m_social;
  RecordingAchievements m_achievements;
  qenSkarnAchievementState m_achievementState;
  qenSkarnPlayer* m_player = nullptr;

 private:
  qenSocialManager* m_previousManager = nullptr;
  qenSocialAchievements* m_previousAchievements = nullptr;
  qenSkarnAchievementState* m_previousAchievementState = nullptr;
};

}  // namespace qenCommandTest
