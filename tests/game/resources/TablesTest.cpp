/*
 * Tests the lookup tables that the game loads at its start: cosine and arctangent, square roots
 * and surface types, and the order in which the table resources load. The tests write small data
 * files or archives into the base folder, then run a loader directly or fire a game event that
 * reaches the subscribed resources. Results are read through the lookup functions, through the
 * text of fatal errors, and through the printed lines, whose sequence shows the load order. Files
 * have to be in place before the loader runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "game/resources/Tables.h"
#include "tests/fixtures/ArtWriters.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/TableWriters.h"
#include "tests/game/GameTestSupport.h"
#include "game/core/GamePath.h"

namespace {

class TablesTest : public qenGameTest::GameTest {
 protected:
  // The tables' files of the base game: the cosine lump in an archive, the two files.
  void WriteTables(const std::string& cosine, const std::string& tables, const std::string& surface) {
    m_base.Write("T.RFF", qenFixture::BuildRff({qenFixture::RffLump("COSINE", "DAT", cosine)}));
    g_cRFF.AddFile("T.RFF");
    // An empty string leaves the file unwritten, so a table of zero bytes cannot be made this way;
    // the surface test writes one itself.
    if (!tables.empty()) {
      m_base.Write("tables.dat", tables);
    }
    if (!surface.empty()) {
      m_base.Write("surface.dat", surface);
    }
  }
  // A fatal error arrives here as an exception. An empty result means that the resource loaded, so
  // it cannot be taken for one of the expected messages.
  std::string FatalOf(qenSkarnReloadableResource& resource) {
    try {
      resource.OnGameStart();
    } catch (const qenGameTest::fatalError_t& e) {
      return e.message;
    }
    return "";
  }
};

TEST_F(TablesTest, TheCosineAndArctangentTablesGiveTheAnglesOfTheGame) {
  WriteTables(qenFixture::CosineData(), qenFixture::TablesData(), "x");
  g_cCosineLoader.OnGameStart();
  EXPECT_TRUE(qenGameTest::WasPrinted("...Loading cosine.dat file\n"));

  // A full turn is 2048 steps, and the lump's 2048 bytes hold only entries 0 to 511, a quarter
  // turn; the rest is mirrored. Entry 1000 is the negative of 1024 - 1000 = 24 and equals entry
  // 2048 - 1000 = 1048. Indices wrap, so -1 reads 2047, and the sine is the cosine 512 steps
  // earlier.
  EXPECT_EQ(BCos(0), 1 << 30);
  EXPECT_EQ(BCos(512), 0) << "entry 512 is never written";
  EXPECT_EQ(BCos(1024), -BCos(0));
  EXPECT_EQ(BCos(-1), BCos(2047));
  EXPECT_EQ(BCos(2047), BCos(1));
  EXPECT_EQ(BCos(1536), BCos(512));
  EXPECT_EQ(BSin(512), BCos(0));
  EXPECT_EQ(BSin(0), BCos(-512));
  EXPECT_EQ(BCos(1000), BCos(1048));
  EXPECT_EQ(BCos(1000), -BCos(24));

  struct row_t {
    int x, y, angle;
  };
  // Angles use the same 2048 steps, with 0 along positive x and 512 along positive y. The slope
  // 577 / 1000 is about 30 degrees, 170 steps, and the other quadrants and the swapped pair are
  // folded from it: 1024 - 170 = 854, 512 - 170 = 342, 1536 + 170 = 1706. The origin has no
  // direction and gives 0.
  const row_t rows[] = {{0, 0, 0},       {0, 5, 512},     {0, -5, 1536},  {-3, 0, 1024},   {7, 7, 256},
                        {-7, -7, 1280},  {4, -4, 1792},   {-4, 4, 768},   {100, 0, 0},     {1000, 577, 170},
                        {-1000, 577, 854}, {577, 1000, 342}, {577, -1000, 1706},
                        // Magnitudes of the most negative int, without overflow.
                        {-2147483647 - 1, 5, 1025}, {5, -2147483647 - 1, 1537},
                        {-2147483647 - 1, -2147483647 - 1, 1280}, {-2147483647 - 1, 2147483647, 769}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::to_string(row.x) + ", " + std::to_string(row.y));
    EXPECT_EQ(BAtan2(row.x, row.y), row.angle);
  }
}

TEST_F(TablesTest, TheSquareRootTablesGiveIntegerRootsOverTheWholeRange) {
  g_cCosineLoader.BuildSqrtTables();
  // The values crowd around 0x1000000 because the lookup changes to the second part of its shift
  // table there; an error at the seam would show on one side only.
  for (uint32_t value : {0u, 1u, 2u, 3u, 4u, 15u, 16u, 100u, 4095u, 4096u, 65535u, 1000000u, 0xFFFFFFu, 0x1000000u,
                         0x1000001u, 123456789u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(value);
    // The allowance grows with the root: for 100 it is just over 1, for 0xFFFFFFFF, whose root is
    // about 65536, it is 1 + 32 = 33.
    const double root = std::sqrt(static_cast<double>(value));
    // The tables keep 12 significant bits of the value: a root within one part in 2^11.
    EXPECT_NEAR(static_cast<double>(TableSqrt(value)), root, 1.0 + root / 2048.0);
  }
  EXPECT_EQ(TableSqrt(0), 0u);
  EXPECT_EQ(TableSqrt(10000), 100u);
  EXPECT_EQ(TableSqrt(0x1000000), 4096u) << "the second part of the shift table";
}

TEST_F(TablesTest, MissingAndShortTableFilesAreFatalErrorsNamingThem) {
  struct row_t {
    const char* what;
    std::string cosine;  // empty: no lump
    std::string tables;  // empty: no file
    const char* message;
  };
  const std::string cosine = qenFixture::CosineData();
  const std::string tables = qenFixture::TablesData();
  // Each row spoils one input and leaves the other whole, so the message can only come from that
  // one. 2044 bytes are one four-byte entry short, 5375 a single byte.
  const row_t rows[] = {
      {"no cosine lump", "", tables, "qenSkarnCosineLoader::OnGameStart: Missing cosine.dat file not found"},
      {"short cosine lump", cosine.substr(0, 2044), tables,
       "qenSkarnCosineLoader::OnGameStart: cosine.dat has 2044 bytes, 2048 are needed"},
      {"no tables.dat", cosine, "", "qenSkarnCosineLoader::OnGameStart: Missing tables.dat file not found"},
      {"short tables.dat", cosine, tables.substr(0, 5375),
       "qenSkarnCosineLoader::OnGameStart: tables.dat has 5375 bytes, 5376 are needed"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    // The archive and the file of the row before must go first. Otherwise the row without
    // tables.dat would find the short row's predecessor still on disk, and a stale COSINE lump
    // could answer for a missing one.
    g_cRFF.OnShutdown();
    std::filesystem::remove(m_base.Path() / "tables.dat");
    std::vector<qenRFFWriterLump_t> lumps = {qenFixture::RffLump("OTHER", "DAT", "x")};
    if (!row.cosine.empty()) {
      lumps.push_back(qenFixture::RffLump("COSINE", "DAT", row.cosine));
    }
    m_base.Write("T.RFF", qenFixture::BuildRff(lumps));
    g_cRFF.AddFile("T.RFF");
    if (!row.tables.empty()) {
      m_base.Write("tables.dat", row.tables);
    }
    EXPECT_EQ(FatalOf(g_cCosineLoader), row.message);
  }

  // The surface table: missing, then empty.
  EXPECT_EQ(FatalOf(g_cSurfaceManager), "qenSkarnSurfaceManager::OnGameStart: Missing surface.dat file required");
  m_base.Write("surface.dat", "");
  EXPECT_EQ(FatalOf(g_cSurfaceManager), "qenSkarnSurfaceManager::OnGameStart: surface.dat has 0 bytes, which is no table");
}

TEST_F(TablesTest, TheSurfaceTableIsTheAddOnsCopyFirstAndNeverReadOutside) {
  m_base.Write("surface.dat", qenFixture::SurfaceData(10, 4));
  // Three entries plus the byte 7 make a table of four, one byte to an entry. Both its length and
  // its entry 3 differ from the base table, so the checks can tell which copy was loaded.
  m_base.Write("addons/ep/surface.dat", qenFixture::SurfaceData(3, 0) + "\x07");
  g_cSurfaceManager.OnGameStart();
  EXPECT_TRUE(qenGameTest::WasPrinted("...Loading surface.dat file\n"));
  EXPECT_EQ(g_cSurfaceManager.m_dwSurfaceDataLength, 10u);
  EXPECT_EQ(g_cSurfaceManager.GetSurfaceType(7), 3);
  // Just below, just past and far outside the ten entries; such a picnum gives type 0. The lowest
  // int is written as a subtraction because 2147483648 does not fit an int.
  for (int picnum : {-1, 10, 1 << 30, -2147483647 - 1}) {
    EXPECT_EQ(g_cSurfaceManager.GetSurfaceType(picnum), 0) << picnum;
  }

  qenSkarnGame::g_gamePath = "addons\\ep\\";
  // The restart looks in the add-on's folder first and replaces the table whole: the length drops
  // from 10 to 4, and nothing of the base copy remains behind it.
  g_cSurfaceManager.OnGameRestart();
  EXPECT_EQ(g_cSurfaceManager.m_dwSurfaceDataLength, 4u);
  EXPECT_EQ(g_cSurfaceManager.GetSurfaceType(3), 7);
}

// Prints what it loads, so that its lines fall in order with those of the tables.
class recordingResource_t : public qenSkarnReloadableResource {
 public:
  recordingResource_t(order_e order, const char* name) : qenSkarnReloadableResource(order), m_name(name) {}
  void OnGameStart() override { qenPlatform::cApp->Printf("start %s\n", m_name); }
  // Only the pointer is kept, so the text must outlive the resource; the tests pass literals.
  const char* m_name;
};

// Has a restart of its own. A plain recordingResource_t prints its "start" line on OnGameRestart
// too, since the inherited restart runs OnGameStart.
class restartingResource_t : public recordingResource_t {
 public:
  using recordingResource_t::recordingResource_t;
  void OnGameRestart() override { qenPlatform::cApp->Printf("restart %s\n", m_name); }
};

std::vector<std::string> Fire(const char* event) {
  // Emptied first, so that the result holds the lines of this event alone.
  qenGameTest::Printed().clear();
  InvokeDelegate(GameEvents(), event);
  std::vector<std::string> lines;
  for (const auto& line : qenGameTest::Printed()) {
    lines.push_back(line.text);
  }
  return lines;
}

TEST_F(TablesTest, ResourcesSubscribeInTheOrderOfTheirClassesWhateverOrderTheyWereMadeIn) {
  WriteTables(qenFixture::CosineData(), qenFixture::TablesData(), "x");
  // The voxel table (two tiles without a model) loads after the fire.
  m_base.Write("voxel.dat", std::string(4, '\xff'));
  // The palettes, shade tables and fire of the game load between the tables and the others.
  std::vector<qenRFFWriterLump_t> lumps;
  // The names come with their extension, while RffLump takes name and type apart, so the part from
  // the dot on is cut off.
  for (const std::string& name : qenFixture::PaletteLumpNames()) {
    lumps.push_back(qenFixture::RffLump(name.substr(0, name.find('.')), "PAL", qenFixture::PaletteData()));
  }
  for (const std::string& name : qenFixture::ShadeTableLumpNames()) {
    lumps.push_back(qenFixture::RffLump(name.substr(0, name.find('.')), "PLU", qenFixture::ShadeTableData()));
  }
  lumps.push_back(qenFixture::RffLump("RFIRE", "CLU", qenFixture::FireLookupData()));
  m_base.Write("P.RFF", qenFixture::BuildRff(lumps));
  g_cRFF.AddFile("P.RFF");
  // Goes back to the state before start-up, in which a new resource is known but does not listen
  // yet. Without this the three below would not be silent at the first Fire.
  qenSkarnReloadableResource::UnsubscribeAll();
  {
    // Made in the order weapons, palettes, ai, yet expected as palettes, ai, weapons: SubscribeAll
    // sorts by order class and not by construction.
    recordingResource_t weapons(qenSkarnReloadableResource::ORDER_WEAPON_INFO, "weapons");
    restartingResource_t palettes(qenSkarnReloadableResource::ORDER_PALETTES, "palettes");
    recordingResource_t ai(qenSkarnReloadableResource::ORDER_AI_STATES, "ai");
    EXPECT_TRUE(Fire("OnGameStart").empty()) << "nothing listens before the start-up subscribes";

    qenSkarnReloadableResource::SubscribeAll();
    // A late resource joins at the end of the listeners. Its class is that of the colormaps, but
    // its line comes after the weapons.
    recordingResource_t later(qenSkarnReloadableResource::ORDER_COLORMAPS, "later");
    EXPECT_TRUE(later.IsSubscribed()) << "made after the start-up: subscribed at once";
    // The lines of the game's own resources are part of the expected list, so a new resource that
    // prints while loading, or a changed order class, has to be entered in all three lists of this
    // test.
    EXPECT_EQ(Fire("OnGameStart"),
              (std::vector<std::string>{"...Loading surface.dat file\n", "...Loading cosine.dat file\n",
                                        "...Initializing palettes\n", "start palettes\n", "...Initializing colormaps\n",
                                        "...Initializing fire table\n", "...Parsing powerup definitions\n", "...Parsing user voxel definitions\n",
                                        "start ai\n", "...Parsing sprite effect definitions\n",
                                        "...Parsing actor definitions\n", "...Parsing ammo definitions\n",
                                        "...Parsing player damage definitions\n", "...Parsing difficulty label definitions\n",
                                        "...Parsing explosion definitions\n", "...Parsing fx definitions\n",
                                        "...Parsing gib definitions\n", "...Parsing reverb definitions\n",
                                        "...Parsing vector definitions\n", "...Parsing weapon definitions\n", "start weapons\n", "start later\n"}));
    EXPECT_EQ(Fire("OnGameRestart"),
              (std::vector<std::string>{"...Loading surface.dat file\n", "...Loading cosine.dat file\n",
                                        "...Initializing palettes\n", "restart palettes\n", "...Initializing colormaps\n",
                                        "...Initializing fire table\n", "...Parsing powerup definitions\n", "...Parsing user voxel definitions\n",
                                        "start ai\n", "...Parsing sprite effect definitions\n",
                                        "...Parsing actor definitions\n", "...Parsing ammo definitions\n",
                                        "...Parsing player damage definitions\n", "...Parsing difficulty label definitions\n",
                                        "...Parsing explosion definitions\n", "...Parsing fx definitions\n",
                                        "...Parsing gib definitions\n", "...Parsing reverb definitions\n",
                                        "...Parsing vector definitions\n", "...Parsing weapon definitions\n", "start weapons\n", "start later\n"}));
  }
  // The four test resources went out of scope above, and their lines are gone while the game's own
  // stay in the same order. A listener left behind would be called on a dead object.
  EXPECT_EQ(Fire("OnGameStart"),
            (std::vector<std::string>{"...Loading surface.dat file\n", "...Loading cosine.dat file\n",
                                      "...Initializing palettes\n", "...Initializing colormaps\n",
                                      "...Initializing fire table\n", "...Parsing powerup definitions\n", "...Parsing user voxel definitions\n",
                                      "...Parsing sprite effect definitions\n",
                                      "...Parsing actor definitions\n", "...Parsing ammo definitions\n",
                                        "...Parsing player damage definitions\n",
                                      "...Parsing difficulty label definitions\n", "...Parsing explosion definitions\n",
                                      "...Parsing fx definitions\n", "...Parsing gib definitions\n",
                                      "...Parsing reverb definitions\n", "...Parsing vector definitions\n",
                                      "...Parsing weapon definitions\n"}))
      << "destroyed resources unsubscribed";
  qenSkarnReloadableResource::UnsubscribeAll();
  EXPECT_TRUE(Fire("OnGameRestart").empty());
}

}  // namespace
