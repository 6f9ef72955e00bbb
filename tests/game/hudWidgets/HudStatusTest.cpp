#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/BatchedVertices.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/player/Weapon.h"
#include "game/view/Automap.h"
#include "tests/game/hudWidgets/HudTestSupport.h"
#include "game/core/GameSettings.h"

namespace {

using qenHudTest::HudTest;
using qenHudTest::kDigitHeight;
using Strings = std::vector<std::string>;

TEST(HudShownValues, AmmunitionInUnitsThatFitThreeDigits) {
  struct row_t {
    int32_t count, maximum, shown;
  };
  const row_t rows[] = {
      {1234, 1500, 124},  // tens, rounded up
      {1234, 999, 1234},  // a three-digit maximum: as counted
      {1, 1500, 1},       {0, 1500, 0},
      {12345, 10000, 618},  // from 10000 on the unit is 20
      {50000, 50000, 834},  // and grows by 10 while the maximum over it has thousands
  };
  for (const row_t& row : rows) {
    EXPECT_EQ(ShownAmmo(row.count, row.maximum), row.shown) << row.count << " of " << row.maximum;
  }
}

TEST(HudShownValues, InventoryPercentWithinZeroAndHundred) {
  struct row_t {
    int32_t amount, maxPower, percent;
  };
  // A maximum of 0 shows 0 instead of dividing by it.
  const row_t rows[] = {{150, 100, 100}, {50, 100, 50}, {1, 3, 33}, {5, 0, 0}, {-5, 100, 0}};
  for (const row_t& row : rows) {
    hudInventoryEntry_t entry;
    entry.amount = row.amount;
    entry.maxPower = row.maxPower;
    EXPECT_EQ(InventoryPercent(entry), row.percent) << row.amount << " of " << row.maxPower;
  }
}

TEST(HudShownValues, ATeamScoreBlinksWhileItsTimerRuns) {
  EXPECT_TRUE(TeamScoreShown(0));
  EXPECT_FALSE(TeamScoreShown(235)) << "changed 5 tics ago";
  EXPECT_TRUE(TeamScoreShown(232));
}

// Weapon slots and inventory entries as the tests set them.
struct playerItems_t {
  std::vector<hudWeaponSlot_t> slots;
  std::vector<hudInventoryEntry_t> entries;
};
playerItems_t& Items() {
  static playerItems_t s_items;
  return s_items;
}

hudWeaponSlot_t Slot(int32_t count, int32_t maximum, int32_t state = 0) {
  hudWeaponSlot_t slot;
  slot.bHasAmmo = true;
  slot.count = count;
  slot.maximum = maximum;
  slot.state = state;
  return slot;
}

hudInventoryEntry_t Entry(bool portable, int32_t amount, int32_t maxPower = 100, int32_t icon = 2210) {
  hudInventoryEntry_t entry;
  entry.bPortable = portable;
  entry.amount = amount;
  entry.maxPower = maxPower;
  entry.icon = icon;
  return entry;
}

class HudStatusTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    Items() = playerItems_t();
    m_player = PlayerMgr()->GetPlayer(0);
    m_player->m_armor.SetLength(3);
    WriteHudTiles();
    Hud().Init();
    Hud().Tick();  // style 5: the normal HUD
  }
  void TearDown() override {
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    HudTest::TearDown();
  }
  void GiveBody(int32_t health) { HudTest::GiveBody(m_player, health); }
  // Items() into the player's records: a weapon per slot, with an ammunition count of a
  // type of the slot's maximum where the slot has ammunition; a powerup per entry, each
  // with a definition of the entry's values.
  void ApplyItems() {
    const playerItems_t& items = Items();
    static qenSkarnAmmoInfo::data_s s_ammo[8];
    static powerupInfo_s s_powerups[8];
    m_player->m_ammo.SetLength(static_cast<uint32_t>(items.slots.size()));
    m_player->m_nWeapons.Rebuild(static_cast<uint32_t>(items.slots.size()));
    for (uint32_t i = 0; i < items.slots.size(); i++) {
      const hudWeaponSlot_t& slot = items.slots[i];
      qenSkarnWeaponObject& weapon = m_player->m_nWeapons[i];
      weapon.m_nState = slot.state;
      s_ammo[i].max = slot.maximum;
      m_player->m_ammo[i] = slot.count;
      weapon.m_pAmmoInfo = slot.bHasAmmo ? &s_ammo[i] : nullptr;
      weapon.m_pAmmoCount = slot.bHasAmmo ? &m_player->m_ammo[i] : nullptr;
    }
    m_player->m_powerups.SetLength(static_cast<uint32_t>(items.entries.size()));
    for (uint32_t i = 0; i < items.entries.size(); i++) {
      const hudInventoryEntry_t& entry = items.entries[i];
      s_powerups[i] = powerupInfo_s();
      s_powerups[i].isPortable = entry.bPortable;
      s_powerups[i].maxPower = entry.maxPower;
      s_powerups[i].inventoryIcon = static_cast<int16_t>(entry.icon);
      m_player->m_powerups[i] = playerPowerup_s{&s_powerups[i], static_cast<int16_t>(entry.amount), false};
    }
  }
  // The pictures of the batch in drawing order: "x,y" and the digit (the fixture's digit
  // tiles are kDigitHeight + d high) with its shade and palette bytes, or for other
  // pictures their size and colour.
  static Strings Pictures() {
    Strings seen;
    for (uint32_t n = 0; n + 3 < qenBatchedVertices::m_numVertices; n += 4) {
      const batchedVertex_t& v = qenBatchedVertices::m_pVertices[n];
      const batchedVertex_t& far = qenBatchedVertices::m_pVertices[n + 3];
      char text[96];
      const int w = static_cast<int>(far.x - v.x);
      const int h = static_cast<int>(far.y - v.y);
      if (w == qenHudTest::kDigitWidth) {
        std::snprintf(text, sizeof(text), "%g,%g d%d s%d p%d", v.x, v.y, h - kDigitHeight, v.r, v.b);
      } else {
        std::snprintf(text, sizeof(text), "%g,%g %dx%d %d,%d,%d,%d", v.x, v.y, w, h, v.r, v.g, v.b, v.a);
      }
      seen.push_back(text);
    }
    return seen;
  }
  // The quads of the pool: tile size, corners, right-hand u, palette and shade.
  static Strings Quads() {
    Strings seen;
    for (uint32_t n = 0; n + 3 < VertexPool().GetVertexCount(); n += 4) {
      const qenSkarnPoolVertex& v = VertexPool().GetVertices()[n];
      const qenSkarnPoolVertex& far = VertexPool().GetVertices()[n + 2];
      char text[96];
      std::snprintf(text, sizeof(text), "%dx%d %g,%g-%g,%g u%g p%d s%d", v.tile[2] >> 16, v.tile[2] & 0xFFFF, v.x,
                    v.y, far.x, far.y, far.u, v.color[2], v.color[0] - 128);
      seen.push_back(text);
    }
    return seen;
  }
  template <class Widget>
  void DrawFresh() {
    VertexPool().ResetForTests();
    ResetBatch();
    Widget(m_player).Draw();
  }
  // Team 1 in team play, health 100, armour 100 of type 1, key 1, the selected item at
  // half power, and three weapon slots: the current one (1) with 1234 of 1500, slot 2
  // with 7 of 999 and slot 0 without ammunition.
  void EquipPlayer() {
    qenSkarnGame::g_eGameMode = GAMEMODE_TEAM;
    m_player->m_nTeam = 1;
    GiveBody(1600);
    m_player->m_armor[1] = 1600;
    m_player->m_keys = 1;
    Items().slots = {hudWeaponSlot_t(), Slot(1234, 1500), Slot(7, 999)};
    m_player->m_wCurrentWeapon = 1;
    Items().entries = {Entry(true, 50)};
    ApplyItems();
    m_player->m_wSelectedPowerup = 0;
  }

  qenSkarnPlayer* m_player = nullptr;
};

TEST_F(HudStatusTest, TheMainBarOfAnEquippedPlayer) {
  EquipPlayer();
  DrawFresh<qenSkarnHudMainBarWidget>();
  EXPECT_EQ(Quads(), (Strings{
                         "64x40 0,200-64,240 u0.999 p2 s16",  // the bar on the bottom edge, team 1's tint
                         "30x10 103,220-133,230 u0.999 p0 s40", "30x10 186,220-216,230 u0.999 p0 s40",
                         "10x40 -10,200-0,240 u0.999 p2 s16",   // the margins
                         "10x40 320,200-330,240 u0.999 p2 s16",
                         "6x8 70,207-76,215 u0.999 p0 s0",  // key 1 held, the others not
                         "6x8 243,207-249,215 u0.999 p5 s40", "6x8 70,218-76,226 u0.999 p5 s40",
                         "6x8 243,218-249,226 u0.999 p5 s40", "6x8 70,229-76,237 u0.999 p5 s40",
                         "6x8 243,229-249,237 u0.999 p5 s40",
                         "40x4 34,216-54,220 u0.5 p0 s0",  // half an armour bar, its left edge kept
                         "8x8 261,222-269,230 u0.999 p0 s0",  // the selected item
                     }));
  EXPECT_EQ(Pictures(), (Strings{
                            "82,218 d1 s0 p0", "88,218 d0 s0 p0", "94,218 d0 s0 p0",        // health
                            "49,216 d1 s0 p0", "55,216 d0 s0 p0", "61,216 d0 s0 p0",        // armour 100
                            "212,218 d1 s0 p0", "218,218 d2 s0 p0", "224,218 d4 s0 p0",     // 1234 in tens
                            "134,220 d1 s0 p10", "140,220 d2 s0 p10", "146,220 d4 s0 p10",  // slot 1, current
                            "146,226 d7 s160 p10",                                          // slot 2
                            "265,209 d5 s0 p0", "271,209 d0 s0 p0",                         // 50 percent
                        }));
  // While the weapon is lowered the big number goes; the list keeps the slot.
  Items().slots[1].state = 2;
  ApplyItems();
  DrawFresh<qenSkarnHudMainBarWidget>();
  const Strings pictures = Pictures();
  EXPECT_EQ(std::count(pictures.begin(), pictures.end(), "212,218 d1 s0 p0"), 0);
  EXPECT_EQ(std::count(pictures.begin(), pictures.end(), "134,220 d1 s0 p10"), 1);
  // A current weapon outside the slots shows no number and marks no slot.
  m_player->m_wCurrentWeapon = 40;
  Items().slots[1].state = 0;
  ApplyItems();
  DrawFresh<qenSkarnHudMainBarWidget>();
  const Strings outside = Pictures();
  EXPECT_EQ(std::count(outside.begin(), outside.end(), "212,218 d1 s0 p0"), 0);
  EXPECT_EQ(std::count(outside.begin(), outside.end(), "134,220 d1 s160 p10"), 1);
}

TEST_F(HudStatusTest, TheFullHudPanelsOfAnEquippedPlayer) {
  EquipPlayer();
  DrawFresh<qenSkarnHudSimpleWidget>();
  EXPECT_EQ(Quads(), (Strings{
                         "60x20 0,220-60,240 u0.999 p2 s16", "40x20 280,220-320,240 u0.999 p2 s16",
                         "40x4 240,216-260,220 u0.5 p0 s0", "8x8 282,222-290,230 u0.999 p0 s0",
                         "6x8 73,217-79,225 u0.999 p0 s0", "6x8 86,217-92,225 u0.999 p5 s40",
                         "6x8 99,217-105,225 u0.999 p5 s40", "6x8 73,228-79,236 u0.999 p5 s40",
                         "6x8 86,228-92,236 u0.999 p5 s40", "6x8 99,228-105,236 u0.999 p5 s40",
                     }));
  EXPECT_EQ(Pictures(), (Strings{
                            "4,218 d1 s0 p0", "10,218 d0 s0 p0", "16,218 d0 s0 p0",     // health
                            "38,218 d1 s0 p0", "44,218 d2 s0 p0", "50,218 d4 s0 p0",    // ammunition
                            "255,216 d1 s0 p0", "261,216 d0 s0 p0", "267,216 d0 s0 p0",  // armour
                            "306,220 d5 s0 p0", "312,220 d0 s0 p0",                      // 50 percent
                        }));
}

// Health in whole points: at least 1 while above 0, 0 at or below 0.
TEST_F(HudStatusTest, ShownHealth) {
  struct row_t {
    int32_t health;
    std::string units;
  };
  const row_t rows[] = {{1, "94,218 d1 s0 p0"}, {0, "94,218 d0 s0 p0"}, {-32, "94,218 d0 s0 p0"}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.health);
    GiveBody(row.health);
    DrawFresh<qenSkarnHudMainBarWidget>();
    const Strings pictures = Pictures();
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures.front(), row.units) << "one digit only";
  }
}

TEST_F(HudStatusTest, LocalPlayerCountsAndTheBars) {
  EquipPlayer();
  for (int locals = 1; locals <= 4; locals++) {
    SCOPED_TRACE(locals);
    PlayerMgr()->InitLocalPlayers(locals);
    m_player = PlayerMgr()->GetLocalPlayer(0);
    DrawFresh<qenSkarnHudMainBarWidget>();
    EXPECT_EQ(VertexPool().GetVertexCount() == 0, locals > 1) << "the main bar only for one player";
    DrawFresh<qenSkarnHudSimpleWidget>();
    EXPECT_EQ(VertexPool().GetVertexCount(), 40u) << "the panels whatever the count";
  }
}

TEST_F(HudStatusTest, PopupCellsAndTheRunningPowerups) {
  qenSkarnHudInventoryPopup popup(m_player);
  // Left and use in one tick: left wins; use alone closes the row.
  m_player->m_cmd.buttons = 0x2000 | 0x8000;
  popup.Update();
  EXPECT_EQ(popup.m_fPopupTime, 6.0f);
  m_player->m_cmd.buttons = 0;
  popup.Update();
  EXPECT_FLOAT_EQ(popup.m_fPopupTime, 6.0f - 1.0f / 60.0f);
  m_player->m_cmd.buttons = 0x8000;
  popup.Update();
  EXPECT_EQ(popup.m_fPopupTime, 0.0f);

  struct row_t {
    std::vector<hudInventoryEntry_t> entries;
    int16_t selected;
    Strings boxes;
  };
  const row_t rows[] = {
      {{Entry(true, 50)}, 0, {"143,167 18x28 255,255,255,255", "142,175 20x21 255,0,0,255"}},
      // The first in list order rightmost; an item with nothing left takes no cell.
      {{Entry(true, 50), Entry(true, 0), Entry(true, 10), Entry(true, 20)},
       2,
       {"161,167 18x28 255,255,255,255", "142,167 18x28 255,255,255,255", "141,175 20x21 255,0,0,255",
        "123,167 18x28 255,255,255,255"}},
      {{Entry(true, 50)}, -1, {}},  // nothing selected: no row
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.boxes.size());
    Items().entries = row.entries;
    ApplyItems();
    m_player->m_wSelectedPowerup = row.selected;
    m_player->m_cmd.buttons = 0x4000;
    popup.Update();
    VertexPool().ResetForTests();
    ResetBatch();
    popup.Draw();
    Strings boxes;
    for (const std::string& picture : Pictures()) {
      if (picture.find(" d") == std::string::npos) {
        boxes.push_back(picture);
      }
    }
    EXPECT_EQ(boxes, row.boxes);
  }
  // A running powerup (not portable) of 150 over 100 shows 100 in the right-hand column,
  // its icon at half size.
  Items().entries = {Entry(false, 150)};
  ApplyItems();
  m_player->m_wSelectedPowerup = -1;
  VertexPool().ResetForTests();
  ResetBatch();
  popup.Draw();
  EXPECT_EQ(Pictures(), (Strings{"304,81 d1 s0 p0", "310,81 d0 s0 p0", "316,81 d0 s0 p0"}));
  EXPECT_EQ(Quads(), Strings{"8x8 287,78-291,82 u0.999 p0 s0"});
}

// Plates of 40 x 14.5 (the plate tile is 40 x 10).
TEST_F(HudStatusTest, ScoreboardPlatesPerPlayer) {
  struct row_t {
    int mode;
    bool bottom;
    std::vector<uint32_t> players;
    std::vector<int32_t> teams;  // per player number
    Strings plates;               // "x,y palette"
  };
  const std::vector<int32_t> noTeams(8, 0);
  const std::vector<int32_t> teams = {0, 1, 1, 0, 1, 0, 0, 0};
  const row_t rows[] = {
      {2, false, {0, 2, 5}, noTeams, {"0,0 p11", "40,0 p13", "80,0 p12"}},
      {1, false, {0, 1, 2, 3, 4, 5}, noTeams,
       {"0,0 p11", "40,0 p12", "80,0 p13", "120,0 p14", "0,14.5 p11", "40,14.5 p12"}},
      {3, false, {0, 1, 2}, teams, {"0,0 p11", "40,0 p12", "80,0 p12"}},
      // The title screen's rows end at 240; palettes by team only.
      {2, true, {0, 1, 2, 3, 4}, teams, {"0,211 p11", "40,211 p12", "80,211 p12", "120,211 p11", "0,225.5 p12"}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.plates.front() + " " + std::to_string(row.plates.size()));
    qenSkarnGame::g_eGameMode = static_cast<qenGameModeId_t>(row.mode);
    for (uint32_t id = 0; id < 8; id++) {
      qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
      player->m_bActive = std::find(row.players.begin(), row.players.end(), id) != row.players.end();
      player->m_nTeam = row.teams[id];
    }
    std::vector<scoreboardPlate_t> plates;
    BuildScoreboardPlates(row.bottom, plates);
    Strings seen;
    for (const scoreboardPlate_t& plate : plates) {
      char text[64];
      std::snprintf(text, sizeof(text), "%g,%g p%d", plate.x, plate.y, plate.palette);
      seen.push_back(text);
      EXPECT_EQ(plate.height, 14.5f);
      EXPECT_EQ(plate.bBottomRows, row.bottom);
    }
    EXPECT_EQ(seen, row.plates);
  }
}

TEST_F(HudStatusTest, ThePingBarRunsFromGreenToRed) {
  for (uint32_t id = 1; id < 8; id++) {
    PlayerMgr()->GetPlayer(id)->m_bActive = false;
  }
  qenSkarnGame::g_eGameMode = GAMEMODE_SKARNBATH;
  struct row_t {
    int32_t ping;
    const char* maxPing;
    float end;  // the line's right end: 3 + 36 f
    qenColor_t color;
  };
  const row_t rows[] = {
      {250, "500", 21.0f, {127, 127, 0, 255}},
      {900, "500", 39.0f, {255, 0, 0, 255}},
      {0, "500", 3.0f, {0, 255, 0, 255}},
      {250, "0", 0.0f, {}},  // no bar
  };
  // Outside a network game the session's pings are all 0: player 0's plate says so.
  Cvar_Find("hud_maxping")->Set("500");
  std::vector<scoreboardPlate_t> plates;
  BuildScoreboardPlates(false, plates);
  ASSERT_EQ(plates.size(), 1u);
  EXPECT_EQ(plates[0].ping, 0);
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.ping);
    Cvar_Find("hud_maxping")->Set(row.maxPing);
    BuildScoreboardPlates(false, plates);
    plates[0].ping = row.ping;
    ResetBatch();
    DrawScoreboardPlate(plates[0]);
    // The plate's quad, then the line's two ends (no font is built here, so no name
    // height lies between).
    if (row.maxPing[0] == '0') {
      EXPECT_EQ(qenBatchedVertices::m_numVertices, 4u);
      continue;
    }
    ASSERT_EQ(qenBatchedVertices::m_numVertices, 6u);
    const batchedVertex_t* v = qenBatchedVertices::m_pVertices;
    EXPECT_EQ(v[4].x, 3.0f);
    EXPECT_EQ(v[4].y, 2.0f);
    EXPECT_EQ(v[5].x, row.end);
    const qenColor_t color{v[5].r, v[5].g, v[5].b, v[5].a};
    EXPECT_EQ(color, row.color);
  }
  // Nothing in single player or with the map open.
  qenSkarnAutomap* automap = PlayerAutomap(m_player);
  for (int n = 0; n < 2; n++) {
    qenSkarnGame::g_eGameMode = n == 0 ? GAMEMODE_SINGLEPLAYER : GAMEMODE_SKARNBATH;
    automap->m_bActive = n == 1;
    ResetBatch();
    qenSkarnHudScoreboardWidget(m_player).Draw();
    EXPECT_EQ(qenBatchedVertices::m_numVertices, 0u) << n;
  }
}

// The HUD's own entries read the player's weapon objects, and the ping list by player
// number (zeros outside a network game, nothing read for a number outside 0-7).
TEST_F(HudStatusTest, TheDefaultEntriesReadThePlayersWeaponsAndPings) {
  static const qenSkarnAmmoInfo::data_s s_ammo{1500, 0};
  static qenSkarnWeaponInfo::data_s s_info;
  s_info.tileIcon = 2210;
  s_info.iconOffset = 3.5f;
  m_player->m_ammo.SetLength(1);
  m_player->m_ammo[0] = 1234;
  m_player->m_nWeapons.Rebuild(3);
  // 0: defined, owned, raised, with ammunition; 1: defined, not owned, no ammunition;
  // 2: no definition.
  qenSkarnWeaponObject& pistol = m_player->m_nWeapons[0];
  pistol.m_pWeaponInfo = &s_info;
  pistol.m_bOwned = true;
  pistol.m_nState = WEAPON_STATE_RAISE;
  pistol.m_pAmmoInfo = &s_ammo;
  pistol.m_pAmmoCount = &m_player->m_ammo[0];
  m_player->m_nWeapons[1].m_pWeaponInfo = &s_info;
  struct row_t {
    int32_t id;
    bool found;
    bool hasAmmo;
    int32_t count, maximum, state;
    bool defined, owned;
  };
  const row_t rows[] = {
      {0, true, true, 1234, 1500, WEAPON_STATE_RAISE, true, true},
      {1, true, false, 0, 0, WEAPON_STATE_IDLE, true, false},
      {2, true, false, 0, 0, WEAPON_STATE_IDLE, false, false},
      {3, false, false, 0, 0, 0, false, false},
      {-1, false, false, 0, 0, 0, false, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.id);
    hudWeaponSlot_t slot;
    slot.count = -7;
    ASSERT_EQ(HudWeaponSlot(m_player, row.id, slot), row.found);
    hudWheelWeapon_t wheel;
    ASSERT_EQ(HudWheelWeapon(m_player, row.id, wheel), row.found);
    if (!row.found) {
      continue;
    }
    EXPECT_EQ(slot.bHasAmmo, row.hasAmmo);
    EXPECT_EQ(slot.count, row.count);
    EXPECT_EQ(slot.maximum, row.maximum);
    EXPECT_EQ(slot.state, row.state);
    EXPECT_EQ(wheel.bDefined, row.defined);
    EXPECT_EQ(wheel.bOwned, row.owned);
    EXPECT_EQ(wheel.tileIcon, row.defined ? 2210 : -1);
    EXPECT_EQ(wheel.iconOffset, row.defined ? 3.5f : 0.0f);
  }
  EXPECT_EQ(HudWeaponSlotCount(m_player), 3);
  // Through the main bar: the raised weapon shows no big number, but its ammunition in
  // the list (slot 0 is not in the list, slot 1 without ammunition draws nothing).
  m_player->m_wCurrentWeapon = 0;
  DrawFresh<qenSkarnHudMainBarWidget>();
  for (const std::string& picture : Pictures()) {
    EXPECT_EQ(picture.find("212,218"), std::string::npos) << picture;
  }
  pistol.m_nState = WEAPON_STATE_IDLE;
  DrawFresh<qenSkarnHudMainBarWidget>();
  const Strings pictures = Pictures();
  EXPECT_EQ(std::count(pictures.begin(), pictures.end(), "212,218 d1 s0 p0"), 1) << "1234 of 1500 in tens";
  m_player->m_nWeapons.Rebuild(0);

  for (int32_t number : {-1, 0, 7, 8}) {
    EXPECT_EQ(HudPing(number), 0) << number;
  }
}

}  // namespace
