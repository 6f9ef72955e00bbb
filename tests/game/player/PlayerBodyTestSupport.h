#pragma once
// Shared set-up of the tests that run a player's body: the object harness and the player
// set-up together, a player actor (type 231) with its three postures, SEQ ids and sounds,
// stand and crouch tiles, local user 0 on player 0, the think's hooks at their defaults,
// HUD messages recorded, and a tic driver in the play loop's order (the think, then the
// object pass).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/player/Player.h"
#include "game/player/PlayerHooks.h"
#include "tests/game/ObjectTestSupport.h"
#include "tests/game/player/PlayerTestSupport.h"

namespace qenPlayerTest {

// What the think's hooks were asked, in order (the tests of the think fill it).
inline std::vector<std::string>& ThinkLog() {
  static std::vector<std::string> s_log;
  return s_log;
}

inline std::vector<std::string>& HudMessages() {
  static std::vector<std::string> s_messages;
  return s_messages;
}

class PlayerBodyTest : public PlayerTestOn<qenGameTest::ObjectTestBase> {
 protected:
  static constexpr int STAND_TILE = 300;   // 16 high
  static constexpr int CROUCH_TILE = 301;  // 10 high
  static constexpr int STAND_SEQ = 11, CROUCH_SEQ = 12, RUN_SEQ = 13, SWIM_SEQ = 14;
  static constexpr const char* PLAYER_ACTOR =
      "Actor 231 { actor.hasgravity 1 actor.dragHeight 32 actor.mass 100 actor.standSeq 11 player.crouchSeq 12 "
      "player.runningSeq 13 player.swimmingSeq 14 player.jumpHeight 6 player.jumpSFX 700 player.landImpact 240 "
      "player.landSFX.none -1 player.landSFX.stone 710 player.landSFX.water 715 player.landSFX.lava -1 "
      "player.deathFallVelocity 100 player.swimAcentVelocity 1.5 player.useDistance 64 "
      "posture.standing.frontspeed 2 posture.standing.backspeed 1.5 posture.standing.sidespeed 1 "
      "posture.standing.viewHeight 24 posture.standing.weaponHeight 20 posture.standing.bobspeed 16 "
      "posture.standing.bob_h 2 posture.standing.bob_v 1 posture.standing.sway_h 3 posture.standing.sway_v 2 "
      "posture.crouching.frontspeed 1 posture.crouching.backspeed 0.75 posture.crouching.sidespeed 0.5 "
      "posture.crouching.viewHeight 10 posture.crouching.weaponHeight 8 "
      "posture.swimming.frontspeed 0.5 posture.swimming.backspeed 0.25 posture.swimming.sidespeed 0.25 "
      "posture.swimming.viewHeight 12 posture.swimming.weaponHeight 10 }\n";

  void SetUp() override {
    PlayerTestOn::SetUp();
    AddTile(STAND_TILE, 32, 16);
    AddTile(CROUCH_TILE, 32, 10);
    // The stand and crouch SEQs start on the tiles the heights are measured on; running
    // and swimming keep the standing tile.
    MountSeqs({{STAND_SEQ, SeqOfTiles({STAND_TILE}, 1, qenSkarnSEQ::END_LOOP)},
               {CROUCH_SEQ, SeqOfTiles({CROUCH_TILE}, 1, qenSkarnSEQ::END_LOOP)},
               {RUN_SEQ, SeqOfTiles({STAND_TILE}, 1, qenSkarnSEQ::END_LOOP)},
               {SWIM_SEQ, SeqOfTiles({STAND_TILE}, 1, qenSkarnSEQ::END_LOOP)}});
    HudMessages().clear();
    PlayerHudHooks().addMessage = [](qenSkarnPlayer*, const char* text, bool) {
      HudMessages().push_back(text);
    };
    PlayerHudHooks().chatLineTyping = DefaultPlayerHudHooks().chatLineTyping;
    PlayerHudHooks().startChat = DefaultPlayerHudHooks().startChat;
    PlayerMgr()->SetLocalUserActive(0, true);
    SetAuthority(true);
    SetGameMode(1);  // no idle quips unless a test asks for single player
    LoadActors(PLAYER_ACTOR);
    m_player = PlayerMgr()->GetPlayer(0);
  }
  void TearDown() override {
    for (uint32_t i = 0; i < 8; i++) {
      PlayerMgr()->GetPlayer(i)->m_pObject = nullptr;
    }
    PlayerHudHooks() = DefaultPlayerHudHooks();
    SetGameMode(0);
    PlayerTestOn::TearDown();
  }

  // The player's body standing on the floor at map (x, y) of the sector, facing the map
  // angle, spawned as a new game does it.
  qenSkarnObject* Spawn(int sector, int32_t x, int32_t y, int16_t angle = 0) {
    sprite_s* sprite = qenFixtures::AddXSprite(sector, x, y, 0, 231, STAT_DUDE, angle);
    sprite->picnum = STAND_TILE;
    sprite->cstat |= SPRF_BLOCKING;
    qenSkarnObject* body = sprite->object;
    body->Init(sprite, nullptr);
    m_player->m_pObject = body;
    body->m_pPlayer = m_player;
    m_player->ResetForNewGame();
    m_player->SetupSpawn();
    return body;
  }

  // One tic: the command as the manager samples it (held times counted from the previous
  // command), the player's think, then the world's tic.
  void Tic(uint32_t buttons, float yaw = 0.0f, float pitch = 0.0f) {
    inputCommand_s& cmd = m_player->m_cmd;
    cmd.buttons = buttons;
    for (int i = 0; i < INPUT_ACTION_COUNT; i++) {
      cmd.heldTime[i] = (buttons & (1u << i)) ? static_cast<int16_t>(m_player->m_prevCmd.heldTime[i] + 1) : 0;
    }
    cmd.yaw = yaw;
    cmd.pitch = pitch;
    m_player->Think();
    PlayTic();
    m_player->m_prevCmd = m_player->m_cmd;
    TestTic()++;
  }

  static constexpr uint32_t B(int action) { return 1u << action; }

  // The recorded object-hook calls whose name starts with the prefix.
  static std::vector<qenGameTest::hookCall_t> Calls(const std::string& prefix) {
    std::vector<qenGameTest::hookCall_t> found;
    for (const qenGameTest::hookCall_t& call : qenGameTest::HookCalls()) {
      if (call.what.rfind(prefix, 0) == 0) {
        found.push_back(call);
      }
    }
    return found;
  }

  qenSkarnPlayer* m_player = nullptr;
};

}  // namespace qenPlayerTest
