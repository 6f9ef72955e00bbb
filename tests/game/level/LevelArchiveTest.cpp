/*
 * Checks that a level written by WriteArchive comes back through ReadArchive unchanged, that the
 * stored bytes keep their layout, and that damaged blocks are refused. The fixture loads a small
 * map, Play changes it, and StoredState turns the level into bytes so that two states can be
 * compared whole. Written and Read carry the level through an archive image held in memory. The
 * level and the save version are globals: a read clears the level first and interprets the image
 * by the version set beforehand, so SetSaveVersion has to come before Read.
 */
#include "game/level/LevelArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/vectors/BufferStream.h"
#include "engine/framework/Archive.h"
#include "game/core/GameSettings.h"
#include "game/flow/SaveManager.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/level/LevelInterpolation.h"
#include "game/level/Map.h"
#include "game/resources/RFF.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/MapWriter.h"
#include "tests/fixtures/OldLevelState.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/TileSheets.h"
#include "tests/game/GameTestSupport.h"

using namespace qenSkarnLevel;
using qenFixtures::LevelBuilder;

namespace {

// The version of the save being read.
struct testVersion_t {
  int32_t nVer, nSubVer, nBuildVer;
};
// The archive image passed to Read does not change with this: the same 90-byte sprite block is
// accepted under 1.9.10 and refused under 1.9.9.
void SetSaveVersion(const testVersion_t& version) {
  qenSkarnGame::g_saveVersion = {.major = version.nVer, .minor = version.nSubVer, .build = version.nBuildVer};
}

constexpr uint32_t INTERPOLATION_BITS = LEVEL_FLAG_INTERPOLATING | LEVEL_FLAG_MOVED;

// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
// shifted by 24 would not fit.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Everything the level block stores, as bytes: every record through its encoder (with
// the interpolation bits that a load clears taken out), every mesh, the free stack, the
// lists and the globals.
std::vector<uint8_t> StoredState() {
  std::vector<uint8_t> out;
  auto add = [&](const uint8_t* bytes, size_t n) { out.insert(out.end(), bytes, bytes + n); };
  auto addInt = [&](uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    add(b, 4);
  };
  // One buffer serves every record type, so SECTOR_RECORD_BYTES has to remain the largest of the
  // record sizes.
  uint8_t record[SECTOR_RECORD_BYTES];
  for (const wall_s& wall : g_nWalls) {
    EncodeWallRecord(wall, record);
    // Byte 50 is the low byte of the wall's flags, and byte 34 below is the same for a sector.
    // Masking one byte is enough only while both interpolation bits lie in the low eight.
    record[50] = static_cast<uint8_t>(record[50] & ~INTERPOLATION_BITS);
    add(record, WALL_RECORD_BYTES);
  }
  for (const sector_s& sector : g_nSectors) {
    EncodeSectorRecord(sector, record);
    record[34] = static_cast<uint8_t>(record[34] & ~INTERPOLATION_BITS);
    add(record, SECTOR_RECORD_BYTES);
    qenBufferStreamGrowable mesh;
    sector.mesh.Write(mesh);
    add(mesh.GetBuffer(), mesh.GetOffset());
  }
  for (const sprite_s* sprite : g_nSprites) {
    EncodeSpriteRecord(*sprite, record);
    add(record, SPRITE_RECORD_BYTES);
  }
  for (const xsector_s& x : g_nXSectors) {
    EncodeXSectorRecord(x, record);
    add(record, XSECTOR_RECORD_BYTES);
  }
  for (const xwall_s& x : g_nXWalls) {
    EncodeXWallRecord(x, record);
    add(record, XWALL_RECORD_BYTES);
  }
  for (const xsprite_s* x : g_nXSprites) {
    EncodeXSpriteRecord(*x, record);
    add(record, XSPRITE_RECORD_BYTES);
  }
  // The entries are added in stack order, so a reader that restored the right xsprites in another
  // order would still fail the comparison.
  for (const xsprite_s* x : g_freeXSprites) {
    addInt(x->refIndex);
  }
  for (const wallFace_s& face : g_wallFaces) {
    EncodeFaceRecord(face, record);
    add(record, FACE_RECORD_BYTES);
  }
  for (const qenSkarnLinkList* list : {&g_sectorSpriteList, &g_statusSpriteList}) {
    for (int which = 0; which < qenSkarnLinkList::ARCHIVED_ARRAYS; which++) {
      // The length goes in front of the values so that a value moved from one array to its
      // neighbour cannot give the same bytes.
      addInt(list->ArchivedArray(which).Length());
      for (int32_t v : list->ArchivedArray(which)) {
        addInt(static_cast<uint32_t>(v));
      }
    }
  }
  addInt(GetRandomSeed());
  // The extra byte takes in the terminating zero, which separates the name from the numbers after
  // it.
  add(reinterpret_cast<const uint8_t*>(g_mapName.c_str()), g_mapName.Length() + 1);
  addInt(g_bMapVersion7);
  addInt(g_mapCRC);
  addInt(static_cast<uint32_t>(g_visibility));
  return out;
}

std::string Written() {
  qenArchive save;
  WriteArchive(save);
  // The image contains zero bytes, so the string is built with an explicit size instead of
  // stopping at the first zero.
  return std::string(reinterpret_cast<const char*>(save.GetData()), static_cast<size_t>(save.GetSize()));
}

class LevelArchiveTest : public qenGameTest::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Clear();
    // Every picture a 64 x 64 tile (a number no sheet holds reads tile 0), so faces get
    // texture coordinates.
    qenFixtures::LoadTiles(m_base.Path(), {{0, {64, 64}}, {1, {64, 64}}});
    qenSkarnGame::g_gameSettings = {};
    ResetSaveManager();
  }
  void TearDown() override {
    Clear();
    qenFixtures::UnloadTiles();
    ResetSaveManager();
    // LoadRooms, Play and several tests move or set the random seed; this keeps it from leaking
    // into the next test.
    SetRandomSeed(1);
    GameTest::TearDown();
  }

  // Reads a save archive image back; the level is cleared first as a load does.
  static bool Read(const std::string& image) {
    Clear();
    qenArchive save(image.data(), image.size());
    return ReadArchive(save);
  }

  // A level loaded from a MAP fixture: two rooms with sprites and extra records.
  void LoadRooms() {
    LevelBuilder builder;
    builder.AddSector(qenFixtures::SquareLoop(0, 0, 128), 0, -8192);
    builder.AddSector(qenFixtures::SquareLoop(128, 0, 128), 1024, -4096);
    builder.AddLoop({{160, 32}, {160, 64}, {192, 64}, {192, 32}});
    builder.Commit();
    // Slot 0 of the xsprites, xsectors and xwalls gets no owner here: the links set below use 1
    // and 2.
    ResizeXSprites(1);
    for (int i = 0; i < 6; i++) {
      sprite_s* sprite = LevelBuilder::AddSprite(i % 2, 16 + 40 * i, 16, 0, static_cast<uint16_t>(20 + i), 0);
      sprite->ang = static_cast<int16_t>(100 * i);
      // Each xsprite gets its own 16-bit value, 500 to 505, at bit 128, so records swapped during
      // a load would show up.
      qenFixtures::SetBits(AllocXSprite(sprite->index)->packed, 128, 16, 500u + static_cast<uint32_t>(i));
    }
    g_nXSectors.SetLength(2);
    g_nSectors[1].extra = 1;
    qenFixtures::SetBits(g_nXSectors[1].packed, 110, 8, 0xf6);
    // Three slots with only number 2 in use: the unused slot 1 has to survive the round trip as
    // well.
    g_nXWalls.SetLength(3);
    g_nWalls[2].extra = 2;
    qenFixtures::SetBits(g_nXWalls[2].packed, 111, 8, 0xfd);  // panX -3
    qenFixtures::mapWriterOptions_t options;
    options.visibility = 77;
    const std::string map = qenFixtures::WriteMap(options);
    // The built level is dropped and then loaded from the written map, so the tests start from
    // what the real map loader produces and not from the builder's own state.
    Clear();
    m_base.Write("MAPS.RFF", qenFixture::BuildRff({qenFixture::RffLump("ROOMS", "MAP", map)}));
    // The resource files are shut down first because a test may call LoadRooms twice, and the
    // second call has to find the newly written MAPS.RFF and not add it to the earlier set.
    g_cRFF.OnShutdown();
    g_cRFF.AddFile("MAPS.RFF");
    ASSERT_TRUE(qenSkarnMapLocal::LoadMap("Rooms"));
  }

  // What play leaves behind: moved walls, interpolating planes, deleted sprites whose
  // xsprites wait on the free stack, built faces and meshes, the random state advanced.
  static void Play() {
    g_nWalls[5].MoveWallPoint(g_nWalls[5].x + 8, g_nWalls[5].y - 8);
    // Leaves the sector interpolating at the time of writing, so that the checks after a load have
    // bits and pointers that really needed clearing.
    g_nSectors[1].StartPlaneInterpolation();
    g_nSectors[1].floor.z += 256;
    g_nSectors[1].floor.fVelocity = 1.5f;
    // These two deletions are the reason the round-trip test expects two free xsprites and two
    // sprites on the STAT_FREE list.
    g_nSprites[4]->Delete();
    g_nSprites[1]->Delete();
    // 1.25 lies inside -pi..pi, so the wrapping done by the current reader leaves it alone. The
    // 300 below does not fit in one byte and would come back as 44 if it were cut to eight bits.
    g_nXSprites[3]->goalAngle = 1.25f;
    g_nXSprites[2]->respawnType = 300;
    for (sector_s& sector : g_nSectors) {
      // Meshes, planes and faces are built on request, so asking for them here puts filled ones
      // into the block.
      sector.GetMesh();
      sector.FloorPlane();
    }
    for (uint32_t i = 0; i < g_wallFaces.Length(); i++) {
      GetWallFace(i);
    }
    for (int i = 0; i < 5; i++) {
      Random();
    }
  }
};

TEST_F(LevelArchiveTest, PlayedLevelComesBackAsItWasWritten) {
  LoadRooms();
  Play();
  ASSERT_EQ(g_freeXSprites.Length(), 2u);
  ASSERT_EQ(g_statusSpriteList.Count(STAT_FREE), 2);
  const std::vector<uint8_t> before = StoredState();
  const xsprite_s* bottom = g_freeXSprites[0];
  // The index is noted while the level still exists; the pointer means nothing after Clear, but
  // the same slot can be looked up in the restored array.
  const uint32_t bottomIndex = bottom->refIndex;
  const std::string block = Written();

  Clear();
  // The seed and the name are spoiled on purpose: if ReadArchive failed to restore them, the
  // comparison below would see 99 and an empty name.
  SetRandomSeed(99);
  g_mapName = "";
  ASSERT_TRUE(Read(block));
  EXPECT_EQ(StoredState(), before);
  EXPECT_EQ(g_mapName, qenStr("Rooms"));
  EXPECT_EQ(g_visibility, 77);
  ASSERT_EQ(g_freeXSprites.Length(), 2u);
  // Compares addresses, not contents: an entry of the free stack has to be the xsprite in the
  // array itself and not a copy of it.
  EXPECT_EQ(g_freeXSprites[0], g_nXSprites[bottomIndex]);
  EXPECT_EQ(g_nXSprites[2]->respawnType, 300);  // all 16 bits kept
  EXPECT_EQ(g_nXWalls[2].panX, -3);
  for (const sector_s& sector : g_nSectors) {
    EXPECT_EQ(sector.flags & INTERPOLATION_BITS, 0u);
    EXPECT_EQ(sector.interpolatedCeiling, nullptr);
    EXPECT_EQ(sector.interpolatedFloor, nullptr);
  }
  for (const wall_s& wall : g_nWalls) {
    EXPECT_EQ(wall.flags & INTERPOLATION_BITS, 0u);
    EXPECT_EQ(wall.interpolatedPoints, nullptr);
  }
  // The lists of moving things must be empty to agree with the cleared flags, while the
  // interpolant arrays must again have one entry for each sector and wall.
  EXPECT_TRUE(g_movingSectors.IsEmpty());
  EXPECT_TRUE(g_movingWalls.IsEmpty());
  ASSERT_EQ(g_floorInterpolants.count, g_nSectors.Length());
  ASSERT_EQ(g_wallInterpolants.count, g_nWalls.Length());
  // Sector 1 is the one whose planes Play started to interpolate.
  EXPECT_FALSE(g_floorInterpolants.data[1].IsLinked());

  // The restored level writes the same block again.
  const std::string again = Written();
  // The comparison starts from a block written after a load and not from the first one, which was
  // written while sector 1 was interpolating and may hold bits that a load removes.
  ASSERT_TRUE(Read(again));
  EXPECT_EQ(Written(), again);
}

// The first bytes of the block: eight blocks; the globals; then the record stream with
// its counts in section order.
TEST_F(LevelArchiveTest, BlockLayoutAndSectionCounts) {
  LoadRooms();
  g_mapName = "";
  // Four different bytes, so a seed stored in the wrong byte order cannot pass.
  SetRandomSeed(0x01020304);
  qenArchive save;
  WriteArchive(save);
  // The archive has just been written, so it is taken back to its start before the nested level
  // block is read.
  save.Rewind();
  qenArchive level;
  ASSERT_TRUE(save.ReadArchive(level));
  ASSERT_EQ(level.GetBlockCount(), 8);
  int32_t size = 0;
  EXPECT_EQ(Le32(level.GetBlockData(0)), 0x01020304u);
  const uint8_t* name = level.GetBlockData(1, &size);
  EXPECT_EQ(name[0], 0);  // an empty name is one zero byte
  // A block with 4 bytes of data also takes 8 bytes, as the list heads at the end of this test
  // show. So 4 bytes are overhead, and the single byte of the name is padded to 4.
  EXPECT_EQ(level.GetBlock(2) - level.GetBlock(1), 8);
  EXPECT_EQ(Le32(level.GetBlockData(2)), 0u);
  EXPECT_EQ(Le32(level.GetBlockData(3)), g_mapCRC);
  const uint8_t* stream = level.GetBlockData(5, &size);
  uint32_t at = 0;
  EXPECT_EQ(Le32(stream + at), g_nWalls.Length());
  // Steps over the wall count and all wall records; the sector count must follow with no gap.
  at += 4 + WALL_RECORD_BYTES * g_nWalls.Length();
  EXPECT_EQ(Le32(stream + at), g_nSectors.Length());
  // Each list block: four nested arrays, one 4-byte block per element.
  qenArchive lists, heads;
  // Block 6 holds the status list, and its first nested array holds the list heads, one for each
  // status.
  level.SetCurrentBlock(6);
  ASSERT_TRUE(level.ReadArchive(lists));
  ASSERT_EQ(lists.GetBlockCount(), 4);
  lists.SetCurrentBlock(0);
  ASSERT_TRUE(lists.ReadArchive(heads));
  ASSERT_EQ(heads.GetBlockCount(), g_statusSpriteList.ListCount());
  EXPECT_EQ(static_cast<int32_t>(Le32(heads.GetBlockData(0))), g_statusSpriteList.Head(0));
  EXPECT_EQ(heads.GetBlock(1) - heads.GetBlock(0), 8);
}

// Golden offsets: each field set to a distinct value lands at its offset and width.
struct goldenField_t {
  uint32_t offset, bytes, value;
};

// Reads each listed field as a little-endian number and marks its bytes, then requires every
// unmarked byte to be zero. A field that is misplaced, too wide or sign-extended too far therefore
// fails even if its own bytes look right. Expected values are written at the stored width: -10 in
// one byte is 0xf6.
void ExpectGolden(const uint8_t* record, uint32_t size, const std::vector<goldenField_t>& fields) {
  std::vector<bool> covered(size, false);
  for (const goldenField_t& f : fields) {
    SCOPED_TRACE(f.offset);
    // Stops before the loop below could read past the record when an entry of a table is wrong.
    ASSERT_LE(f.offset + f.bytes, size);
    uint32_t value = 0;
    for (uint32_t i = 0; i < f.bytes; i++) {
      value |= static_cast<uint32_t>(record[f.offset + i]) << (8 * i);
      covered[f.offset + i] = true;
    }
    EXPECT_EQ(value, f.value);
  }
  // The caller's buffer is not zeroed and is used again for the next record, so this also requires
  // the encoders to write the bytes that belong to no field.
  for (uint32_t i = 0; i < size; i++) {
    if (!covered[i]) {
      EXPECT_EQ(record[i], 0) << "byte " << i << " belongs to no field set here";
    }
  }
}

uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

TEST_F(LevelArchiveTest, RecordsSitAtTheirGoldenOffsets) {
  uint8_t record[SECTOR_RECORD_BYTES];
  {
    // The high bit in cstat and type shows how they are widened: 0x8001 is stored in four bytes as
    // 0x00008001, without sign extension. The corners start at byte 108 with 12 bytes each, so
    // corners[3].z is at 108 + 36 + 8 = 152.
    wall_s w{};
    w.x = -2, w.y = 3, w.point2 = 4, w.nextwall = -1, w.nextsector = 6, w.cstat = 0x8001, w.picnum = 8;
    w.overpicnum = 9, w.shade = -10, w.pal = 11, w.xrepeat = 12, w.yrepeat = 13, w.xpanning = 14, w.ypanning = 15;
    w.type = 0xfffe, w.hitag = 17, w.extra = 18, w.index = 19, w.prevPoint = 20, w.sectorOwner = 21, w.faceStart = 22;
    w.faceEnd = 23, w.flags = 24, w.loopState = 25, w.baseX = 26, w.baseY = 27, w.baseShade = 28, w.basePal = 29;
    w.dirtyFlags = 0xff, w.unknown1 = -1, w.unknown2 = 32, w.length = 2.0f;
    w.bounds.mins.x = 1.0f, w.bounds.maxs.z = 3.0f, w.corners[3].z = 4.0f, w.line.unitNormal.y = 5.0f;
    EncodeWallRecord(w, record);
    ExpectGolden(record, WALL_RECORD_BYTES,
                 {{0, 4, 0xfffffffe}, {4, 4, 3},     {8, 2, 4},           {10, 2, 0xffff},     {12, 2, 6},
                  {14, 4, 0x8001},    {18, 2, 8},    {20, 2, 9},          {22, 1, 0xf6},       {23, 1, 11},
                  {24, 1, 12},        {25, 1, 13},   {26, 1, 14},         {27, 1, 15},         {28, 4, 0xfffe},
                  {32, 2, 17},        {34, 2, 18},   {36, 4, 19},         {40, 2, 20},         {42, 4, 21},
                  {46, 2, 22},        {48, 2, 23},   {50, 4, 24},         {54, 4, 25},         {58, 4, 26},
                  {62, 4, 27},        {66, 1, 28},   {67, 1, 29},         {68, 4, 0xff},       {72, 4, 0xffffffff},
                  {76, 4, 32},        {80, 4, FloatBits(2.0f)}, {84, 4, FloatBits(1.0f)}, {104, 4, FloatBits(3.0f)},
                  {152, 4, FloatBits(4.0f)}, {192, 4, FloatBits(5.0f)}});
  }
  {
    sector_s s;
    // Zeroes the plain fields in front of the interpolation pointers and leaves the members from
    // there on as constructed. The length is counted from the start of the struct, so this relies
    // on wallptr being the first member.
    std::memset(static_cast<void*>(&s.wallptr), 0, offsetof(sector_s, interpolatedCeiling));
    s.InitRuntime();
    // The rectangles here and the bounds below are reset by hand, because any nonzero value left
    // in them would fail the check of the unset bytes.
    for (sector_s::screenRect_s& r : s.screenRects) {
      r.rect[0] = r.rect[1] = r.rect[2] = r.rect[3] = 0.0f;
    }
    s.wallptr = 1, s.wallnum = 2, s.visibility = -3, s.filler = 4, s.type = 613, s.hitag = 6, s.extra = 7, s.index = 8;
    s.unknown = -1, s.floorLinkSprite = 10, s.floorLinkTarget = 11, s.ceilingLinkSprite = -1, s.ceilingLinkTarget = 13;
    s.faceStart = 14, s.faceEnd = 15, s.flags = 16, s.lightLevel = -17, s.dirtyFlags = 0xff, s.viewBlock[2] = 1.0f;
    // The rectangles start at byte 55 and take 16 bytes each, so the last value of the third one
    // is at 55 + 32 + 12 = 99.
    s.screenRects[0].rect[2] = 2.0f;  // max x comes first
    s.screenRects[2].rect[1] = 3.0f;  // min y last
    // The ceiling and the floor are stored with the same layout, 28 bytes apart: ceiling.z is at
    // 177 and floor.z at 205.
    s.ceiling.basePal = 1, s.ceiling.baseShade = -2, s.ceiling.baseZ = 3, s.ceiling.cstat = 0x8000;
    s.ceiling.fVelocity = 0.5f, s.ceiling.pal = 6, s.ceiling.picnum = 7, s.ceiling.shade = 8, s.ceiling.slope = -9;
    s.ceiling.xpanning = 10, s.ceiling.ypanning = 11, s.ceiling.z = -12, s.floor.z = 13;
    s.bounds = qenBBox();
    s.floorPlane.d = 6.0f, s.ceilingPlane.normal.x = 7.0f, s.bounds.maxs.z = 8.0f;
    EncodeSectorRecord(s, record);
    ExpectGolden(record, SECTOR_RECORD_BYTES,
                 {{0, 2, 1},          {2, 2, 2},           {4, 1, 0xfd},           {5, 1, 4},
                  {6, 4, 613},        {10, 2, 6},          {12, 2, 7},             {14, 4, 8},
                  {18, 4, 0xffffffff}, {22, 2, 10},        {24, 2, 11},            {26, 2, 0xffff},
                  {28, 2, 13},        {30, 2, 14},         {32, 2, 15},            {34, 4, 16},
                  {38, 1, 0xef},      {39, 4, 0xff},       {51, 4, FloatBits(1.0f)}, {55, 4, FloatBits(2.0f)},
                  {99, 4, FloatBits(3.0f)}, {153, 1, 1},   {154, 1, 0xfe},         {155, 4, 3},
                  {159, 4, 0x8000},   {163, 4, FloatBits(0.5f)}, {167, 1, 6},      {168, 2, 7},
                  {170, 1, 8},        {171, 4, 0xfffffff7}, {175, 1, 10},          {176, 1, 11},
                  {177, 4, 0xfffffff4}, {205, 4, 13},      {221, 4, FloatBits(6.0f)}, {225, 4, FloatBits(7.0f)},
                  {261, 4, FloatBits(8.0f)}});
  }
  {
    sprite_s s{};
    s.x = 1, s.y = 2, s.z = -3, s.cstat = 0x8004, s.picnum = 5, s.shade = -6, s.pal = 7, s.clipdist = 8, s.filler = 9;
    s.xrepeat = 10, s.yrepeat = 11, s.xoffset = -12, s.yoffset = 13, s.sectnum = 14, s.statnum = -1, s.ang = 16;
    s.owner = -1, s.xvel = 18, s.yvel = 19, s.zvel = 20, s.type = 21, s.flags = 22, s.extra = 23, s.index = 24;
    s.baseX = 25, s.baseY = 26, s.baseZ = 27, s.baseAng = 28, s.effectIndex = 29, s.effectCount = 30;
    // The three md offsets take bytes 78 to 89, the end of the record; the older 78-byte sprites
    // stop just before them.
    s.playerOwner = -1, s.mdxoff = 32, s.mdyoff = 33, s.mdzoff = -34;
    EncodeSpriteRecord(s, record);
    ExpectGolden(record, SPRITE_RECORD_BYTES,
                 {{0, 4, 1},  {4, 4, 2},  {8, 4, 0xfffffffd}, {12, 4, 0x8004}, {16, 2, 5},  {18, 1, 0xfa},
                  {19, 1, 7}, {20, 1, 8}, {21, 1, 9},         {22, 1, 10},     {23, 1, 11}, {24, 1, 0xf4},
                  {25, 1, 13}, {26, 2, 14}, {28, 4, 0xffffffff}, {32, 2, 16},  {34, 2, 0xffff}, {36, 2, 18},
                  {38, 2, 19}, {40, 2, 20}, {42, 2, 21},       {44, 2, 22},     {46, 2, 23}, {48, 4, 24},
                  {52, 4, 25}, {56, 4, 26}, {60, 4, 27},       {64, 2, 28},     {66, 4, 29}, {70, 4, 30},
                  {74, 4, 0xffffffff}, {78, 4, 32}, {82, 4, 33}, {86, 4, 0xffffffde}});
  }
  {
    wallFace_s f{};
    // The flags are 16 bits stored in four bytes without sign extension, so -2 becomes 0xfffe. The
    // view rectangle is stored in the order used for sectors: index 2 comes first at byte 124, and
    // index 1 last at 136.
    f.corners[0].x = 1.0f, f.corners[3].z = 2.0f, f.uv[0][0] = 3.0f, f.uv[3][1] = 4.0f, f.bounds[0] = 5.0f;
    f.bounds[5] = 6.0f, f.plane.normal.x = 7.0f, f.plane.d = 8.0f, f.flags = -2, f.viewRect[2] = 9.0f;
    f.viewRect[1] = 10.0f, f.viewFrame = 11, f.wall = 12, f.otherSector = -1, f.pairFace = 14, f.sector = 15, f.kind = 3;
    EncodeFaceRecord(f, record);
    ExpectGolden(record, FACE_RECORD_BYTES,
                 {{0, 4, FloatBits(1.0f)}, {44, 4, FloatBits(2.0f)}, {48, 4, FloatBits(3.0f)},
                  {76, 4, FloatBits(4.0f)}, {80, 4, FloatBits(5.0f)}, {100, 4, FloatBits(6.0f)},
                  {104, 4, FloatBits(7.0f)}, {116, 4, FloatBits(8.0f)}, {120, 4, 0xfffe},
                  {124, 4, FloatBits(9.0f)}, {136, 4, FloatBits(10.0f)}, {140, 4, 11},
                  {148, 4, 12}, {152, 4, 0xffffffff}, {156, 4, 14}, {160, 4, 15}, {168, 4, 3}});
  }
  // The common part of every extra record, then each record's own fields.
  const std::vector<goldenField_t> common = {
      {0, 2, 0xfffe}, {2, 1, 1},  {3, 4, 3},  {7, 2, 4},  {9, 2, 5},  {11, 1, 6},  {12, 1, 1},
      {19, 1, 1},     {20, 2, 7}, {22, 2, 8}, {24, 1, 9}, {25, 2, 10}, {31, 2, 0xffff}};
  // Sets the fields that the three kinds of extra record share. They fill the first 33 bytes at
  // the same offsets, so one table can be checked against all three encoders.
  auto setCommon = [](xrecord_s& x) {
    x.index = -2, x.bState = true, x.busy = 3, x.rxID = 4, x.txID = 5, x.cmd = 6, x.bTriggerOn = true;
    x.bDudeLockout = true, x.busyTime = 7, x.waitTime = 8, x.key = 9, x.data1 = 10, x.data4 = 0xffff;
  };
  // Takes the list by value and puts the common fields in front, leaving the common table
  // unchanged for the next record.
  auto with = [&](std::vector<goldenField_t> own) {
    own.insert(own.begin(), common.begin(), common.end());
    return own;
  };
  {
    xsector_s x{};
    setCommon(x);
    x.bDrag = true, x.triggerFlags = 0xfff0, x.motionFlags = 2, x.depth = 3, x.shade = -4, x.bStoppedOff = true;
    // Signed fields differ in width: shade -4 fills four bytes as 0xfffffffc, while the lighting
    // amplitude -10 takes one byte, 0xf6. triggerFlags is widened with zeros.
    x.marker1 = 5, x.offFloorZ = 6, x.offToOn.bSend = true, x.offToOn.waveType = 7, x.onToOff.busyTime = 8;
    x.lighting.waveType = 9, x.lighting.amplitude = -10, x.lighting.florPal = 11, x.motionFx.speed = 12;
    x.contMotion.speed = 13, x.damageType = 14, x.yCeilPan = -15;
    EncodeXSectorRecord(x, record);
    ExpectGolden(record, XSECTOR_RECORD_BYTES,
                 with({{33, 1, 1}, {35, 4, 0xfff0}, {47, 4, 2}, {51, 1, 3}, {52, 4, 0xfffffffc}, {60, 1, 1},
                       {61, 2, 5}, {77, 4, 6}, {81, 1, 1}, {87, 4, 7}, {93, 2, 8}, {101, 4, 9}, {105, 1, 0xf6},
                       {109, 1, 11}, {110, 2, 12}, {122, 2, 13}, {124, 1, 14}, {137, 4, 0xfffffff1}}));
  }
  {
    xwall_s x{};
    setCommon(x);
    x.bRestState = true, x.triggerFlags = 0x8000, x.panX = -3, x.panY = 4, x.xPanFrac = 5, x.yPanFrac = -6;
    EncodeXWallRecord(x, record);
    ExpectGolden(record, XWALL_RECORD_BYTES,
                 with({{34, 1, 1}, {35, 4, 0x8000}, {39, 1, 0xfd}, {40, 1, 4}, {41, 4, 5}, {45, 4, 0xfffffffa}}));
  }
  {
    xsprite_s x{};
    setCommon(x);
    // respawnType is given 300 because it takes four bytes in the file, and a one-byte field would
    // lose the upper part. burnTime, in contrast, has only two.
    x.refIndex = 1, x.waveType = 2, x.bTeamDeathmatch = true, x.lockMessage = 3, x.launchMask = 0x20;
    x.goalAngle = 1.5f, x.dodgeDir = -4, x.palette = 5, x.respawnType = 300, x.moveState = 6, x.health = 7;
    x.dropItem = 8, x.dudeFlags = 9, x.targetIdx = -1, x.vTargetPos.z = 2.0f, x.burnTime = 10, x.stateTimer = 11;
    x.respawnDelay = 12, x.blueFlagTarget = 13, x.eRespawnStatus = 14;
    EncodeXSpriteRecord(x, record);
    ExpectGolden(record, XSPRITE_RECORD_BYTES,
                 with({{33, 4, 1}, {37, 4, 2}, {45, 1, 1}, {46, 1, 3}, {51, 4, 0x20}, {55, 4, FloatBits(1.5f)},
                       {59, 4, 0xfffffffc}, {63, 1, 5}, {64, 4, 300}, {68, 4, 6}, {72, 4, 7}, {76, 1, 8},
                       {77, 4, 9}, {81, 4, 0xffffffff}, {93, 4, FloatBits(2.0f)}, {97, 2, 10}, {107, 4, 11},
                       {111, 4, 12}, {119, 4, 13}, {123, 4, 14}}));
  }
}

// What the current-layout reader does with values a writer of ours never stores.
TEST_F(LevelArchiveTest, ReaderRulesForStoredBytes) {
  uint8_t record[SECTOR_RECORD_BYTES] = {};
  xsector_s xs{};
  record[57] = 5;  // bCrush
  // Any nonzero byte reads as true, and writing the record again stores 1. The older layout treats
  // a 2 differently, as OlderLayoutReads shows.
  DecodeXSectorRecord(record, xs);
  EXPECT_TRUE(xs.bCrush);
  EncodeXSectorRecord(xs, record);
  EXPECT_EQ(record[57], 1);

  xwall_s xw{};
  std::memset(record, 0, sizeof(record));
  record[39] = 0xfd;
  DecodeXWallRecord(record, xw);
  EXPECT_EQ(xw.panX, -3);

  // Widened fields keep their low bits.
  sprite_s sprite{};
  std::memset(record, 0, sizeof(record));
  // The stored cstat is 0x00ff1234, of which the low 16 bits are kept. The stored statnum is
  // 0x0000fffe, whose low 16 bits read as a signed number are -2, although the four bytes together
  // are positive.
  record[12] = 0x34, record[13] = 0x12, record[14] = 0xff;  // cstat
  record[28] = 0xfe, record[29] = 0xff, record[30] = 0x00, record[31] = 0x00;  // statnum
  DecodeSpriteRecord(record, sprite, true);
  EXPECT_EQ(sprite.cstat, 0x1234);
  EXPECT_EQ(sprite.statnum, -2);

  // An angle outside -pi..pi moves by one turn: 4 becomes about -2.28 and -7 about -0.72. NaN and
  // the infinities have no place in the range and become 0.
  const struct {
    float stored, read;
  } angles[] = {
      {4.0f, 4.0f - 6.2831855f},
      {-7.0f, -7.0f + 6.2831855f},
      {3.0f, 3.0f},
      {std::nanf(""), 0.0f},
      {INFINITY, 0.0f},
      {-INFINITY, 0.0f},
  };
  for (const auto& a : angles) {
    SCOPED_TRACE(a.stored);
    xsprite_s x{};
    std::memset(record, 0, sizeof(record));
    // Byte 55 is where goalAngle sits in the xsprite record.
    std::memcpy(record + 55, &a.stored, 4);
    DecodeXSpriteRecord(record, x);
    EXPECT_EQ(x.goalAngle.Value(), a.read);
  }
  // Too large for the steps to end: still a value in -pi..pi, found in bounded time.
  for (float huge : {1e30f, -3e38f, 123456789.0f}) {
    const float wrapped = WrapGoalAngle(huge);
    EXPECT_LE(std::fabs(wrapped), 3.1415927f) << huge;
  }
  // Within the range the steps handle, exactly their result.
  float stepped = 1000.0f;
  // Takes 159 steps and ends near 0.97. Each subtraction rounds, so a single remainder operation
  // could differ in the last bits, and the exact comparison below would notice.
  while (stepped > 3.1415927f) {
    stepped -= 6.2831855f;
  }
  EXPECT_EQ(WrapGoalAngle(1000.0f), stepped);
}

// Covers the empty case: a block without any xsprites must leave the array with neither entries
// nor a size, while the rest of the level still loads.
TEST_F(LevelArchiveTest, LevelWithoutXSpritesKeepsNoStorage) {
  qenFixtures::BuildPortalPair();
  PrepareLevel();
  ASSERT_TRUE(g_nXSprites.IsEmpty());
  const std::string block = Written();
  ASSERT_TRUE(Read(block));
  EXPECT_EQ(g_nXSprites.Length(), 0u);
  EXPECT_EQ(g_nXSprites.Size(), 0u);
  EXPECT_EQ(g_nSectors.Length(), 2u);
}

// Saves 1.9.7 to 1.9.9 hold 78-byte sprites; from 1.9.10 on 90 bytes.
TEST_F(LevelArchiveTest, SpriteRecordSizeFollowsTheSaveVersion) {
  qenFixtures::BuildSquare();
  // The two sprites set the first and the last of the three offsets, so both ends of the 12
  // additional bytes are covered.
  LevelBuilder::AddSprite(0, 8, 8, 0, 30, 0)->mdxoff = 5;
  LevelBuilder::AddSprite(0, 9, 9, 0, 31, 0)->mdzoff = 6;
  PrepareLevel();
  std::string block = Written();
  // The same block with the sprites cut to 78 bytes: rebuild it through the fixture.
  const std::string short78 = qenFixtures::WithSpriteRecordsOf78Bytes(block);
  SetSaveVersion({1, 9, 8});
  ASSERT_TRUE(Read(short78));
  // The second sprite's x is right only if the reader stepped by 78 bytes; a step of 90 would
  // start it 12 bytes too late. The missing offsets must read as 0.
  EXPECT_EQ(g_nSprites[1]->x, 9);
  EXPECT_EQ(g_nSprites[0]->mdxoff, 0);
  EXPECT_EQ(g_nSprites[1]->mdzoff, 0);
  SetSaveVersion({1, 9, 10});
  ASSERT_TRUE(Read(block));
  EXPECT_EQ(g_nSprites[0]->mdxoff, 5);
  EXPECT_EQ(g_nSprites[1]->mdzoff, 6);
  // A 1.9.9 reader of a 90-byte block is thrown off and refuses it.
  SetSaveVersion({1, 9, 9});
  // Stepping by 78 over two 90-byte sprites ends 24 bytes too early, so what follows is taken from
  // the wrong place.
  EXPECT_FALSE(Read(block));
}

TEST_F(LevelArchiveTest, OlderLayoutReads) {
  LoadRooms();
  Play();
  // Set before the state is captured. 4.0 is beyond pi, so it separates the older reader, which
  // keeps the value, from the current one, which would turn it into about -2.28.
  g_nXSprites[3]->goalAngle = qenAngle::Unwrapped(4.0f);
  const std::vector<uint8_t> before = StoredState();
  const std::string block = qenFixtures::WriteOldLevelState();
  SetSaveVersion({1, 9, 6});
  // If the read fails, the message shows the last printed line, where the reader gives its reason.
  ASSERT_TRUE(Read(block)) << (qenGameTest::Printed().empty() ? "" : qenGameTest::Printed().back().text);
  EXPECT_EQ(StoredState(), before);
  EXPECT_EQ(g_nXSprites[3]->goalAngle.Value(), 4.0f);  // as stored, unwrapped
  EXPECT_EQ(g_mapName, qenStr("Rooms"));

  // A bool block holding 2 is false there (a current-layout byte 2 is true).
  const std::string twos = qenFixtures::WriteOldLevelState([](qenFixtures::oldBlockEdit_t& edit) {
    // The edit function sees the blocks by record name and field offset; 33 is the offset of bDrag
    // in an xsector.
    if (edit.record == "xsector" && edit.field == 33) {
      edit.value = 2;
    }
  });
  g_nXSectors.Clear();
  ASSERT_TRUE(Read(twos));
  EXPECT_FALSE(g_nXSectors[1].bDrag);

  // Records and lists with a block too few are refused.
  LoadRooms();
  Play();
  const std::string shortRecord = qenFixtures::WriteOldLevelState([](qenFixtures::oldBlockEdit_t& edit) {
    // Leaves out the block of panX, at offset 39, from the xwall records, so they are one block
    // short.
    edit.drop = edit.record == "xwall" && edit.field == 39;
  });
  qenGameTest::Printed().clear();
  EXPECT_FALSE(Read(shortRecord));
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnLevel::ReadArchive: damaged level state (xwalls)\n"));
  // The refused read must also leave no walls behind, although only the xwalls were damaged.
  EXPECT_TRUE(g_nWalls.IsEmpty());
}

TEST_F(LevelArchiveTest, VersionNumbersAboveAByteAreRefused) {
  qenFixtures::BuildSquare();
  PrepareLevel();
  const std::string block = Written();
  // Each part of the version is too large in turn. Cut to a byte, 256 would turn into 0 and 300
  // into 44, and the save would be taken for a different version.
  for (const testVersion_t& version : {testVersion_t{256, 9, 10}, testVersion_t{1, 0x100, 0}, testVersion_t{1, 9, 300}}) {
    SetSaveVersion(version);
    qenGameTest::Printed().clear();
    EXPECT_FALSE(Read(block));
    EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnLevel::ReadArchive: damaged level state (save version)\n"));
  }
}

// Damaged blocks: each is refused with its reason, the level left cleared, and nothing
// read outside the block.
TEST_F(LevelArchiveTest, DamagedBlocksAreRefused) {
  LoadRooms();
  Play();
  const std::string good = Written();
  // The counts are copied now because every Read in the loop clears the level, and the edits below
  // still need them.
  const uint32_t walls = g_nWalls.Length(), sectors = g_nSectors.Length();
  // Offsets into the record stream.
  const uint32_t wall0 = 4, sectorCount = 4 + walls * WALL_RECORD_BYTES, sector0 = sectorCount + 4;
  struct damage_t {
    const char* name;
    std::function<void(qenFixtures::levelBlockBytes_t&)> damage;
    const char* what;
  };
  // Many cases use the smallest value that is out of range: point2 set to the number of walls is
  // one past the last index. The offsets are those of the golden records, with a width of 2 for
  // the short fields. The last case makes entry 0 of a list its own successor, so following it
  // would never end. The final column is the reason the reader must print, which shows that the
  // intended check refused the block.
  const damage_t cases[] = {
      {"wall count past the bytes", [](auto& b) { b.PutStream(0, 0x7fffffff); }, "wall count"},
      {"point2", [&](auto& b) { b.PutStream(wall0 + 8, walls, 2); }, "wall links"},
      {"nextwall", [&](auto& b) { b.PutStream(wall0 + 10, walls, 2); }, "wall links"},
      {"nextsector", [&](auto& b) { b.PutStream(wall0 + 12, sectors, 2); }, "wall links"},
      {"sectorOwner", [&](auto& b) { b.PutStream(wall0 + 42, sectors); }, "wall links"},
      {"wall faceEnd", [&](auto& b) { b.PutStream(wall0 + 48, 0x7fff, 2); }, "wall faces"},
      {"wall extra", [&](auto& b) { b.PutStream(wall0 + 34, 99, 2); }, "wall extra"},
      {"sector count past the bytes", [&](auto& b) { b.PutStream(sectorCount, 0x01000000); }, "sector count"},
      {"wallptr", [&](auto& b) { b.PutStream(sector0, walls, 2); }, "sector walls"},
      {"wallnum 0", [&](auto& b) { b.PutStream(sector0 + 2, 0, 2); }, "sector walls"},
      {"sector link", [&](auto& b) { b.PutStream(sector0 + 22, 900, 2); }, "sector link"},
      {"sector mesh", [&](auto& b) { b.PutStream(sector0 + SECTOR_RECORD_BYTES, 0x7fffffff); }, "sector mesh"},
      {"sprite sector", [](auto& b) { b.PutSprite(0, 26, 50, 2); }, "sprite sector"},
      {"sprite status", [](auto& b) { b.PutSprite(0, 28, 1025); }, "sprite status"},
      {"sprite extra", [](auto& b) { b.PutSprite(0, 46, 500, 2); }, "sprite extra"},
      {"free xsprite index at the length", [](auto& b) { b.PutFreeEntry(0, b.xsprites); }, "free xsprite index"},
      {"face wall", [](auto& b) { b.PutFace(0, 148, 5000); }, "face"},
      {"stream cut inside a record", [](auto& b) { b.CutStream(b.streamSize - 9); }, "face count"},
      {"too few blocks", [](auto& b) { b.DropLastBlock(); }, "too few blocks"},
      {"list head", [](auto& b) { b.PutList(1, 1, 0, 9999); }, "status sprite list"},
      {"list next loops", [](auto& b) { b.PutList(1, 2, 0, 0); }, "status sprite list"},
  };
  for (const damage_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a new copy of the good block, so damage does not add up from one case
    // to the next.
    qenFixtures::levelBlockBytes_t bytes(good);
    c.damage(bytes);
    // Earlier messages are removed, so a match can come only from this read.
    qenGameTest::Printed().clear();
    EXPECT_FALSE(Read(bytes.Image()));
    EXPECT_TRUE(qenGameTest::WasPrinted(std::string("qenSkarnLevel::ReadArchive: damaged level state (") + c.what +
                                        ")\n"));
    EXPECT_EQ(g_nSectors.Length(), 0u);
    EXPECT_EQ(g_nSprites.Length(), 0u);
  }
  // The undamaged block still loads after all the refusals, so the failures came from the edits,
  // and a refused read leaves nothing that blocks the next one.
  ASSERT_TRUE(Read(good));
}

}  // namespace
