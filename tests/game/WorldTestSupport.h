#pragma once
// Shared set-up of the world-simulation tests: the game-layer base (fresh base folder,
// console captured), developer mode on so that loose "defs/" files written into the base
// folder are read, script functions that record their calls in place of the script
// host, switches for authority, game mode, difficulty, the level tics and the three
// random generators, and the world, its hooks and the callback table reset around each
// test.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/math/Random.h"
#include "engine/network/Network.h"
#include "game/flow/Game.h"
#include "game/definitions/Callbacks.h"
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"
#include "game/core/GameUnits.h"
#include "game/world/EventQueue.h"
#include "game/world/World.h"
#include "tests/game/GameTestSupport.h"

namespace qenGameTest {

// A stand-in object of a sprite for code that only passes objects on: sprites 0 to 15
// are bound, others have none.
inline qenSkarnObject* FakeSpriteObject(int32_t sprite) {
  return sprite >= 0 && sprite < 16 ? reinterpret_cast<qenSkarnObject*>(static_cast<uintptr_t>(0x1000 + sprite * 16))
                                    : nullptr;
}

// One recorded call of a fake script function.
struct scriptCall_t {
  std::string declaration;
  std::vector<qenSkarnScriptArg> args;
};

inline std::vector<scriptCall_t>& ScriptCalls() {
  static std::vector<scriptCall_t> s_calls;
  return s_calls;
}

// A script function that records its arguments and returns a fixed value; `onCall` runs
// inside the call (handlers that post events).
class FakeScriptFunction final : public qenSkarnScriptFunction {
 public:
  FakeScriptFunction(std::string declaration, int params, int32_t result)
      : m_declaration(std::move(declaration)), m_params(params), m_result(result) {}
  int GetParamCount() const override { return m_params; }
  bool Invoke(const qenSkarnScriptArg* args, int count, int32_t* result) override {
    ScriptCalls().push_back({m_declaration, std::vector<qenSkarnScriptArg>(args, args + count)});
    if (onCall) {
      onCall();
    }
    if (result != nullptr) {
      *result = m_result;
    }
    return true;
  }
  std::function<void()> onCall;

 private:
  std::string m_declaration;
  int m_params;
  int32_t m_result;
};

// The script functions of a pretend module, by declaration.
class FakeScriptSource final : public qenSkarnScriptFunctionSource {
 public:
  FakeScriptFunction& Add(const std::string& declaration, int params, int32_t result = 0) {
    auto& slot = m_functions[declaration];
    slot = std::make_unique<FakeScriptFunction>(declaration, params, result);
    return *slot;
  }
  void Remove(const std::string& declaration) { m_functions.erase(declaration); }
  qenSkarnScriptFunction* Find(const char* declaration) override {
    auto it = m_functions.find(declaration);
    return it != m_functions.end() ? it->second.get() : nullptr;
  }
  void Release() override { releases++; }
  int releases = 0;

 private:
  std::map<std::string, std::unique_ptr<FakeScriptFunction>> m_functions;
};

class WorldTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    qen::ResetPakFile();
    cvarDeveloper.Set("1");
    ScriptCalls().clear();
    m_previousSource = SetScriptFunctionSource(&m_scripts);
    ResetWorld();
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    qenSkarnGame::ResetPlayState();
  }
  void TearDown() override {
    FreeCallbackDefinitions();
    SetScriptFunctionSource(m_previousSource);
    ResetWorld();
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    qenSkarnGame::ResetPlayState();
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    Math::SetRandomClock(nullptr);
    Math::ResetRandom();
    SetRandomSeed(1);
    qen::ResetPakFile();
    GameTest::TearDown();
  }

  // Writes a definition file (a path below the base folder, such as "defs/a.txt").
  void WriteDef(const std::string& path, const std::string& text) { m_base.Write(path, text); }
  void RemoveDef(const std::string& path) { std::filesystem::remove(m_base.Path() / path); }

  // The yellow lines printed since SetUp, joined.
  static std::string Warnings() {
    std::string text;
    for (const printedLine_t& line : Printed()) {
      if (line.color.r == 255 && line.color.g == 255 && line.color.b == 0) {
        text += line.text;
      }
    }
    return text;
  }

  // Switches of the game's state that the simulation reads.
  static void SetAuthority(bool authority) {
    g_demoStore.bPlaying = false;
    qenNetwork::SetSessionState(authority ? qenNetwork::STATE_OFFLINE : qenNetwork::STATE_CONNECTED);
  }
  static void SetGameMode(int mode) { qenSkarnGame::g_eGameMode = static_cast<qenGameModeId_t>(mode); }
  static void SetDifficulty(uint32_t n, int32_t scale) { qenSkarnGame::g_difficultyScales[n] = scale; }
  static void SetLevelTics(int32_t tics) { qenSkarnGame::g_levelTics = static_cast<uint32_t>(tics); }
  // The seeds of the game generator, the engine generator and the system generator (the
  // latter through the clock it is seeded from).
  static void SeedRandom(uint32_t game, uint32_t engine, uint64_t systemClock) {
    SetRandomSeed(game);
    SystemClock() = systemClock;
    Math::SetRandomClock([] { return SystemClock(); });
    Math::SetRandomSeed(engine);
  }
  static uint64_t& SystemClock() {
    static uint64_t s_clock = 0;
    return s_clock;
  }

  FakeScriptSource m_scripts;

 private:
  qenSkarnScriptFunctionSource* m_previousSource = nullptr;
};

}  // namespace qenGameTest
