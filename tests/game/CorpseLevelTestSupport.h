#pragma once
// The corpse level: one square room with cooperative starts for players 0 and 1 and
// deathmatch starts beside them, the player actor of the body tests, and the steps the
// tests of a player's new body and of its corpse take there: the level started as the play
// loop starts it for the connected players, tics until the partner has a new body, the
// host's frame of a tic, a body unmade as a client that never had it, the partner killed
// and given a new body on the host, and the room's floor risen as a lift.

#include <gtest/gtest.h>

#include "engine/framework/interface/Cvar.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/NetworkObjectPool.h"
#include "game/flow/Snapshot.h"
#include "game/gameMode/GameMode.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/level/Level.h"
#include "game/player/PlayerMgr.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/NetSessionRecorder.h"
#include "tests/game/player/PlayerBodyTestSupport.h"

namespace qenGameTest {

class CorpseLevelTest : public qenPlayerTest::PlayerBodyTest {
 protected:
  static constexpr int32_t PARTNER = 1;
  static constexpr uint8_t PARTNER_KEYS = 0x05;

  void SetUp() override {
    PlayerBodyTest::SetUp();
    AddTile(0, 64, 64);  // the tile a new sprite starts on
    qenFixtures::BuildSquare(4096, 0, -65536);
    // Starts on the floor: cooperative ones for players 0 and 1, deathmatch ones beside them.
    for (int32_t id = 0; id < 2; id++) {
      qenFixtures::AddXSprite(0, 1024 + 512 * id, 1024, 0, qenGameModeCooperative::START_TYPE, 0)
          ->GetXSprite()
          ->data1 = static_cast<uint16_t>(id);
      xsprite_s* x =
          qenFixtures::AddXSprite(0, 1024 + 512 * id, 2048, 0, qenGameModeSB::START_TYPE, 0)->GetXSprite();
      x->blueFlagTarget = x->redFlagTarget = -1;
    }
    Cvar_Find("sv_keepkeys")->Set("1");
    // A fresh level: nothing kept of another test's frames.
    qenSkarnGame::ResetLevelFrames();
  }
  void TearDown() override {
    PlayerMgr()->SetClientPlayerID(0, 0);
    qenSkarnGame::DestroyGameMode();
    Cvar_Find("sv_keepkeys")->ResetToDefault();
    PlayerBodyTest::TearDown();
  }

  static constexpr int EXPLOSION = 3;

  static qenSkarnPlayer* Player(int32_t id) { return PlayerMgr()->GetPlayer(static_cast<uint32_t>(id)); }

  // The body plays the stand SEQ on its first tile with its bottom on its floor (within
  // the map's height unit, which a frame's position is rounded to).
  static void ExpectStands(const qenSkarnObject* body, const char* where) {
    SCOPED_TRACE(where);
    float top = 0.0f, bottom = 0.0f;
    body->m_pSpriteOwner->GetExtents(top, bottom);
    EXPECT_EQ(PlayingSeq(body), STAND_SEQ);
    EXPECT_EQ(body->m_pSpriteOwner->picnum, STAND_TILE);
    EXPECT_NEAR(body->GetOrigin().z + bottom, body->m_fFloorHeight, 1.0f / 128.0f);
  }

  // The level start as the play loop runs it for the connected players: the mode's spawn
  // and activation, its new game, then its level entry.
  static qenGameMode* StartLevel(int32_t mode, int32_t players) {
    SetGameMode(mode);
    qenSkarnGame::CreateGameMode();
    qenGameMode* live = qenSkarnGame::GameMode();
    for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      Player(id)->m_bActive = id < players;
      Player(id)->m_nPlayerNum = id;
    }
    live->CollectPlayerStarts();
    for (int32_t id = 0; id < players; id++) {
      if (live->SpawnPlayer(id)) {
        live->ActivatePlayer(id);
      }
    }
    live->NewGame();
    live->PlayerEnteredLevel();
    return live;
  }

  // Play tics with the partner's command holding the buttons, until its body changes.
  static void TicsUntilNewBody(uint32_t buttons, const qenSkarnObject* old) {
    for (int tic = 0; tic < 100 && Player(PARTNER)->m_pObject == old; tic++) {
      Player(PARTNER)->m_cmd.buttons = buttons;
      PlayTic();
    }
  }

  // The host's frame of the tic.
  static qenBitDeltaBuffer Frame() {
    qenBitDeltaBuffer frame;
    qenSkarnGame::BuildNetworkFrame(frame);
    frame.SetPosition(0);
    return frame;
  }

  // The body leaves this world as the client never had it.
  static void Unmake(qenSkarnObject* body) {
    qenNetworkObjectPool& pool = NetworkObjectPool();
    const int id = body->m_netID;
    body->Destroy();
    if (pool.GetObjectByNetID(id) == body) {
      pool.ReleaseNetID(body);
    }
    body->m_netID = -1;
  }

  qenGameTest::NetSessionRecorder m_session;

  // A cooperative level on the host whose partner is killed and given a new body by its
  // Use press: the body it died in.
  static qenSkarnObject* HostKillsAndRespawnsThePartner() {
    SetAuthority(true);
    qenSkarnGame::g_currentGameState = GAMESTATE_PLAYLOOP;
    StartLevel(GAMEMODE_COOPERATIVE, 2);
    qenSkarnObject* corpse = Player(PARTNER)->m_pObject;
    Player(PARTNER)->Damage(nullptr, 0, 100000);
    EXPECT_NE(Player(PARTNER)->m_flags & PF_DEAD, 0u);
    TicsUntilNewBody(B(INPUT_ACTION_USE), corpse);
    return corpse;
  }

  static constexpr int32_t LIFT_RISE = 64 * 128;

  // The room's floor rises as a lift, with everything on it, over twelve tics.
  static void StartTheLift() {
    qenSkarnLevel::g_nSectors[0].type = SECTOR_VERTICAL_DOOR;
    xsector_s& lift = qenFixtures::AttachXSector(0);
    lift.triggerFlags = 0x8;  // entering
    lift.onFloorZ = -LIFT_RISE;
    lift.offFloorZ = 0;
    lift.onCeilingZ = lift.offCeilingZ = -65536;
    lift.offToOn.busyTime = 12;
    lift.onToOff.busyTime = 12;
    Trigger().TriggerSector(&qenSkarnLevel::g_nSectors[0], EV_CMD_ENTERED);
  }
};

}  // namespace qenGameTest
