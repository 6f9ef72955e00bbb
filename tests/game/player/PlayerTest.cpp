/*
 * Tests one player record at a time: the values it starts with, what a new life and a new game
 * clear or keep, where spawning puts the body, how a remote name is filtered and how the position
 * ring brings a stray body back. Records come from the global manager, which the base fixture
 * rebuilds for each test. Tests that read heights or friction load the actor definition first,
 * then give the record a body, then call the method under test, because the record takes its
 * numbers from both. Level, actor table and SEQ cache are global too, so the fixture empties them.
 */
#include "game/player/Player.h"

#include <gtest/gtest.h>

#include "engine/network/Network.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialSignIn.h"
#include "game/definitions/ActorInfo.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/resources/RFF.h"
#include "game/world/Object.h"
#include "game/world/SEQ.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/TileSheets.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/SeqWriter.h"
#include "tests/game/player/PlayerTestSupport.h"

namespace {

using qenPlayerTest::PlayerTest;

// Number 231 must match the sprite type that Body() creates. The other numbers reappear in the
// tests: 40 and 30 as heights, 3 as the armor length, 11 as the stand SEQ's lump id.
constexpr const char* PLAYER_ACTOR =
    "Actor 231 { actor.friction 0.25 posture.standing.viewHeight 40 posture.standing.weaponHeight 30 "
    "player.armor.numSlots 3 actor.standSeq 11 }\n";

class PlayerRecordTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    qenSkarnLevel::Clear();
    qenFixtures::UnloadTiles();  // no pictures
  }
  void TearDown() override {
    qenSkarnSEQ::ClearCacheForTests();
    ActorInfoDef().Clear();
    // The records point at objects of the level, so the links are cut before the level is cleared.
    for (uint32_t i = 0; i < 8; i++) {
      PlayerMgr()->GetPlayer(i)->m_pObject = nullptr;
    }
    qenSkarnLevel::Clear();
    PlayerTest::TearDown();
  }
  void LoadPlayerActor() {
    // The definition has to be on disk before OnGameStart, which loads it.
    WriteDef("defs/actors/player.txt", PLAYER_ACTOR);
    ActorInfoDef().OnGameStart();
  }
  // A body in a square room of 256 whose floor is at map z 0.
  static qenSkarnObject* Body(qenSkarnPlayer* player, int32_t z = 0) {
    qenFixtures::BuildSquare(256);
    // Map z grows downwards, 128 to one unit, so z -1280 puts the body 10 units above the floor
    // and 1024 puts it 8 below.
    sprite_s* sprite = qenFixtures::AddXSprite(0, 128, 128, z, 231, 6);
    // Record and object refer to each other, so both directions are set.
    player->m_pObject = sprite->object;
    sprite->object->m_pPlayer = player;
    return sprite->object;
  }
};

TEST_F(PlayerRecordTest, ARecordIsBuiltWithItsStartValues) {
  // Player 7 has the highest id of the old set, since ids rise by one per player; a new id above
  // it is above all eight.
  const uint32_t before = PlayerMgr()->GetPlayer(7)->RecordId();
  ResetPlayerMgr();
  // Every record is told apart from all made before it (the view and HUD state above key
  // to it).
  for (uint32_t i = 0; i < 8; i++) {
    EXPECT_GT(PlayerMgr()->GetPlayer(i)->RecordId(), before) << i;
    EXPECT_EQ(PlayerMgr()->GetPlayer(i)->RecordId(), PlayerMgr()->GetPlayer(0)->RecordId() + i) << i;
  }
  qenSkarnPlayer& p = *PlayerMgr()->GetPlayer(5);
  // These constants are exact binary fractions (0.21875 is 7/32), so comparing floats with
  // EXPECT_EQ is sound.
  EXPECT_EQ(p.m_viewSpring.gain, 0.21875f);
  EXPECT_EQ(p.m_viewSpring.stiffUp, 0.046875f);
  EXPECT_EQ(p.m_viewSpring.stiffDown, 0.3125f);
  EXPECT_EQ(p.m_weaponSpring.gain, 0.15625f);
  EXPECT_EQ(p.m_weaponSpring.stiffUp, 0.0234375f);
  EXPECT_EQ(p.m_weaponSpring.stiffDown, 0.25f);
  EXPECT_EQ(p.m_nAirTime, 1200);
  EXPECT_EQ(p.m_wCurrentWeapon, 0);
  EXPECT_EQ(p.m_wPendingWeapon, -1);
  EXPECT_EQ(p.m_wSelectedPowerup, -1);
  EXPECT_STREQ(p.m_name.c_str(), "Player");
  EXPECT_EQ(p.m_wStandTile, -1);
  EXPECT_EQ(p.m_wCrouchTile, -1);
  EXPECT_EQ(p.m_nPlayerState, 0);
  EXPECT_EQ(p.m_nPlayerNum, 5);
  EXPECT_TRUE(p.m_powerups.IsEmpty() && p.m_nWeapons.IsEmpty() && p.m_ammo.IsEmpty() && p.m_armor.IsEmpty());
  ASSERT_NE(p.m_history, nullptr);
  EXPECT_FALSE(p.m_history->entries[511].bValid);
}

TEST_F(PlayerRecordTest, ResetClearsThePerLifeStateAndKeepsTheRest) {
  LoadPlayerActor();
  qenSkarnPlayer& p = *PlayerMgr()->GetPlayer(0);
  qenSkarnObject* body = Body(&p, -1280);  // 10 units up
  // The values set here differ from those a reset would give, so a field that is wrongly kept or
  // wrongly cleared shows up.
  p.m_wCurrentWeapon = 4;
  p.m_wPendingWeapon = 6;
  p.m_fSlopeTilt = 0.5f;
  p.m_nTauntCooldown = 9;
  p.m_nAimTarget = 12;
  p.m_flags = PF_DEAD | PF_GOD;
  p.m_wDamageFlash = 30;
  p.m_keys = 5;
  p.m_nAirTime = 3;
  p.m_aim[1] = 7.0f;
  p.m_powerups.SetLength(2);
  // The two infos differ only in their last flag, which decides whether Reset keeps the remaining
  // power. The active mark of the portable one goes all the same.
  static const powerupInfo_s s_portable{false, true, true};
  static const powerupInfo_s s_timed{false, true, false};
  p.m_powerups[0] = {&s_portable, 500, true};
  p.m_powerups[1] = {&s_timed, 500, true};
  p.Reset();
  EXPECT_EQ(p.m_wPendingWeapon, -1);
  EXPECT_EQ(p.m_wCurrentWeapon, 4);
  EXPECT_EQ(p.m_fSlopeTilt, 0.5f);
  EXPECT_EQ(p.m_nTauntCooldown, 9);
  EXPECT_EQ(p.m_nAimTarget, 12);
  EXPECT_EQ(p.m_flags, 0u);
  EXPECT_EQ(p.m_wDamageFlash, 0);
  EXPECT_EQ(p.m_keys, 0);
  EXPECT_EQ(p.m_nAirTime, 1200);
  EXPECT_EQ(p.m_aim[1], 1.0f);
  EXPECT_EQ(p.m_nFraggerSprite, -1);
  EXPECT_EQ(p.m_powerups[0].power, 500) << "portable";
  EXPECT_EQ(p.m_powerups[1].power, 0);
  EXPECT_FALSE(p.m_powerups[0].bActive);
  EXPECT_EQ(p.m_pPosture, &ActorInfoDef().GetInfo(231)->player.postures[skarnPlayerInfo_s::POSTURE_STANDING]);
  EXPECT_EQ(p.m_fFriction, 0.25f);
  // Eye height from the standing posture and the body.
  EXPECT_EQ(p.m_fViewHeight, 50.0f);
  // Both are 10 for the body's height plus 40 from the posture; the spring starts level with the
  // eye. The weapon height is likewise 10 + 30.
  EXPECT_EQ(p.m_viewSpring.position, 50.0f);
  EXPECT_EQ(p.m_fWeaponHeight, 40.0f);
  // Measured from the body, unlike the two heights above, so the 10 units are not in it.
  EXPECT_EQ(p.m_fAimHeight, 30.0f);
  EXPECT_EQ(p.m_nEyeSector, 0);
  // The ring holds the body's place, not yet valid.
  EXPECT_EQ(p.m_history->writeCounter, 0u);
  // Slot 300 is far from the write position, which shows that the refill reaches beyond the first
  // slots.
  EXPECT_EQ(p.m_history->entries[300].z, body->GetOrigin().z);
  EXPECT_FALSE(p.m_history->entries[300].bValid);

  // Without the player actor the friction keeps the key's default.
  ActorInfoDef().Clear();
  // The posture pointer leads into the actor table just cleared; Reset has to run again to replace
  // it with null.
  p.Reset();
  EXPECT_EQ(p.m_fFriction, 0.1640625f);
  EXPECT_EQ(p.m_pPosture, nullptr);
}

TEST_F(PlayerRecordTest, ANewGameKeepsKeysOnlyInMultiplayer) {
  LoadPlayerActor();
  struct row_t {
    const char* name;
    int session;
    int players;
    const char* keepKeys;
    uint8_t keys;
  };
  // Keys survive only if sv_keepkeys is on and there is either a second local player or a network
  // session. The last row meets the player condition but has the variable off.
  const row_t rows[] = {
      {"single player", qenNetwork::STATE_OFFLINE, 1, "1", 0},
      {"split screen", qenNetwork::STATE_OFFLINE, 2, "1", 6},
      {"hosting", qenNetwork::STATE_HOSTING, 1, "1", 6},
      {"client", qenNetwork::STATE_CONNECTED, 1, "1", 6},
      {"split screen without sv_keepkeys", qenNetwork::STATE_OFFLINE, 2, "0", 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenNetwork::SetSessionState(row.session);
    PlayerMgr()->InitLocalPlayers(row.players);
    Cvar_Find("sv_keepkeys")->Set(row.keepKeys);
    qenSkarnPlayer& p = *PlayerMgr()->GetPlayer(0);
    // Two key bits, so a kept value is told apart from a single default bit.
    p.m_keys = 6;
    p.m_wHealth = 3;
    p.m_wCurrentWeapon = 5;
    p.m_ammo.SetLength(2);
    p.m_ammo[1] = 40;
    p.ResetForNewGame();
    EXPECT_EQ(p.m_keys, row.keys);
    EXPECT_EQ(p.m_wHealth, 1600);
    EXPECT_EQ(p.m_wCurrentWeapon, 0);
    EXPECT_EQ(p.m_ammo[1], 0);
    // Fatal on failure because the next line indexes slot 2; the length comes from the
    // definition's numSlots.
    ASSERT_EQ(p.m_armor.Length(), 3u);
    EXPECT_EQ(p.m_armor[2], 0);
  }
  // The session state is global and the fixture's TearDown does not put it back.
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
}

TEST_F(PlayerRecordTest, SpawnSetupPlacesTheBodyOnTheFloor) {
  LoadPlayerActor();
  // The stand SEQ (11) starts on tile 111; the actor names no crouch SEQ.
  qenFixture::seqSpec_t stand;
  stand.frames.push_back(qenFixture::seqFrameSpec_t{});
  stand.frames.back().tile = 111;
  // The lump's id 11 is what ties it to the actor's standSeq; the archive must be added before
  // SetupSpawn looks up the tile.
  m_base.Write("PLAYSEQ.RFF", qenFixture::BuildRff({qenFixture::RffLump("S11", "SEQ", qenFixture::MakeSeq(stand), 11)}));
  g_cRFF.AddFile("PLAYSEQ.RFF");
  qenSkarnPlayer& p = *PlayerMgr()->GetPlayer(0);
  qenSkarnObject* body = Body(&p, 1024);  // 8 units below the floor
  p.m_wHealth = 1234;
  p.SetupSpawn();
  EXPECT_EQ(p.m_wStandTile, 111);
  EXPECT_EQ(p.m_wCrouchTile, -1);
  EXPECT_EQ(body->GetOrigin().z, 0.0f);
  // 1234 is not the new-game health of 1600, so it can only have come from the record.
  EXPECT_EQ(body->m_pSpriteOwner->GetXSprite()->health, 1234);
  EXPECT_EQ(p.m_fViewHeight, 40.0f);
}

TEST_F(PlayerRecordTest, RemoteNamesAreCappedAndCleaned) {
  qenSkarnPlayer& p = *PlayerMgr()->GetPlayer(1);
  EXPECT_STREQ(p.GetName().c_str(), "Player") << "no social user";
  // The social layer's names of other users.
  struct remoteNames_t : qenSocialSignIn {
    bool GetRemoteUserName(uint64_t id, qenStr& out) override {
      if (id == 1) {
        // The escape byte and the newline are dropped, while the printable "[2J" stays, giving
        // "Al[2Jice".
        out = "Al\x1b[2Jice\n";
      } else if (id == 2) {
        out = std::string(100, 'x').c_str();
      } else {
        out = "";
      }
      return true;
    }
  } names;
  qenSocialSignIn* const savedSignIn = qen::cSocialSignIn;
  qen::cSocialSignIn = &names;
  p.m_socialUserID = 1;
  EXPECT_STREQ(p.GetName().c_str(), "Al[2Jice");
  p.m_socialUserID = 2;
  EXPECT_EQ(p.GetName().Length(), 63u);
  p.m_socialUserID = 3;
  EXPECT_EQ(p.GetName().Length(), 63u) << "an empty remote name keeps the last";
  // The fake lives on this test's stack, so the global pointer must be put back before the test
  // returns.
  qen::cSocialSignIn = savedSignIn;
}

TEST_F(PlayerRecordTest, TheRingRestoresTheNewestSafePlace) {
  qenSkarnPlayer& p = *PlayerMgr()->GetPlayer(0);
  qenSkarnObject* body = Body(&p);
  p.RefillHistory();
  EXPECT_FALSE(p.RestoreHistory()) << "inside its sector";

  // Outside the room with 512 invalid entries: each slot is looked at once, nothing moves.
  body->SetOriginXY(1000.0f, body->GetOrigin().y);
  // True means the body was found outside its sector, not that it was moved.
  EXPECT_TRUE(p.RestoreHistory());
  EXPECT_EQ(body->GetOrigin().x, 1000.0f);

  // With 8 map units to one unit the room is 32 units wide and y is negated, so this place and the
  // next lie inside, while x 900 does not.
  body->SetOrigin(qenVec3(4.0f, -4.0f, 0.0f));
  p.PushHistory();
  body->SetOrigin(qenVec3(8.0f, -8.0f, 0.0f));
  p.PushHistory();
  body->SetOrigin(qenVec3(900.0f, -8.0f, 0.0f));
  p.PushHistory();  // outside every sector: skipped
  EXPECT_TRUE(p.RestoreHistory());
  EXPECT_EQ(body->GetOrigin(), qenVec3(8.0f, -8.0f, 0.0f));
  // Two stored pushes, then one step back over the entry used: 2 - 1 = 1. The skipped push did not
  // count.
  EXPECT_EQ(p.m_history->writeCounter, 1u);
}

}  // namespace
