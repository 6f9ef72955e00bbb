#include "game/world/EventQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/world/WorldHooks.h"
#include "tests/game/WorldTestSupport.h"
#include "game/core/GameSettings.h"

namespace {

// Recorders of what the queue hands beyond itself. Objects are stand-in addresses: the
// queue only passes them on.
std::vector<qenSkarnEventMessage>& Delivered() {
  static std::vector<qenSkarnEventMessage> s_delivered;
  return s_delivered;
}
std::vector<std::pair<char, qenSkarnObject*>>& Actions() {
  static std::vector<std::pair<char, qenSkarnObject*>> s_actions;
  return s_actions;
}
bool& TargetOn() {
  static bool s_on = false;
  return s_on;
}
std::function<void(const qenSkarnEventMessage&)>& OnDeliver() {
  static std::function<void(const qenSkarnEventMessage&)> s_hook;
  return s_hook;
}

qenSkarnObject* ObjectOf(int32_t sprite) { return qenGameTest::FakeSpriteObject(sprite); }

class EventQueueTest : public qenGameTest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    Delivered().clear();
    Actions().clear();
    TargetOn() = false;
    OnDeliver() = nullptr;
    qenSkarnEventQueueHooks_t& hooks = EventQueueHooks();
    hooks.targetState = [](int32_t type, int32_t index) {
      return TargetOn() && type == EV_PRIORITY_TYPE_SECTOR && index == 4;
    };
    hooks.spriteObject = ObjectOf;
    hooks.deliverCommand = [](const qenSkarnEventMessage& message) {
      Delivered().push_back(message);
      if (OnDeliver()) {
        OnDeliver()(message);
      }
    };
    hooks.destroyObject = [](qenSkarnObject* o) { Actions().push_back({'D', o}); };
    hooks.respawnObject = [](qenSkarnObject* o) { Actions().push_back({'R', o}); };
    // The team mode is above the world: its flag return is the way up.
    WorldHooks().returnTeamFlag = [](qenSkarnObject* o) { Actions().push_back({'F', o}); };
  }
  void TearDown() override {
    OnDeliver() = nullptr;
    WorldHooks() = DefaultWorldHooks();
    WorldTest::TearDown();
  }

  // Defines callback ids 0.. with the given parameter counts.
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

  std::vector<qenGameTest::FakeScriptFunction*> m_functions;
};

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
  EXPECT_EQ(Queue().Events().Size(), 128u);

  Queue().Events()[0].bFree = true;
  Queue().Events()[5].bFree = true;
  qenSkarnEvent& reused = Queue().AllocEvent();
  EXPECT_EQ(&reused, &Queue().Events()[0]);
  EXPECT_EQ(reused.id, 1);
  EXPECT_FALSE(reused.bFree);
  EXPECT_EQ(Queue().AllocEvent().id, 6);
  EXPECT_EQ(Queue().AllocEvent().id, 65);
}

TEST_F(EventQueueTest, DelaysCountDownByTwoPerProcess) {
  // delay -> the Process call (1-based) at which the command arrives
  const struct {
    int32_t delay;
    int fires;
  } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {120, 60}};
  for (const auto& c : cases) {
    Trigger().Clear();
    Delivered().clear();
    Queue().PostCommand(7, EV_CMD_ON, EV_PRIORITY_TYPE_WALL, c.delay);
    int fired = 0;
    for (int call = 1; call <= 70 && fired == 0; call++) {
      Queue().Process();
      if (!Delivered().empty()) {
        fired = call;
      }
    }
    EXPECT_EQ(fired, c.fires) << "delay " << c.delay;
    ASSERT_EQ(Delivered().size(), 1u);
    EXPECT_EQ(Delivered()[0].index, 7);
    EXPECT_EQ(Delivered()[0].command, EV_CMD_ON);
    EXPECT_EQ(Delivered()[0].type, EV_PRIORITY_TYPE_WALL);
    EXPECT_EQ(Delivered()[0].callbackID, 0);
  }
  EXPECT_GE(Queue().Events()[0].delay, 0) << "a negative delay is queued as 0";
}

TEST_F(EventQueueTest, StateCommandsTakeTheTargetStateWhenPosted) {
  const struct {
    bool on;
    int32_t command, type, index, expected;
  } cases[] = {
      {true, EV_CMD_STATE, EV_PRIORITY_TYPE_SECTOR, 4, EV_CMD_ON},
      {false, EV_CMD_STATE, EV_PRIORITY_TYPE_SECTOR, 4, EV_CMD_OFF},
      {true, EV_CMD_NOTSTATE, EV_PRIORITY_TYPE_SECTOR, 4, EV_CMD_OFF},
      {false, EV_CMD_NOTSTATE, EV_PRIORITY_TYPE_SECTOR, 4, EV_CMD_ON},
      {true, EV_CMD_STATE, 5, 4, EV_CMD_OFF},                        // no such type: off
      {true, EV_CMD_STATE, EV_PRIORITY_TYPE_SECTOR, 99999, EV_CMD_OFF},  // outside the level
      {true, EV_CMD_TOGGLE, EV_PRIORITY_TYPE_SECTOR, 4, EV_CMD_TOGGLE},
  };
  for (const auto& c : cases) {
    Trigger().Clear();
    TargetOn() = c.on;
    Queue().PostCommand(c.index, c.command, c.type, 4);
    TargetOn() = !c.on;  // a later change does not matter
    EXPECT_EQ(Queue().Events()[0].command, c.expected) << c.command << " on=" << c.on << " type " << c.type;
  }
}

TEST_F(EventQueueTest, DueEventsFireInSlotOrderAndOtherTypesAreDropped) {
  Queue().PostCommand(1, EV_CMD_ON, EV_PRIORITY_TYPE_SECTOR, 2);
  Queue().PostCommand(2, EV_CMD_ON, EV_PRIORITY_TYPE_SPRITE, 0);
  Queue().PostCommand(3, EV_CMD_ON, 9, 0);
  Queue().PostCommand(4, EV_CMD_OFF, EV_PRIORITY_TYPE_WALL, 1);
  Queue().Process();
  ASSERT_EQ(Delivered().size(), 3u);
  EXPECT_EQ(Delivered()[0].index, 1);
  EXPECT_EQ(Delivered()[1].index, 2);
  EXPECT_EQ(Delivered()[2].index, 4);
  for (const qenSkarnEvent& event : Queue().Events()) {
    EXPECT_TRUE(event.bFree);
  }
}

TEST_F(EventQueueTest, EventsPostedDuringTheWalkFireByTheirSlot) {
  // The first delivery posts two events: one lands in the slot just freed (before the
  // walk's position: next Process), the other is appended (this walk).
  Queue().PostCommand(10, EV_CMD_ON, EV_PRIORITY_TYPE_WALL, 0);
  Queue().PostCommand(11, EV_CMD_ON, EV_PRIORITY_TYPE_WALL, 50);
  OnDeliver() = [](const qenSkarnEventMessage& message) {
    if (message.index == 10) {
      Queue().PostCommand(20, EV_CMD_ON, EV_PRIORITY_TYPE_WALL, 0);
      Queue().PostCommand(21, EV_CMD_ON, EV_PRIORITY_TYPE_WALL, 0);
    }
  };
  Queue().Process();
  ASSERT_EQ(Delivered().size(), 2u);
  EXPECT_EQ(Delivered()[1].index, 21);
  EXPECT_EQ(Queue().Events()[0].index, 20);
  EXPECT_EQ(Queue().Events()[0].id, 1);
  Queue().Process();
  ASSERT_EQ(Delivered().size(), 3u);
  EXPECT_EQ(Delivered()[2].index, 20);
}

TEST_F(EventQueueTest, AHandlerThatKeepsPostingCannotHangTheTic) {
  // Each delivery posts two due events: the queue would grow without end.
  OnDeliver() = [](const qenSkarnEventMessage&) {
    Queue().PostCommand(1, EV_CMD_ON, EV_PRIORITY_TYPE_WALL, 0);
    Queue().PostCommand(1, EV_CMD_ON, EV_PRIORITY_TYPE_WALL, 0);
  };
  Queue().PostCommand(1, EV_CMD_ON, EV_PRIORITY_TYPE_WALL, 0);
  Queue().Process();
  EXPECT_EQ(Delivered().size(), qenSkarnEventQueue::MAX_DELIVERIES);
  const std::string warnings = Warnings();
  EXPECT_NE(warnings.find("qenSkarnEventQueue::Process:"), std::string::npos);
  EXPECT_EQ(warnings.find("qenSkarnEventQueue::Process:"), warnings.rfind("qenSkarnEventQueue::Process:"));
  uint32_t pending = 0;
  for (const qenSkarnEvent& event : Queue().Events()) {
    pending += event.bFree ? 0 : 1;
  }
  EXPECT_GT(pending, 0u) << "the rest stay queued";
  OnDeliver() = nullptr;
  Queue().Process();
  EXPECT_EQ(Delivered().size(), qenSkarnEventQueue::MAX_DELIVERIES + std::min(pending, qenSkarnEventQueue::MAX_DELIVERIES));
}

TEST_F(EventQueueTest, PostCallbackRunsAtOnceBelowOneElseQueuesACallbackOnTheSprite) {
  DefineCallbacks({1});
  Queue().PostCallback(3, 0, 0);
  Queue().PostCallback(3, -4, 0);
  EXPECT_EQ(qenGameTest::ScriptCalls().size(), 2u);
  EXPECT_TRUE(Queue().Events().IsEmpty());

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
  EXPECT_EQ(qenGameTest::ScriptCalls()[2].args[0].object, ObjectOf(5));
  EXPECT_TRUE(Delivered().empty()) << "callbacks never reach the message handlers";
}

TEST_F(EventQueueTest, CallbackFormsPassTheirArgumentsAfterTheSprite) {
  DefineCallbacks({1, 2, 3, 2, 4}, 77);
  qenSkarnObject* other = ObjectOf(9);
  Queue().Callback(1, 0);
  Queue().Callback(1, 11, 1);
  Queue().Callback(1, 11, 12, 2);
  Queue().Callback(1, other, 3);
  EXPECT_EQ(Queue().Callback(1, 11, 12, other, 4), 77);

  const auto& calls = qenGameTest::ScriptCalls();
  ASSERT_EQ(calls.size(), 5u);
  const std::vector<std::vector<int32_t>> ints = {{}, {11}, {11, 12}, {}, {11, 12}};
  for (size_t i = 0; i < calls.size(); i++) {
    ASSERT_FALSE(calls[i].args.empty());
    EXPECT_EQ(calls[i].args[0].kind, qenSkarnScriptArg::KIND_OBJECT);
    EXPECT_EQ(calls[i].args[0].object, ObjectOf(1));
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
    Actions().clear();
    qenGameTest::Printed().clear();
    qenSkarnGame::g_eGameMode = static_cast<qenGameModeId_t>(c.mode);
    Queue().PostCallback(c.sprite, 1, c.id);
    Queue().Process();
    if (c.action != 0) {
      ASSERT_EQ(Actions().size(), 1u) << c.id;
      EXPECT_EQ(Actions()[0].first, c.action);
      EXPECT_EQ(Actions()[0].second, ObjectOf(c.sprite));
    } else {
      EXPECT_TRUE(Actions().empty()) << c.id << " mode " << c.mode;
    }
    EXPECT_EQ(Warnings().find("qenSkarnEventQueue::Callback: Sprite") != std::string::npos, c.warns) << Warnings();
  }
}

}  // namespace
