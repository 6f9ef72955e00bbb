/*
 * Checks map loading by a round trip: a level built in the global arrays is written out as map
 * bytes, packed into an archive, cleared, and loaded again with LoadMap. Because mounting empties
 * the arrays, what a test finds afterwards came from the file, and changes to the level must be
 * made before mounting. Damage is put either into the arrays, where the writer still produces a
 * matching CRC, or into the finished bytes. The later tests add a package with a fix-up text that
 * patches the map as it loads.
 */
#include "game/flow/Game.h"
#include "game/level/Map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/Lexer.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/network/Network.h"
#include "game/definitions/ActorInfo.h"
#include "game/core/GameSettings.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/level/MapHack.h"
#include "game/resources/RFF.h"
#include "game/world/Object.h"
#include "tests/fixtures/BenchmarkLevel.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/MapWriter.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/ZipWriter.h"
#include "tests/game/GameTestSupport.h"
#include "tests/support/QenTest.h"

using namespace qenSkarnLevel;
using qenFixtures::LevelBuilder;
using qenFixtures::mapWriterOptions_t;
using qenFixtures::SetBits;

namespace {

// The list has static storage because the drop hook is a lambda without captures and can reach
// nothing else. SetUp empties it for each test.
std::vector<int>& DroppedItems() {
  static std::vector<int> s_items;
  return s_items;
}

// Mounts maps, loads them and catches load errors. Item drops are diverted into DroppedItems, so a
// test can see which items a load wanted to drop.
class MapTest : public qenGameTest::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Clear();
    DropItemHook() = [](qenSkarnObject*, int type) { DroppedItems().push_back(type); };
    DroppedItems().clear();
    // Zeroed settings mean difficulty 0, which the tests on dropped sprites start from.
    qenSkarnGame::g_gameSettings = {};
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
  }
  // Puts back what single tests change: the network state, the drop hook and the actor
  // definitions. The base fixture is taken down last.
  void TearDown() override {
    Clear();
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    DropItemHook() = DefaultDropItemHook();
    ActorInfoDef().Clear();
    GameTest::TearDown();
  }

  // The level arrays as "TEST.MAP" in a mounted archive; the level is then emptied.
  std::string Mount(const mapWriterOptions_t& options = {}, const std::string& name = "TEST") {
    // The bytes must be made first, because the other Mount clears the arrays they are made from.
    // They are returned so that a test can read the CRC at their end.
    std::string map = qenFixtures::WriteMap(options);
    Mount(map, name);
    return map;
  }
  // Takes finished bytes, so a test can damage or cut them after writing.
  void Mount(const std::string& map, const std::string& name) {
    Clear();
    m_base.Write("MAPS.RFF", qenFixture::BuildRff({qenFixture::RffLump(name, "MAP", map)}));
    // The archive set is shut down before the new file is added, so a test can mount several maps
    // in turn under the same name.
    g_cRFF.OnShutdown();
    g_cRFF.AddFile("MAPS.RFF");
  }
  // Returns the message of a thrown qenException, or an empty string when nothing was thrown. A
  // load that merely returns false also gives the empty string. Exceptions of other types pass
  // through.
  std::string GameError(const std::function<void()>& call) {
    try {
      call();
    } catch (const qenException& e) {
      return e.GetMessage();
    }
    return "";
  }
  // "TEST.MAP" refused as damaged for the reason, nothing of it prepared.
  void ExpectRefused(const std::string& what) {
    EXPECT_EQ(GameError([] { qenSkarnMapLocal::LoadMap("test"); }),
              "qenSkarnMapLocal::LoadMap: TEST is damaged (" + what + ")\n");
    // The CRC must still be 0 and no faces may exist, so the refusal came before the level took on
    // an identity or was prepared.
    EXPECT_EQ(g_mapCRC, 0u);
    EXPECT_EQ(g_wallFaces.Length(), 0u);
  }
  // A portal pair with one sprite in each room.
  static void BuildRooms() {
    // Two rooms of four walls each: walls 0 to 3 belong to sector 0 and walls 4 to 7 to sector 1.
    // The sprites become numbers 0 and 1.
    qenFixtures::BuildPortalPair();
    LevelBuilder::AddSprite(0, 16, 16, 0, 20, 0);
    LevelBuilder::AddSprite(1, 80, 16, 0, 21, 3);
  }
};

TEST_F(MapTest, Version63LoadsRecordsAndIdentity) {
  BuildRooms();
  // A negative shade shows that the byte is read back as a signed number.
  g_nSectors[1].floor.shade = -5;
  g_nWalls[3].cstat = WF_BLOCKING;
  mapWriterOptions_t options;
  // Only the low 16 bits count and they are signed: 0xfffe is read as -2.
  options.visibility = 0x1234fffe;
  options.startX = 40;
  options.startAngle = -3;
  options.startSector = 1;
  const std::string map = Mount(options);
  // skybits 0: a 2-byte sky table, the first sector at 45.
  EXPECT_EQ(static_cast<uint8_t>(map[45 + 2]), 4);  // wallnum of sector 0
  // The lump is named TEST and the call asks for it in lower case. The lookup ignores case, while
  // g_mapName keeps the caller's spelling.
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
  // The last four bytes of a map are its CRC, low byte first. The top byte is made unsigned before
  // the shift, since shifting it by 24 as an int could reach the sign bit.
  const uint32_t stored = static_cast<uint8_t>(map[map.size() - 4]) | static_cast<uint8_t>(map[map.size() - 3]) << 8 |
                          static_cast<uint8_t>(map[map.size() - 2]) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(map[map.size() - 1])) << 24;
  EXPECT_EQ(g_mapCRC, stored);
  // The random generator is seeded with the map's CRC, so two loads of one map must start the same
  // sequence, as the last check confirms.
  EXPECT_EQ(GetRandomSeed(), stored);
  EXPECT_EQ(g_wallFaces.Length(), 12u);  // prepared
  const int first = Random();
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("TEST"));
  EXPECT_EQ(Random(), first);
}

// A version 7 map goes through a different record encoding. Reading back one value each of a wall,
// a sprite and the header shows that all three are decoded.
TEST_F(MapTest, Version70ReadsItsScrambledRecords) {
  BuildRooms();
  mapWriterOptions_t options;
  options.version7 = true;
  options.skybits = 2;
  options.startZ = -77;
  const std::string map = Mount(options);
  // The header has 171 bytes. Two skybits mean four sky entries of two bytes, hence 8. Then come 2
  // sectors of 40 bytes, 8 walls of 32, 2 sprites of 44 and the 4-byte CRC.
  EXPECT_EQ(map.size(), 171u + 8 + 2 * 40 + 8 * 32 + 2 * 44 + 4);
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("Test"));
  EXPECT_TRUE(g_bMapVersion7);
  // Wall 5 is the second point of sector 1, the corner at x 128.
  EXPECT_EQ(g_nWalls[5].x, 128);
  EXPECT_EQ(g_nSprites[0]->x, 16);
  EXPECT_EQ(qenSkarnGame::g_gameSettings.playerStartZ, -77);
}

TEST_F(MapTest, MissingLumpAndRefusedNames) {
  BuildRooms();
  Mount();
  qenGameTest::Printed().clear();
  qenStr reason;
  // With a reason to fill in, the load returns false and prints nothing. It does not throw.
  EXPECT_FALSE(qenSkarnMapLocal::LoadMap("other", &reason));
  EXPECT_TRUE(qenGameTest::Printed().empty());
  EXPECT_STREQ(reason.c_str(), "qenSkarnMapLocal::LoadMap: OTHER.MAP not found");
  // These names hold a path separator or a drive colon, or are empty. They are refused as names,
  // with a message different from that of a missing lump, and the name is quoted unchanged.
  for (const char* name : {"../test", "a/test", "a\\test", "c:test", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(qenSkarnMapLocal::LoadMap(name, &reason));
    EXPECT_EQ(reason.c_str(), "qenSkarnMapLocal::LoadMap: refused map name \"" + std::string(name) + "\"");
  }
}

TEST_F(MapTest, WrongVersionsAndCrcMismatch) {
  BuildRooms();
  std::string map = qenFixtures::WriteMap({});
  // The pairs are major and minor, stored in bytes 5 and 4. 7.3 and 6.0 mix the parts of the two
  // supported versions, so checking one of the bytes alone would not catch both.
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
  // Mounting cleared the level, so it is built again before new bytes are written.
  BuildRooms();
  map = qenFixtures::WriteMap({});
  // Byte 60 lies in the first sector record, which starts at 45. Flipping one bit there leaves the
  // size and version as they were, so the CRC is what fails.
  map[60] = static_cast<char>(map[60] ^ 1);
  Mount(map, "TEST");
  // A caller that takes the reason reports it; without one the load warns.
  qenGameTest::Printed().clear();
  qenStr reason;
  // A CRC mismatch makes the load return false, while a wrong version throws.
  EXPECT_FALSE(qenSkarnMapLocal::LoadMap("test", &reason));
  EXPECT_STREQ(reason.c_str(), "Map File does not match CRC");
  EXPECT_TRUE(qenGameTest::Printed().empty());
  EXPECT_FALSE(qenSkarnMapLocal::LoadMap("test"));
  bool found = false;
  for (const auto& line : qenGameTest::Printed()) {
    found = found || line.text.find("Map File does not match CRC") != std::string::npos;
  }
  EXPECT_TRUE(found);
}

TEST_F(MapTest, ExtraRecordsGrowTheirArrays) {
  BuildRooms();
  // Number 5 is the highest in use, so six records are enough for the writer.
  g_nXSectors.SetLength(6);
  g_nSectors[0].extra = 5;
  SetBits(g_nXSectors[5].packed, 110, 8, 0xf6);  // lighting.amplitude -10
  ResizeXSprites(4);
  g_nSprites[0]->extra = 3;
  // Bits 128 to 143 of a packed xsprite are data1.
  SetBits(g_nXSprites[3]->packed, 128, 16, 777);
  Mount();
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  // The xsector array grows well past the number 5 it needs, while the xsprite array below ends
  // exactly one past number 3.
  ASSERT_EQ(g_nXSectors.Length(), 40u);
  EXPECT_EQ(g_nXSectors[5].lighting.amplitude, -10);
  // Record 4 lies inside the grown array, but no sector in the file uses it, so it must read as
  // zero.
  EXPECT_EQ(g_nXSectors[4].lighting.amplitude, 0);
  ASSERT_EQ(g_nXSprites.Length(), 4u);
  const xsprite_s* x = g_nSprites[0]->GetXSprite();
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->data1, 777);
  // The three targets are not taken from the packed bits and must start at -1, because 0 would
  // name a real sprite.
  EXPECT_EQ(x->targetIdx, -1);
  EXPECT_EQ(x->redFlagTarget, -1);
  EXPECT_EQ(x->blueFlagTarget, -1);
  EXPECT_EQ(x->refIndex, 3u);
  EXPECT_EQ(g_nSprites[1]->GetXSprite(), nullptr);  // extra 0 in the file: none
}

// A sprite's xsprite number may be anything up to the largest 16-bit number: the array
// grows to one past it and the sprite keeps its xsprite, with no failed check on the way.
TEST_F(MapTest, XSpriteNumbersUpToTheLargestLoadWhole) {
  for (const int16_t extra : {int16_t{1}, int16_t{32766}, int16_t{0x7FFF}}) {
    SCOPED_TRACE(extra);
    // Each round starts from an empty level, since the load of the round before left its sprites
    // behind.
    Clear();
    qenFixtures::BuildSquare(64, 0, -8192);
    sprite_s* sprite = LevelBuilder::AddSprite(0, 16, 16, 0, 20, 0);
    // The number is widened before 1 is added, and the array gets one record past it: 32768
    // records for the largest number, 32767.
    ResizeXSprites(static_cast<uint32_t>(extra) + 1);
    sprite->extra = extra;
    SetBits(g_nXSprites[static_cast<uint32_t>(extra)]->packed, 128, 16, 4321);  // data1
    Mount();
    // The capture starts after mounting, so it sees only the checks that fail during the load and
    // the calls after it.
    qenTest::AssertionCapture checks;
    qenGameTest::Printed().clear();
    ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
    // Comparing the whole list with an empty one prints the failed conditions, which a bare count
    // would not.
    EXPECT_EQ(checks.Conditions(), std::vector<std::string>{});
    EXPECT_EQ(g_nXSprites.Length(), static_cast<uint32_t>(extra) + 1);
    ASSERT_EQ(g_nSprites.Length(), 1u);
    EXPECT_TRUE(g_nSprites[0]->ValidStat());
    const xsprite_s* x = g_nSprites[0]->GetXSprite();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->data1, 4321);
    EXPECT_EQ(x->refIndex, static_cast<uint32_t>(extra));
    // A sprite the game adds later gets an xsprite of its own that it finds again.
    sprite_s* added = InsertSprite(0, 0);
    ASSERT_NE(added, nullptr);
    // When the file uses number 32767 the array already has 32768 records. Appending one would
    // make number 32768, which a signed 16-bit field cannot hold, so the new sprite must end up
    // with another number and still find its record.
    xsprite_s* addedX = AllocXSprite(added->index);
    ASSERT_NE(addedX, nullptr);
    EXPECT_EQ(added->GetXSprite(), addedX);
    EXPECT_NE(addedX, x);
    EXPECT_EQ(g_nSprites[0]->GetXSprite(), x);
    EXPECT_EQ(checks.Conditions(), std::vector<std::string>{});
  }
}

// A field of a packed record: its bits, and how the test reads it back.
template <typename Record>
struct packedField_t {
  const char* name;
  // The position counts from the lowest bit of the first byte. Bit 14, for example, is bit 6 of
  // byte 1, or 0x40.
  uint32_t bit, width;
  // A plain function pointer, which the macro's lambda without captures converts to. Signed fields
  // are widened with their sign, so the reader has to mask the result to the field's width.
  uint32_t (*get)(const Record&);
};
// The field name is used twice, as text for messages and as a member access, so nested names such
// as lighting.freq work too. The text also decides whether the test treats a field as a flag.
#define PACKED_FIELD(Record, field, bit, width) \
  packedField_t<Record> { #field, bit, width, [](const Record& x) { return static_cast<uint32_t>(x.field); } }

// The fields xsectors and xwalls share.
#define COMMON_PACKED_FIELDS(Record)                                                                 \
  PACKED_FIELD(Record, index, 0, 13), PACKED_FIELD(Record, bState, 13, 2), PACKED_FIELD(Record, busy, 15, 17), \
      PACKED_FIELD(Record, data1, 32, 16), PACKED_FIELD(Record, txID, 48, 10), PACKED_FIELD(Record, rxID, 64, 10), \
      PACKED_FIELD(Record, cmd, 74, 8), PACKED_FIELD(Record, bTriggerOn, 82, 1), PACKED_FIELD(Record, bTriggerOff, 83, 1)

// The ranges must not overlap, because the test sets one field and expects the rest to read 0.
// Bits without a row, such as 93 to 95, are not checked here.
const packedField_t<xsector_s> kXSectorFields[] = {
    COMMON_PACKED_FIELDS(xsector_s),
    PACKED_FIELD(xsector_s, offToOn.waveType, 58, 2),
    PACKED_FIELD(xsector_s, onToOff.waveType, 61, 2),
    PACKED_FIELD(xsector_s, offToOn.busyTime, 84, 9),
    PACKED_FIELD(xsector_s, offToOn.waitTime, 96, 8),
    PACKED_FIELD(xsector_s, bInterruptable, 109, 1),
    PACKED_FIELD(xsector_s, lighting.amplitude, 110, 8),
    PACKED_FIELD(xsector_s, lighting.freq, 118, 8),
    PACKED_FIELD(xsector_s, offToOn.bWaitTime, 126, 1),
    PACKED_FIELD(xsector_s, onToOff.bWaitTime, 127, 1),
    PACKED_FIELD(xsector_s, lighting.phase, 128, 8),
    PACKED_FIELD(xsector_s, lighting.waveType, 136, 4),
    PACKED_FIELD(xsector_s, phaseFlags, 140, 4),
    PACKED_FIELD(xsector_s, shade, 144, 8),
    PACKED_FIELD(xsector_s, panFlags, 152, 3),
    PACKED_FIELD(xsector_s, bDrag, 155, 1),
    PACKED_FIELD(xsector_s, bUnderwater, 156, 1),
    PACKED_FIELD(xsector_s, depth, 157, 3),
    PACKED_FIELD(xsector_s, motionFx.speed, 160, 8),
    PACKED_FIELD(xsector_s, motionFx.angle, 168, 12),
    PACKED_FIELD(xsector_s, bDecoupled, 180, 1),
    PACKED_FIELD(xsector_s, b1Shot, 181, 1),
    PACKED_FIELD(xsector_s, bIsTriggered, 182, 1),
    PACKED_FIELD(xsector_s, key, 183, 3),
    PACKED_FIELD(xsector_s, triggerFlags, 186, 6),
    PACKED_FIELD(xsector_s, bColoredLighting, 192, 1),
    PACKED_FIELD(xsector_s, onToOff.busyTime, 194, 8),
    PACKED_FIELD(xsector_s, onToOff.waitTime, 206, 8),
    PACKED_FIELD(xsector_s, lighting.ceilPal, 220, 4),
    PACKED_FIELD(xsector_s, offCeilingZ, 224, 32),
    PACKED_FIELD(xsector_s, onCeilingZ, 256, 32),
    PACKED_FIELD(xsector_s, offFloorZ, 288, 32),
    PACKED_FIELD(xsector_s, onFloorZ, 320, 32),
    PACKED_FIELD(xsector_s, marker1, 352, 16),
    PACKED_FIELD(xsector_s, marker2, 368, 16),
    PACKED_FIELD(xsector_s, bCrush, 384, 1),
    PACKED_FIELD(xsector_s, damageType, 409, 3),
    PACKED_FIELD(xsector_s, lighting.florPal, 412, 4),
    PACKED_FIELD(xsector_s, bLocked, 424, 1),
    PACKED_FIELD(xsector_s, motionFx.windVel, 425, 10),
    PACKED_FIELD(xsector_s, motionFx.windAngle, 435, 11),
    PACKED_FIELD(xsector_s, bAlwaysWindy, 446, 1),
    PACKED_FIELD(xsector_s, bDudeLockout, 447, 1),
    PACKED_FIELD(xsector_s, contMotion.theta, 448, 11),
    PACKED_FIELD(xsector_s, contMotion.zRange, 459, 5),
    PACKED_FIELD(xsector_s, contMotion.speed, 464, 11),
    PACKED_FIELD(xsector_s, motionFlags, 476, 4),
};

// The layout leaves that of an xsector after bit 83: busyTime has 12 bits here against 9 for the
// off-to-on time there, and the fields behind it shift.
const packedField_t<xwall_s> kXWallFields[] = {
    COMMON_PACKED_FIELDS(xwall_s),
    PACKED_FIELD(xwall_s, busyTime, 84, 12),
    PACKED_FIELD(xwall_s, waitTime, 96, 12),
    PACKED_FIELD(xwall_s, bRestState, 108, 1),
    PACKED_FIELD(xwall_s, bInterruptable, 109, 1),
    PACKED_FIELD(xwall_s, bPanAlways, 110, 1),
    PACKED_FIELD(xwall_s, panX, 111, 8),
    PACKED_FIELD(xwall_s, panY, 119, 8),
    PACKED_FIELD(xwall_s, bDecoupled, 127, 1),
    PACKED_FIELD(xwall_s, b1Shot, 128, 1),
    PACKED_FIELD(xwall_s, bIsTriggered, 129, 1),
    PACKED_FIELD(xwall_s, key, 130, 3),
    PACKED_FIELD(xwall_s, triggerFlags, 133, 3),
    PACKED_FIELD(xwall_s, xPanFrac, 136, 8),
    PACKED_FIELD(xwall_s, yPanFrac, 144, 8),
    PACKED_FIELD(xwall_s, bLocked, 154, 1),
    PACKED_FIELD(xwall_s, bDudeLockout, 155, 1),
};

// launchMask and bSinglePlayer share bit 124; they have their own check.
const packedField_t<xsprite_s> kXSpriteFields[] = {
    PACKED_FIELD(xsprite_s, index, 0, 13),
    PACKED_FIELD(xsprite_s, bState, 13, 2),
    PACKED_FIELD(xsprite_s, busy, 15, 17),
    PACKED_FIELD(xsprite_s, txID, 32, 10),
    PACKED_FIELD(xsprite_s, rxID, 42, 10),
    PACKED_FIELD(xsprite_s, cmd, 52, 8),
    PACKED_FIELD(xsprite_s, bTriggerOn, 60, 1),
    PACKED_FIELD(xsprite_s, bTriggerOff, 61, 1),
    PACKED_FIELD(xsprite_s, waveType, 62, 2),
    PACKED_FIELD(xsprite_s, busyTime, 64, 12),
    PACKED_FIELD(xsprite_s, waitTime, 76, 12),
    PACKED_FIELD(xsprite_s, bRestState, 88, 1),
    PACKED_FIELD(xsprite_s, bInterruptable, 89, 1),
    PACKED_FIELD(xsprite_s, bTeamDeathmatch, 95, 1),
    PACKED_FIELD(xsprite_s, dropItem, 96, 8),
    PACKED_FIELD(xsprite_s, bDecoupled, 104, 1),
    PACKED_FIELD(xsprite_s, b1Shot, 105, 1),
    PACKED_FIELD(xsprite_s, bIsTriggered, 106, 1),
    PACKED_FIELD(xsprite_s, key, 107, 3),
    PACKED_FIELD(xsprite_s, triggerFlags, 110, 7),
    PACKED_FIELD(xsprite_s, bSkarnBath, 125, 1),
    PACKED_FIELD(xsprite_s, bCooperative, 126, 1),
    PACKED_FIELD(xsprite_s, bDudeLockout, 127, 1),
    PACKED_FIELD(xsprite_s, data1, 128, 16),
    PACKED_FIELD(xsprite_s, data2, 144, 16),
    PACKED_FIELD(xsprite_s, data3, 160, 16),
    PACKED_FIELD(xsprite_s, bLocked, 189, 1),
    PACKED_FIELD(xsprite_s, respawnType, 192, 2),
    PACKED_FIELD(xsprite_s, data4, 194, 16),
    PACKED_FIELD(xsprite_s, lockMessage, 216, 8),
    PACKED_FIELD(xsprite_s, dudeFlags, 236, 8),
};

// Every packed field set to its largest value alone reads back in that field only (flags
// read 1 for any set bit; signed fields are compared by their bits).
TEST_F(MapTest, PackedFieldsSitAtTheirBits) {
  // Takes functions that fetch the record, not references to it, because each round rebuilds the
  // level, clears it and loads it again. A reference taken once would point into arrays that have
  // since been replaced.
  auto run = [&](const auto& fields, auto packedOf, auto recordOf) {
    for (const auto& f : fields) {
      SCOPED_TRACE(f.name);
      BuildRooms();
      // Number 1 is used for all three kinds, as 0 means none for sectors and walls, and in the
      // file for sprites too.
      g_nXSectors.SetLength(2);
      g_nXWalls.SetLength(2);
      ResizeXSprites(2);
      g_nSectors[0].extra = 1;
      g_nWalls[0].extra = 1;
      g_nSprites[0]->extra = 1;
      // A 32-bit field has its own case because shifting a 32-bit number by 32 is undefined. A
      // width of 8 gives 255.
      const uint32_t max = f.width == 32 ? 0xffffffffu : (1u << f.width) - 1;
      SetBits(packedOf(), f.bit, f.width, max);
      Mount();
      ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
      const auto& record = recordOf();
      // A flag is recognised by its name, a b followed by a capital. So bState, two bits wide and
      // written as 3, is expected to read 1. b1Shot does not match, but with one bit its largest
      // value is 1 anyway.
      const bool flag = f.name[0] == 'b' && f.name[1] >= 'A' && f.name[1] <= 'Z';
      // The mask removes the widened sign: lighting.amplitude written as 255 reads as -1, and its
      // low 8 bits are 255 again.
      EXPECT_EQ(f.get(record) & max, flag ? 1u : max);
      for (const auto& other : fields) {
        if (&other != &f) {
          // A field read from a wrong place or with too great a width picks up its neighbour's
          // bits and shows up here by name.
          EXPECT_EQ(other.get(record), 0u) << other.name;
        }
      }
    }
  };
  run(kXSectorFields, [] { return g_nXSectors[1].packed; }, []() -> const xsector_s& { return g_nXSectors[1]; });
  run(kXWallFields, [] { return g_nXWalls[1].packed; }, []() -> const xwall_s& { return g_nXWalls[1]; });
  run(kXSpriteFields, [] { return g_nXSprites[1]->packed; }, []() -> const xsprite_s& { return *g_nXSprites[1]; });

  // The top bit of launchMask is also bSinglePlayer; "flag" fields take any set bit.
  BuildRooms();
  ResizeXSprites(2);
  g_nSprites[0]->extra = 1;
  // Fills bits 119 to 124, the whole of launchMask.
  SetBits(g_nXSprites[1]->packed, 119, 6, 63);
  // Sets only the upper of the two bits of bState, which must still read as true.
  SetBits(g_nXSprites[1]->packed, 14, 1, 1);
  Mount();
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  const xsprite_s& x = *g_nXSprites[1];
  EXPECT_TRUE(x.bSinglePlayer);
  EXPECT_EQ(x.launchMask, 63);
  EXPECT_TRUE(x.bState);
  // The raw bytes are kept beside the decoded fields. Bit 14 is 0x40 in byte 1. The six launchMask
  // bits split across two bytes: bit 119 is 0x80 in byte 14, and bits 120 to 124 are 0x1f in byte
  // 15.
  EXPECT_EQ(x.packed[1], 0x40);
  EXPECT_EQ(x.packed[14], 0x80);
  EXPECT_EQ(x.packed[15], 0x1f);
  for (const auto& other : kXSpriteFields) {
    if (std::string(other.name) != "bState") {
      EXPECT_EQ(other.get(x), 0u) << other.name;
    }
  }
}

TEST_F(MapTest, SpritesTheGameDoesNotWantAreDropped) {
  BuildRooms();
  // The sprites added here get numbers 2 to 5 after the two of BuildRooms: dude, marker, hidden
  // and hard.
  sprite_s* dude = LevelBuilder::AddSprite(0, 8, 8, 0, 200, 6);
  sprite_s* marker = LevelBuilder::AddSprite(0, 8, 8, 0, 9, 0);
  sprite_s* hidden = LevelBuilder::AddSprite(0, 8, 8, 0, 30, 0);
  hidden->cstat = SPRF_INVISIBLE;
  sprite_s* hard = LevelBuilder::AddSprite(0, 8, 8, 0, 31, 0);
  ResizeXSprites(3);
  dude->extra = 1;
  hard->extra = 2;
  SetBits(g_nXSprites[1]->packed, 107, 3, 2);     // key 2
  // The mask starts at bit 119 with one bit per difficulty, and a set bit drops the sprite at that
  // difficulty.
  SetBits(g_nXSprites[2]->packed, 119 + 2, 1, 1);  // launchMask bit of difficulty 2
  (void)marker;
  Mount();

  qenGameTest::Printed().clear();
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  EXPECT_TRUE(qenGameTest::WasPrinted(
      "qenSkarnLevel::LoadMap: Sprite with STAT_DUDE has no definition associated with it (2)\n"));
  // A dude without an actor definition is not dropped. It is moved to status 0 and a warning names
  // it.
  EXPECT_EQ(g_nSprites[2]->statnum, 0);
  EXPECT_TRUE(g_nSprites[5]->ValidStat());

  // The archive is still mounted, so the same map is loaded again under another setting and
  // nothing has to be rebuilt.
  qenSkarnGame::g_gameSettings.difficulty = 2;
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  EXPECT_FALSE(g_nSprites[5]->ValidStat());

  // A network client keeps only markers and invisible sprites.
  qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  // By number: the two room sprites, the dude, the marker, the hidden sprite and the hard one,
  // which difficulty 2 would drop in any case.
  const bool kept[6] = {false, false, false, true, true, false};
  for (uint32_t i = 0; i < 6; i++) {
    EXPECT_EQ(g_nSprites[i]->ValidStat(), kept[i]) << i;
  }
}

// When monsters are turned off their sprites are dropped, but a key one of them carries must stay
// obtainable, so the load drops it as an item.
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
  // Reads the definition file written just before. From here on type 200 is a known actor and
  // keeps its monster status long enough to be dropped.
  ActorInfoDef().OnGameStart();
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  // Key 2 comes out as item type 101, once.
  EXPECT_EQ(DroppedItems(), std::vector<int>{101});
  EXPECT_FALSE(g_nSprites[2]->ValidStat());
  // The key is taken off the xsprite as the item is dropped.
  EXPECT_EQ(g_nXSprites[1]->key, 0);
  monsters->SetInt(1);
}

// Each row damages one thing in the arrays before the map is written, so the file's CRC matches
// and the load gets as far as checking the contents.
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
      {"a ceiling at the int32 limit", [] { g_nSectors[1].ceiling.z = INT32_MAX; },
       "sector 1 ceiling height 2147483647 beyond the bound of 268435456"},
      {"a floor just beyond the bound", [] { g_nSectors[0].floor.z = -(1 << 28) - 1; },
       "sector 0 floor height -268435457 beyond the bound of 268435456"},
      {"xwall 600", [] { g_nWalls[0].extra = 600; g_nXWalls.SetLength(601); }, "xwall number"},
      {"faces past 16 bits",
       [] {
         // Two-sided walls outside every sector: three faces each.
         for (int i = 0; i < 11000; i++) {
           // Each added wall makes three faces, so 11000 of them give 33000, more than the 32767 a
           // signed 16-bit number can count.
           wall_s& wall = g_nWalls.AppendNew();
           wall = g_nWalls[0];
           // The wall follows itself, a valid number, so the point2 check lets it pass and the
           // face count is what fails.
           wall.point2 = static_cast<int16_t>(g_nWalls.Length() - 1);
           wall.nextwall = 0;
           wall.nextsector = 0;
         }
       },
       "too many wall faces"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildRooms();
    // Runs between building and mounting: the rows index the freshly built arrays, and mounting
    // writes them out and clears them.
    c.damage();
    Mount();
    EXPECT_EQ(GameError([] { qenSkarnMapLocal::LoadMap("test"); }),
              "qenSkarnMapLocal::LoadMap: TEST is damaged (" + c.error + ")\n");
  }
  // Plane heights at the bound load as they are.
  BuildRooms();
  // 1 << 28 is 268435456, the bound itself, which is still allowed for either sign.
  g_nSectors[0].floor.z = 1 << 28;
  g_nSectors[1].ceiling.z = -(1 << 28);
  Mount();
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  EXPECT_EQ(g_nSectors[0].floor.z, 1 << 28);
  EXPECT_EQ(g_nSectors[1].ceiling.z, -(1 << 28));
  // Below -1 a link becomes -1.
  BuildRooms();
  g_nWalls[0].nextwall = -5;
  g_nWalls[0].nextsector = -9;
  Mount();
  // A link below -1 is no damage. It is read as no link, unlike a link past the end of the array.
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  EXPECT_EQ(g_nWalls[0].nextwall, -1);
  EXPECT_EQ(g_nWalls[0].nextsector, -1);
}

// A wall point is held to the bound a peer's frame is held to, on each axis and with
// either sign: at the bound it loads as it is; beyond it the map is refused naming the
// wall and its point, and nothing of it is prepared.
TEST_F(MapTest, WallPointsBeyondTheBoundAreRefused) {
  constexpr int32_t B = MAX_WALL_COORDINATE;
  // Each row moves one coordinate of a wall and repeats the other as BuildRooms has it. Wall 5,
  // for example, starts at (128, 0) and keeps x 128 while y goes out of bounds.
  const struct {
    const char* name;
    uint32_t wall;
    int32_t x, y;
    std::string error;  // empty: the map loads
  } cases[] = {
      {"x at +bound", 2, B, 64, ""},
      {"x at -bound", 0, -B, 0, ""},
      {"y at +bound", 3, 0, B, ""},
      {"y at -bound", 1, 64, -B, ""},
      {"x just beyond +", 2, B + 1, 64, "wall 2 at (268435457, 64) beyond the bound of 268435456"},
      {"x just beyond -", 0, -B - 1, 0, "wall 0 at (-268435457, 0) beyond the bound of 268435456"},
      {"y just beyond +", 3, 0, B + 1, "wall 3 at (0, 268435457) beyond the bound of 268435456"},
      {"y just beyond -", 5, 128, -B - 1, "wall 5 at (128, -268435457) beyond the bound of 268435456"},
      {"x at the int32 limit", 6, INT32_MAX, 64, "wall 6 at (2147483647, 64) beyond the bound of 268435456"},
      {"y at the int32 floor", 7, 64, INT32_MIN, "wall 7 at (64, -2147483648) beyond the bound of 268435456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildRooms();
    g_nWalls[c.wall].x = c.x;
    g_nWalls[c.wall].y = c.y;
    Mount();
    if (c.error.empty()) {
      ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
      EXPECT_EQ(g_nWalls[c.wall].x, c.x);
      EXPECT_EQ(g_nWalls[c.wall].y, c.y);
      // The full 12 faces show that the level was prepared with a point lying on the bound.
      EXPECT_EQ(g_wallFaces.Length(), 12u);
      continue;
    }
    ExpectRefused(c.error);
  }
  // A fuzzed map with every wall point at the int32 limits stops at its first wall.
  BuildRooms();
  // Zero coordinates go to the negative limit and the others to the positive one. Wall 0 starts at
  // (0, 0), so the message has to name it with both values negative.
  for (wall_s& wall : g_nWalls) {
    wall.x = wall.x == 0 ? -INT32_MAX : INT32_MAX;
    wall.y = wall.y == 0 ? -INT32_MAX : INT32_MAX;
  }
  Mount();
  EXPECT_EQ(GameError([] { qenSkarnMapLocal::LoadMap("test"); }),
            "qenSkarnMapLocal::LoadMap: TEST is damaged (wall 0 at (-2147483647, -2147483647) beyond the bound of "
            "268435456)\n");
}

// A moving sector's on and off heights are held to the bound its planes are held to, each
// of the four with either sign: at the bound they load as they are; beyond it the map is
// refused naming the sector and the height, and nothing of it is prepared.
TEST_F(MapTest, XSectorHeightsBeyondTheBoundAreRefused) {
  constexpr int32_t B = MAX_MAP_HEIGHT;
  const struct {
    // The field is read through this member pointer after the load, while the bit position is what
    // the test writes before it. The two must name the same height.
    int32_t xsector_s::*field;
    uint32_t bit;  // of the height in the packed record
    int32_t z;
    std::string error;  // empty: the map loads
  } rows[] = {
      {&xsector_s::offFloorZ, 288, INT32_MIN,
       "sector 1 floor's off height -2147483648 beyond the bound of 268435456"},
      {&xsector_s::offFloorZ, 288, B + 1,
       "sector 1 floor's off height 268435457 beyond the bound of 268435456"},
      {&xsector_s::offFloorZ, 288, -B, ""},
      {&xsector_s::onFloorZ, 320, INT32_MAX,
       "sector 1 floor's on height 2147483647 beyond the bound of 268435456"},
      {&xsector_s::onFloorZ, 320, -B - 1,
       "sector 1 floor's on height -268435457 beyond the bound of 268435456"},
      {&xsector_s::onFloorZ, 320, B, ""},
      {&xsector_s::offCeilingZ, 224, INT32_MAX,
       "sector 1 ceiling's off height 2147483647 beyond the bound of 268435456"},
      {&xsector_s::offCeilingZ, 224, -B - 1,
       "sector 1 ceiling's off height -268435457 beyond the bound of 268435456"},
      {&xsector_s::offCeilingZ, 224, B, ""},
      {&xsector_s::onCeilingZ, 256, INT32_MIN,
       "sector 1 ceiling's on height -2147483648 beyond the bound of 268435456"},
      {&xsector_s::onCeilingZ, 256, B + 1,
       "sector 1 ceiling's on height 268435457 beyond the bound of 268435456"},
      {&xsector_s::onCeilingZ, 256, -B, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.bit << " at " << row.z);
    BuildRooms();
    xsector_s& x = qenFixtures::AttachXSector(1);
    // The cast to unsigned keeps the bit pattern, so INT32_MIN is stored as 0x80000000.
    SetBits(x.packed, row.bit, 32, static_cast<uint32_t>(row.z));
    Mount();
    if (row.error.empty()) {
      ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
      EXPECT_EQ(g_nXSectors[1].*row.field, row.z);
      EXPECT_EQ(g_wallFaces.Length(), 12u);
      continue;
    }
    ExpectRefused(row.error);
  }
  // A sector whose floor goes from the int32 minimum to its maximum, its ceiling the same:
  // refused at its first height.
  BuildRooms();
  xsector_s& x = qenFixtures::AttachXSector(0);
  // An on height lies 32 bits after its off height: 224 and 256 for the ceiling, 288 and 320 for
  // the floor. Each off height gets the minimum and each on height the maximum.
  for (uint32_t bit : {224u, 288u}) {
    SetBits(x.packed, bit, 32, static_cast<uint32_t>(INT32_MIN));
    SetBits(x.packed, bit + 32, 32, static_cast<uint32_t>(INT32_MAX));
  }
  Mount();
  // All four heights are out of bounds, so the message also fixes the order of the checks: the
  // floor's off height comes first.
  ExpectRefused("sector 0 floor's off height -2147483648 beyond the bound of 268435456");
}

// The generated benchmark level others measure with: its counts after a load.
TEST_F(MapTest, BenchmarkMapLoads) {
  const std::string map = qenFixtures::WriteBenchmarkMap(true);
  Mount(map, "BENCH");
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("bench"));
  EXPECT_EQ(g_nSectors.Length(), 4000u);
  EXPECT_EQ(g_nWalls.Length(), 16000u);
  EXPECT_EQ(g_nSprites.Length(), 4000u);
  // In a file the xsprite number 0 means none, so 4000 sprites use numbers 1 to 4000 and the array
  // needs 4001 records.
  EXPECT_EQ(g_nXSprites.Length(), 4001u);
  EXPECT_EQ(g_sectorSpriteList.Count(3999), 1);
  EXPECT_EQ(g_nXSectors[500].data1, 500);
  EXPECT_EQ(g_nSprites[3999]->GetXSprite()->data1, 3999);
  // Faces are numbered in 16 bits with a sign, so a map others rely on has to stay below 32768.
  EXPECT_LT(g_wallFaces.Length(), 32768u);
  EXPECT_EQ(g_nWalls[1].nextsector, 1);  // rooms open into their row neighbours
  EXPECT_EQ(g_nWalls[2].nextsector, -1);
}

// The lengths are checked before the CRC, so a short file is reported as truncated and not as a
// mismatch.
TEST_F(MapTest, TruncatedMapsAndHugeSkyTablesFailBeforeTheCrc) {
  BuildRooms();
  const std::string map = qenFixtures::WriteMap({});
  // A cut at 10 falls in the header and one at 50 in the first sector record. The last cut removes
  // the CRC and one byte more.
  for (size_t cut : {size_t(10), size_t(50), size_t(200), map.size() - 5}) {
    SCOPED_TRACE(cut);
    Mount(map.substr(0, cut), "TEST");
    EXPECT_EQ(GameError([] { qenSkarnMapLocal::LoadMap("test"); }), "qenSkarnMapLocal::LoadMap: TEST is damaged (truncated)\n");
  }
  BuildRooms();
  mapWriterOptions_t huge;
  huge.skybits = 31;  // the table would be 4 GB
  std::string bytes = qenFixtures::WriteMap({});
  // Byte 22 holds the skybits. 31 asks for 2^31 entries of two bytes in a file that has one, so
  // the table's size must be compared with the bytes that are left before it is read. The changed
  // byte also spoils the CRC, and the expected message shows that the size is looked at first.
  bytes[22] = 31;
  Mount(bytes, "TEST");
  EXPECT_EQ(GameError([] { qenSkarnMapLocal::LoadMap("test"); }), "qenSkarnMapLocal::LoadMap: TEST is damaged (truncated)\n");
}

// Bad sprites do not make the map damaged. They are taken out with a warning and the rest loads.
TEST_F(MapTest, SpriteOutsideTheListsIsRemovedWithAWarning) {
  BuildRooms();
  // The level has two sectors, so 7 has no sprite list to enter. The other sprite has a good
  // sector and a status without a list.
  g_nSprites[1]->sectnum = 7;
  g_nSprites[0]->statnum = 2000;
  Mount();
  qenGameTest::Printed().clear();
  ASSERT_TRUE(qenSkarnMapLocal::LoadMap("test"));
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnMapLocal::LoadMap: sprite 1 has sector 7 and status 3, removed\n"));
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnMapLocal::LoadMap: sprite 0 has sector 0 and status 2000, removed\n"));
  EXPECT_EQ(g_nSprites[0]->statnum, STAT_FREE);
  EXPECT_EQ(g_nSprites[1]->statnum, STAT_FREE);
  // Sprite 1 was the one sprite in that room, so its list must be empty.
  EXPECT_EQ(g_sectorSpriteList.Count(1), 0);
}

// Fix-up files come from a package; the level is four rooms in a row (16 walls), 32
// sprites in the first room and xsector 3 on the first sector.
class MapHackTest : public MapTest {
 protected:
  // The package lies in the base fixture's folder, so it is let go before that fixture is taken
  // down.
  void TearDown() override {
    qen::ResetPakFile();
    MapTest::TearDown();
  }
  static void BuildLevel() {
    LevelBuilder builder;
    for (int i = 0; i < 4; i++) {
      // With four walls to a room, wall 4 * i is the corner at x i * 64. Wall 12 therefore starts
      // at (192, 0), which the patch tests count on.
      builder.AddSector(qenFixtures::SquareLoop(i * 64, 0, 64), 0, -8192);
    }
    builder.Commit();
    for (int i = 0; i < 32; i++) {
      // The sprites stand at x 8 to 39, all inside the first room, and have angle 0 and status 0.
      LevelBuilder::AddSprite(0, 8 + i, 8, 0, 20, 0);
    }
    g_nXSectors.SetLength(4);
    g_nSectors[0].extra = 3;
    SetBits(g_nXSectors[3].packed, 144, 8, 0xab);  // shade
  }
  // Mounts the map and a package holding its fix-up file, whose text follows `first`
  // (the CRC as the file states it); loads the map.
  void Load(const std::function<std::string(uint32_t crc)>& text, const std::string& fileFor = "hacked") {
    BuildLevel();
    const std::string map = Mount(mapWriterOptions_t{}, "HACKED");
    // The text is made by a function because the CRC it must begin with is known only after the
    // map has been written.
    const uint32_t crc = static_cast<uint8_t>(map[map.size() - 4]) | static_cast<uint8_t>(map[map.size() - 3]) << 8 |
                         static_cast<uint8_t>(map[map.size() - 2]) << 16 |
                         static_cast<uint32_t>(static_cast<uint8_t>(map[map.size() - 1])) << 24;
    qenFixture::ZipWriter zip;
    zip.AddStored("defs/levelHacks/" + fileFor + ".txt", text(crc) + "\n");
    ASSERT_TRUE(zip.WriteFile((m_base.Path() / "hacks.qpk").string()));
    SetArgs({"-basepath", m_base.Str()});
    // Starts the packages afresh, so a second Load in one test does not find the fix-up file of
    // the first.
    qen::ResetPakFile();
    qen::cPakFile->Init();
    qen::cPakFile->LoadZipFile("hacks.qpk", false, true);
    // Cleared just before the load, so the tests can compare what the load alone printed.
    qenGameTest::Printed().clear();
    // Turns an exception into a test failure that shows its message. A failure here leaves Load
    // only, and the calling test goes on with its own checks.
    try {
      ASSERT_TRUE(qenSkarnMapLocal::LoadMap("hacked"));
    } catch (const qenGameTest::fatalError_t& e) {
      FAIL() << e.message;
    } catch (const qenException& e) {
      FAIL() << e.GetMessage();
    }
  }
};

// One text covers the syntax and the statements. Unknown words, unknown commands and an
// out-of-range sprite must not stop the statements after them, so the last lines patching the
// xsector still have to take effect.
TEST_F(MapHackTest, StatementsPatchTheLoadedMap) {
  Load([](uint32_t crc) {
    return std::to_string(crc) + R"(
      #define TURN 1024
      // comments, unknown words and unknown commands are passed over
      sprite 0x1F angoff TURN
      spriteid 30 angoff -1
      sprite 99999 remove
      sprite 29 remove
      sprite 29 novoxel
      sprite 1 novoxel   sprite 1 notmd   sprite 1 nomdanim   sprite 1 pitch 5   sprite 1 roll 6
      sprite 1 away1 7   sprite 1 away2 8   sprite 1 wobble
      sprite 2 mdxoff 11   sprite 2 mdyoff -12   sprite 2 mdzoff 13
      sprite 3 addcstat 0x0101   sprite 4 clearcstat 0xffff
      sprite 12 x 4096   sprite 12 y -4096
      wall 12 x 4096   wallid 12 y 777
      wall 3 addcstat 0x41   wall 4 clearcstat 0xffff   wall 5 xrepeat 300   wall 5 yrepeat 7   wall 6 wobble
      banana 4
      /* a block comment */ xsector 3 48 1 0
      xsectorid 3 49 1 1
    )";
  });
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnMapHack::ApplyHack: Spritenum 99999 out of range\n"));
  // 0x1F is sprite 31, and TURN is replaced by its defined value, 1024.
  EXPECT_EQ(g_nSprites[31]->ang, 1024);
  // Angles wrap at 2048: an offset of -1 from 0 gives 2047.
  EXPECT_EQ(g_nSprites[30]->ang, 2047);
  EXPECT_EQ(g_nSprites[29]->statnum, STAT_FREE);
  EXPECT_EQ(g_nSprites[28]->statnum, 0);
  // novoxel sets bit 15 of the flags (binding an object takes the bit over, so it is seen
  // on the removed sprite, which gets no object).
  EXPECT_EQ(g_nSprites[29]->flags, 0x8000);
  EXPECT_EQ(g_nSprites[2]->mdxoff, 11);
  EXPECT_EQ(g_nSprites[2]->mdyoff, -12);
  EXPECT_EQ(g_nSprites[2]->mdzoff, 13);
  EXPECT_EQ(g_nSprites[3]->cstat, 0x0101);
  EXPECT_EQ(g_nSprites[12]->x, 4096);
  // Moving a sprite moves its base position too. Moving a wall point, checked below, leaves the
  // base where the map had it, at (192, 0).
  EXPECT_EQ(g_nSprites[12]->baseX, 4096);
  EXPECT_EQ(g_nSprites[12]->y, -4096);
  EXPECT_EQ(g_nSprites[12]->baseY, -4096);
  EXPECT_EQ(g_nWalls[12].x, 4096);
  EXPECT_EQ(g_nWalls[12].baseX, 192);
  EXPECT_EQ(g_nWalls[12].y, 777);
  EXPECT_EQ(g_nWalls[12].baseY, 0);
  EXPECT_EQ(g_nWalls[3].cstat, 0x41);
  // The repeat is kept in one byte, so 300 becomes 300 - 256 = 44.
  EXPECT_EQ(g_nWalls[5].xrepeat, 44);
  EXPECT_EQ(g_nWalls[5].yrepeat, 7);
  // Shade occupies bytes 48 and 49, low byte first. It starts as 0xab. The first patch writes 0 to
  // the low byte and the second writes 1 to the high byte, which gives 0x100.
  EXPECT_EQ(g_nXSectors[3].shade, 0x100);
}

TEST_F(MapHackTest, OnlyTheMapsOwnCrcApplies) {
  // A 64-bit number applies when its low 32 bits are the CRC.
  Load([](uint32_t crc) {
    char hex[32];
    // The CRC is padded to eight digits, so the leading 1 lands on bit 32 for any CRC, also one
    // that begins with zeros.
    std::snprintf(hex, sizeof(hex), "0x1%08x", crc);
    return std::string(hex) + " sprite 5 angoff 9";
  });
  EXPECT_EQ(g_nSprites[5]->ang, 9);
  // A CRC that differs in a single bit must not match. The sprite then keeps the angle 0 from the
  // map.
  Load([](uint32_t crc) { return std::to_string(crc ^ 1u) + " sprite 5 angoff 9"; });
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnMapHack::ApplyHack: CRC hash mismatch - no hacks applied\n"));
  EXPECT_EQ(g_nSprites[5]->ang, 0);
  // Only another map has a file: nothing happens, nothing is printed.
  Load([](uint32_t) { return "junk"; }, "other");
  EXPECT_TRUE(qenGameTest::Printed().empty());
}

TEST_F(MapHackTest, AFileThatDoesNotStartWithANumberIsAParseError) {
  // Repeats the steps of Load, because Load treats an exception as a failure and this test expects
  // one.
  BuildLevel();
  Mount(mapWriterOptions_t{}, "HACKED");
  qenFixture::ZipWriter zip;
  zip.AddStored("defs/levelHacks/hacked.txt", "sprite 1 angoff 4\n");
  ASSERT_TRUE(zip.WriteFile((m_base.Path() / "hacks.qpk").string()));
  SetArgs({"-basepath", m_base.Str()});
  qen::ResetPakFile();
  qen::cPakFile->Init();
  qen::cPakFile->LoadZipFile("hacks.qpk", false, true);
  // The map load runs on the game thread, where parse errors throw.
  qenParser::SetGameThreadQuery([] { return true; });
  const std::string error = GameError([] { qenSkarnMapLocal::LoadMap("hacked"); });
  // The query is global to the parser, so it is taken back before the result is checked.
  qenParser::SetGameThreadQuery(nullptr);
  // Only part of the message is compared, and the whole of it is shown if the part is missing.
  EXPECT_NE(error.find("Expected a number, but found: sprite"), std::string::npos) << error;
}

// A fix-up moves a wall point only within the bound the map's own points were held to.
TEST_F(MapHackTest, WallPointsBeyondTheBoundAreNotApplied) {
  Load([](uint32_t crc) {
    return std::to_string(crc) + R"(
      wall 1 x 268435456   wall 1 y -268435456
      wall 2 x 268435457   wall 2 y -268435457
      wall 3 x 2147483647  wall 3 y -2147483648
    )";
  });
  // The coordinates are judged one by one, with a warning for each. Had one of a pair been within
  // the bound, it would be applied by itself.
  for (const char* warning : {"qenSkarnMapHack::ApplyHack: wall 2 x 268435457 beyond the bound of 268435456, not applied\n",
                              "qenSkarnMapHack::ApplyHack: wall 2 y -268435457 beyond the bound of 268435456, not applied\n",
                              "qenSkarnMapHack::ApplyHack: wall 3 x 2147483647 beyond the bound of 268435456, not applied\n",
                              "qenSkarnMapHack::ApplyHack: wall 3 y -2147483648 beyond the bound of 268435456, not applied\n"}) {
    EXPECT_TRUE(qenGameTest::WasPrinted(warning)) << warning;
  }
  EXPECT_EQ(g_nWalls[1].x, MAX_WALL_COORDINATE);
  EXPECT_EQ(g_nWalls[1].y, -MAX_WALL_COORDINATE);
  // Walls 2 and 3 keep the corners the map gave them, (64, 64) and (0, 64).
  EXPECT_EQ(g_nWalls[2].x, 64);
  EXPECT_EQ(g_nWalls[2].y, 64);
  EXPECT_EQ(g_nWalls[3].x, 0);
  EXPECT_EQ(g_nWalls[3].y, 64);
}

// A fix-up sets a moving height only within the bound the map's own were held to, whether
// it writes the whole height or one byte of it.
TEST_F(MapHackTest, XSectorHeightsBeyondTheBoundAreNotApplied) {
  Load([](uint32_t crc) {
    return std::to_string(crc) + R"(
      xsector 3 76 4 268435456
      xsector 3 68 4 -268435456
      xsector 3 72 4 268435457
      xsector 3 64 4 -2147483648
      xsector 3 79 1 0x7f
      xsector 3 72 4 -268435456
    )";
  });
  // The last warning comes from the one-byte patch. The floor's off height was set to 0x10000000.
  // Byte 79 is its top byte, and 0x7f there would make 0x7f000000, which is 2130706432. So the
  // bound has to be applied to the whole height that results, not to the bytes written.
  for (const char* what : {"ceiling's off height 268435457", "ceiling's on height -2147483648",
                           "floor's off height 2130706432"}) {
    const std::string warning = std::string("qenSkarnMapHack::ApplyHack: xsector 3 ") + what +
                                " beyond the bound of 268435456, not applied\n";
    EXPECT_TRUE(qenGameTest::WasPrinted(warning)) << warning;
  }
  const xsector_s& x = g_nXSectors[3];
  EXPECT_EQ(x.offFloorZ, MAX_MAP_HEIGHT);
  EXPECT_EQ(x.onFloorZ, -MAX_MAP_HEIGHT);
  // The refused value for this height is followed by a good one further down, which must still be
  // applied.
  EXPECT_EQ(x.offCeilingZ, -MAX_MAP_HEIGHT);
  // Its one patch was refused, so it still has the map's 0.
  EXPECT_EQ(x.onCeilingZ, 0);
  EXPECT_EQ(x.shade, 0xab) << "the rest of the record as the map gave it";
}

// A record has 204 bytes and a patch writes at most four. Offset -1 starts before it, 202 with
// length 4 would end at 206, and length 5 is too long. The level has four xsectors, so 99 does not
// exist.
TEST_F(MapHackTest, XSectorPatchesOutsideTheRecordAreRefused) {
  Load([](uint32_t crc) {
    return std::to_string(crc) + R"(
      xsector 3 -1 1 5
      xsector 3 202 4 5
      xsector 3 0 5 5
      xsector 3 144 0 5
      xsector 99 0 1 1
      xsector 3 203 1 0x77
    )";
  });
  for (const char* warning : {"qenSkarnMapHack::ApplyHack: xsector patch 3 -1 1 outside the record\n",
                              "qenSkarnMapHack::ApplyHack: xsector patch 3 202 4 outside the record\n",
                              "qenSkarnMapHack::ApplyHack: xsector patch 3 0 5 outside the record\n",
                              "qenSkarnMapHack::ApplyHack: XSectorNum 99 out of range\n"}) {
    EXPECT_TRUE(qenGameTest::WasPrinted(warning)) << warning;
  }
  const xsector_s& x = g_nXSectors[3];
  EXPECT_EQ(x.index, 0);
  EXPECT_EQ(x.shade, 0xab);
  EXPECT_EQ(x.packed[0], 0);
  // The packed bytes begin at offset 144 of the layout, so offset 203 is packed byte 59.
  EXPECT_EQ(x.packed[59], 0x77);  // the last byte of the record is inside
}

// One field of every width at its offset of the 204-byte layout, written the way a patch
// writes it; bool bytes other than 0 read as true and are stored back as 1.
TEST(MapHackXSectorLayout, EveryWidthAtItsOffset) {
  const struct {
    const char* name;
    int offset, length;
    uint32_t value;
    // Returns 64 bits so that signed and unsigned fields can share one column of expected values.
    std::function<int64_t(const xsector_s&)> get;
    int64_t expected;
  } rows[] = {
      {"index int16", 0, 2, 0xfffe, [](const xsector_s& x) { return x.index; }, -2},
      {"bState bool", 2, 1, 5, [](const xsector_s& x) { return x.bState; }, 1},
      {"busy int32", 4, 4, 0x80000001u, [](const xsector_s& x) { return x.busy; }, INT32_MIN + 1},
      {"rxID int16", 8, 2, 300, [](const xsector_s& x) { return x.rxID; }, 300},
      {"cmd uint8", 12, 1, 0xff, [](const xsector_s& x) { return x.cmd; }, 255},
      {"bDudeLockout bool", 20, 1, 1, [](const xsector_s& x) { return x.bDudeLockout; }, 1},
      {"data3 uint16", 32, 2, 0xffff, [](const xsector_s& x) { return x.data3; }, 65535},
      {"depth uint8", 46, 1, 7, [](const xsector_s& x) { return x.depth; }, 7},
      {"bStoppedOff bool", 56, 1, 0x80, [](const xsector_s& x) { return x.bStoppedOff; }, 1},
      {"marker2 int16", 60, 2, 0x1234, [](const xsector_s& x) { return x.marker2; }, 0x1234},
      {"offFloorZ int32", 76, 4, 0xfffff000u, [](const xsector_s& x) { return x.offFloorZ; }, -4096},
      {"offToOn.waveType int32", 88, 4, 3, [](const xsector_s& x) { return x.offToOn.waveType; }, 3},
      {"onToOff.busyTime int16", 94, 2, 120, [](const xsector_s& x) { return x.onToOff.busyTime; }, 120},
      {"lighting.amplitude int8", 105, 1, 0xf6, [](const xsector_s& x) { return x.lighting.amplitude; }, -10},
      {"motionFx.windAngle uint16", 116, 2, 2047, [](const xsector_s& x) { return x.motionFx.windAngle; }, 2047},
      {"contMotion.speed uint16", 122, 2, 9, [](const xsector_s& x) { return x.contMotion.speed; }, 9},
      {"damageType uint8", 124, 1, 4, [](const xsector_s& x) { return x.damageType; }, 4},
      {"yCeilPan int32", 140, 4, 0x01020304, [](const xsector_s& x) { return x.yCeilPan; }, 0x01020304},
      {"packed byte", 150, 1, 0x5a, [](const xsector_s& x) { return x.packed[6]; }, 0x5a},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    xsector_s x{};
    uint8_t bytes[qenSkarnMapHack::XSECTOR_BYTES];
    // The layout of a zeroed record is the starting point, so bytes that differ from 0 later come
    // from the row's value.
    qenSkarnMapHack::EncodeXSector(x, bytes);
    for (int i = 0; i < row.length; i++) {
      // Writes the low byte first: 0xfffe at offset 0 is stored as fe, ff and reads back as the
      // int16 -2.
      bytes[row.offset + i] = static_cast<uint8_t>(row.value >> (8 * i));
    }
    qenSkarnMapHack::DecodeXSector(bytes, x);
    EXPECT_EQ(row.get(x), row.expected);
    uint8_t again[qenSkarnMapHack::XSECTOR_BYTES];
    qenSkarnMapHack::EncodeXSector(x, again);
    // Every other byte is still zero: the field wrote nothing outside its slot.
    for (int i = 0; i < qenSkarnMapHack::XSECTOR_BYTES; i++) {
      if (i < row.offset || i >= row.offset + row.length) {
        // The row's own bytes are left out, since a flag written as 5 or 0x80 comes back as 1.
        ASSERT_EQ(again[i], 0) << i;
      }
    }
  }
  xsector_s x{};
  uint8_t bytes[qenSkarnMapHack::XSECTOR_BYTES] = {};
  // A flag byte of 5 decodes as true, and encoding into the same buffer must replace the 5 with 1.
  bytes[53] = 5;  // bCrush
  qenSkarnMapHack::DecodeXSector(bytes, x);
  qenSkarnMapHack::EncodeXSector(x, bytes);
  EXPECT_TRUE(x.bCrush);
  EXPECT_EQ(bytes[53], 1);
}

}  // namespace
