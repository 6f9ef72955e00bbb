/*
 * Drives the event queue through a real small level and reads the results from a log of script
 * calls instead of from handlers of its own. A posted command is counted down by Process, then
 * changes a wall or sector, which transmits its code to the listener sprite, or goes straight to a
 * sprite; Delivered() turns the logged command callbacks back into a comparable list. User
 * callbacks run through the same log under other declarations. Queue, level, hooks and log are
 * shared global state, so the fixture sets them up before a test and some loops reset them again
 * between rows.
 */
#include "game/world/EventQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "game/core/GameSettings.h"
#include "game/definitions/ActorInfo.h"
#include "game/level/Level.h"
#include "game/world/Object.h"
#include "game/world/WorldHooks.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/WorldTestSupport.h"

namespace {

// The level's command listener: sprite commands reach their actor's command callback,
// which records (sprite, command) as a script call; walls and sectors that change state
// transmit a code of their own (WALL_CODE + wall, SECTOR_CODE + sector) on LISTEN_CHANNEL,
// which the listener sprite receives.
constexpr int32_t COMMAND_CALLBACK = 15;
constexpr int16_t LISTEN_CHANNEL = 10;
// The code travels in the 8-bit cmd field of an extra record, so it has to stay below 256. Walls 0
// to 11 give 100 to 111 and sectors 0 to 2 give 140 to 142, so the two ranges do not meet and a
// received number names its sender.
constexpr int32_t WALL_CODE = 100;
constexpr int32_t SECTOR_CODE = 140;
constexpr int32_t LISTENER = 5;

struct command_t {
  int32_t sprite;
  int32_t command;
  bool operator==(const command_t&) const = default;
};

// Lets a failed comparison print sprite and command by name instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const command_t& c) {
  return out << "{sprite " << c.sprite << ", command " << c.command << "}";
}

// What reached the command callbacks, in order.
std::vector<command_t> Delivered() {
  // Built afresh from the call log each time, so clearing ScriptCalls() also empties this list.
  // The filter on the declaration keeps the F0, F1, ... callbacks of DefineCallbacks out, and a
  // call without an object is listed as sprite -1.
  std::vector<command_t> delivered;
  for (const qenGameTest::scriptCall_t& call : qenGameTest::ScriptCalls()) {
    if (call.declaration == "void OnCommand(2)") {
      const qenSkarnObject* object = call.args[0].object;
      delivered.push_back({object != nullptr ? static_cast<int32_t>(object->m_pSpriteOwner->index) : -1,
                           call.args[1].value});
    }
  }
  return delivered;
}

// A function-local static, because the hook lambda in SetUp captures nothing and must reach the
// list without the fixture. It outlives a single test and therefore has to be cleared by hand.
std::vector<std::pair<char, qenSkarnObject*>>& Actions() {
  static std::vector<std::pair<char, qenSkarnObject*>> s_actions;
  return s_actions;
}

qenSkarnObject* QueuedObject(int32_t sprite) { return qenSkarnLevel::g_nSprites[static_cast<uint32_t>(sprite)]->object; }
xsprite_s& XSpriteAt(int32_t sprite) { return *qenSkarnLevel::g_nSprites[static_cast<uint32_t>(sprite)]->GetXSprite(); }
xwall_s& XWallAt(int32_t wall) { return *qenSkarnLevel::g_nWalls[static_cast<uint32_t>(wall)].GetXWall(); }
xsector_s& XSectorAt(int32_t sector) {
  return *qenSkarnLevel::g_nSectors[static_cast<uint32_t>(sector)].GetXSector();
}

class EventQueueTest : public qenGameTest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    Actions().clear();
    m_commandActor.commandCallback = COMMAND_CALLBACK;
    m_onCommand = &m_scripts.Add("void OnCommand(2)", 2);
    WriteDef("defs/commands.txt", "Callback 15 { decl \"void OnCommand(2)\" }\n");
    LoadCallbackDefinitions();
    BuildLevel();
    // The team mode is above the world: its flag return is the way up.
    WorldHooks().returnTeamFlag = [](qenSkarnObject* o) { Actions().push_back({'F', o}); };
  }
  void TearDown() override {
    // The hooks are global, so the test's lambda would stay installed for whatever runs next.
    WorldHooks() = DefaultWorldHooks();
    qenSkarnLevel::Clear();
    WorldTest::TearDown();
  }

  // The trigger rooms (sectors 0 to 2, walls 0 to 11, every one with an extra record that
  // reports its changes to the listener) and sprites 0 to 5 in room 0 whose actor has the
  // command callback, sprite 5 the listener.
  void BuildLevel() {
    // Starts from an empty world so that the function can be called repeatedly; the built-in
    // callback test rebuilds the level for each of its rows.
    ResetWorld();
    qenFixtures::BuildTriggerRooms(0);
    for (int sector = 0; sector < 3; sector++) {
      // Sector 1 already has its extra record from BuildTriggerRooms, so that one is reused;
      // sectors 0 and 2 get theirs here.
      xsector_s& x = sector == 1 ? XSectorAt(1) : qenFixtures::AttachXSector(sector);
      Report(x, SECTOR_CODE + sector);
    }
    for (int wall = 0; wall < 12; wall++) {
      Report(qenFixtures::AttachXWall(wall), WALL_CODE + wall);
    }
    for (int i = 0; i <= LISTENER; i++) {
      // Later code addresses these sprites by number, so they must come out as 0 to 5 in loop
      // order. They stand 32 apart along x, from 32 to 192.
      sprite_s* sprite = qenFixtures::AddXSprite(0, 32 + i * 32, 128, 0, 0, 0);
      sprite->object->m_pActorInfo = &m_commandActor;
    }
    XSpriteAt(LISTENER).rxID = LISTEN_CHANNEL;
    // The receiver buckets are built from the rxID values, so this has to follow the listener's
    // assignment; otherwise the walls and sectors would transmit to nobody.
    Trigger().BuildRxBuckets();
    qenGameTest::ScriptCalls().clear();
  }
  static void Report(xrecord_s& x, int32_t code) {
    x.txID = LISTEN_CHANNEL;
    // Transmitting on both changes means that switching on and switching off are reported with the
    // same code; a test that cares about the direction also has to check bState.
    x.cmd = static_cast<uint8_t>(code);
    x.bTriggerOn = x.bTriggerOff = true;
  }

  // Defines callback ids 0.. with the given parameter counts, beside the command callback.
  void DefineCallbacks(std::initializer_list<int> params, int32_t result = 0) {
    std::string text;
    int id = 0;
    for (int count : params) {
      std::string decl = "void F" + std::to_string(id) + "(" + std::to_string(count) + ")";
      m_functions.push_back(&m_scripts.Add(decl, count, result));
      text += "Callback " + std::to_string(id++) + " { decl \"" + decl + "\" }\n";
    }
    WriteDef("defs/callbacks.txt", text);
    LoadCallbackDefinitions();
  }

  static qenSkarnEventQueue& Queue() { return Trigger().EventQueue(); }

  // The sprites' objects hold a plain pointer to this member, so it has to live as long as the
  // level does; TearDown clears the level before the fixture goes away.
  skarnActorInfo_s m_commandActor;
  // Tests set its onCall to run code in the middle of a delivery, which is how posting from inside
  // Process is exercised.
  qenGameTest::FakeScriptFunction* m_onCommand = nullptr;
  std::vector<qenGameTest::FakeScriptFunction*> m_functions;
};

// The cast compiles because the trigger system derives from the queue. Other tests rely on this
// identity when they empty the queue through Trigger().Clear().
TEST_F(EventQueueTest, TriggerAndEventQueueAreOneObject) {
  EXPECT_EQ(&Trigger().EventQueue(), static_cast<qenSkarnEventQueue*>(&Trigger()));
}

TEST_F(EventQueueTest, FreedSlotsAreReusedWithTheirIdAndTheArrayGrowsBy64) {
  qenSkarnEvent& first = Queue().AllocEvent();
  EXPECT_EQ(first.id, 1);
  EXPECT_EQ(Queue().Events().Size(), 64u);
  for (int i = 1; i < 64; i++) {
    EXPECT_EQ(Queue().AllocEvent().id, i + 1);
  }
  // The 64 requests so far fit the first block exactly, yet the size is already 128: growth does
  // not wait for a 65th request.
  EXPECT_EQ(Queue().Events().Size(), 128u);

  Queue().Events()[0].bFree = true;
  Queue().Events()[5].bFree = true;
  // The lowest free slot wins, and an id is the slot number plus one: slot 0 gives id 1, then slot
  // 5 gives id 6. With both holes filled, the next request takes slot 64 and id 65.
  qenSkarnEvent& reused = Queue().AllocEvent();
  EXPECT_EQ(&reused, &Queue().Events()[0]);
  EXPECT_EQ(reused.id, 1);
  EXPECT_FALSE(reused.bFree);
  EXPECT_EQ(Queue().AllocEvent().id, 6);
  EXPECT_EQ(Queue().AllocEvent().id, 65);
}

// A delay d arrives at call max(1, d / 2 rounded up). For 5 the count goes 5, 3, 1, -1 and the
// command arrives at the third call, while 1 and 2 are both used up by the first.
TEST_F(EventQueueTest, DelaysCountDownByTwoPerProcess) {
  // delay -> the Process call (1-based) at which the command arrives
  const struct {
    int32_t delay;
    int fires;
  } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {120, 60}};
  for (const auto& c : cases) {
    // Empties the queue so that the next post lands in slot 0, which the checks below read
    // directly.
    Trigger().Clear();
    qenGameTest::ScriptCalls().clear();
    // The wall reports changes of state, so it must be off beforehand or the ON command would
    // leave nothing in the log.
    XWallAt(7).bState = false;
    Queue().PostCommand(7, EV_CMD_ON, EV_PRIORITY_TYPE_WALL, c.delay);
    EXPECT_EQ(Queue().Events()[0].callbackID, 0);
    int fired = 0;
    // The bound lies above the longest row, 60 calls, so a command that never arrives ends the
    // loop with fired still 0 instead of hanging the test.
    for (int call = 1; call <= 70 && fired == 0; call++) {
      Queue().Process();
      if (!Delivered().empty()) {
        fired = call;
      }
    }
    EXPECT_EQ(fired, c.fires) << "delay " << c.delay;
    // Wall 7 was switched on, and only it.
    EXPECT_EQ(Delivered(), (std::vector<command_t>{{LISTENER, WALL_CODE + 7}}));
    EXPECT_TRUE(XWallAt(7).bState);
    EXPECT_FALSE(XSectorAt(1).bState) << "not delivered as another type";
  }
  EXPECT_GE(Queue().Events()[0].delay, 0) << "a negative delay is queued as 0";
}

// STATE becomes ON or OFF after the target's current state, NOTSTATE becomes the opposite, and
// other commands such as TOGGLE are stored unchanged. A STATE whose target cannot be found is
// stored as OFF.
TEST_F(EventQueueTest, StateCommandsTakeTheTargetStateWhenPosted) {
  const struct {
    bool on;
    int32_t command, type, index, expected;
  } cases[] = {
      {true, EV_CMD_STATE, EV_PRIORITY_TYPE_SECTOR, 1, EV_CMD_ON},
      {false, EV_CMD_STATE, EV_PRIORITY_TYPE_SECTOR, 1, EV_CMD_OFF},
      {true, EV_CMD_NOTSTATE, EV_PRIORITY_TYPE_SECTOR, 1, EV_CMD_OFF},
      {false, EV_CMD_NOTSTATE, EV_PRIORITY_TYPE_SECTOR, 1, EV_CMD_ON},
      {true, EV_CMD_STATE, EV_PRIORITY_TYPE_WALL, 7, EV_CMD_ON},
      {true, EV_CMD_NOTSTATE, EV_PRIORITY_TYPE_SPRITE, 2, EV_CMD_OFF},
      {true, EV_CMD_STATE, 5, 1, EV_CMD_OFF},                        // no such type: off
      {true, EV_CMD_STATE, EV_PRIORITY_TYPE_SECTOR, 99999, EV_CMD_OFF},  // outside the level
      {true, EV_CMD_TOGGLE, EV_PRIORITY_TYPE_SECTOR, 1, EV_CMD_TOGGLE},
  };
  // The x-record of the row's target, or of sector 1 for a target that has none.
  const auto record = [](int32_t type, int32_t index) -> xrecord_s& {
    if (type == EV_PRIORITY_TYPE_WALL) {
      return XWallAt(index);
    }
    if (type == EV_PRIORITY_TYPE_SPRITE) {
      return XSpriteAt(index);
    }
    // The index is ignored here, which keeps 99999 from being used on the sector array. Sector 1
    // is on in that row and in the unknown type's row, so the expected OFF also shows that its
    // state was not picked up by mistake.
    return XSectorAt(1);
  };
  for (const auto& c : cases) {
    Trigger().Clear();
    record(c.type, c.index).bState = c.on;
    // Process is never called in this test, so the event stays in slot 0 and the stored command
    // can be read back after the state was flipped.
    Queue().PostCommand(c.index, c.command, c.type, 4);
    record(c.type, c.index).bState = !c.on;  // a later change does not matter
    EXPECT_EQ(Queue().Events()[0].command, c.expected) << c.command << " on=" << c.on << " type " << c.type;
  }
}

TEST_F(EventQueueTest, DueEventsFireInSlotOrderAndOtherTypesAreDropped) {
  // Wall 4 starts on so that the OFF command is a real change and gets reported.
  XWallAt(4).bState = true;
  Queue().PostCommand(1, EV_CMD_ON, EV_PRIORITY_TYPE_SECTOR, 2);
  Queue().PostCommand(2, EV_CMD_ON, EV_PRIORITY_TYPE_SPRITE, 0);
  Queue().PostCommand(3, EV_CMD_ON, 9, 0);
  Queue().PostCommand(4, EV_CMD_OFF, EV_PRIORITY_TYPE_WALL, 1);
  Queue().Process();
  // Delays 2, 0, 0 and 1 are all used up by one call, so the order comes from the slots and not
  // from the delays. The sector and the wall show up as codes 141 and 104 at the listener, while
  // sprite 2 receives its command itself.
  EXPECT_EQ(Delivered(), (std::vector<command_t>{{LISTENER, SECTOR_CODE + 1}, {2, EV_CMD_ON}, {LISTENER, WALL_CODE + 4}}));
  EXPECT_TRUE(XSectorAt(1).bState);
  EXPECT_FALSE(XWallAt(4).bState);
  EXPECT_FALSE(XWallAt(3).bState);
  EXPECT_FALSE(XSectorAt(0).bState);
  // The event of unknown type 9 has to give its slot back too, although nothing was delivered for
  // it.
  for (const qenSkarnEvent& event : Queue().Events()) {
    EXPECT_TRUE(event.bFree);
  }
}

TEST_F(EventQueueTest, EventsPostedDuringTheWalkFireByTheirSlot) {
  // The first delivery posts two events: one lands in the slot just freed (before the
  // walk's position: next Process), the other is appended (this walk).
  Queue().PostCommand(0, EV_CMD_ON, EV_PRIORITY_TYPE_SPRITE, 0);
  // The delay of 50 keeps slot 1 occupied throughout. Of the two events posted later, sprite 2
  // therefore takes the freed slot 0 and sprite 3 takes slot 2, which the walk still has ahead of
  // it.
  Queue().PostCommand(1, EV_CMD_ON, EV_PRIORITY_TYPE_SPRITE, 50);
  m_onCommand->onCall = [] {
    // The running call is already in the log, so back() is the delivery in progress. Without this
    // test sprites 2 and 3 would post further events when their turn came.
    if (Delivered().back().sprite == 0) {
      Queue().PostCommand(2, EV_CMD_ON, EV_PRIORITY_TYPE_SPRITE, 0);
      Queue().PostCommand(3, EV_CMD_ON, EV_PRIORITY_TYPE_SPRITE, 0);
    }
  };
  Queue().Process();
  EXPECT_EQ(Delivered(), (std::vector<command_t>{{0, EV_CMD_ON}, {3, EV_CMD_ON}}));
  EXPECT_EQ(Queue().Events()[0].index, 2);
  EXPECT_EQ(Queue().Events()[0].id, 1);
  Queue().Process();
  ASSERT_EQ(Delivered().size(), 3u);
  EXPECT_EQ(Delivered()[2], (command_t{2, EV_CMD_ON}));
}

TEST_F(EventQueueTest, AHandlerThatKeepsPostingCannotHangTheTic) {
  // Each delivery posts two due events: the queue would grow without end.
  m_onCommand->onCall = [] {
    Queue().PostCommand(1, EV_CMD_ON, EV_PRIORITY_TYPE_SPRITE, 0);
    Queue().PostCommand(1, EV_CMD_ON, EV_PRIORITY_TYPE_SPRITE, 0);
  };
  Queue().PostCommand(1, EV_CMD_ON, EV_PRIORITY_TYPE_SPRITE, 0);
  Queue().Process();
  EXPECT_EQ(Delivered().size(), qenSkarnEventQueue::MAX_DELIVERIES);
  const std::string warnings = Warnings();
  EXPECT_NE(warnings.find("qenSkarnEventQueue::Process:"), std::string::npos);
  // First and last occurrence coincide, so the limit is reported once per call and not once per
  // event left over.
  EXPECT_EQ(warnings.find("qenSkarnEventQueue::Process:"), warnings.rfind("qenSkarnEventQueue::Process:"));
  uint32_t pending = 0;
  for (const qenSkarnEvent& event : Queue().Events()) {
    pending += event.bFree ? 0 : 1;
  }
  EXPECT_GT(pending, 0u) << "the rest stay queued";
  m_onCommand->onCall = nullptr;
  Queue().Process();
  // A delivery frees one event and adds two, so MAX_DELIVERIES deliveries starting from one event
  // leave MAX_DELIVERIES + 1 waiting. With the handler silenced the second call only drains, and
  // the same limit holds again, hence the minimum.
  EXPECT_EQ(Delivered().size(), qenSkarnEventQueue::MAX_DELIVERIES + std::min(pending, qenSkarnEventQueue::MAX_DELIVERIES));
}

TEST_F(EventQueueTest, PostCallbackRunsAtOnceBelowOneElseQueuesACallbackOnTheSprite) {
  DefineCallbacks({1});
  Queue().PostCallback(3, 0, 0);
  Queue().PostCallback(3, -4, 0);
  EXPECT_EQ(qenGameTest::ScriptCalls().size(), 2u);
  EXPECT_TRUE(Queue().Events().IsEmpty());

  // A delay of 3 outlasts the first Process, as 3 - 2 leaves 1, and runs at the second. The
  // reference to the slot is read before Process is called, while the event is still queued.
  Queue().PostCallback(5, 3, 0);
  const qenSkarnEvent& event = Queue().Events()[0];
  EXPECT_EQ(event.command, EV_CMD_USER_CALLBACK);
  EXPECT_EQ(event.type, EV_PRIORITY_TYPE_SPRITE);
  EXPECT_EQ(event.index, 5);
  EXPECT_EQ(event.delay, 3);
  Queue().Process();
  EXPECT_EQ(qenGameTest::ScriptCalls().size(), 2u);
  Queue().Process();
  ASSERT_EQ(qenGameTest::ScriptCalls().size(), 3u);
  EXPECT_EQ(qenGameTest::ScriptCalls()[2].args[0].object, QueuedObject(5));
  EXPECT_TRUE(Delivered().empty()) << "callbacks never reach the message handlers";
}

TEST_F(EventQueueTest, CallbackFormsPassTheirArgumentsAfterTheSprite) {
  // The counts include the sprite's object, which is passed first: id 0 takes just that, id 4
  // takes the object, two numbers and a second object. The callback id is the last argument of
  // each Callback form.
  DefineCallbacks({1, 2, 3, 2, 4}, 77);
  qenSkarnObject* other = QueuedObject(4);
  Queue().Callback(1, 0);
  Queue().Callback(1, 11, 1);
  Queue().Callback(1, 11, 12, 2);
  Queue().Callback(1, other, 3);
  EXPECT_EQ(Queue().Callback(1, 11, 12, other, 4), 77);

  const auto& calls = qenGameTest::ScriptCalls();
  ASSERT_EQ(calls.size(), 5u);
  // One row per call, numbers only. The fourth is empty because its extra argument is an object,
  // checked separately below together with the one at position 3 of the last call.
  const std::vector<std::vector<int32_t>> ints = {{}, {11}, {11, 12}, {}, {11, 12}};
  for (size_t i = 0; i < calls.size(); i++) {
    ASSERT_FALSE(calls[i].args.empty());
    EXPECT_EQ(calls[i].args[0].kind, qenSkarnScriptArg::KIND_OBJECT);
    EXPECT_EQ(calls[i].args[0].object, QueuedObject(1));
    std::vector<int32_t> seen;
    for (const qenSkarnScriptArg& arg : calls[i].args) {
      if (arg.kind == qenSkarnScriptArg::KIND_INT) {
        seen.push_back(arg.value);
      }
    }
    EXPECT_EQ(seen, ints[i]) << i;
  }
  EXPECT_EQ(calls[3].args[1].object, other);
  EXPECT_EQ(calls[4].args[3].object, other);
}

TEST_F(EventQueueTest, BrokenCallbacksWarnAndRunNothing) {
  // The table ends with the test's own callbacks.
  RemoveDef("defs/commands.txt");
  // The fixture's callback 15 would stretch the table, and id 5 would then be an undefined entry
  // instead of lying outside. Now the table ends at 4: ids 0 and 1 exist, 2 and 3 are gaps, and 4
  // names a function that was never registered.
  FreeCallbackDefinitions();
  DefineCallbacks({1, 3});
  WriteDef("defs/more.txt", "Callback 4 { decl \"void Nowhere()\" }\n");
  LoadCallbackDefinitions();
  const struct {
    int32_t id;
    const char* warning;
  } cases[] = {
      {4, "qenSkarnEventQueue::Callback: Callback #04 is not defined\n"},
      {2, "qenSkarnEventQueue::Callback: Callback #02 is not defined\n"},
      {1, "qenSkarnEventQueue::Callback: Callback #01 has invalid number of params\n"},
      {5, "qenSkarnEventQueue::Callback: Callback #05 is outside the callback table\n"},
      {4000, "qenSkarnEventQueue::Callback: Callback #4000 is outside the callback table\n"},
  };
  for (const auto& c : cases) {
    qenGameTest::Printed().clear();
    Queue().Callback(2, c.id);
    EXPECT_EQ(Warnings(), c.warning);
  }
  qenGameTest::Printed().clear();
  EXPECT_EQ(Queue().Callback(2, 1, 2, nullptr, 0), 0);  // one parameter, four passed
  EXPECT_NE(Warnings().find("#00 has invalid number of params"), std::string::npos);
  EXPECT_TRUE(qenGameTest::ScriptCalls().empty());
}

// Negative ids select built-in actions. The flag goes back only in mode 3, -4 does nothing and
// stays silent, and a sprite number that does not exist (16 or -1) gives a warning and no action.
TEST_F(EventQueueTest, BuiltInCallbacksActOnTheSpriteObject) {
  const struct {
    int32_t id;
    int mode;
    int32_t sprite;
    char action;  // 0: nothing
    bool warns;
  } cases[] = {
      {-1, 0, 3, 'D', false}, {-2, 0, 3, 'R', false}, {-3, 3, 3, 'F', false}, {-3, 0, 3, 0, false},
      {-3, 1, 3, 0, false},   {-4, 3, 3, 0, false},   {-1, 0, 16, 0, true},   {-2, 0, -1, 0, true},
  };
  for (const auto& c : cases) {
    // The destroying row frees sprite 3, so each row needs a new level, and the sprite and its
    // record are looked up again afterwards.
    BuildLevel();
    Actions().clear();
    qenGameTest::Printed().clear();
    // Sprite 3 waits for the second stage of a respawn.
    sprite_s* sprite = qenSkarnLevel::g_nSprites[3];
    xsprite_s& x = XSpriteAt(3);
    x.eRespawnStatus = XSRS_DELAY_STAGE1;
    x.respawnDelay = 100;
    qenSkarnGame::g_eGameMode = static_cast<qenGameModeId_t>(c.mode);
    // A delay of 1 sends the built-in through the queue rather than running it at once, and the
    // single Process below is enough to make it due.
    Queue().PostCallback(c.sprite, 1, c.id);
    // Each effect adds its letter to one string, so an action that happens in addition to the
    // expected one fails the comparison as well.
    Queue().Process();
    // What happened to sprite 3: destroyed, the respawn stepped on, its flag returned.
    std::string seen;
    if (sprite->statnum == STAT_FREE) {
      seen += 'D';
    }
    if (x.eRespawnStatus == XSRS_DELAY_STAGE2) {
      seen += 'R';
    }
    for (const auto& [action, object] : Actions()) {
      EXPECT_EQ(object, QueuedObject(3));
      seen += action;
    }
    EXPECT_EQ(seen, c.action != 0 ? std::string(1, c.action) : std::string()) << c.id << " mode " << c.mode;
    EXPECT_EQ(Warnings().find("qenSkarnEventQueue::Callback: Sprite") != std::string::npos, c.warns) << Warnings();
  }
}

}  // namespace
