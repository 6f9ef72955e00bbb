#pragma once
// Game-flow tests: a call log shared by recording game states, recording hooks and event
// subscribers, a fixed platform clock, and a fixture that puts recording states in the
// state table and restores everything afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/framework/Exception.h"
#include "engine/framework/Engine.h"
#include "engine/platform/Timer.h"
#include "game/core/DeveloperMessages.h"
#include "game/flow/FlowHooks.h"
#include "game/flow/GameStateLoop.h"
#include "game/menu/Menu.h"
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
};
inline stateBehaviour_t& Behaviour() {
  static stateBehaviour_t s_behaviour;
  return s_behaviour;
}

// Logs "<name>.<operation>"; Start also logs the loop's ids as "ids c/p".
class qenRecordingState : public qenGameState {
 public:
  static qenObject* CreateInstance(void*) { return new qenRecordingState; }
  static inline qenRuntimeClass s_runtimeClass{"qenRecordingState", &qenGameState::s_runtimeClass, &CreateInstance};
  qenRuntimeClass* GetClass() const override { return &s_runtimeClass; }

  void Init() override { Log().push_back(std::string(Name()) + ".Init"); }
  void Start() override;
  void Stop() override { Log().push_back(std::string(Name()) + ".Stop"); }
  void Tick(int64_t) override;
  void Draw() override { Log().push_back(std::string(Name()) + ".Draw"); }
  bool ProcessInput(const qenInputEvent_t&) override {
    Log().push_back(std::string(Name()) + ".ProcessInput");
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

// States 1 (title) and 2 (play) are the recording states A and B; hooks log; the clock
// is fixed; a fresh loop with current and pending 0 is in g_pGameStateLoop.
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
  Log().push_back(std::string(Name()) + ".Start ids " + std::to_string(loop->m_currentGameState) + "/" +
                  std::to_string(loop->m_pendingGameState));
  if (Behaviour().requestInStart != 0) {
    qenSkarnGame::RequestGameState(Behaviour().requestInStart);
  }
  if (Behaviour().throwInStart) {
    throw qenException("start failed");
  }
}

inline void qenRecordingState::Tick(int64_t) {
  Log().push_back(std::string(Name()) + ".Tick");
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
  qenSkarnFlowHooks_t& hooks = FlowHooks();
  hooks.CreateGameMode = [] { Log().push_back("CreateGameMode"); };
  hooks.BuildLocalCommands = [] { Log().push_back("BuildLocalCommands"); };
  hooks.EndTickCommands = [] { Log().push_back("EndTickCommands"); };
  hooks.Menu_Tick = [] { Log().push_back("Menu_Tick"); };
  hooks.Menu_Draw = [] { Log().push_back("Menu_Draw"); };
  hooks.ResetControllerSticks = [] { Log().push_back("ResetControllerSticks"); };
  hooks.PlayerMgrInputEvent = [](const qenInputEvent_t&) {
    Log().push_back("PlayerMgrInputEvent");
    return false;
  };
  hooks.SetSynthGain = [](float gain) { Log().push_back("SetSynthGain " + std::to_string(gain)); };
  hooks.SendLevelInfo = [](qenSkarnLevelInfo*, int32_t node) {
    Log().push_back("SendLevelInfo " + std::to_string(node));
  };
  delete qenSkarnGame::g_pGameStateLoop;
  qenSkarnGame::g_pGameStateLoop = new qenSkarnGameStateLoop;
}

inline void FlowTest::TearDown() {
  delete qenSkarnGame::g_pGameStateLoop;
  qenSkarnGame::g_pGameStateLoop = nullptr;
  FlowHooks() = DefaultFlowHooks();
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
