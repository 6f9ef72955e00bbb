#pragma once
// Game-flow tests: a call log shared by recording game states and event subscribers, a
// probe the states run after each entry (to read real state at that moment), a fixed
// platform clock, and a fixture that puts recording states in the state table over a
// fresh player manager and no live game mode, and restores everything afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/root/Engine.h"
#include "engine/platform/Timer.h"
#include "game/core/DeveloperMessages.h"
#include "game/flow/GameStateLoop.h"
#include "game/gameMode/GameMode.h"
#include "game/menu/Menu.h"
#include "game/player/PlayerMgr.h"
#include "tests/game/GameTestSupport.h"

namespace qenFlowTest {

inline std::vector<std::string>& Log() {
  static std::vector<std::string> s_log;
  return s_log;
}

// What the recording states do besides logging.
struct stateBehaviour_t {
  bool throwInTick = false;
  bool throwInStart = false;
  bool errorInTick = false;  // a developer Error, as a broken map gives
  bool processInputResult = false;
  int32_t requestInStart = 0;  // a request made by Start (0: none)
  // Run with each entry the states log, right after it.
  std::function<void(const std::string&)> probe;
};
inline stateBehaviour_t& Behaviour() {
  static stateBehaviour_t s_behaviour;
  return s_behaviour;
}
inline void StateLog(const std::string& entry) {
  Log().push_back(entry);
  if (Behaviour().probe) {
    Behaviour().probe(entry);
  }
}

// Logs "<name>.<operation>"; Start also logs the loop's ids as "ids c/p".
class qenRecordingState : public qenGameState {
 public:
  static qenObject* CreateInstance(void*) { return new qenRecordingState; }
  static inline qenRuntimeClass s_runtimeClass{"qenRecordingState", &qenGameState::s_runtimeClass, &CreateInstance};
  qenRuntimeClass* GetClass() const override { return &s_runtimeClass; }

  void Init() override { StateLog(std::string(Name()) + ".Init"); }
  void Start() override;
  void Stop() override { StateLog(std::string(Name()) + ".Stop"); }
  void Tick(int64_t) override;
  void Draw() override { StateLog(std::string(Name()) + ".Draw"); }
  bool ProcessInput(const qenInputEvent_t&) override {
    StateLog(std::string(Name()) + ".ProcessInput");
    return Behaviour().processInputResult;
  }
  virtual const char* Name() const { return "A"; }
};
class qenRecordingStateB : public qenRecordingState {
 public:
  static qenObject* CreateInstance(void*) { return new qenRecordingStateB; }
  static inline qenRuntimeClass s_runtimeClass{"qenRecordingStateB", &qenRecordingState::s_runtimeClass,
                                               &CreateInstance};
  qenRuntimeClass* GetClass() const override { return &s_runtimeClass; }
  const char* Name() const override { return "B"; }
};

// A clock that reads what the test says.
class fixedTimer_t : public qenPlatformTimer {
 public:
  int32_t Init() override { return 0; }
  void Sleep(uint32_t) override {}
  int64_t GetMilliseconds() override { return m_ms; }
  double GetSeconds() override { return static_cast<double>(m_ms) / 1000.0; }
  uint64_t GetPerformanceCounter() override { return 0; }
  uint64_t GetPerformanceFrequency() override { return 1000; }
  double CounterToMilliseconds(uint64_t count) override { return static_cast<double>(count); }
  int64_t m_ms = 0;
};

// Subscribes a logging delegate to each named event.
class eventRecorder_t {
 public:
  explicit eventRecorder_t(std::vector<const char*> names);
  ~eventRecorder_t();
  void OnEvent(const char* name) { Log().push_back(name); }

 private:
  struct listener_t {
    eventRecorder_t* owner;
    const char* name;
    void Fire() { owner->OnEvent(name); }
  };
  std::vector<listener_t*> m_listeners;
};

// States 1 (title) and 2 (play) are the recording states A and B; the clock is fixed; a
// fresh player manager, no live game mode, the menus closed, and a fresh loop with
// current and pending 0 in g_pGameStateLoop.
class FlowTest : public qenGameTest::GameTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  qenSkarnGameStateLoop& Loop() { return *qenSkarnGame::g_pGameStateLoop; }
  // Switches to `id` through one Change and clears the log.
  void SwitchTo(int32_t id);

  qenRuntimeClass* m_savedTable[QEN_NUM_GAME_STATES] = {};
  qenPlatformTimer* m_savedTimer = nullptr;
  fixedTimer_t m_timer;
};

inline void qenRecordingState::Start() {
  const qenSkarnGameStateLoop* loop = qenSkarnGame::g_pGameStateLoop;
  StateLog(std::string(Name()) + ".Start ids " + std::to_string(loop->m_currentGameState) + "/" +
           std::to_string(loop->m_pendingGameState));
  if (Behaviour().requestInStart != 0) {
    qenSkarnGame::RequestGameState(Behaviour().requestInStart);
  }
  if (Behaviour().throwInStart) {
    throw qenException("start failed");
  }
}

inline void qenRecordingState::Tick(int64_t) {
  StateLog(std::string(Name()) + ".Tick");
  if (Behaviour().throwInTick) {
    throw qenException("tick failed");
  }
  if (Behaviour().errorInTick) {
    qenSkarnDeveloperMessages::Error("map %s is broken", "E1M1");
  }
}

inline eventRecorder_t::eventRecorder_t(std::vector<const char*> names) {
  for (const char* name : names) {
    auto* listener = new listener_t{this, name};
    m_listeners.push_back(listener);
    AddDelegate(GameEvents(), qenMakeDelegate(listener, &listener_t::Fire, name));
  }
}

inline eventRecorder_t::~eventRecorder_t() {
  for (listener_t* listener : m_listeners) {
    RemoveDelegate(GameEvents(), listener->name, listener);
    delete listener;
  }
}

inline void FlowTest::SetUp() {
  GameTest::SetUp();
  Log().clear();
  Behaviour() = stateBehaviour_t{};
  std::copy(std::begin(g_gameStateObjects), std::end(g_gameStateObjects), std::begin(m_savedTable));
  g_gameStateObjects[GAMESTATE_TITLESCREEN] = &qenRecordingState::s_runtimeClass;
  g_gameStateObjects[GAMESTATE_PLAYLOOP] = &qenRecordingStateB::s_runtimeClass;
  m_savedTimer = qenPlatform::cTimer;
  qenPlatform::cTimer = &m_timer;
  ResetPlayerMgr();
  PlayerMgr()->InitLocalPlayers(1);  // as the game's start does
  qenSkarnGame::DestroyGameMode();
  Menu_ResetForTests();
  delete qenSkarnGame::g_pGameStateLoop;
  qenSkarnGame::g_pGameStateLoop = new qenSkarnGameStateLoop;
}

inline void FlowTest::TearDown() {
  Behaviour().probe = nullptr;
  delete qenSkarnGame::g_pGameStateLoop;
  qenSkarnGame::g_pGameStateLoop = nullptr;
  Menu_ResetForTests();
  qenSkarnGame::DestroyGameMode();
  ResetPlayerMgr();
  g_bMenuJustClosed = false;
  qenPlatform::cTimer = m_savedTimer;
  std::copy(std::begin(m_savedTable), std::end(m_savedTable), std::begin(g_gameStateObjects));
  qen::EngineLocal().m_bLimitNextTics = false;
  qenSkarnGame::ResetPlayState();
  GameTest::TearDown();
}

inline void FlowTest::SwitchTo(int32_t id) {
  Loop().m_pendingGameState = id;
  ASSERT_TRUE(Loop().Change());
  Log().clear();
  qenGameTest::Printed().clear();
}

}  // namespace qenFlowTest
