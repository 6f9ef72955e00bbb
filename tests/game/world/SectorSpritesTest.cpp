// The world's side of a sector's marker sprites: the sound sprites and the link markers.

#include "game/world/SectorSprites.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/level/Level.h"
#include "game/world/Object.h"
#include "game/world/WorldHooks.h"
#include "tests/game/SfxRecorder.h"
#include "tests/game/level/LevelTestSupport.h"

using namespace qenSkarnLevel;
using qenFixtures::LevelBuilder;

namespace {

// For 'p', a is the sound id; for 'P', a is the net id and b the sound id; for 'S', a is the net
// id. Fields without a meaning stay 0.
struct sectorSoundCall_t {
  char kind;  // 'p' play, 's' stop, 'P' play message, 'S' stop message
  int a, b;
};
// One list shared by the recorder and both message hooks, whose lambdas capture nothing, so the
// order between local calls and messages is kept.
std::vector<sectorSoundCall_t>& SectorSoundCalls() {
  static std::vector<sectorSoundCall_t> s_calls;
  return s_calls;
}

// Empties the list and routes local sounds and net messages into it. Play returns 40 plus the
// sound id as its channel, so a stored channel tells which sound set it.
void RecordSectorSounds() {
  SectorSoundCalls().clear();
  // At the audio edge; LevelTest's tear-down puts the game's manager back.
  static qenGameTest::SfxRecorder s_sfx;
  SetSFX(&s_sfx);
  s_sfx.play = [](qenSkarnObject*, int id, int, int) {
    SectorSoundCalls().push_back({'p', id, 0});
    return 40 + id;
  };
  s_sfx.stop = [](qenSkarnObject*, int, int) { SectorSoundCalls().push_back({'s', 0, 0}); };
  WorldHooks().sendPlaySound = [](int net, int id, int) { SectorSoundCalls().push_back({'P', net, id}); };
  WorldHooks().sendStopSound = [](int net) { SectorSoundCalls().push_back({'S', net, 0}); };
}

class SectorSpritesTest : public qenLevelTest::LevelTest {};

}  // namespace

TEST_F(SectorSpritesTest, SoundSpritesRestartOnTheAuthoritativeSideOnly) {
  qenFixtures::BuildSquare();
  sprite_s* sound = LevelBuilder::AddSprite(0, 8, 8, 0, 709, 0);
  LevelBuilder::AddSprite(0, 8, 8, 0, 708, 0);  // not a sound sprite
  for (int i = 0; i < 2; i++) {
    GetSpriteObject(i)->Init(g_nSprites[static_cast<uint32_t>(i)], nullptr);
  }
  // Three distinct ids, so that the id recorded shows which data field was read; data4 stays 0 for
  // the case without a sound.
  xsprite_s* x = AllocXSprite(sound->index);
  x->data1 = 11;
  x->data2 = 12;
  x->data3 = 13;
  x->data4 = 0;
  sound->object->m_netID = 4;
  RecordSectorSounds();
  const sector_s& sector = g_nSectors[0];

  // With true and -1 the sound comes from data3. The old sound is stopped, locally and by message,
  // before the new one starts.
  PlaySectorSoundSprites(sector, true, -1);
  ASSERT_EQ(SectorSoundCalls().size(), 4u);
  EXPECT_EQ(SectorSoundCalls()[0].kind, 's');
  EXPECT_EQ(SectorSoundCalls()[1].kind, 'S');
  EXPECT_EQ(SectorSoundCalls()[2].kind, 'p');
  EXPECT_EQ(SectorSoundCalls()[2].a, 13);
  EXPECT_EQ(SectorSoundCalls()[3].kind, 'P');
  EXPECT_EQ(SectorSoundCalls()[3].b, 13);
  // The channel returned by play, 40 + 13, is kept on the object.
  EXPECT_EQ(sound->object->m_soundChannel, 53);

  SectorSoundCalls().clear();
  PlaySectorSoundSprites(sector, true, 0);
  LoopSectorSoundSprites(sector, false);  // data4 0: skipped
  EXPECT_TRUE(SectorSoundCalls().empty());
  // With true the loop takes its id from data2, where false read the empty data4.
  LoopSectorSoundSprites(sector, true);
  ASSERT_EQ(SectorSoundCalls().size(), 4u);
  EXPECT_EQ(SectorSoundCalls()[2].a, 12);

  SectorSoundCalls().clear();
  // The same loop call that made four records above must make none on a client, neither a local
  // sound nor a message.
  BecomeClient();
  PlaySectorSoundSprites(sector, false, 7);
  LoopSectorSoundSprites(sector, true);
  EXPECT_TRUE(SectorSoundCalls().empty());
}

TEST_F(SectorSpritesTest, CheckSectorLinkMovesThroughTheFloorLink) {
  qenFixtures::BuildLinkPair();
  PrepareLevel();
  const sector_s& sector = g_nSectors[0];
  // The point keeps its offset through the link: 2 below the floor at 0 becomes 2 below the
  // ceiling at 16, so z ends at 14. In x, the markers lie 1024 map units apart, 128 in world
  // units, giving 4 + 128 = 132.
  qenVec3 p(4.0f, -4.0f, -2.0f);  // 2 below the floor at 0
  int target = -1, type = -1;
  ASSERT_TRUE(CheckSectorLink(sector, p, target, type));
  EXPECT_EQ(target, 1);
  EXPECT_EQ(type, 6);
  // Markers (32, 32) and (1056, 40): x + 128, y - 1; target ceiling 16.
  EXPECT_EQ(p.x, 132.0f);
  EXPECT_EQ(p.y, -5.0f);
  EXPECT_EQ(p.z, 14.0f);

  qenVec3 above(4.0f, -4.0f, 3.0f);
  // Above the floor nothing is crossed: the position stays, while target and type, still 1 and 6
  // from the first call, are reset to 0.
  EXPECT_FALSE(CheckSectorLink(sector, above, target, type));
  EXPECT_EQ(target, 0);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(above.z, 3.0f);

  // A marker with an object stands at the object's height.
  const int floorMarker = sector.floorLinkSprite;
  qenSkarnObject* marker = GetSpriteObject(floorMarker);
  marker->Init(g_nSprites[static_cast<uint32_t>(floorMarker)], nullptr);
  marker->SetOriginZ(1.0f);
  // Above the floor at 0 but half a unit below the marker's 1, so only the object's height makes
  // this a crossing. The half unit carries over: 16 - 0.5 = 15.5.
  qenVec3 q(4.0f, -4.0f, 0.5f);
  ASSERT_TRUE(CheckSectorLink(sector, q, target, type));
  EXPECT_EQ(q.z, 15.5f);
}
