// The generated sample episode beside the program: its INI, its level in the generated
// base archive, the screen tiles, and the level change that loads it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "game/definitions/ActorInfo.h"
#include "game/flow/GameStateLoop.h"
#include "game/gameState/ChangeLevel.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/level/Map.h"
#include "engine/rendering/Image.h"
#include "game/resources/INI.h"
#include "game/resources/QAV.h"
#include "game/resources/RFF.h"
#include "game/world/SFX.h"
#include "engine/framework/base/TaggedMemory.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/SampleCredits.h"
#include "tests/fixtures/SampleEpisode.h"
#include "tests/fixtures/SampleSounds.h"
#include "tests/game/GameTestSupport.h"
#include "tests/game/gameState/BasePackage.h"
#include "tests/support/QenTest.h"
#include "game/core/GameSettings.h"

namespace {

// Checks the generated sample data by loading it through the game's own readers, not by comparing
// bytes. Each test starts from a fresh copy of the data with the main archive open, then goes down
// one path: the INI to a level record, the map to sectors and sprites, the level change state to
// its hand-over, or an archive to an animation and sounds. The level arrays, the archive list, the
// actor definitions and the mounted package are all global, so the fixture empties or resets them
// around each test. A test that needs actor definitions must mount the base package before it
// loads them.
class SampleEpisodeTest : public qenGameTest::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    qenSkarnLevel::Clear();
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    qenFixture::CopySampleData(m_base.Path());
    // Archives left open by earlier code are dropped first, so lookups are answered from the copy
    // just made.
    g_cRFF.OnShutdown();
    g_cRFF.AddFile("SKARN.RFF");
  }
  void TearDown() override {
    // The sprites a loaded map left behind are deleted one by one while the level arrays they sit
    // in still exist; clearing the arrays comes after.
    for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
      sprite->Delete();
    }
    qenSkarnLevel::Clear();
    g_cRFF.OnShutdown();
    ActorInfoDef().Clear();
    qen::ResetPakFile();
    GameTest::TearDown();
  }
};

TEST_F(SampleEpisodeTest, TheEpisodeININamesTheSampleLevel) {
  qenSkarnINI ini;
  ASSERT_TRUE(ini.Load((m_base.Str() + "/skarn.ini").c_str(), "skarn.ini"));
  EXPECT_STRNE(ini.GetString("Episode1", "Title", ""), "");
  EXPECT_STREQ(ini.GetString("Episode1", "Map1", ""), "SAMPLE1");
  EXPECT_STRNE(ini.GetString("SAMPLE1", "Title", ""), "");
  qenSkarnLevelInfo level;
  // Episode and map are passed counting from 0, while the record and the INI sections count from
  // 1: episode 0 here is section Episode1 and gives m_episode 1.
  level.FromEpisodeMap(&ini, 0, 0);
  EXPECT_TRUE(level.m_bValid);
  EXPECT_EQ(level.m_episode, 1);
}

TEST_F(SampleEpisodeTest, TheLevelHasItsStartsDoorLiftMonstersAndExitSwitch) {
  // The monsters' definitions come from the base package.
  qenGameTest::MountBasePackage(m_base.Path());
  ActorInfoDef().OnGameStart();
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("sample1"));
  ASSERT_EQ(qenSkarnLevel::g_nSectors.Length(), 5u);
  // Each row gives a mover's heights in its two states. The door moves only its ceiling: off,
  // ceiling and floor are both at 0 and the way is shut; on, the ceiling is at the corridor's
  // height. The lift keeps its ceiling and moves only its floor, from 0 up to the far room's.
  struct {
    int sector;
    int32_t offCeiling, onCeiling, offFloor, onFloor;
  } movers[] = {{qenFixtures::SAMPLE_DOOR_SECTOR, 0, qenFixtures::SAMPLE_CORRIDOR_CEILING_Z, 0, 0},
                {qenFixtures::SAMPLE_LIFT_SECTOR, qenFixtures::SAMPLE_FAR_CEILING_Z,
                 qenFixtures::SAMPLE_FAR_CEILING_Z, 0, qenFixtures::SAMPLE_FAR_FLOOR_Z}};
  for (const auto& m : movers) {
    SCOPED_TRACE(m.sector);
    const sector_s& sector = qenSkarnLevel::g_nSectors[static_cast<uint32_t>(m.sector)];
    EXPECT_EQ(sector.type, 600);
    const xsector_s* x = sector.GetXSector();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->offCeilingZ, m.offCeiling);
    EXPECT_EQ(x->onCeilingZ, m.onCeiling);
    EXPECT_EQ(x->offFloorZ, m.offFloor);
    EXPECT_EQ(x->onFloorZ, m.onFloor);
  }
  // Use at its walls opens the door; stepping on the lift raises it, for players only.
  EXPECT_EQ(qenSkarnLevel::g_nSectors[qenFixtures::SAMPLE_DOOR_SECTOR].GetXSector()->triggerFlags, 0x20);
  const xsector_s* lift = qenSkarnLevel::g_nSectors[qenFixtures::SAMPLE_LIFT_SECTOR].GetXSector();
  EXPECT_EQ(lift->triggerFlags, 0x8);
  EXPECT_TRUE(lift->bDudeLockout);
  const sector_s& sky = qenSkarnLevel::g_nSectors[qenFixtures::SAMPLE_SKY_SECTOR];
  EXPECT_NE(sky.ceiling.cstat & SF_PARALLAX, 0);
  EXPECT_EQ(sky.ceiling.picnum, qenFixtures::SAMPLE_SKY_TILE);
  int starts = 0, monsters = 0, exits = 0, items = 0, powerups = 0;
  // Sets of player numbers, so a number used twice counts once: eight starts numbered 0 to 6 with
  // one repeated would give 7 and fail.
  std::set<int> players, deathmatch;
  for (const sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    const xsprite_s* x = sprite->GetXSprite();
    // Number 0 is the first player's start; there must be exactly one, in sector 0 at the
    // fixture's coordinates.
    if (sprite->type == 1 && x != nullptr && x->data1 == 0) {
      starts++;
      EXPECT_EQ(sprite->sectnum, 0);
      EXPECT_EQ(sprite->x, qenFixtures::SAMPLE_START_X);
      EXPECT_EQ(sprite->y, qenFixtures::SAMPLE_START_Y);
    }
    if ((sprite->type == 1 || sprite->type == 2) && x != nullptr) {
      (sprite->type == 1 ? players : deathmatch).insert(x->data1);
    }
    monsters += sprite->statnum == 6 ? 1 : 0;
    items += sprite->statnum == 3 ? 1 : 0;
    powerups += sprite->type == qenFixtures::SAMPLE_POWERUP_TYPE ? 1 : 0;
    // The exit switch is found by the channel it sends on, not by its sprite type, so a second
    // sender on that channel would fail the count below.
    if (x != nullptr && x->txID == qenFixtures::SAMPLE_EXIT_CHANNEL) {
      exits++;
      EXPECT_EQ(x->triggerFlags, 1) << "works on use";
      EXPECT_TRUE(x->bTriggerOn);
    }
  }
  EXPECT_EQ(players.size(), 8u);
  EXPECT_EQ(deathmatch.size(), 8u);
  EXPECT_EQ(powerups, 1);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(monsters, qenFixtures::SAMPLE_MONSTERS);
  EXPECT_EQ(exits, 1);
  EXPECT_GE(items, 2);
}

// Players who start together never look straight at one another: in front of each start
// (within 45 degrees of its facing) no start of the same kind stands within a player's
// reach (the use distance of the first player's body, 8 map units to a world unit).
TEST_F(SampleEpisodeTest, NoPlayerStartHasAnotherWithinReachInFrontOfIt) {
  qenGameTest::MountBasePackage(m_base.Path());
  ActorInfoDef().OnGameStart();
  const skarnActorInfo_s* body = ActorInfoDef().GetInfo(231);
  ASSERT_NE(body, nullptr);
  // A use distance of 64, for example, would give a reach of 512 map units.
  const double reach = body->player.useDistance * 8.0;
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("sample1"));
  struct start_t {
    int32_t x, y, player;
    double facingX, facingY;
  };
  std::map<uint16_t, std::vector<start_t>> starts;  // by type: 1 cooperative, 2 deathmatch
  for (const sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    const xsprite_s* x = sprite->GetXSprite();
    if ((sprite->type == 1 || sprite->type == 2) && x != nullptr) {
      // A full turn is 2048 angle units, so an angle of 512 is a quarter turn and its facing is
      // (0, 1).
      const double angle = sprite->ang * (2.0 * M_PI / 2048.0);
      starts[sprite->type].push_back({sprite->x, sprite->y, x->data1, std::cos(angle), std::sin(angle)});
    }
  }
  // These count the sprites themselves; with the distinct numbers checked in the test above, each
  // number has exactly one start of each kind.
  ASSERT_EQ(starts[1].size(), 8u);
  ASSERT_EQ(starts[2].size(), 8u);
  for (const auto& [type, list] : starts) {
    for (const start_t& from : list) {
      for (const start_t& other : list) {
        // Compared by address, so a start is skipped only against itself. Each pair is tried both
        // ways round, since one start may face the other without being faced.
        if (&other == &from) {
          continue;
        }
        const double dx = other.x - from.x, dy = other.y - from.y;
        const double distance = std::sqrt(dx * dx + dy * dy);
        // The facing has length 1, so this is the distance times the cosine of the angle off the
        // facing. Facing (1, 0) with the other at (300, 200), ahead is 300 against a limit of
        // about 255, so it is in front; at (200, 300), ahead is 200 and it is not.
        const double ahead = dx * from.facingX + dy * from.facingY;
        const bool inFront = ahead > distance * std::cos(M_PI / 4.0);
        EXPECT_FALSE(inFront && distance < reach)
            << "type " << type << ": start " << other.player << " stands " << distance << " map units in front of start "
            << from.player;
      }
    }
  }
}

TEST_F(SampleEpisodeTest, TheLevelChangeLoadsTheSampleLevelAndHandsOverToThePlayLoop) {
  qenSkarnINI ini;
  ASSERT_TRUE(ini.Load((m_base.Str() + "/skarn.ini").c_str(), "skarn.ini"));
  qenSkarnLevelInfo level;
  level.FromEpisodeMap(&ini, 0, 0);
  // The global is pointed at a local record, so the old pointer must be back before the test
  // returns. The checks in between are EXPECT, which carry on after a failure and so reach the
  // restore.
  qenSkarnLevelInfo* saved = qenSkarnGame::g_pLevelInfo;
  qenSkarnGame::g_pLevelInfo = &level;
  // Cleared first, so the play loop request seen below can only come from the state's own ticks.
  qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
  qenSkarnChangeLevel state;
  state.Start();
  for (int tick = 0; tick < 4; tick++) {
    state.Tick(0);
  }
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_PLAYLOOP);
  EXPECT_EQ(qenSkarnLevel::g_nSectors.Length(), 5u);
  // No state machine runs here to take up the request, so it is withdrawn by hand and does not
  // leak into the next test.
  qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
  qenSkarnGame::g_pLevelInfo = saved;
}

TEST_F(SampleEpisodeTest, TheCreditsFindTheirAnimationInTheGeneratedArchiveAndTheirLogosInTheBasePackage) {
  // Emptied so that the animation is read from this test's archive, not kept from an earlier one.
  // It is fetched before the base package is mounted, so the archive alone must supply it.
  qenSkarnQAV::ClearCacheForTests();
  const qenSkarnQAV::qav_t* qav = qenSkarnQAV::GetQAV(qenFixtures::SAMPLE_CREDITS_QAV);
  ASSERT_NE(qav, nullptr);
  EXPECT_EQ(qav->dwFrames, qenFixtures::SAMPLE_CREDITS_QAV_FRAMES);
  EXPECT_GT(qav->ticksPerFrame, 0u);
  // Every frame shows a tile over the title picture (a layer of tile 0 draws nothing).
  for (uint32_t n = 0; n < qav->dwFrames; n++) {
    SCOPED_TRACE(n);
    EXPECT_GT(qav->frames[n].layers[0].tile, 0);
    EXPECT_GT(qav->frames[n].layers[1].tile, 0);
  }
  qenSkarnQAV::ClearCacheForTests();
  qenGameTest::MountBasePackage(m_base.Path());
  for (const char* name : {"gfx/CRV.png", "gfx/QEN.png"}) {
    SCOPED_TRACE(name);
    qenImage image;
    image.LoadFromFile(name);
    ASSERT_NE(image.GetData(), nullptr);
    EXPECT_EQ(image.GetSourceWidth(), qenFixtures::SAMPLE_LOGO_WIDTH);
    EXPECT_EQ(image.GetSourceHeight(), qenFixtures::SAMPLE_LOGO_HEIGHT);
  }
}

// Every sound id of the sample set names a sample in the generated sound archive: a
// 22,050 Hz record of full pitch whose 8-bit sample is not silence.
TEST_F(SampleEpisodeTest, EverySampleSoundIdHasARecordAndAnAudibleSampleInTheSoundArchive) {
  // The fixture opens only the main archive; the sounds lie in a second one, added beside it.
  ASSERT_NE(g_cRFF.AddFile("SOUNDS.RFF"), nullptr);
  ASSERT_EQ(qenFixtures::SampleSoundIds().size(), 51u);
  for (int32_t id : qenFixtures::SampleSoundIds()) {
    SCOPED_TRACE(id);
    // A sound takes two lookups: the id finds a record with format, pitch and a name, and that
    // name with .RAW finds the sample bytes.
    qenSkarnRFF::rffLumpInfo_s* record = g_cRFF.GetLumpInfoFromNameSpace(id, qenSkarnRFF::RFF_SFX);
    ASSERT_NE(record, nullptr);
    sfx_t sfx;
    ASSERT_TRUE(qenSkarnSFXLocal::ParseLump(
        static_cast<const uint8_t*>(g_cRFF.GetDataFromLumpInfo(record, qenMemory::SoundHeap())), record->size, sfx));
    EXPECT_EQ(qenSkarnSFXLocal::SampleRateOfFormat(sfx.format), 22050u);
    // 65536 is 1.0 in 16.16 fixed point, so the pitch leaves the sample's rate unchanged.
    EXPECT_EQ(sfx.pitch, 65536);
    EXPECT_FALSE(sfx.Loops());
    qenSkarnRFF::rffLumpInfo_s* raw = g_cRFF.GetLumpInfoFromName((std::string(sfx.name) + ".RAW").c_str());
    ASSERT_NE(raw, nullptr);
    const auto* samples = static_cast<const uint8_t*>(g_cRFF.GetDataFromLumpInfo(raw, qenMemory::SoundHeap()));
    ASSERT_NE(samples, nullptr);
    int loud = 0;
    for (uint32_t n = 0; n < raw->size; n++) {
      // Unsigned 8-bit sound rests at 128, so this counts samples more than 32 away from rest: 96
      // and 160 are still quiet, 95 and 161 are loud. Over 100 of them make about 5 ms of sound at
      // 22,050 Hz, more than a stray click.
      loud += samples[n] < 96 || samples[n] > 160 ? 1 : 0;
    }
    EXPECT_GT(loud, 100);
  }
  // The song the INI names lies beside them.
  EXPECT_NE(g_cRFF.GetLumpInfoFromName((std::string(qenFixtures::SAMPLE_SONG) + ".MID").c_str()), nullptr);
}

}  // namespace
