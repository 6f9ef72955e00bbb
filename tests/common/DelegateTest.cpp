/*
 * Exercises chains of delegates held in an event map: subscribing, firing, removing both at rest
 * and in mid-fire, and matching by argument types. Listeners write their names to one log, so the
 * order and number of calls can be compared as a list of strings. In the fixture, Subscribe wraps
 * a listener's handler in a new delegate and adds it, while Fire empties the log, invokes one
 * event and returns what was logged. The last test works on the engine's shared maps instead, so
 * it has to take its listener out again before it ends.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "tests/support/QenTest.h"

namespace {

// Records its name in a shared log whenever one of its handlers is called.
class listener_t {
 public:
  // The log is borrowed, not owned, and has to outlive the listener.
  listener_t(const char* name, std::vector<std::string>* log) : m_name(name), m_pLog(log) {}

  void OnEvent() {
    // A chain that runs in a circle fails the test instead of hanging it.
    if (m_pLog->size() > 1000) {
      // The throw leaves the endless walk, and gtest reports the exception as a failed test.
      throw std::runtime_error("runaway firing");
    }
    m_pLog->push_back(m_name);
  }
  void OnInt(int& value) {
    // Logs before incrementing, so a caller passing 5 finds "D2:5" in the log and 6 in its own
    // variable.
    m_pLog->push_back(m_name + ":" + std::to_string(value));
    value += 1;
  }
  void OnTwoStrings(qenStr& a, qenStr& b) { m_pLog->push_back(m_name + ":" + a.c_str() + b.c_str()); }
  // Removes this listener's own delegate while it is being called.
  void OnEventRemoveSelf() {
    OnEvent();
    // Removal goes by owner address under the fixed name "OnTick", so this handler only works for
    // a listener subscribed to that event.
    RemoveDelegate(*m_pMap, "OnTick", this);
  }
  // Removes another listener's delegate while being called.
  void OnEventRemoveOther() {
    OnEvent();
    RemoveDelegate(*m_pMap, "OnTick", m_pOther);
  }

  // Must be set before either removing handler fires, since both dereference it unchecked.
  qenEventMap* m_pMap = nullptr;
  const void* m_pOther = nullptr;

 private:
  std::string m_name;
  std::vector<std::string>* m_pLog;
};

// Each test gets a fresh fixture, so the map and log start empty. m_log is declared before the
// listeners because they take its address. Members are destroyed in reverse order, so the map may
// still hold delegates whose owners are already gone, and nothing may be fired by then.
class qenDelegateTest : public ::testing::Test {
 protected:
  void Subscribe(listener_t& listener, void (listener_t::*fn)() = &listener_t::OnEvent,
                 const char* name = "OnTick") {
    // Each call makes a new delegate object, so one listener can be in a chain twice. Handlers
    // with arguments don't fit fn and are added through AddDelegate directly.
    AddDelegate(m_map, qenMakeDelegate(&listener, fn, name));
  }
  std::vector<std::string> Fire(const char* name = "OnTick") {
    m_log.clear();
    InvokeDelegate(m_map, name);
    return m_log;
  }
  using names_t = std::vector<std::string>;

  qenEventMap m_map;
  std::vector<std::string> m_log;
  listener_t d1{"D1", &m_log};
  listener_t d2{"D2", &m_log};
  listener_t d3{"D3", &m_log};
  listener_t d4{"D4", &m_log};
};

TEST_F(qenDelegateTest, FiresInSubscriptionOrder) {
  EXPECT_EQ(Fire(), names_t{});
  Subscribe(d1);
  Subscribe(d2);
  Subscribe(d3);
  EXPECT_EQ(Fire(), (names_t{"D1", "D2", "D3"}));
  EXPECT_EQ(Fire("OnRestart"), names_t{});
  EXPECT_EQ(Fire("ontick"), names_t{});
  ASSERT_NE(FindDelegate(m_map, "OnTick"), nullptr);
  // A lookup gives the head of the chain, which is the delegate subscribed first.
  EXPECT_EQ(FindDelegate(m_map, "OnTick")->GetOwner(), &d1);
  EXPECT_EQ(FindDelegate(m_map, "OnRestart"), nullptr);
}

TEST_F(qenDelegateTest, RemovalsKeepTheChainAndItsLastLinkRight) {
  struct row_t {
    int subscribed;                    // D1 .. Dn subscribed in order
    std::vector<listener_t*> removed;  // removed in this order
    names_t expected;                  // after removing, then subscribing D4
  };
  const row_t rows[] = {
      {3, {&d1}, {"D2", "D3", "D4"}},  // the first: D2 becomes first
      {3, {&d3}, {"D1", "D2", "D4"}},  // the last
      {3, {&d2}, {"D1", "D3", "D4"}},  // the middle
      {2, {&d2}, {"D1", "D4"}},        // the second and last
      {2, {&d1}, {"D2", "D4"}},        // the first of two
      {1, {&d1}, {"D4"}},              // the only one
      {3, {&d1, &d2, &d3}, {"D4"}},
      {3, {&d2, &d3}, {"D1", "D4"}},
  };
  listener_t* listeners[] = {&d1, &d2, &d3};
  for (const row_t& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.expected));
    m_map.Clear();
    for (int i = 0; i < row.subscribed; ++i) {
      Subscribe(*listeners[i]);
    }
    for (listener_t* removed : row.removed) {
      RemoveDelegate(m_map, "OnTick", removed);
    }
    // Subscribing after the removals tests the stored last link: if it still pointed at a removed
    // delegate, D4 would hang off that one and never be reached from the head.
    Subscribe(d4);
    EXPECT_EQ(Fire(), row.expected);
    // The map counts event names, not delegates, so a chain of any length is one entry.
    EXPECT_EQ(m_map.Num(), 1u);
  }
}

TEST_F(qenDelegateTest, RemovesOneDelegatePerCallAndIgnoresStrangers) {
  Subscribe(d1);
  Subscribe(d2);
  Subscribe(d1);
  Subscribe(d3);
  RemoveDelegate(m_map, "OnTick", &d4);
  RemoveDelegate(m_map, "OnOther", &d1);
  EXPECT_EQ(Fire(), (names_t{"D1", "D2", "D1", "D3"}));
  // One call drops the match nearest the head: D1 D2 D1 D3 becomes D2 D1 D3, and the second D1
  // needs a call of its own.
  RemoveDelegate(m_map, "OnTick", &d1);
  EXPECT_EQ(Fire(), (names_t{"D2", "D1", "D3"}));
  RemoveDelegate(m_map, "OnTick", &d1);
  EXPECT_EQ(Fire(), (names_t{"D2", "D3"}));
}

TEST_F(qenDelegateTest, RemovedDelegatesAreReleased) {
  qenSharedPtr<qenDelegateCallbackBase> kept = qenMakeDelegate(&d2, &listener_t::OnEvent, "OnTick");
  Subscribe(d1);
  AddDelegate(m_map, kept);
  Subscribe(d3);
  // One reference is this variable and the other is the chain's. Removal has to give up the
  // chain's, or the delegate would never be freed.
  EXPECT_EQ(kept.UseCount(), 2);
  RemoveDelegate(m_map, "OnTick", &d2);
  EXPECT_EQ(kept.UseCount(), 1);
  RemoveDelegate(m_map, "OnTick", &d1);
  RemoveDelegate(m_map, "OnTick", &d3);
  // Removing the last delegate of a chain also takes the event's entry out of the map.
  EXPECT_EQ(m_map.Num(), 0u);
}

TEST_F(qenDelegateTest, ADelegateRemovingItselfDoesNotStopTheWalk) {
  // Puts the self-removing delegate at the head, the middle and the tail in turn, as each position
  // is unlinked differently.
  for (listener_t* self : {&d1, &d2, &d3}) {
    SCOPED_TRACE(::testing::PrintToString(self == &d1 ? 1 : self == &d2 ? 2 : 3));
    m_map.Clear();
    self->m_pMap = &m_map;
    for (listener_t* l : {&d1, &d2, &d3}) {
      Subscribe(*l, l == self ? &listener_t::OnEventRemoveSelf : &listener_t::OnEvent);
    }
    // Everyone is still called: the walk must get from the delegate being called to the next one
    // even though that delegate has just left the chain.
    EXPECT_EQ(Fire(), (names_t{"D1", "D2", "D3"}));
    names_t after{"D1", "D2", "D3"};
    std::erase(after, self == &d1 ? "D1" : self == &d2 ? "D2" : "D3");
    EXPECT_EQ(Fire(), after);
    // The chain's last link is still right.
    Subscribe(d4);
    after.push_back("D4");
    EXPECT_EQ(Fire(), after);
  }
}

TEST_F(qenDelegateTest, ADelegateRemovedByAnotherDuringTheWalkIsNotCalled) {
  d1.m_pMap = &m_map;
  d1.m_pOther = &d2;
  // D1 removes the delegate right after it, so a walk that picked its next step before calling D1
  // would still run D2.
  Subscribe(d1, &listener_t::OnEventRemoveOther);
  Subscribe(d2);
  Subscribe(d3);
  EXPECT_EQ(Fire(), (names_t{"D1", "D3"}));
  // A later delegate removing the first one: the walk goes on from where it is.
  m_map.Clear();
  d3.m_pMap = &m_map;
  d3.m_pOther = &d1;
  Subscribe(d1);
  Subscribe(d2);
  Subscribe(d3, &listener_t::OnEventRemoveOther);
  Subscribe(d4);
  // D1 had already run when D3 removed it, so its absence shows only in the second firing.
  EXPECT_EQ(Fire(), (names_t{"D1", "D2", "D3", "D4"}));
  EXPECT_EQ(Fire(), (names_t{"D2", "D3", "D4"}));
}

TEST_F(qenDelegateTest, FiringCallsOnlyDelegatesOfTheSameArguments) {
  Subscribe(d1, &listener_t::OnEvent, "OnRestart");
  AddDelegate(m_map, qenMakeDelegate(&d2, &listener_t::OnInt, "OnRestart"));
  AddDelegate(m_map, qenMakeDelegate(&d3, &listener_t::OnTwoStrings, "OnRestart"));
  Subscribe(d4, &listener_t::OnEvent, "OnRestart");
  EXPECT_EQ(Fire("OnRestart"), (names_t{"D1", "D4"}));

  m_log.clear();
  int value = 5;
  // The written-out int& is the signature to match; the other three delegates under this name are
  // passed over.
  InvokeDelegate<int&>(m_map, "OnRestart", value);
  EXPECT_EQ(m_log, names_t{"D2:5"});
  EXPECT_EQ(value, 6);  // passed by reference

  m_log.clear();
  qenStr a("x");
  qenStr b("y");
  InvokeDelegate<qenStr&, qenStr&>(m_map, "OnRestart", a, b);
  EXPECT_EQ(m_log, names_t{"D3:xy"});
}

TEST_F(qenDelegateTest, ADelegateSubscribedAgainAfterRemovalDoesNotLeadIntoItsOldChain) {
  qenSharedPtr<qenDelegateCallbackBase> again = qenMakeDelegate(&d1, &listener_t::OnEvent, "OnTick");
  AddDelegate(m_map, again);
  Subscribe(d2);
  Subscribe(d3);
  RemoveDelegate(m_map, "OnTick", &d1);
  // The same object goes from head to tail. If it had kept its old link to D2, the chain would run
  // D2, D3, D1, D2 and so on without end.
  AddDelegate(m_map, again);
  EXPECT_EQ(Fire(), (names_t{"D2", "D3", "D1"}));
}

TEST_F(qenDelegateTest, SubscribingADelegateThatIsAlreadyInItsChainIsRefused) {
  qenSharedPtr<qenDelegateCallbackBase> first = qenMakeDelegate(&d1, &listener_t::OnEvent, "OnTick");
  qenSharedPtr<qenDelegateCallbackBase> middle = qenMakeDelegate(&d2, &listener_t::OnEvent, "OnTick");
  AddDelegate(m_map, first);
  AddDelegate(m_map, middle);
  Subscribe(d3);
  // Starts after the valid subscriptions, so the two refusals below are the only assertions it
  // counts.
  qenTest::AssertionCapture capture;
  AddDelegate(m_map, first);
  AddDelegate(m_map, middle);
  ASSERT_EQ(capture.Count(), 2u);
  EXPECT_EQ(capture.Conditions()[0], "!alreadySubscribed");
  EXPECT_EQ(Fire(), (names_t{"D1", "D2", "D3"}));
}

TEST(qenEventMaps, EachMapIsItsOwnAndLivesOn) {
  EXPECT_EQ(&EngineEvents(), &EngineEvents());
  const qenEventMap* maps[] = {&EngineEvents(), &ScriptEvents(), &SocialEvents(), &GameEvents(),
                               &ArtTileEvents()};
  for (size_t i = 0; i < 5; ++i) {
    for (size_t j = i + 1; j < 5; ++j) {
      EXPECT_NE(maps[i], maps[j]);
    }
  }
  std::vector<std::string> log;
  listener_t listener("L", &log);
  AddDelegate(GameEvents(), qenMakeDelegate(&listener, &listener_t::OnEvent, "OnGameStart"));
  InvokeDelegate(EngineEvents(), "OnGameStart");
  EXPECT_TRUE(log.empty());
  InvokeDelegate(GameEvents(), "OnGameStart");
  EXPECT_EQ(log, std::vector<std::string>{"L"});
  // The map outlives this test but the listener and log are locals, so a delegate left behind
  // would point at a dead object.
  RemoveDelegate(GameEvents(), "OnGameStart", &listener);
  EXPECT_EQ(FindDelegate(GameEvents(), "OnGameStart"), nullptr);
}

}  // namespace
