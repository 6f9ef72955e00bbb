// The generated sample episode played through, in process, with its sounds and its song
// on the null sound device: a new game through the game's own start, then the game
// instance's tics with the keys a newcomer holds. Sounds are counted where the sound
// effects start them (the tracked channel records).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/audio/openAL/AudioOAL.h"
#include "engine/platform/Input.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/gameState/Intermission.h"
#include "game/music/Midi.h"
#include "game/world/SFX.h"
#include "game/view/Viewport.h"
#include "game/view/Voxel.h"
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

  // A new game of the episode's first map as the title menu's starts it, its monsters out
  // of the way (killed by the player, so the intermission counts them).
  void StartWithoutMonsters() {
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    qenSkarnGame::g_bNewGame = true;
    qenSkarnGame::ChangeLevelByNumber(0, 0, false);
    PlayUntil(0, 20, [this] { return m_machine.m_currentGameState == GAMESTATE_PLAYLOOP; });
    ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
    for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
      const xsprite_s* x = sprite->GetXSprite();
      if (sprite->statnum == STAT_DUDE && sprite->object != nullptr && sprite->object->m_pPlayer == nullptr &&
          x != nullptr && x->health > 0) {
        sprite->object->ApplyDamage(Body(), 0, 16 * 1000);
      }
    }
  }
  // A cooperative game of two local players on the sample level, both bodies in play.
  void StartCooperativeForTwo() {
    PlayerMgr()->InitLocalPlayers(2);
    qenSkarnGame::g_eGameMode = GAMEMODE_COOPERATIVE;
    qenSkarnGame::g_bNewGame = true;
    qenSkarnGame::ChangeLevelByNumber(0, 0, false);
    ASSERT_TRUE(PlayUntil(0, 20, [this] { return m_machine.m_currentGameState == GAMESTATE_PLAYLOOP; })) << Warnings();
    ASSERT_NE(Body(0), nullptr);
    ASSERT_NE(Body(1), nullptr);
  }
  // Holds `buttons` until the body has not moved east for 5 tics (at most `limit` tics);
  // `each` sees every tic.
  template <typename Fn>
  bool WalkUntilStopped(uint32_t buttons, int limit, Fn each) {
    float lastX = -1.0f;
    int still = 0;
    return PlayUntil(buttons, limit, [&] {
      each();
      still = Body()->GetOrigin().x == lastX ? still + 1 : 0;
      lastX = Body()->GetOrigin().x;
      return still >= 5;
    });
  }
  bool WalkUntilStopped(uint32_t buttons, int limit) {
    return WalkUntilStopped(buttons, limit, [] {});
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

// The world box of a sprite's voxel model: the model's own faces placed by the drawer's
// transform. False when the sprite's tile has no model.
bool ModelBox(sprite_s* sprite, qenVec3& mins, qenVec3& maxs) {
  const int16_t lump = KVMManager().GetTableEntry(sprite->picnum);
  if (lump < 0 || sprite->object == nullptr) {
    return false;
  }
  qenBufferStreamRFFLump stream;
  g_cRFF.OpenFileFromNameSpace(stream, lump, qenSkarnRFF::RFF_KVX);
  kvxVoxel_s model;
  if (stream.GetBuffer() == nullptr || !model.Parse(stream.GetBuffer(), stream.GetSize(), "the switch") ||
      !model.BuildGeometry()) {
    return false;
  }
  const float offset[3] = {};
  const qenMatrix transform = KVMManager().SpriteTransform(sprite->object, model, offset);
  mins = qenVec3(1e9f, 1e9f, 1e9f);
  maxs = qenVec3(-1e9f, -1e9f, -1e9f);
  for (const kvxVertex_t& v : model.vertices) {
    const qenVec3 p = transform.TransformPoint(qenVec3(v.x, v.y, v.z));
    mins = qenVec3(std::min(mins.x, p.x), std::min(mins.y, p.y), std::min(mins.z, p.z));
    maxs = qenVec3(std::max(maxs.x, p.x), std::max(maxs.y, p.y), std::max(maxs.z, p.z));
  }
  return true;
}

float DistanceToBox(const qenVec3& p, const qenVec3& mins, const qenVec3& maxs) {
  const float dx = std::max({mins.x - p.x, 0.0f, p.x - maxs.x});
  const float dy = std::max({mins.y - p.y, 0.0f, p.y - maxs.y});
  const float dz = std::max({mins.z - p.z, 0.0f, p.z - maxs.z});
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The README's walk, W and E alone: straight east to the door, E, and on to the east wall,
// where the body stops in front of the exit switch with its eye clear of the switch's
// model, which stays wholly in view, and E ends the level. Each stage takes seconds.
TEST_F(SamplePlayTest, WalkedStraightEastTheEyeStopsClearOfTheExitSwitch) {
  StartWithoutMonsters();
  sprite_s* exitSwitch = nullptr;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    exitSwitch = sprite->picnum == SAMPLE_SWITCH_TILE && sprite->x == SAMPLE_SWITCH_X ? sprite : exitSwitch;
  }
  ASSERT_NE(exitSwitch, nullptr);
  qenVec3 mins, maxs;
  ASSERT_TRUE(ModelBox(exitSwitch, mins, maxs));
  const float eastWall = static_cast<float>(SAMPLE_EAST_WALL_X) * 0.125f;
  EXPECT_LE(maxs.x, eastWall + 0.01f) << "the switch lies flush on the wall, not through it";
  EXPECT_GT(maxs.x, eastWall - 0.5f);
  const qenSkarnViewport* view = PlayerView(PlayerMgr()->GetPlayer(0));
  ASSERT_NE(view, nullptr);
  float nearest = 1e9f;
  auto watch = [&] { nearest = std::min(nearest, DistanceToBox(view->GetEye(), mins, maxs)); };

  // The README's figures for the walk, W held all the way: the tics to the door (to the
  // last tic the body moved), from the press of E onto the lift (the body walks in as the
  // door rises), the ride up (until the body stands level with the far room's floor, where
  // it walks off) and the walk across to the switch.
  uint32_t moved = qenSkarnGame::g_levelTics;
  float movedX = Body()->GetOrigin().x;
  auto track = [&] {
    watch();
    if (Body()->GetOrigin().x != movedX) {
      movedX = Body()->GetOrigin().x;
      moved = qenSkarnGame::g_levelTics;
    }
  };
  const uint32_t start = qenSkarnGame::g_levelTics;
  ASSERT_TRUE(WalkUntilStopped(FORWARD, 600, track));
  EXPECT_EQ(Body()->m_pSpriteOwner->sectnum, SAMPLE_START_SECTOR) << "stopped at the closed door";
  const uint32_t toDoor = moved - start;
  const uint32_t pressed = qenSkarnGame::g_levelTics;
  uint32_t opened = 0;
  Play(USE | FORWARD);
  ASSERT_TRUE(PlayUntil(FORWARD, 1200, [&] {
    track();
    if (opened == 0 && XSector(SAMPLE_DOOR_SECTOR).busy == 65536) {
      opened = qenSkarnGame::g_levelTics;
    }
    return Body()->m_pSpriteOwner->sectnum == SAMPLE_LIFT_SECTOR;
  }));
  ASSERT_NE(opened, 0u) << "the door opens";
  const uint32_t toLift = qenSkarnGame::g_levelTics - pressed;
  const uint32_t onLift = qenSkarnGame::g_levelTics;
  const float rise = static_cast<float>(qenSkarnLevel::g_nSectors[SAMPLE_CORRIDOR_SECTOR].floor.z -
                                        qenSkarnLevel::g_nSectors[SAMPLE_FAR_SECTOR].floor.z) / 128.0f;
  const float levelZ = Body()->GetOrigin().z + rise - 0.5f;
  ASSERT_TRUE(PlayUntil(FORWARD, 1200, [&] {
    track();
    return Body()->GetOrigin().z >= levelZ;
  }));
  const uint32_t ride = qenSkarnGame::g_levelTics - onLift;
  const uint32_t lifted = qenSkarnGame::g_levelTics;
  ASSERT_TRUE(WalkUntilStopped(FORWARD, 900, track));
  const uint32_t toWall = moved - lifted;
  std::printf("walk tics (60 a second): to the door %u, from the press of E onto the lift %u (the door open "
              "after %u), the ride %u, across to the switch %u, all %u\n",
              toDoor, toLift, opened - pressed, ride, toWall, moved - start);
  // Each stage a place of its own: seconds of walking, not a tic's step.
  EXPECT_GE(toDoor, 90u);
  EXPECT_GE(toLift, 90u);
  EXPECT_GE(toWall, 90u);

  // Against the wall, facing the switch: the eye in front of its face, within its width,
  // and no nearer than a unit at any tic of the walk.
  const qenVec3 eye = view->GetEye();
  std::printf("switch model x %g..%g y %g..%g z %g..%g, eye %g %g %g\n", mins.x, maxs.x, mins.y, maxs.y, mins.z,
              maxs.z, eye.x, eye.y, eye.z);
  EXPECT_LT(eye.x, mins.x);
  EXPECT_GT(eye.y, mins.y);
  EXPECT_LT(eye.y, maxs.y);
  EXPECT_GE(nearest, 1.0f) << "the eye came within a unit of the switch";
  EXPECT_LE(nearest, 24.0f) << "the walk ends at the switch";
  Play(USE);
  EXPECT_TRUE(PlayUntil(0, 10, [this] { return m_machine.m_currentGameState == GAMESTATE_INTERMISSION; }))
      << Warnings();
}

// Without the lift the far room's floor is out of reach: walking and jumping at the ledge
// from the lift's floor, or from the corridor, never lands the body up there.
TEST_F(SamplePlayTest, TheFarRoomIsReachedOnlyByTheLift) {
  StartWithoutMonsters();
  // The lift no longer rises when a player steps on it.
  qenSkarnLevel::g_nSectors[SAMPLE_LIFT_SECTOR].GetXSector()->triggerFlags = 0;
  ASSERT_TRUE(WalkUntilStopped(FORWARD, 600));
  Play(USE);
  ASSERT_TRUE(PlayUntil(0, 200, [] { return XSector(SAMPLE_DOOR_SECTOR).busy == 65536; })) << "the door opens";
  ASSERT_TRUE(WalkUntilStopped(FORWARD, 1200));
  EXPECT_EQ(Body()->m_pSpriteOwner->sectnum, SAMPLE_LIFT_SECTOR) << "stopped at the ledge";
  const float farFloor = static_cast<float>(SAMPLE_FAR_FLOOR_Z) / -128.0f;
  float highest = 0.0f;
  for (int tic = 0; tic < 600; tic++) {
    Play(FORWARD | (tic % 40 == 0 ? JUMP : 0u));
    highest = std::max(highest, Bottom(Body()));
    ASSERT_NE(Body()->m_pSpriteOwner->sectnum, SAMPLE_FAR_SECTOR) << "on the far floor at tic " << tic;
  }
  EXPECT_GT(highest, 8.0f) << "the body jumped";
  EXPECT_LT(highest + 32.0f, farFloor) << "a jump stays well below the ledge, whatever a step adds";
  EXPECT_EQ(XSector(SAMPLE_LIFT_SECTOR).busy, 0);
}

// The far room's monsters wait there: they stay where they stand while the player walks
// the start room, the open door and the corridor below them, and come for the player who
// rides the lift up.
TEST_F(SamplePlayTest, TheFarRoomsMonstersWaitUntilThePlayerRidesTheLiftUp) {
  qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
  qenSkarnGame::g_bNewGame = true;
  qenSkarnGame::ChangeLevelByNumber(0, 0, false);
  ASSERT_TRUE(PlayUntil(0, 20, [this] { return m_machine.m_currentGameState == GAMESTATE_PLAYLOOP; }))
      << Warnings();
  std::vector<qenSkarnObject*> far;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    if (sprite->statnum == STAT_DUDE && sprite->object != nullptr && sprite->object->m_pPlayer == nullptr) {
      if (sprite->sectnum == SAMPLE_FAR_SECTOR) {
        far.push_back(sprite->object);
      } else {
        sprite->object->ApplyDamage(Body(), 0, 16 * 1000);  // the start room's, out of the way
      }
    }
  }
  ASSERT_EQ(far.size(), 3u);
  PlayUntil(0, 30, [] { return false; });  // settled on their floor
  std::vector<qenVec3> at;
  for (const qenSkarnObject* monster : far) {
    at.push_back(monster->GetOrigin());
  }
  auto waiting = [&] {
    for (size_t i = 0; i < far.size(); i++) {
      if (far[i]->GetOrigin() != at[i]) {
        return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(WalkUntilStopped(FORWARD, 600));
  Play(USE);
  ASSERT_TRUE(PlayUntil(0, 200, [] { return XSector(SAMPLE_DOOR_SECTOR).busy == 65536; })) << "the door opens";
  // Back into the start room and on through the open door, the corridor and onto the lift.
  for (int tic = 0; tic < 60; tic++) {
    Play(1u << INPUT_ACTION_BACKWARD);
  }
  ASSERT_TRUE(PlayUntil(FORWARD, 1200, [&] {
    if (!waiting()) {
      ADD_FAILURE() << "a far monster moved with the player in sector " << Body()->m_pSpriteOwner->sectnum << " at "
                    << Body()->GetOrigin().x << ": " << far[0]->GetOrigin().x << " " << far[0]->GetOrigin().y << " "
                    << far[0]->GetOrigin().z << " from " << at[0].x << " " << at[0].y << " " << at[0].z;
      return true;
    }
    return Body()->m_pSpriteOwner->sectnum == SAMPLE_LIFT_SECTOR;
  }));
  EXPECT_TRUE(waiting());
  ASSERT_TRUE(PlayUntil(0, 600, [] { return XSector(SAMPLE_LIFT_SECTOR).busy == 65536; })) << "the lift rises";
  EXPECT_TRUE(PlayUntil(0, 240, [&] { return !waiting(); })) << "the far monsters come for the player";
}

// Two players of a cooperative game start at starts of their own, and one standing on the
// other hurts neither.
TEST_F(SamplePlayTest, TwoCooperativePlayersStartApartAndStandOnEachOtherUnhurt) {
  ASSERT_NO_FATAL_FAILURE(StartCooperativeForTwo());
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

// Monster kills in a cooperative game are the players' frags: the scoreboard shows them
// while the level runs and the frag screen after it, best first. A monster that dies by
// no player's hand credits nobody.
TEST_F(SamplePlayTest, CooperativeMonsterKillsCountAsFragsOnTheScoreboardAndTheFragScreen) {
  ASSERT_NO_FATAL_FAILURE(StartCooperativeForTwo());
  std::vector<qenSkarnObject*> monsters;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    if (sprite->statnum == STAT_DUDE && sprite->object != nullptr && sprite->object->m_pPlayer == nullptr &&
        sprite->object->m_pAI != nullptr) {
      monsters.push_back(sprite->object);
    }
  }
  ASSERT_EQ(monsters.size(), static_cast<size_t>(SAMPLE_MONSTERS));

  // The first player kills one, the second two; the last falls to a blow with no source.
  qenSkarnObject* killers[] = {Body(0), Body(1), Body(1), nullptr};
  for (size_t i = 0; i < monsters.size(); i++) {
    SCOPED_TRACE(i);
    monsters[i]->ApplyDamage(killers[i], 0, 16 * 1000);
    EXPECT_EQ(monsters[i]->GetXSprite()->health, 0);
    Play();
  }
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_dwKills, SAMPLE_MONSTERS);
  EXPECT_EQ(PlayerMgr()->GetPlayer(0)->m_nFrags, 1);
  EXPECT_EQ(PlayerMgr()->GetPlayer(1)->m_nFrags, 2);

  std::vector<scoreboardPlate_t> plates;
  BuildScoreboardPlates(false, plates);
  ASSERT_EQ(plates.size(), 2u);
  EXPECT_EQ(plates[0].name, PlayerMgr()->GetPlayer(0)->GetName());
  EXPECT_EQ(plates[0].frags, 1);
  EXPECT_EQ(plates[1].name, PlayerMgr()->GetPlayer(1)->GetName());
  EXPECT_EQ(plates[1].frags, 2);

  // The level ends as its exit does; the frag screen puts the second player first.
  qenSkarnGame::g_pendingGameState = GAMESTATE_INTERMISSION;
  ASSERT_TRUE(PlayUntil(0, 10, [this] { return m_machine.m_currentGameState == GAMESTATE_INTERMISSION; }))
      << Warnings();
  const qenSkarnIntermission::screen_t screen = qenSkarnIntermission::BuildScreen();
  EXPECT_TRUE(screen.bFragScreen);
  EXPECT_EQ(screen.kills, SAMPLE_MONSTERS);
  ASSERT_EQ(screen.frags.size(), 2u);
  EXPECT_EQ(screen.frags[0].name, PlayerMgr()->GetPlayer(1)->GetName());
  EXPECT_EQ(screen.frags[0].frags, 2);
  EXPECT_EQ(screen.frags[1].name, PlayerMgr()->GetPlayer(0)->GetName());
  EXPECT_EQ(screen.frags[1].frags, 1);
}

}  // namespace
