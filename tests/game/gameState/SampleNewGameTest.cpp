// A new game of the generated sample episode, in process: the game start's data steps on
// the generated set and the built base package (definitions and scripts from the package), then
// the new-game flag, single player and the level change by name, and play tics through the
// game-state machine with the real level, objects, triggers and game mode (sound and sky at
// rest).

#include <gtest/gtest.h>

#include <string>

#include "tests/game/gameState/SampleGame.h"

namespace {

class SampleNewGameTest : public qenGameTest::SampleGameTest {};

TEST_F(SampleNewGameTest, TheSampleLevelStartsAsANewGameAndRunsForItsFirstTics) {
  // Developer lines are printed (the engine answers this once it runs).
  const qenPlatform::developerQueryFn_t savedQuery = qenPlatform::SetDeveloperQuery([] { return true; });
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  std::string printed;
  for (const auto& line : qenGameTest::Printed()) {
    printed += line.text;
  }
  EXPECT_NE(printed.find("-----qenGameModeSP::NewGame: Initializing a new game-----"), std::string::npos) << printed;
  EXPECT_EQ(Warnings().find("No valid player starts found"), std::string::npos);
  qenPlatform::SetDeveloperQuery(savedQuery);
  for (int tic = 0; tic < 240; tic++) {
    Tic();
  }
  EXPECT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP);
  EXPECT_EQ(qenSkarnGame::g_levelTics, 240u);
  const qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  ASSERT_NE(player, nullptr);
  ASSERT_NE(player->m_pObject, nullptr);
  const sprite_s* body = player->m_pObject->m_pSpriteOwner;
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->sectnum, 0);
  EXPECT_EQ(body->x, qenFixtures::SAMPLE_START_X);
  EXPECT_EQ(body->y, qenFixtures::SAMPLE_START_Y);
  int monsters = 0;
  for (const sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    const xsprite_s* x = sprite->GetXSprite();
    if ((sprite->type == 201 || sprite->type == 202) && sprite->statnum == 6 && x != nullptr && x->health > 0) {
      monsters++;
    }
  }
  EXPECT_EQ(monsters, qenFixtures::SAMPLE_MONSTERS);
}

}  // namespace

namespace {

// What the base package's definitions give a new game: the first player's body with its
// standing posture, 64 units tall with its eyes 44 above its feet, the club in hand (no
// ammunition needed) and the pistol not yet found (its script refuses it while empty), a
// forward key that walks the body, and hundreds of tics without a warning.
TEST_F(SampleNewGameTest, TheBasePackageArmsThePlayerAndLetsTheBodyWalk) {
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  ASSERT_NE(player, nullptr);
  ASSERT_NE(player->m_pObject, nullptr);
  qenSkarnObject* body = player->m_pObject;
  ASSERT_NE(body->m_pActorInfo, nullptr);
  EXPECT_EQ(body->m_pActorInfo->id, 231);

  for (int tic = 0; tic < 200; tic++) {
    Tic();
  }
  ASSERT_EQ(player->m_pPosture, &body->m_pActorInfo->player.postures[skarnPlayerInfo_s::POSTURE_STANDING]);
  EXPECT_GT(player->m_pPosture->frontSpeed, 0.0f);
  EXPECT_GT(player->m_fViewHeight, body->GetOrigin().z);
  // A 64-unit body standing on the start room's floor, its eye 44 above the feet.
  float ceilingZ = 0.0f, floorZ = 0.0f;
  qenSkarnLevel::GetSector(body->m_pSpriteOwner->sectnum)->GetCeilingFloorZ(body->GetOrigin().x, body->GetOrigin().y, &ceilingZ, &floorZ);
  float top = 0.0f, bottom = 0.0f;
  body->m_pSpriteOwner->GetExtents(top, bottom);
  EXPECT_FLOAT_EQ(top - bottom, 64.0f);
  EXPECT_FLOAT_EQ(body->GetOrigin().z + bottom, floorZ);
  EXPECT_NEAR(player->m_fViewHeight - floorZ, 44.0f, 0.01f);
  ASSERT_GE(player->m_nWeapons.Length(), 2u);
  qenSkarnWeaponObject& club = player->m_nWeapons[0];
  qenSkarnWeaponObject& pistol = player->m_nWeapons[1];
  EXPECT_TRUE(club.m_bOwned);
  EXPECT_NE(club.ScriptObject(), nullptr);
  EXPECT_TRUE(club.CheckWeapon());
  EXPECT_FALSE(pistol.m_bOwned);
  EXPECT_NE(pistol.ScriptObject(), nullptr);
  // The rounds lie a few steps ahead, out of reach of the start.
  EXPECT_EQ(pistol.AmmoCount(), 0);
  EXPECT_FALSE(pistol.CheckWeapon());
  EXPECT_TRUE(player->m_wCurrentWeapon == 0 || player->m_wPendingWeapon == 0)
      << player->m_wCurrentWeapon << " " << player->m_wPendingWeapon;
  // The club in hand shows its first-person animation from the generated archive.
  EXPECT_EQ(club.PlayingQAV(), qenFixtures::SAMPLE_CLUB_QAV);
  EXPECT_FALSE(club.IsHidden());
  EXPECT_NE(club.m_pQAV, nullptr);

  // The walker from across the room stands in the way by now: out of it first.
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    if (sprite->statnum == STAT_DUDE && sprite->object != nullptr && sprite->object->m_pPlayer == nullptr) {
      sprite->object->ApplyDamage(body, 0, 16 * 1000);
    }
  }
  const qenVec3 before = body->GetOrigin();
  for (int tic = 0; tic < 60; tic++) {
    Hold(1u << INPUT_ACTION_FORWARD);
    Tic();
  }
  const float dx = body->GetOrigin().x - before.x, dy = body->GetOrigin().y - before.y;
  EXPECT_GT(dx * dx + dy * dy, 8.0f * 8.0f) << "the forward key moves the body";
  // On the way the think's pickup scan takes the rounds, though the pistol is not found
  // yet; its script accepts it once it has rounds.
  EXPECT_GT(pistol.AmmoCount(), 0) << "the rounds ahead of the start are picked up";
  EXPECT_TRUE(pistol.CheckWeapon());
  const xsprite_s* x = body->GetXSprite();
  ASSERT_NE(x, nullptr);
  EXPECT_GT(x->health, 0);
  EXPECT_EQ(qenSkarnGame::g_levelTics, 260u);
  EXPECT_EQ(Warnings(), "");
}

}  // namespace
