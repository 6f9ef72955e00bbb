// Respawn: the wait by setting, mode, class and respawn type; hiding and markers; the
// three stages through the event queue; the object brought back with its spawn type.

#include <gtest/gtest.h>

#include "game/gameMode/GameMode.h"
#include "game/world/AI.h"
#include "tests/game/world/ActorFactoryTestSupport.h"

namespace {

using qenGameTest::HookCalls;
using qenGameTest::ScriptCalls;

// These must match the actor numbers in the text SetUp loads.
constexpr int HEALTH = 101;
constexpr int KEY = 102;
constexpr int WEAPON = 103;
constexpr int MONSTER = 250;

// Mounts a small set of actors, one for each way of respawning, in a game mode where items come
// back. Tests choose the rules with Settings, make an object with Item and step time with
// WaitForRespawnCallback, which also applies the queued list changes.
class RespawnTest : public qenGameTest::FactoryTestBase {
 protected:
  void SetUp() override {
    FactoryTestBase::SetUp();
    // Actor 101 names callback 0 for its respawn, so one callback with one argument has to exist.
    DefineCallbacks({1});
    LoadActors(
        "Actor 101 { pickup.pickupClass 2 actor.respawnTime 16 actor.callback.onRespawn 0 sprite.picnum 100 }\n"
        "Actor 102 { pickup.pickupClass 5 }\n"
        "Actor 103 { pickup.pickupClass 4 actor.respawnTime 20 }\n"
        "Actor 104 { pickup.pickupClass 3 }\n"
        "Actor 250 { actor.respawnTime 30 }\n");
    SetGameMode(1);
    Settings(1, 2, 1);
  }
  void TearDown() override {
    // The settings are global variables that outlive the fixture, so they are put back for the
    // tests that follow.
    Settings(1, 1, 1);
    FactoryTestBase::TearDown();
  }
  static void Settings(int monsters, int weapons, int items) {
    cvarSvMonsterSettings.Set(std::to_string(monsters).c_str());
    cvarSvWeaponsOptions.Set(std::to_string(weapons).c_str());
    cvarSvItemOptions.Set(std::to_string(items).c_str());
  }
  // An item at (40, -40) placed by the map: its base is where it stands.
  static qenSkarnObject* Item(int type, int status = STAT_PICKUP, uint16_t respawnType = 0) {
    qenSkarnObject* item = Spawn({40.0f, -40.0f, 0.0f}, static_cast<uint16_t>(type), status);
    sprite_s* sprite = item->m_pSpriteOwner;
    sprite->baseX = sprite->x;
    sprite->baseY = sprite->y;
    sprite->baseZ = sprite->z;
    sprite->baseAng = sprite->ang;
    sprite->cstat = SPRF_BLOCKING | SPRF_HITSCAN | SPRF_FLIPX;
    item->GetXSprite()->respawnType = respawnType;
    HookCalls().clear();
    return item;
  }
  // Runs the event queue until the sprite's respawn callback has fired once; the delay
  // it waited, in clock ticks.
  static int32_t WaitForRespawnCallback(int sprite) {
    const auto pending = PendingCallbacks(sprite);
    EXPECT_EQ(pending.size(), 1u);
    if (pending.size() != 1u) {
      return -1;
    }
    EXPECT_EQ(pending[0].second, EV_CALLBACK_RESPAWN);
    const int32_t delay = pending[0].first;
    // One Process call moves the clock by 2 ticks, so a delay of 120 takes 60 calls.
    for (int32_t t = 0; t < delay; t += 2) {
      Trigger().Process();
    }
    ProcessStatusChanges();
    return delay;
  }
};

// The answer has three kinds: -1 for never, 0 for an item that stays in place, and a positive wait
// taken from the definition. Each row changes the settings, the mode or the respawn type that
// decides it.
TEST_F(RespawnTest, TheRespawnTimeFollowsTheSettingsTheModeAndTheClass) {
  struct timeCase_t {
    const char* name;
    int type;
    int status;
    bool ai;
    int mode, monsters, weapons, items;
    uint16_t respawnType;
    int expected;
  };
  // Some rows set two rules against each other. The key and the permanent weapon carry respawn
  // type 1, which otherwise means never, and still answer 0, so class and weapon setting are
  // decided before the type.
  const timeCase_t cases[] = {
      {"monster, respawning monsters", MONSTER, STAT_DUDE, true, 0, 2, 2, 1, 0, 30},
      {"monster, present only", MONSTER, STAT_DUDE, true, 1, 1, 2, 1, 0, -1},
      {"item, single player", HEALTH, STAT_PICKUP, false, 0, 2, 2, 1, 0, -1},
      {"key", KEY, STAT_PICKUP, false, 1, 1, 0, 0, 1, 0},
      {"weapon, permanent", WEAPON, STAT_PICKUP, false, 2, 1, 1, 1, 1, 0},
      {"weapon that stays", WEAPON, STAT_PICKUP, false, 1, 1, 2, 1, 3, 0},
      {"weapon, no respawn", WEAPON, STAT_PICKUP, false, 1, 1, 0, 1, 0, -1},
      {"weapon that never respawns", WEAPON, STAT_PICKUP, false, 1, 1, 2, 1, 1, -1},
      {"weapon, respawning", WEAPON, STAT_PICKUP, false, 1, 1, 3, 1, 0, 20},
      {"item, no respawn", HEALTH, STAT_PICKUP, false, 1, 1, 2, 0, 0, -1},
      {"item that never respawns", HEALTH, STAT_PICKUP, false, 1, 1, 2, 1, 1, -1},
      {"item that stays", HEALTH, STAT_PICKUP, false, 1, 1, 2, 2, 3, 0},
      {"item, respawning", HEALTH, STAT_PICKUP, false, 3, 1, 2, 1, 2, 16},
      {"item off the pickup list", HEALTH, STAT_THING, false, 1, 1, 2, 1, 0, -1},
  };
  qenSkarnAI ai;
  for (const timeCase_t& c : cases) {
    SCOPED_TRACE(c.name);
    SetGameMode(c.mode);
    Settings(c.monsters, c.weapons, c.items);
    qenSkarnObject* object = Item(c.type, c.status, c.respawnType);
    object->m_pAI = c.ai ? &ai : nullptr;
    EXPECT_EQ(object->GetRespawnTime(), c.expected);
    // The AI record is a local shared by the rows, so no object may keep a pointer to it.
    object->m_pAI = nullptr;
  }
  qenSkarnObject* bare = Item(HEALTH);
  bare->m_pSpriteOwner->extra = -1;  // no xsprite
  EXPECT_EQ(bare->GetRespawnTime(), -1);
}

// The wait of 16 is split into 5/8, 2/8 and 1/8, that is 10, 4 and 2, at 12 clock ticks each: 120
// + 48 + 24 = 192 ticks, the same total as a respawn without markers.
TEST_F(RespawnTest, MarkerItemsWaitThreeStagesOfFiveTwoAndOneEighthAndComeBackWithTheirSpawnType) {
  Settings(1, 2, 2);
  qenSkarnObject* item = Item(HEALTH);
  sprite_s* sprite = item->m_pSpriteOwner;
  const int index = static_cast<int>(sprite->index);
  EXPECT_TRUE(item->ScheduleRespawn());
  ProcessStatusChanges();  // the end of the tic
  EXPECT_TRUE(item->IsRespawn());
  // While the item waits, the sprite's flags hold its old cstat, so the blocking and hitscan bits
  // can be given back later; by then flags must be 0 again.
  EXPECT_EQ(sprite->flags, SPRF_BLOCKING | SPRF_HITSCAN | SPRF_FLIPX);
  EXPECT_EQ(sprite->cstat, SPRF_FLIPX);
  EXPECT_EQ(item->GetXSprite()->respawnDelay, 16);
  EXPECT_EQ(item->GetXSprite()->eRespawnStatus, XSRS_DELAY_STAGE1);
  EXPECT_TRUE(item->ScheduleRespawn());  // already waiting: nothing more queued

  // A script changes its type and moves it meanwhile.
  sprite->type = 104;
  item->SetOrigin(qenVec3(200.0f, -20.0f, 0.0f));
  sprite->x = XYToBuild(200.0f);
  sprite->ChangeSector(1);

  EXPECT_EQ(WaitForRespawnCallback(index), 10 * 12);
  EXPECT_EQ(sprite->statnum, STAT_INACTIVE);
  EXPECT_EQ(item->GetXSprite()->eRespawnStatus, XSRS_DELAY_STAGE2);
  EXPECT_EQ(WaitForRespawnCallback(index), 4 * 12);
  EXPECT_EQ(item->GetXSprite()->eRespawnStatus, XSRS_DELAY_STAGE3);
  // Cleared before the last stage, because the respawn callback belongs to the return alone and
  // must run once.
  ScriptCalls().clear();
  EXPECT_EQ(WaitForRespawnCallback(index), 2 * 12);

  EXPECT_EQ(sprite->statnum, STAT_PICKUP);
  EXPECT_EQ(sprite->type, HEALTH);
  EXPECT_EQ(item->m_pActorInfo, ActorInfoDef().GetInfo(HEALTH));
  EXPECT_EQ(sprite->cstat, SPRF_BLOCKING | SPRF_HITSCAN | SPRF_FLIPX);
  EXPECT_EQ(sprite->flags, 0);
  EXPECT_EQ(sprite->owner, -1);
  EXPECT_EQ(sprite->sectnum, 0);  // back at its base
  EXPECT_EQ(sprite->x, sprite->baseX);
  EXPECT_NEAR(item->GetOrigin().x, 40.0f, 0.01f);
  EXPECT_FALSE(item->IsRespawn());
  EXPECT_TRUE(PendingCallbacks(index).empty());
  ASSERT_EQ(ScriptCalls().size(), 1u);  // the respawn callback
  EXPECT_EQ(ScriptCalls()[0].declaration, "void F0(1)");
  EXPECT_EQ(Warnings().find("qenSkarnObject::Respawn"), std::string::npos) << Warnings();
}

// With item setting 1 there are no markers: the item goes straight to the last stage and waits
// there for the full 16 * 12 = 192 ticks. The false answer sets it apart from an item that remains
// visible.
TEST_F(RespawnTest, PlainRespawnsHideForTheWholeTimeAndAnswerFalse) {
  Settings(2, 2, 1);
  qenSkarnObject* item = Item(HEALTH);
  const int index = static_cast<int>(item->m_pSpriteOwner->index);
  EXPECT_FALSE(item->ScheduleRespawn());
  ProcessStatusChanges();
  EXPECT_EQ(item->m_pSpriteOwner->statnum, STAT_INACTIVE);
  EXPECT_EQ(item->GetXSprite()->eRespawnStatus, XSRS_DELAY_STAGE3);
  EXPECT_EQ(WaitForRespawnCallback(index), 16 * 12);
  EXPECT_EQ(item->m_pSpriteOwner->statnum, STAT_PICKUP);

  // A killed monster waits on its own list; its AI record keeps it visible there.
  qenSkarnAI ai;
  qenSkarnObject* monster = Item(MONSTER, STAT_DUDE);
  monster->m_pAI = &ai;
  EXPECT_FALSE(monster->ScheduleRespawn());
  EXPECT_EQ(StatusChanges().Length(), 0u);
  // The monster queues its wait of 30 * 12 = 360 ticks but no list change, which is why the status
  // queue is still empty.
  EXPECT_EQ(PendingCallbacks(static_cast<int>(monster->m_pSpriteOwner->index)),
            (std::vector<std::pair<int32_t, int32_t>>{{30 * 12, EV_CALLBACK_RESPAWN}}));
  monster->m_pAI = nullptr;
}

// A respawn time of -1 and one of 0 both leave the item untouched and queue nothing; only the
// answer differs, false for never and true for staying.
TEST_F(RespawnTest, SinglePlayerItemsAndPermanentWeaponsAreNeverHidden) {
  struct stayCase_t {
    const char* name;
    int mode;
    int type;
    int weapons;
    bool answer;
  };
  const stayCase_t cases[] = {
      {"single player item: taken for good", 0, HEALTH, 2, false},
      {"permanent weapon: stays", 1, WEAPON, 1, true},
      {"key: stays", 1, KEY, 2, true},
  };
  for (const stayCase_t& c : cases) {
    SCOPED_TRACE(c.name);
    SetGameMode(c.mode);
    Settings(1, c.weapons, 1);
    qenSkarnObject* item = Item(c.type);
    EXPECT_EQ(item->ScheduleRespawn(), c.answer);
    EXPECT_FALSE(item->IsRespawn());
    EXPECT_EQ(item->m_pSpriteOwner->cstat, SPRF_BLOCKING | SPRF_HITSCAN | SPRF_FLIPX);
    EXPECT_TRUE(PendingCallbacks(static_cast<int>(item->m_pSpriteOwner->index)).empty());
  }
  EXPECT_EQ(StatusChanges().Length(), 0u);
  // Without authority even the marker setting, which answers true above, gives false.
  SetAuthority(false);  // a client schedules nothing
  Settings(1, 2, 2);
  SetGameMode(1);
  EXPECT_FALSE(Item(HEALTH)->ScheduleRespawn());
}

// Each row breaks one condition and keeps the others valid, so the warning can be traced to that
// condition alone. Respawn warns and does not stop the test.
TEST_F(RespawnTest, RespawnWarnsAboutWhatItDidNotExpect) {
  struct warnCase_t {
    const char* name;
    int status;
    bool flagged;
    uint8_t stage;
    const char* warning;
  };
  const warnCase_t cases[] = {
      {"wrong list", STAT_PICKUP, true, XSRS_DELAY_STAGE1, "qenSkarnObject::Respawn: Sprite %d is not on Respawn or Thing list\n"},
      {"not flagged", STAT_INACTIVE, false, XSRS_DELAY_STAGE1,
       "qenSkarnObject::Respawn: Sprite %d does not have the respawn attribute\n"},
      {"no stage", STAT_INACTIVE, true, XSRS_NONE, "qenSkarnObject::Respawn: Unexpected respawnPending value = 0\n"},
  };
  for (const warnCase_t& c : cases) {
    SCOPED_TRACE(c.name);
    qenSkarnObject* item = Item(HEALTH, c.status);
    if (c.flagged) {
      item->m_flags |= AF_RESPAWN;
    }
    item->GetXSprite()->eRespawnStatus = c.stage;
    item->GetXSprite()->respawnDelay = 16;
    // Making the item may print as well, so the text is cleared to leave only what Respawn says.
    qenGameTest::Printed().clear();
    item->Respawn();
    const std::string expected = qenStr::Format(c.warning, static_cast<int>(item->m_pSpriteOwner->index));
    EXPECT_NE(Warnings().find(expected), std::string::npos) << Warnings();
  }
}

}  // namespace
