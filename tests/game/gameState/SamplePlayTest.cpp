// The generated sample episode played through, in process, with its sounds and its song
// on the null sound device: a new game through the game's own start, then the game
// instance's tics with the keys a newcomer holds. Sounds are counted where the sound
// effects start them (the tracked channel records).

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "engine/audio/openAL/AudioOAL.h"
#include "engine/platform/Input.h"
#include "game/gameState/Intermission.h"
#include "game/music/Midi.h"
#include "game/world/SFX.h"
#include "tests/fixtures/SampleSounds.h"
#include "tests/game/gameState/SampleGame.h"

namespace {

using namespace qenFixtures;

class SamplePlayTest : public qenGameTest::SampleGameTest {
 protected:
  void SetUp() override {
    SampleGameTest::SetUp();
    StartAudioSystemWithoutThread();
    SFX_RegisterLoaders();
    SFXLocal().ResetForTests();
    ASSERT_NE(g_cRFF.AddFile("SOUNDS.RFF"), nullptr);
    ASSERT_TRUE(Midi_InitFluidsynth());
  }
  void TearDown() override {
    SFXLocal().ReleaseAllChannels();
    SFXLocal().ResetForTests();
    Midi_Shutdown();
    if (qen::cAudio != nullptr) {
      qen::cAudio->Shutdown();
      qen::cAudio = nullptr;
    }
    PlayerMgr()->InitLocalPlayers(1);
    SampleGameTest::TearDown();
  }

  // One tic with the buttons held, then the sounds it started.
  void Play(uint32_t buttons = 0) {
    Hold(buttons);
    Tic();
    for (int32_t i = 0; i < qenSkarnSFXLocal::NUM_CHANNELS; i++) {
      const sfxChannel_t& record = SFXLocal().Channel(i);
      if (record.bActive && record.pSfx != nullptr) {
        m_heard.insert(record.pSfx->id);
      }
    }
  }
  // Holds the buttons until `done` (at most `limit` tics); true when it came.
  template <typename Fn>
  bool PlayUntil(uint32_t buttons, int limit, Fn done) {
    for (int tic = 0; tic < limit && !done(); tic++) {
      Play(buttons);
    }
    return done();
  }
  bool Heard(int32_t id) const { return m_heard.count(id) != 0; }
  static qenSkarnObject* Body(uint32_t player = 0) { return PlayerMgr()->GetPlayer(player)->m_pObject; }
  static int32_t Health(uint32_t player = 0) { return Body(player)->GetXSprite()->health; }
  static float FloorUnder(const qenSkarnObject* body) {
    float ceilingZ = 0.0f, floorZ = 0.0f;
    qenSkarnLevel::GetSector(body->m_pSpriteOwner->sectnum)
        ->GetCeilingFloorZ(body->GetOrigin().x, body->GetOrigin().y, &ceilingZ, &floorZ);
    return floorZ;
  }
  static float Bottom(const qenSkarnObject* body) {
    float top = 0.0f, bottom = 0.0f;
    body->m_pSpriteOwner->GetExtents(top, bottom);
    return body->GetOrigin().z + bottom;
  }
  static const xsector_s& XSector(int sector) {
    return *qenSkarnLevel::g_nSectors[static_cast<uint32_t>(sector)].GetXSector();
  }

  std::set<int32_t> m_heard;
};

constexpr uint32_t FORWARD = 1u << INPUT_ACTION_FORWARD;
constexpr uint32_t USE = 1u << INPUT_ACTION_USE;
constexpr uint32_t JUMP = 1u << INPUT_ACTION_JUMP;
constexpr uint32_t USE_POWERUP = 1u << INPUT_ACTION_INV_USE;

// The walk the README gives a newcomer: the level's song and start sound, a jump on the
// spot, then W straight ahead to the door, E to open it, W through the corridor onto the
// lift, which rises, on across the far room to the switch, E: the level ends, the
// intermission shows the kills and a key goes on to the credits.
TEST_F(SamplePlayTest, TheREADMEWalkPlaysTheLevelToTheCreditsWithItsSoundsAndSong) {
  // The first map of the episode, as the title menu's new game starts it.
  qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
  qenSkarnGame::g_bNewGame = true;
  qenSkarnGame::ChangeLevelByNumber(0, 0, false);
  PlayUntil(0, 20, [this] { return m_machine.m_currentGameState == GAMESTATE_PLAYLOOP; });
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  EXPECT_TRUE(Midi_IsPlaying()) << "the song the INI names";
  Play();
  EXPECT_TRUE(Heard(SAMPLE_SOUND_LEVEL_START));

  // The monsters are out of the way, killed by the player (the intermission counts them).
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    const xsprite_s* x = sprite->GetXSprite();
    if (sprite->statnum == STAT_DUDE && sprite->object != nullptr && sprite->object->m_pPlayer == nullptr &&
        x != nullptr && x->health > 0) {
      sprite->object->ApplyDamage(Body(), 0, 16 * 1000);
    }
  }
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_dwKills, SAMPLE_MONSTERS);

  // One jump: up, down, and resting on the floor again at full health.
  const int32_t health = Health();
  PlayUntil(0, 30, [] { return false; });
  Play(JUMP);
  EXPECT_GT(Body()->GetVelocity().z, 0.0f);
  PlayUntil(0, 120, [] { return false; });
  EXPECT_EQ(Health(), health) << "a jump costs no health";
  EXPECT_EQ(Body()->GetVelocity().z, 0.0f);
  EXPECT_NEAR(Bottom(Body()), FloorUnder(Body()), 1.0f / 128.0f);
  EXPECT_TRUE(Heard(SAMPLE_SOUND_JUMP));
  EXPECT_TRUE(Heard(SAMPLE_SOUND_LAND));

  // W to the closed door, E opens it.
  float lastX = -1.0f;
  int still = 0;
  ASSERT_TRUE(PlayUntil(FORWARD, 600, [&] {
    still = Body()->GetOrigin().x == lastX ? still + 1 : 0;
    lastX = Body()->GetOrigin().x;
    return still >= 5;
  }));
  EXPECT_EQ(Body()->m_pSpriteOwner->sectnum, 0) << "stopped at the closed door";
  EXPECT_EQ(XSector(SAMPLE_DOOR_SECTOR).busy, 0);
  Play(USE);
  EXPECT_TRUE(PlayUntil(0, 200, [] { return XSector(SAMPLE_DOOR_SECTOR).busy == 65536; })) << "the door opens";
  EXPECT_TRUE(Heard(SAMPLE_SOUND_DOOR));

  // W through the corridor (the pistol lies on the way) onto the lift, which rises, and
  // into the far room to the switch (the powerup lies on the way).
  ASSERT_TRUE(PlayUntil(FORWARD, 1200, [] { return Body()->m_pSpriteOwner->sectnum == SAMPLE_SKY_SECTOR; }))
      << "at " << Body()->GetOrigin().x << " " << Body()->GetOrigin().y << " " << Body()->GetOrigin().z;
  EXPECT_TRUE(Heard(SAMPLE_SOUND_LIFT));
  lastX = -1.0f;
  still = 0;
  ASSERT_TRUE(PlayUntil(FORWARD, 900, [&] {
    still = Body()->GetOrigin().x == lastX ? still + 1 : 0;
    lastX = Body()->GetOrigin().x;
    return still >= 5;
  }));
  EXPECT_TRUE(Heard(SAMPLE_SOUND_ITEM_PICKUP) || Heard(SAMPLE_SOUND_WEAPON_PICKUP));
  EXPECT_TRUE(Heard(SAMPLE_SOUND_POWERUP_PICKUP));
  EXPECT_GE(PlayerMgr()->GetPlayer(0)->m_wSelectedPowerup, 0) << "the charm waits in the inventory";

  // Backspace uses the charm: every kind of wound a quarter as deep while it glows.
  const int fullShift = Body()->GetDamageShift(0);
  Play(USE_POWERUP);
  Play();
  for (int type = 0; type < qenSkarnObject::DAMAGE_TYPES; type++) {
    EXPECT_EQ(Body()->GetDamageShift(type), fullShift / 4) << "damage type " << type;
  }

  // E at the switch ends the level.
  Play(USE);
  ASSERT_TRUE(PlayUntil(0, 10, [this] { return m_machine.m_currentGameState == GAMESTATE_INTERMISSION; }))
      << Warnings();
  EXPECT_TRUE(Heard(SAMPLE_SOUND_SWITCH));
  const qenSkarnIntermission::screen_t screen = qenSkarnIntermission::BuildScreen();
  EXPECT_EQ(screen.kills, SAMPLE_MONSTERS);
  EXPECT_EQ(screen.totalKills, SAMPLE_MONSTERS);
  for (int tic = 0; tic < qenSkarnIntermission::CONTINUE_TICK; tic++) {
    Tic();
  }
  qenInputEvent_t press;
  press.type = IE_KEY_DOWN;
  press.data[0] = ' ';
  ASSERT_NE(m_machine.GetState(), nullptr);
  EXPECT_TRUE(m_machine.GetState()->ProcessInput(press));
  // The outro (no movie in the sample set) hands over to the credits, which the test does
  // not start: they need a renderer.
  EXPECT_TRUE(PlayUntil(0, 20, [] { return qenSkarnGame::g_pendingGameState == GAMESTATE_CREDITS; }));
  EXPECT_EQ(m_machine.m_currentGameState, GAMESTATE_OUTROMOVIE);
  qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
  EXPECT_EQ(Warnings(), "");
}

// Two players of a cooperative game start at starts of their own, and one standing on the
// other hurts neither.
TEST_F(SamplePlayTest, TwoCooperativePlayersStartApartAndStandOnEachOtherUnhurt) {
  PlayerMgr()->InitLocalPlayers(2);
  qenSkarnGame::g_eGameMode = GAMEMODE_COOPERATIVE;
  qenSkarnGame::g_bNewGame = true;
  qenSkarnGame::ChangeLevelByNumber(0, 0, false);
  ASSERT_TRUE(PlayUntil(0, 20, [this] { return m_machine.m_currentGameState == GAMESTATE_PLAYLOOP; })) << Warnings();
  ASSERT_NE(Body(0), nullptr);
  ASSERT_NE(Body(1), nullptr);
  const sprite_s* first = Body(0)->m_pSpriteOwner;
  const sprite_s* second = Body(1)->m_pSpriteOwner;
  EXPECT_EQ(first->x, SAMPLE_COOP_STARTS[0][0]);
  EXPECT_EQ(first->y, SAMPLE_COOP_STARTS[0][1]);
  EXPECT_EQ(second->x, SAMPLE_COOP_STARTS[1][0]);
  EXPECT_EQ(second->y, SAMPLE_COOP_STARTS[1][1]);
  for (int tic = 0; tic < 30; tic++) {
    Play();
  }
  const float dx = Body(0)->GetOrigin().x - Body(1)->GetOrigin().x,
              dy = Body(0)->GetOrigin().y - Body(1)->GetOrigin().y;
  EXPECT_GE(std::sqrt(dx * dx + dy * dy), 30.0f) << "apart, not stacked";

  // The second body dropped onto the first's head, and walking there.
  const int32_t lower = Health(0), upper = Health(1);
  qenSkarnObject* body = Body(1);
  body->SetOrigin(Body(0)->GetOrigin() + qenVec3(0.0f, 0.0f, 70.0f));
  body->SetVelocity(qenVec3());
  body->m_flags |= AF_FALLING;
  for (int tic = 0; tic < 60; tic++) {
    Play();
  }
  EXPECT_NEAR(Bottom(body), Body(0)->GetOrigin().z + 32.0f, 0.01f) << "standing on the other's head";
  for (int tic = 0; tic < 30; tic++) {
    PlayerMgr()->LocalCommand(1).buttons = FORWARD;
    Play();
  }
  EXPECT_EQ(Health(0), lower) << "the lower body does not bleed";
  EXPECT_EQ(Health(1), upper);
}

}  // namespace
