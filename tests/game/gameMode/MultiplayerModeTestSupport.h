#pragma once
// A world for the multiplayer modes: one square room with deathmatch starts, the blue and
// red bases (flags at home), receivers on the frag channels 15 and 16, and players
// connected by number. Flag sounds, broadcasts and HUD messages are recorded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/flow/GameStateLoop.h"
#include "game/core/PlayState.h"
#include "game/gameMode/GameMode.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/SfxRecorder.h"
#include "tests/game/WorldTestSupport.h"
#include "game/gameMode/ModeFlowHooks.h"
#include "game/world/WorldHooks.h"
#include "game/core/GameSettings.h"
#include "game/player/PlayerHooks.h"

namespace qenGameTest {

// What the modes told the players and the sound system, in order.
struct modeRecord_t {
  std::vector<std::string> sounds;      // "8007 255" played here
  std::vector<std::string> netSounds;   // sent to the clients
  std::vector<std::string> broadcasts;  // texts to every player (as player 0 got them)
  std::vector<std::string> hud;         // "<player> <text>" HUD messages of single players
  std::vector<std::string> objectSounds;
};

inline modeRecord_t& ModeRecord() {
  static modeRecord_t s_record;
  return s_record;
}

class MultiplayerModeTest : public WorldTest {
 protected:
  static constexpr int32_t ROOM = 4096;
  // Deathmatch starts at x = 100, 200, 300, ... (y 100).
  static constexpr int32_t START_X0 = 100;

  void SetUp() override {
    WorldTest::SetUp();
    ModeRecord() = modeRecord_t();
    qenSkarnGame::DestroyGameMode();
    ResetPlayerMgr();
    m_sfx.sample = [](int32_t id, int32_t volume, bool) {
      ModeRecord().sounds.push_back(std::to_string(id) + " " + std::to_string(volume));
    };
    ModeFlowHooks().sendPlaySound = [](int netId, int id, int volume) {
      if (netId == -1) {
        ModeRecord().netSounds.push_back(std::to_string(id) + " " + std::to_string(volume));
      }
    };
    PlayerFlowHooks().sendMessage = [](uint32_t player, const char* text, bool) {
      if (player == 0) {
        ModeRecord().broadcasts.push_back(text);
      }
    };
    PlayerHudHooks().addMessage = [](qenSkarnPlayer* player, const char* text, bool) {
      ModeRecord().hud.push_back(std::to_string(player->m_nPlayerNum) + " " + text);
    };
    m_sfx.play = [](qenSkarnObject* object, int id, int, int) {
      ModeRecord().objectSounds.push_back(std::to_string(object->m_pSpriteOwner->index) + " " +
                                          std::to_string(id));
      return 0;
    };
    qenSkarnGame::g_pGameStateLoop = new qenSkarnGameStateLoop;
    cvarSvFragLimit.Set("25");
    cvarSvTimeLimit.Set("10");
    SetAuthority(true);
    m_previousDeveloper = qenPlatform::SetDeveloperQuery([]() { return true; });  // NewGame's print
  }
  void TearDown() override {
    qenPlatform::SetDeveloperQuery(m_previousDeveloper);
    qenSkarnGame::DestroyGameMode();
    WorldHooks() = DefaultWorldHooks();
    ModeFlowHooks() = DefaultModeFlowHooks();
    PlayerHudHooks() = DefaultPlayerHudHooks();
    PlayerModeHooks() = DefaultPlayerModeHooks();
    PlayerFlowHooks() = DefaultPlayerFlowHooks();
    for (uint32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      PlayerMgr()->GetPlayer(id)->m_pObject = nullptr;
    }
    delete qenSkarnGame::g_pGameStateLoop;
    qenSkarnGame::g_pGameStateLoop = nullptr;
    cvarSvFragLimit.Set("25");
    cvarSvTimeLimit.Set("10");
    qenSkarnLevel::Clear();
    ResetPlayerMgr();
    WorldTest::TearDown();
  }

  static qenSkarnPlayer* Player(int32_t id) { return PlayerMgr()->GetPlayer(static_cast<uint32_t>(id)); }
  // Whether a mode ended the level: the intermission is the pending state.
  static int LevelEnds() {
    return qenSkarnGame::g_pGameStateLoop->m_pendingGameState == GAMESTATE_INTERMISSION ? 1 : 0;
  }

  // Players 0 .. count-1 connected, the others not.
  static void Connect(int32_t count) {
    for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      Player(id)->m_bActive = id < count;
      Player(id)->m_nPlayerNum = id;
    }
  }

  static qenGameMode* Select(int32_t id) {
    qenSkarnGame::g_eGameMode = static_cast<qenGameModeId_t>(id);
    qenSkarnGame::CreateGameMode();
    return qenSkarnGame::GameMode();
  }

  // The room with `starts` deathmatch starts, both bases and the frag-channel receivers.
  void BuildArena(int32_t starts) {
    qenFixtures::BuildSquare(ROOM);
    for (int32_t i = 0; i < starts; i++) {
      sprite_s* start = qenFixtures::AddXSprite(0, START_X0 + 100 * i, 100, 0, 2, 0);
      xsprite_s* x = start->GetXSprite();
      x->blueFlagTarget = x->redFlagTarget = -1;
    }
    m_blueBase = AddBase(qenGameModeTeam::BLUE_BASE, qenGameModeTeam::BLUE_BASE_CHANNEL, 1000);
    m_redBase = AddBase(qenGameModeTeam::RED_BASE, qenGameModeTeam::RED_BASE_CHANNEL, 3000);
    m_channel15 = AddReceiver(15);
    m_channel16 = AddReceiver(16);
    Trigger().BuildRxBuckets();
  }

  // Every connected player gets a body at a start (the game generator picks).
  static void SpawnAll(qenGameMode* mode) {
    mode->CollectPlayerStarts();
    for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      if (Player(id)->m_bActive) {
        mode->SpawnPlayer(id);
      }
    }
  }

  static bool BaseOn(const sprite_s* base) { return base->GetXSprite()->bState; }

  // The sprites of a type in the level, in sprite order.
  static std::vector<sprite_s*> SpritesOfType(int32_t type) {
    std::vector<sprite_s*> found;
    for (uint32_t i = 0; i < qenSkarnLevel::g_nSprites.Length(); i++) {
      sprite_s* sprite = qenSkarnLevel::g_nSprites[i];
      if (sprite != nullptr && sprite->statnum != STAT_FREE && sprite->type == type) {
        found.push_back(sprite);
      }
    }
    return found;
  }

  // The pending event on a sprite, or null.
  static const qenSkarnEvent* EventOn(uint32_t sprite) {
    for (const qenSkarnEvent& event : Trigger().EventQueue().Events()) {
      if (!event.bFree && event.index == static_cast<int32_t>(sprite)) {
        return &event;
      }
    }
    return nullptr;
  }

  qenPlatform::developerQueryFn_t m_previousDeveloper = nullptr;
  // The audio edge: the object sounds and the sounds with no source asked to start are
  // recorded.
  SfxRecorder m_sfx;
  sprite_s* m_blueBase = nullptr;
  sprite_s* m_redBase = nullptr;
  sprite_s* m_channel15 = nullptr;
  sprite_s* m_channel16 = nullptr;

 private:
  static sprite_s* AddBase(int32_t type, int32_t channel, int32_t x) {
    sprite_s* base = qenFixtures::AddXSprite(0, x, 2000, 0, static_cast<uint16_t>(type), 3);
    base->GetXSprite()->rxID = static_cast<int16_t>(channel);
    base->GetXSprite()->bState = true;
    return base;
  }
  static sprite_s* AddReceiver(int32_t channel) {
    sprite_s* receiver = qenFixtures::AddXSprite(0, 2000, 3000 + channel, 0, 0, 0);
    receiver->GetXSprite()->rxID = static_cast<int16_t>(channel);
    return receiver;
  }
};

}  // namespace qenGameTest
