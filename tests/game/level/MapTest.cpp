#include "game/level/Map.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/framework/Cvar.h"
#include "engine/framework/Exception.h"
#include "game/definitions/ActorInfo.h"
#include "game/flow/Game.h"
#include "game/flow/GameSettings.h"
#include "game/level/GameUnits.h"
#include "game/level/Level.h"
#include "game/level/LevelHooks.h"
#include "game/resources/RFF.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/MapWriter.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/game/GameTestSupport.h"

using namespace qenSkarnLevel;
using qenFixtures::LevelBuilder;
using qenFixtures::mapWriterOptions_t;
using qenFixtures::SetBits;

namespace {

std::vector<int>& DroppedItems() {
  static std::vector<int> s_items;
  return s_items;
}

class MapTest : public qenGameTest::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Clear();
    LevelHooks() = DefaultLevelHooks();
    DropItemHook() = [](qenSkarnObject*, int type) { DroppedItems().push_back(type); };
    DroppedItems().clear();
    qenSkarnGame::g_gameSettings = {};
    qenSkarnGame::g_eGameMode = 0;
  }
  void TearDown() override {
    Clear();
    LevelHooks() = DefaultLevelHooks();
    DropItemHook() = DefaultDropItemHook();
    ActorInfoDef().Clear();
    GameTest::TearDown();
  }

  // The level arrays as "TEST.MAP" in a mounted archive; the level is then emptied.
  std::string Mount(const mapWriterOptions_t& options = {}, const std::string& name = "TEST") {
    std::string map = qenFixtures::WriteMap(options);
    Mount(map, name);
    return map;
  }
  void Mount(const std::string& map, const std::string& name) {
    Clear();
    m_base.Write("MAPS.RFF", qenFixture::BuildRff({qenFixture::RffLump(name, "MAP", map)}));
    g_cRFF.OnShutdown();
    g_cRFF.AddFile("MAPS.RFF");
  }
  std::string GameError(const std::function<void()>& call) {
    try {
      call();
    } catch (const qenException& e) {
      return e.GetMessage();
    }
    return "";
  }
  // A portal pair with one sprite in each room.
  static void BuildRooms() {
    qenFixtures::BuildPortalPair();
    LevelBuilder::AddSprite(0, 16, 16, 0, 20, 0);
    LevelBuilder::AddSprite(1, 80, 16, 0, 21, 3);
  }
};

TEST_F(MapTest, Version63LoadsRecordsAndIdentity) {
  BuildRooms();
  g_nSectors[1].floor.shade = -5;
  g_nWalls[3].cstat = WF_BLOCKING;
  mapWriterOptions_t options;
  options.visibility = 0x1234fffe;
  options.startX = 40;
  options.startAngle = -3;
  options.startSector = 1;
  const std::string map = Mount(options);
  // skybits 0: a 2-byte sky table, the first sector at 45.
  EXPECT_EQ(static_cast<uint8_t>(map[45 + 2]), 4);  // wallnum of sector 0
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  EXPECT_EQ(g_mapName, qenStr("test"));
  EXPECT_FALSE(g_bMapVersion7);
  EXPECT_EQ(g_nSectors.Length(), 2u);
  EXPECT_EQ(g_nWalls.Length(), 8u);
  EXPECT_EQ(g_nSprites.Length(), 2u);
  EXPECT_EQ(g_nSectors[1].floor.shade, -5);
  EXPECT_EQ(g_nSectors[1].floor.baseZ, 1024);
  EXPECT_EQ(g_nWalls[3].cstat, WF_BLOCKING);
  EXPECT_EQ(g_nWalls[1].nextsector, 1);
  EXPECT_EQ(g_nSprites[1]->statnum, 3);
  EXPECT_EQ(g_nSprites[1]->sectnum, 1);
  EXPECT_EQ(g_nSprites[1]->baseX, 80);
  EXPECT_EQ(g_visibility, -2);
  EXPECT_EQ(qenSkarnGame::g_gameSettings.playerStartX, 40);
  EXPECT_EQ(qenSkarnGame::g_gameSettings.playerStartAngle, -3);
  const uint32_t stored = static_cast<uint8_t>(map[map.size() - 4]) | static_cast<uint8_t>(map[map.size() - 3]) << 8 |
                          static_cast<uint8_t>(map[map.size() - 2]) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(map[map.size() - 1])) << 24;
  EXPECT_EQ(g_mapCRC, stored);
  EXPECT_EQ(GetRandomSeed(), stored);
  EXPECT_EQ(g_wallFaces.Length(), 12u);  // prepared
  const int first = Random();
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("TEST"));
  EXPECT_EQ(Random(), first);
}

TEST_F(MapTest, Version70ReadsItsScrambledRecords) {
  BuildRooms();
  mapWriterOptions_t options;
  options.version7 = true;
  options.skybits = 2;
  options.startZ = -77;
  const std::string map = Mount(options);
  EXPECT_EQ(map.size(), 171u + 8 + 2 * 40 + 8 * 32 + 2 * 44 + 4);
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("Test"));
  EXPECT_TRUE(g_bMapVersion7);
  EXPECT_EQ(g_nWalls[5].x, 128);
  EXPECT_EQ(g_nSprites[0]->x, 16);
  EXPECT_EQ(qenSkarnGame::g_gameSettings.playerStartZ, -77);
}

TEST_F(MapTest, MissingLumpAndRefusedNames) {
  BuildRooms();
  Mount();
  qenGameTest::Printed().clear();
  EXPECT_FALSE(qenSkarnMapLocal::LoadMap("other"));
  EXPECT_TRUE(qenGameTest::Printed().empty());
  for (const char* name : {"../test", "a/test", "a\\test", "c:test", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(qenSkarnMapLocal::LoadMap(name));
  }
}

TEST_F(MapTest, WrongVersionsAndCrcMismatch) {
  BuildRooms();
  std::string map = qenFixtures::WriteMap({});
  for (const auto& version : {std::pair<int, int>{7, 3}, std::pair<int, int>{6, 0}}) {
    std::string bad = map;
    bad[5] = static_cast<char>(version.first);
    bad[4] = static_cast<char>(version.second);
    Mount(bad, "TEST");
    qenGameTest::Printed().clear();
    EXPECT_EQ(GameError([] { qenSkarnMapLocal::LoadMap("test"); }),
              "qenSkarnMapLocal::LoadMap: TEST contains invalid version ID\n");
    EXPECT_TRUE(qenGameTest::WasPrinted("Version 6.3 and 7.0 are supported only\n"));
  }
  BuildRooms();
  map = qenFixtures::WriteMap({});
  map[60] = static_cast<char>(map[60] ^ 1);
  Mount(map, "TEST");
  qenGameTest::Printed().clear();
  EXPECT_FALSE(qenSkarnMapLocal::LoadMap("test"));
  bool found = false;
  for (const auto& line : qenGameTest::Printed()) {
    found = found || line.text.find("Map File does not match CRC") != std::string::npos;
  }
  EXPECT_TRUE(found);
}

TEST_F(MapTest, ExtraRecordsGrowTheirArrays) {
  BuildRooms();
  g_nXSectors.SetLength(6);
  g_nSectors[0].extra = 5;
  SetBits(g_nXSectors[5].packed, 110, 8, 0xf6);  // lighting.amplitude -10
  ResizeXSprites(4);
  g_nSprites[0]->extra = 3;
  SetBits(g_nXSprites[3]->packed, 128, 16, 777);
  Mount();
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  ASSERT_EQ(g_nXSectors.Length(), 40u);
  EXPECT_EQ(g_nXSectors[5].lighting.amplitude, -10);
  EXPECT_EQ(g_nXSectors[4].lighting.amplitude, 0);
  ASSERT_EQ(g_nXSprites.Length(), 4u);
  const xsprite_s* x = g_nSprites[0]->GetXSprite();
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->data1, 777);
  EXPECT_EQ(x->targetIdx, -1);
  EXPECT_EQ(x->redFlagTarget, -1);
  EXPECT_EQ(x->blueFlagTarget, -1);
  EXPECT_EQ(x->refIndex, 3u);
  EXPECT_EQ(g_nSprites[1]->GetXSprite(), nullptr);  // extra 0 in the file: none
}

// Every packed field set to its largest value alone reads back in that field only.
TEST_F(MapTest, PackedFieldsSitAtTheirBits) {
  struct field_t {
    const char* name;
    uint32_t bit, width;
    std::function<uint32_t(const xsector_s&, const xwall_s&, const xsprite_s&)> get;
  };
  const std::vector<field_t> sectorFields = {
      {"index", 0, 13, [](auto& s, auto&, auto&) { return uint32_t(s.index); }},
      {"busy", 15, 17, [](auto& s, auto&, auto&) { return uint32_t(s.busy); }},
      {"data1", 32, 16, [](auto& s, auto&, auto&) { return uint32_t(s.data1); }},
      {"txID", 48, 10, [](auto& s, auto&, auto&) { return uint32_t(s.txID); }},
      {"rxID", 64, 10, [](auto& s, auto&, auto&) { return uint32_t(s.rxID); }},
      {"cmd", 74, 8, [](auto& s, auto&, auto&) { return uint32_t(s.cmd); }},
      {"offToOn.busyTime", 84, 9, [](auto& s, auto&, auto&) { return uint32_t(s.offToOn.busyTime); }},
      {"lighting.freq", 118, 8, [](auto& s, auto&, auto&) { return uint32_t(s.lighting.freq); }},
      {"phaseFlags", 140, 4, [](auto& s, auto&, auto&) { return uint32_t(s.phaseFlags); }},
      {"shade", 144, 8, [](auto& s, auto&, auto&) { return uint32_t(s.shade); }},
      {"motionFx.angle", 168, 12, [](auto& s, auto&, auto&) { return uint32_t(s.motionFx.angle); }},
      {"offCeilingZ", 224, 32, [](auto& s, auto&, auto&) { return uint32_t(s.offCeilingZ); }},
      {"marker2", 368, 16, [](auto& s, auto&, auto&) { return uint32_t(uint16_t(s.marker2)); }},
      {"motionFx.windAngle", 435, 11, [](auto& s, auto&, auto&) { return uint32_t(s.motionFx.windAngle); }},
      {"contMotion.speed", 464, 11, [](auto& s, auto&, auto&) { return uint32_t(s.contMotion.speed); }},
      {"motionFlags", 476, 4, [](auto& s, auto&, auto&) { return uint32_t(s.motionFlags); }},
  };
  const std::vector<field_t> wallFields = {
      {"busyTime", 84, 12, [](auto&, auto& w, auto&) { return uint32_t(w.busyTime); }},
      {"waitTime", 96, 12, [](auto&, auto& w, auto&) { return uint32_t(w.waitTime); }},
      {"bPanAlways", 110, 1, [](auto&, auto& w, auto&) { return uint32_t(w.bPanAlways); }},
      {"panY", 119, 8, [](auto&, auto& w, auto&) { return uint32_t(uint8_t(w.panY)); }},
      {"triggerFlags", 133, 3, [](auto&, auto& w, auto&) { return uint32_t(w.triggerFlags); }},
      {"yPanFrac", 144, 8, [](auto&, auto& w, auto&) { return uint32_t(w.yPanFrac); }},
      {"bDudeLockout", 155, 1, [](auto&, auto& w, auto&) { return uint32_t(w.bDudeLockout); }},
  };
  const std::vector<field_t> spriteFields = {
      {"txID", 32, 10, [](auto&, auto&, auto& x) { return uint32_t(x.txID); }},
      {"rxID", 42, 10, [](auto&, auto&, auto& x) { return uint32_t(x.rxID); }},
      {"waitTime", 76, 12, [](auto&, auto&, auto& x) { return uint32_t(x.waitTime); }},
      {"bTeamDeathmatch", 95, 1, [](auto&, auto&, auto& x) { return uint32_t(x.bTeamDeathmatch); }},
      {"dropItem", 96, 8, [](auto&, auto&, auto& x) { return uint32_t(x.dropItem); }},
      {"triggerFlags", 110, 7, [](auto&, auto&, auto& x) { return uint32_t(x.triggerFlags); }},
      {"data3", 160, 16, [](auto&, auto&, auto& x) { return uint32_t(x.data3); }},
      {"respawnType", 192, 2, [](auto&, auto&, auto& x) { return uint32_t(x.respawnType); }},
      {"data4", 194, 16, [](auto&, auto&, auto& x) { return uint32_t(x.data4); }},
      {"dudeFlags", 236, 8, [](auto&, auto&, auto& x) { return uint32_t(x.dudeFlags); }},
  };
  auto run = [&](const std::vector<field_t>& fields, int kind) {
    for (const field_t& f : fields) {
      SCOPED_TRACE(f.name);
      BuildRooms();
      g_nXSectors.SetLength(2);
      g_nXWalls.SetLength(2);
      ResizeXSprites(2);
      g_nSectors[0].extra = 1;
      g_nWalls[0].extra = 1;
      g_nSprites[0]->extra = 1;
      uint8_t* packed = kind == 0 ? g_nXSectors[1].packed : (kind == 1 ? g_nXWalls[1].packed : g_nXSprites[1]->packed);
      const uint32_t max = f.width == 32 ? 0xffffffffu : (1u << f.width) - 1;
      SetBits(packed, f.bit, f.width, max);
      Mount();
      ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
      const xsector_s& s = g_nXSectors[1];
      const xwall_s& w = g_nXWalls[1];
      const xsprite_s& x = *g_nSprites[0]->GetXSprite();
      EXPECT_EQ(f.get(s, w, x), max);
      for (const field_t& other : fields) {
        if (&other != &f) {
          EXPECT_EQ(other.get(s, w, x), 0u) << other.name;
        }
      }
    }
  };
  run(sectorFields, 0);
  run(wallFields, 1);
  run(spriteFields, 2);
  // The top bit of launchMask is also bSinglePlayer; "flag" fields take any set bit.
  BuildRooms();
  ResizeXSprites(2);
  g_nSprites[0]->extra = 1;
  SetBits(g_nXSprites[1]->packed, 124, 1, 1);
  SetBits(g_nXSprites[1]->packed, 14, 1, 1);
  Mount();
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  const xsprite_s& x = *g_nXSprites[1];
  EXPECT_TRUE(x.bSinglePlayer);
  EXPECT_EQ(x.launchMask, 32);
  EXPECT_TRUE(x.bState);
  EXPECT_EQ(x.packed[1], 0x40);
}

TEST_F(MapTest, SpritesTheGameDoesNotWantAreDropped) {
  BuildRooms();
  sprite_s* dude = LevelBuilder::AddSprite(0, 8, 8, 0, 200, 6);
  sprite_s* marker = LevelBuilder::AddSprite(0, 8, 8, 0, 9, 0);
  sprite_s* hidden = LevelBuilder::AddSprite(0, 8, 8, 0, 30, 0);
  hidden->cstat = SPRF_INVISIBLE;
  sprite_s* hard = LevelBuilder::AddSprite(0, 8, 8, 0, 31, 0);
  ResizeXSprites(3);
  dude->extra = 1;
  hard->extra = 2;
  SetBits(g_nXSprites[1]->packed, 107, 3, 2);     // key 2
  SetBits(g_nXSprites[2]->packed, 119 + 2, 1, 1);  // launchMask bit of difficulty 2
  (void)marker;
  Mount();

  qenGameTest::Printed().clear();
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  EXPECT_TRUE(qenGameTest::WasPrinted(
      "qenSkarnLevel::LoadMap: Sprite with STAT_DUDE has no definition associated with it (2)"));
  EXPECT_EQ(g_nSprites[2]->statnum, 0);
  EXPECT_TRUE(g_nSprites[5]->ValidStat());

  qenSkarnGame::g_gameSettings.difficulty = 2;
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  EXPECT_FALSE(g_nSprites[5]->ValidStat());

  // A network client keeps only markers and invisible sprites.
  LevelHooks().isAuthoritative = [] { return false; };
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  const bool kept[6] = {false, false, false, true, true, false};
  for (uint32_t i = 0; i < 6; i++) {
    EXPECT_EQ(g_nSprites[i]->ValidStat(), kept[i]) << i;
  }
}

TEST_F(MapTest, WithoutMonstersAKeyIsDroppedAsAnItem) {
  BuildRooms();
  sprite_s* dude = LevelBuilder::AddSprite(0, 8, 8, 0, 200, 6);
  ResizeXSprites(2);
  dude->extra = 1;
  SetBits(g_nXSprites[1]->packed, 107, 3, 2);
  Mount();
  qenCvar* monsters = Cvar_Find("sv_monsterSettings");
  ASSERT_NE(monsters, nullptr);
  monsters->SetInt(0);
  // Without an actor definition the dude is moved to status 0 first and stays.
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  EXPECT_TRUE(DroppedItems().empty());
  EXPECT_TRUE(g_nSprites[2]->ValidStat());
  cvarDeveloper.Set("1");  // loose definition files are read
  m_base.Write("defs/actors/dude.txt", "Actor 200 { }\n");
  ActorInfoDef().OnGameStart();
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  EXPECT_EQ(DroppedItems(), std::vector<int>{101});
  EXPECT_FALSE(g_nSprites[2]->ValidStat());
  EXPECT_EQ(g_nXSprites[1]->key, 0);
  monsters->SetInt(1);
}

TEST_F(MapTest, DamagedMapsFailWithTheirReason) {
  const struct {
    const char* name;
    std::function<void()> damage;
    std::string error;
  } cases[] = {
      {"wallptr", [] { g_nSectors[1].wallptr = 6; }, "sector walls outside the wall array"},
      {"wallnum 0", [] { g_nSectors[1].wallnum = 0; }, "sector walls outside the wall array"},
      {"point2", [] { g_nWalls[2].point2 = 8; }, "wall point2"},
      {"nextwall", [] { g_nWalls[2].nextwall = 8; }, "wall link"},
      {"nextsector", [] { g_nWalls[2].nextsector = 2; }, "wall link"},
      {"xsector 512", [] { g_nSectors[0].extra = 512; g_nXSectors.SetLength(513); }, "xsector number"},
      {"xwall 600", [] { g_nWalls[0].extra = 600; g_nXWalls.SetLength(601); }, "xwall number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildRooms();
    c.damage();
    Mount();
    EXPECT_EQ(GameError([] { qenSkarnMapLocal::LoadMap("test"); }),
              "qenSkarnMapLocal::LoadMap: TEST is damaged (" + c.error + ")\n");
  }
  // Below -1 a link becomes -1.
  BuildRooms();
  g_nWalls[0].nextwall = -5;
  g_nWalls[0].nextsector = -9;
  Mount();
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  EXPECT_EQ(g_nWalls[0].nextwall, -1);
  EXPECT_EQ(g_nWalls[0].nextsector, -1);
}

TEST_F(MapTest, TruncatedMapsAndHugeSkyTablesFailBeforeTheCrc) {
  BuildRooms();
  const std::string map = qenFixtures::WriteMap({});
  for (size_t cut : {size_t(10), size_t(50), size_t(200), map.size() - 5}) {
    SCOPED_TRACE(cut);
    Mount(map.substr(0, cut), "TEST");
    EXPECT_EQ(GameError([] { qenSkarnMapLocal::LoadMap("test"); }), "qenSkarnMapLocal::LoadMap: TEST is damaged (truncated)\n");
  }
  BuildRooms();
  mapWriterOptions_t huge;
  huge.skybits = 31;  // the table would be 4 GB
  std::string bytes = qenFixtures::WriteMap({});
  bytes[22] = 31;
  Mount(bytes, "TEST");
  EXPECT_EQ(GameError([] { qenSkarnMapLocal::LoadMap("test"); }), "qenSkarnMapLocal::LoadMap: TEST is damaged (truncated)\n");
}

TEST_F(MapTest, SpriteOutsideTheListsIsRemovedWithAWarning) {
  BuildRooms();
  g_nSprites[1]->sectnum = 7;
  g_nSprites[0]->statnum = 2000;
  Mount();
  qenGameTest::Printed().clear();
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnMapLocal::LoadMap: sprite 1 has sector 7 and status 3, removed\n"));
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnMapLocal::LoadMap: sprite 0 has sector 0 and status 2000, removed\n"));
  EXPECT_EQ(g_nSprites[0]->statnum, STAT_FREE);
  EXPECT_EQ(g_nSprites[1]->statnum, STAT_FREE);
  EXPECT_EQ(g_sectorSpriteList.Count(1), 0);
}

}  // namespace
