// Items touched by players on a harness level with items of every class, the reach and
// sight of the pickup check, and items dropped on the floor.

#include <gtest/gtest.h>

#include "engine/framework/interface/Cvar.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/level/Level.h"
#include "game/player/PlayerHooks.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/player/WeaponTestSupport.h"

namespace {

using namespace qenWeaponTest;
using qenGameTest::HookCalls;
using qenGameTest::SpriteOf;

// Hands items to a player either directly through PickUp or through CheckPickups, which applies
// reach and sight first, then reads the outcome from the item's deletion mark, the player's counts
// and the recorded messages. The fixture loads these definitions, gives player 0 a body and sends
// the network hooks into the same list as the HUD text, so one comparison also checks their order.
// Amounts here are whole points, while the player holds sixteenths for health and armour:
// giveSlot_1 10 ends as 160. Types 109 and 110 exist to be refused.
constexpr const char* ITEMS =
    "Actor 101 { pickup.pickupClass 1 pickup.ammo.definition 0 pickup.ammo.amount 7 "
    "pickup.pickupMessage \"Picked up ammo\" pickup.pickupSound 500 }\n"
    "Actor 102 { pickup.pickupClass 5 pickup.key.type 3 pickup.pickupMessage \"Key\" }\n"
    "Actor 103 { pickup.pickupClass 2 pickup.health.amount 10 pickup.health.max 100 pickup.pickupMessage \"Health\" }\n"
    "Actor 104 { pickup.pickupClass 3 pickup.armor.giveSlot_1 10 pickup.armor.maxSlot_1 100 pickup.pickupMessage "
    "\"Armor\" }\n"
    "Actor 105 { pickup.pickupClass 4 pickup.weapon.definition 1 pickup.weapon.giveAmmo 5 pickup.pickupMessage "
    "\"Gun\" }\n"
    "Actor 106 { pickup.pickupClass 7 pickup.weapon.definition 1 pickup.pickupMessage \"Gun again\" }\n"
    "Actor 107 { pickup.pickupClass 6 pickup.powerup.type 2 pickup.powerup.addPower 30 pickup.pickupMessage "
    "\"Power\" }\n"
    "Actor 108 { pickup.pickupClass 2 pickup.multiplayerOnly 1 }\n"
    "Actor 109 { pickup.pickupClass 5 pickup.key.type 9 }\n"
    "Actor 110 { }\n"
    "Actor 231 { }\n";

class PickupTest : public WeaponTestBase {
 protected:
  // The order counts: the Gun class and the weapon definitions exist before InitWeapons, and the
  // powerup file is written before OnGameStart reads it. The hook record is cleared last, so calls
  // made by the set-up do not show up in a test's expected list.
  void SetUp() override {
    WeaponTestBase::SetUp();
    qenFixtures::BuildSquare(8192);
    AddTile(100, 16, 32);
    FakeClasses()["Gun"] = FullClass();
    LoadActors(ITEMS);
    LoadWeapons("Ammo 0 { max 50 }\nWeapon 0 { owned 1 scriptClass Gun }\nWeapon 1 { ammo 0 scriptClass Gun }\n");
    m_player = &Player();
    GiveBody(*m_player, 4096, 4096, 800);
    // The array needs its slot before index 0 may be written; starting from zero lets the armour
    // row expect exactly what the item gives.
    m_player->m_armor.SetLength(1);
    m_player->m_armor[0] = 0;
    InitWeapons(*m_player);
    WriteDef("defs/powerups.txt", "Powerup 2 { maxPower 100 isUnique 1 }\n");
    PlayerPowerups().OnGameStart();
    PlayerFlowHooks().sendMessage = [](uint32_t id, const char* text, bool) {
      Messages().push_back("net message " + std::to_string(id) + " " + text);
    };
    PlayerFlowHooks().sendPlayerSound = [](qenSkarnPlayer*, int32_t sound, int32_t netID) {
      Messages().push_back("net sound " + std::to_string(sound) + " " + std::to_string(netID));
    };
    HookCalls().clear();
  }
  // Authority and the cvar are global state. A test that ends as a client, or with other weapon
  // options, would otherwise change the outcome of the next one.
  void TearDown() override {
    PlayerPowerups().Clear();
    SetAuthority(true);
    Cvar_Find("sv_weaponsOptions")->ResetToDefault();
    WeaponTestBase::TearDown();
  }
  // An item with an xsprite at a map position, bound to its definition.
  qenSkarnObject* Item(uint16_t type, int32_t x = 4096, int32_t y = 4096, int32_t z = 0) {
    // By default the item lies at the player's own map position, so distance cannot decide a test
    // that leaves the position out. The picture and the xsprite are in place before Init runs.
    sprite_s* sprite = AddSprite(0, x, y, z, type, STAT_PICKUP);
    sprite->picnum = 100;
    qenFixtures::AttachXSprite(sprite);
    sprite->object->Init(sprite, nullptr);
    return sprite->object;
  }
  qenSkarnPlayer* m_player = nullptr;
};

TEST_F(PickupTest, ATakenItemIsAnnouncedFlashedSentAndPostedForDeletion) {
  qenSkarnObject* ammo = Item(101);
  ammo->m_netID = 12;
  m_player->PickUp(ammo);
  EXPECT_EQ(m_player->m_ammo[0], 7);
  EXPECT_EQ(m_player->m_wPickupFlash, 30);
  // The list fixes the order: the HUD text first, then the message to the net, then the sound with
  // the item's net id 12. The leading 0 is the player's number.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"0 Picked up ammo", "net message 0 Picked up ammo",
                                                  "net sound 500 12"}));
  EXPECT_TRUE(ammo->IsPost());
  EXPECT_EQ(HookCalls(), (std::vector<qenGameTest::hookCall_t>{{"sound", SpriteOf(ammo), 500}}));
}

struct pickupRow_t {
  const char* name;
  uint16_t type;
  int mode;
  bool taken;
};

// The rows run in order on one player and build on each other: the second key is refused because
// the row before already gave it. A refused item must leave no message as well as stay in the
// level.
TEST_F(PickupTest, EachClassGivesItsKind) {
  const std::vector<pickupRow_t> rows = {
      {"health below the maximum", 103, 0, true},
      {"armour", 104, 0, true},
      {"weapon", 105, 0, true},
      {"powerup", 107, 0, true},
      {"key", 102, 0, true},
      {"the same key again", 102, 0, false},
      {"a key type outside 1 to 8", 109, 0, false},
      {"multiplayer only, in single player", 108, 0, false},
      {"multiplayer only, in cooperative", 108, 1, true},
      {"not an item", 110, 0, false},
  };
  for (const pickupRow_t& row : rows) {
    SCOPED_TRACE(row.name);
    SetGameMode(row.mode);
    Messages().clear();
    qenSkarnObject* item = Item(row.type);
    m_player->PickUp(item);
    EXPECT_EQ(item->IsPost(), row.taken);
    EXPECT_EQ(!Messages().empty(), row.taken);
  }
  // Key type 3 sets bit 3 - 1, which is 0x4; the refused type 9 added no bit. The armour below is
  // 10 points x 16 = 160, and the 5 rounds are the weapon item's giveAmmo.
  EXPECT_EQ(m_player->m_keys, 0x4);
  EXPECT_EQ(m_player->CheckPowerup(2), 30);
  EXPECT_EQ(m_player->m_armor[0], 160);
  EXPECT_TRUE(m_player->HasWeapon(1));
  EXPECT_EQ(m_player->GetAmmo(1), 5);
  EXPECT_NE(Warnings().find("key type 9 outside 1 to 8"), std::string::npos);
}

TEST_F(PickupTest, HealthAtFullHealthStays) {
  // The item's maximum of 100 points is 1600 in the body's sixteenths, so there is nothing left to
  // give and the item is refused without a flash.
  m_player->m_pObject->GetXSprite()->health = 1600;
  qenSkarnObject* item = Item(103);
  m_player->PickUp(item);
  EXPECT_FALSE(item->IsPost());
  EXPECT_EQ(m_player->m_wPickupFlash, 0);
}

TEST_F(PickupTest, APermanentWeaponStaysForItsOwnerInDeathmatch) {
  SetGameMode(2);
  m_player->GiveWeapon(1, 0);
  qenSkarnObject* gun = Item(105);
  m_player->PickUp(gun);
  EXPECT_FALSE(gun->IsPost());
  // Another player without the weapon takes it.
  qenSkarnPlayer& other = Player(1);
  // The second player borrows the first one's body, which is enough for a direct PickUp. The gun
  // was refused a moment ago and is therefore still there to take.
  other.m_pObject = m_player->m_pObject;
  InitWeapons(other);
  other.PickUp(gun);
  EXPECT_TRUE(other.HasWeapon(1));
  // Class 7 gives even a weapon the player owns.
  qenSkarnObject* again = Item(106);
  m_player->PickUp(again);
  EXPECT_TRUE(again->IsPost());
}

TEST_F(PickupTest, ATakenItemTriggersAndRespawnDecidesWhatRemains) {
  // On a client the host decides the respawn: an item that respawns is only hidden.
  SetAuthority(false);
  qenSkarnObject* ammo = Item(101);
  // With this trigger flag set the pickup also turns the item's state on, which the bState check
  // below reads.
  ammo->GetXSprite()->triggerFlags = 0x8;
  ammo->m_flags |= AF_RESPAWN;
  m_player->PickUp(ammo);
  EXPECT_TRUE(ammo->GetXSprite()->bState) << "the pickup switched the item";
  EXPECT_TRUE(ammo->m_pSpriteOwner->cstat & SPRF_INVISIBLE);
  EXPECT_FALSE(ammo->IsPost());
  // With authority an item already waiting to respawn stays as it is.
  SetAuthority(true);
  qenSkarnObject* kept = Item(101);
  // The flag is set by hand before the touch. The ammo itself can still be taken, 7 + 7 being
  // under the maximum of 50, so a full count is not what keeps the item in the level.
  kept->m_flags |= AF_RESPAWN;
  m_player->PickUp(kept);
  EXPECT_FALSE(kept->IsPost());
  EXPECT_FALSE(kept->m_pSpriteOwner->cstat & SPRF_INVISIBLE);
}

TEST_F(PickupTest, ItemsWithinReachAndSightArePickedUp) {
  struct reachRow_t {
    const char* name;
    int32_t dx, dy, dz;
    bool taken;
  };
  // The pairs sit on either side of each limit: 767 passes and 768 fails, and 8191 and 8192 do the
  // same in height. At 600, 600 both axes are under 768 and the item is still out of reach, so the
  // reach is not a square. Positive z points down.
  const std::vector<reachRow_t> rows = {
      {"767 on x", 767, 0, 0, true},
      {"768 on x", 768, 0, 0, false},
      {"outside the octagon", 600, 600, 0, false},
      {"within the octagon", 600, 200, 0, true},
      {"8192 below the feet", 0, 0, 8192, false},
      {"8191 below the feet", 0, 0, 8191, true},
  };
  for (const reachRow_t& row : rows) {
    SCOPED_TRACE(row.name);
    Messages().clear();
    qenSkarnObject* item = Item(101, 4096 + row.dx, 4096 + row.dy, row.dz);
    m_player->m_ammo[0] = 0;
    m_player->CheckPickups();
    EXPECT_EQ(item->IsPost(), row.taken);
    // An item left lying would still be there when the next row checks for pickups, so it is
    // posted for deletion whatever the outcome.
    item->PostDestroy();
  }
}

TEST_F(PickupTest, AnItemSeenOnlyFromItsTopIsPickedUp) {
  // Three rooms of 8 units along x, the middle one a step of the given height: the body
  // stands on the floor of the first at x 4, the item on the floor of the third at x 20.
  // The sight line to the item's origin runs along the floor into the step's face; the
  // line to its top enters the step's room at a quarter of the top's height.
  float top = 0.0f;
  {
    // A first level serves only to measure how high the item's picture rises above its origin; the
    // step heights below are fractions of that. The probe is not used after this block, since the
    // loop builds new levels.
    qenFixtures::BuildSquare(64);
    qenSkarnObject* probe = Item(101, 32, 32, 0);
    float bottom = 0.0f;
    probe->GetSpriteExtents(top, bottom);
  }
  // With a top of zero both steps would be flat floor and the two cases would no longer differ.
  ASSERT_GT(top, 0.0f);
  // The line climbs from x 4 to x 20 and meets the step at x 8, a quarter of the way. A step of
  // top / 8 lies under the line there and lets it pass; one of top x 2 stands above the item's top
  // and blocks it.
  for (const auto& [step, taken] : {std::pair<float, bool>{top / 8.0f, true}, {top * 2.0f, false}}) {
    SCOPED_TRACE(step);
    // One world unit is 128 in map z, and up is negative, hence the sign. Each build replaces the
    // level, so the body and the item are made anew for every step.
    qenFixtures::BuildRoomRow(64, {{0, -8192}, {static_cast<int32_t>(-step * 128.0f), -8192}, {0, -8192}});
    qenSkarnLevel::PrepareLevel();
    GiveBody(*m_player, 32, 32, 800);
    sprite_s* sprite = AddSprite(2, 160, 32, 0, 101, STAT_PICKUP);
    sprite->picnum = 100;
    qenFixtures::AttachXSprite(sprite);
    sprite->object->Init(sprite, nullptr);
    m_player->CheckPickups();
    EXPECT_EQ(sprite->object->IsPost(), taken);
  }
}

TEST_F(PickupTest, DroppedItemsLieOnTheFloorAndOnlyKeysKeepTheirRespawn) {
  LoadActors(std::string(ITEMS) + "Actor 202 { }\n");
  sprite_s* dude = AddSprite(0, 1000, 2000, 0, 202, STAT_DUDE);
  qenFixtures::AttachXSprite(dude);
  dude->object->Init(dude, nullptr);
  // The drop height comes from the body's floor height, set by hand because no tic has run to find
  // it.
  dude->object->m_fFloorHeight = 0.0f;
  for (auto [type, respawn] : {std::pair<int, uint16_t>{102, 3}, {101, 1}}) {
    SCOPED_TRACE(type);
    // The new sprite is expected at the end of the list, so the length before the drop is also its
    // index.
    const uint32_t before = qenSkarnLevel::g_nSprites.Length();
    dude->object->DropItem(type);
    ASSERT_EQ(qenSkarnLevel::g_nSprites.Length(), before + 1);
    sprite_s* item = qenSkarnLevel::g_nSprites[before];
    EXPECT_EQ(item->type, type);
    EXPECT_EQ(item->x, 1000);
    EXPECT_EQ(item->y, 2000);
    EXPECT_EQ(item->cstat & (SPRF_BLOCKING | SPRF_HITSCAN), 0);
    ASSERT_NE(item->object, nullptr);
    EXPECT_EQ(item->object->GetXSprite()->respawnType, respawn);
    float top = 0.0f, bottom = 0.0f;
    item->object->GetSpriteExtents(top, bottom);
    EXPECT_GE(item->object->GetOrigin().z + bottom, 0.0f);  // resting on the floor
  }
  // No definition for the type: nothing.
  const uint32_t count = qenSkarnLevel::g_nSprites.Length();
  dude->object->DropItem(199);
  EXPECT_EQ(qenSkarnLevel::g_nSprites.Length(), count);
}

TEST_F(PickupTest, TakenItemsReachThePlayersPowerupsAndTheRespawnRules) {
  LoadActors(std::string(ITEMS) +
             "Actor 111 { pickup.pickupClass 1 pickup.ammo.definition 0 pickup.ammo.amount 7 actor.respawnTime 16 }\n");
  qenSkarnObject* power = Item(107);
  m_player->PickUp(power);
  EXPECT_EQ(m_player->CheckPowerup(2), 30);
  EXPECT_TRUE(power->IsPost()) << "single player deletes a taken item";
  // Option 1 hides the waiting item and leaves its respawn status at 3; option 2 keeps it visible
  // as a marker with status 1.
  struct row_t {
    const char* itemOptions;
    bool hidden, marker;
  };
  const row_t rows[] = {{"1", true, false}, {"2", false, true}};
  SetGameMode(1);
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.itemOptions);
    Cvar_Find("sv_itemOptions")->Set(row.itemOptions);
    m_player->m_ammo[0] = 0;
    qenSkarnObject* ammo = Item(111);
    m_player->PickUp(ammo);
    // It waits on the respawn list, not deleted.
    int16_t pending = -1;
    // The last recorded change for this item wins; -1 remains when it was never moved to another
    // list.
    for (uint32_t i = 0; i < StatusChanges().Length(); i++) {
      if (StatusChanges()[i].object == ammo) {
        pending = StatusChanges()[i].status;
      }
    }
    EXPECT_EQ(pending, STAT_INACTIVE);
    EXPECT_TRUE(ammo->m_flags & AF_RESPAWN);
    EXPECT_EQ((ammo->m_pSpriteOwner->cstat & SPRF_INVISIBLE) != 0, row.hidden);
    EXPECT_EQ(ammo->GetXSprite()->eRespawnStatus, row.marker ? 1 : 3);
  }
  // The fixture's TearDown does not reset this cvar, so the test does it itself.
  Cvar_Find("sv_itemOptions")->ResetToDefault();
}

}  // namespace
