/*
 * Runs small script functions inside a real level and hands their results back to C++ tests. SetUp
 * builds the level and hooks Visit and Inspect into script start-up; Start then compiles the
 * test's source, so it has to come before any of the calling helpers. Those helpers share one
 * path: Prepare selects a function and fills its handle arguments, Execute runs it, and the return
 * value is read from the manager's context. Visited numbers and inspected bytes live in globals
 * that outlast a test, while SpySFX keeps its log in the instance.
 */
#pragma once
// The game's script API through the real script host, on levels from the level builder
// with monsters (real AI records), a player's body and script callbacks answered by the
// world harness's recording functions. Scripts may call "void Visit(int)" (recorded in
// order) and "void Inspect(const clipInfo &in)" (its bytes kept).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/script/ScriptBinding.h"
#include "engine/script/ScriptManager.h"
#include "game/definitions/AmmoInfo.h"
#include "game/definitions/WeaponInfo.h"
#include "game/player/Weapon.h"
#include "game/world/SFX.h"
#include "tests/game/world/AITestSupport.h"

namespace qenScriptGameTest {

using qenGameTest::fatalError_t;

// One list serves the whole process; SetUp empties it, and a test that runs several scripts must
// clear it between them.
inline std::vector<int>& Visited() {
  static std::vector<int> s_visited;
  return s_visited;
}
inline void Visit(int n) { Visited().push_back(n); }

// Each Inspect overwrites the whole buffer, so only the last clipInfo passed can be examined, and
// SetUp does not reset it.
inline unsigned char g_inspected[sizeof(clipInfo)];
// A script's "const clipInfo &in" argument arrives as an address, which is why a plain pointer is
// enough here.
inline void Inspect(const void* clip) { std::memcpy(g_inspected, clip, sizeof(clipInfo)); }

// Records every call a script makes on the sound manager.
class SpySFX final : public qenSkarnSFX {
 public:
  // The four logging sound calls return different numbers, 5 to 8, so a script that adds them up
  // proves that each result came back.
  int32_t Play3DSound(qenSkarnObject* object, int32_t id, int32_t channel, int32_t flags) override {
    Log("play", object, id, channel, flags);
    return 5;
  }
  // There is no object to name, so the log shows -1 for it. Of the position only x is kept, cut to
  // an integer: (9, 0, 0) with id 13 logs "create -1 13 9 0".
  int32_t Create3DSound(const qenVec3& position, int32_t id) override {
    Log("create", nullptr, id, static_cast<int>(position.x), 0);
    return 6;
  }
  int32_t StartSample(int32_t id, int32_t volume, bool loop) override {
    Log("sample", nullptr, id, volume, loop ? 1 : 0);
    return 7;
  }
  int32_t Kill3DSound(qenSkarnObject* object, int32_t id, int32_t channel) override {
    Log("kill", object, id, channel, 0);
    return 8;
  }
  void SetReverbEffect(const char* name) override { calls.push_back(std::string("reverb ") + name); }
  void ClearReverbEffect() override { calls.push_back("clear reverb"); }
  void ReleaseAllChannels() override {}
  qenVec3 ToListenerSpace(const qenVec3& position) override { return position; }
  void ProcessAmbience() override {}
  sfxChannel_t* FindChannel(qenSkarnObject*) override { return nullptr; }
  void StopAll() override {}
  void PrecacheAmbientSfx() override {}
  void PrecacheAllSfx() override {}

  // Entries read "name sprite a b c" with single spaces. Tests compare the strings whole, so a
  // change of format breaks their expectations.
  void Log(const char* what, qenSkarnObject* object, int a, int b, int c) {
    calls.push_back(std::string(what) + " " + std::to_string(qenGameTest::SpriteOf(object)) + " " +
                    std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
  }
  std::vector<std::string> calls;
};

class ScriptGameTest : public qenGameTest::AITestBase {
 protected:
  // The registration delegate must be in place before Start, since a script that names Visit
  // compiles only once the engine knows the function.
  void SetUp() override {
    AITestBase::SetUp();
    qenFixtures::BuildPortalPair(2048);
    LoadActors(qenGameTest::AI_TEST_ACTORS);
    Visited().clear();
    PlayerMgr()->SetLocalUserActive(0, true);
    AddDelegate(qenScriptManager::GetInitDelegates(),
                qenMakeDelegate(this, &ScriptGameTest::RegisterTestFunctions, "OnScriptObjectInit"));
  }
  // Weapon scripts are released while the script manager still runs, and only then is it shut
  // down. The delegate is bound to this fixture, so it has to go before the fixture is destroyed,
  // or a later Init would call into a dead object.
  void TearDown() override {
    ReleaseWeaponScripts();
    qen::cScriptManager->Shutdown();
    RemoveDelegate(qenScriptManager::GetInitDelegates(), "OnScriptObjectInit", this);
    AmmoInfo().Clear();
    WeaponInfo().Clear();
    AITestBase::TearDown();
  }
  // AngelScript reports a failed registration as a negative number. The assertion then leaves only
  // this function, so the test itself carries on.
  void RegisterTestFunctions() {
    using namespace AngelScript;
    AngelScript::asIScriptEngine* engine = qen::cScriptManager->GetEngine();
    ASSERT_GE(engine->RegisterGlobalFunction("void Visit(int)", asFUNCTION(Visit), AngelScript::asCALL_CDECL),
              0);
    ASSERT_GE(engine->RegisterGlobalFunction("void Inspect(const clipInfo &in)", asFUNCTION(Inspect),
                                             AngelScript::asCALL_CDECL),
              0);
  }

  // An empty main is appended, so the source passed in must not define its own.
  void Start(const std::string& functions) {
    WriteDef("scripts/main.txt", functions + "\nvoid main() {}\n");
    qen::cScriptManager->Init();
    ASSERT_NE(qen::cScriptManager->GetModule(), nullptr);
  }
  // Prepares a function with handle arguments (objects, players, AI records, weapons).
  static AngelScript::asIScriptContext* Prepare(const char* declaration,
                                                std::initializer_list<void*> handles) {
    EXPECT_TRUE(qen::cScriptManager->PrepareByDecl(declaration)) << declaration;
    AngelScript::asIScriptContext* context = qen::cScriptManager->GetContext();
    // Handles fill the parameters from index 0 in list order, so they must match the leading
    // parameters of the declaration.
    AngelScript::asUINT i = 0;
    for (void* handle : handles) {
      context->SetArgAddress(i++, handle);
    }
    return context;
  }
  // The return value stays in the shared context only until the next Prepare, so read it before
  // making another call.
  static AngelScript::asIScriptContext* Call(const char* declaration,
                                             std::initializer_list<void*> handles = {}) {
    AngelScript::asIScriptContext* context = Prepare(declaration, handles);
    EXPECT_TRUE(qen::cScriptManager->Execute()) << declaration;
    return context;
  }
  static int CallInt(const char* declaration, std::initializer_list<void*> handles = {}) {
    // The context returns an unsigned word; the cast turns 0xFFFFFFFF back into the -1 that
    // scripts use for "none".
    return static_cast<int>(Call(declaration, handles)->GetReturnDWord());
  }
  // A function of one int argument.
  static int CallWith(const char* declaration, int n) {
    AngelScript::asIScriptContext* context = Prepare(declaration, {});
    context->SetArgDWord(0, static_cast<AngelScript::asDWORD>(n));
    EXPECT_TRUE(qen::cScriptManager->Execute()) << declaration;
    return static_cast<int>(context->GetReturnDWord());
  }
  // Runs a function that should end in a script exception; its text.
  static std::string CallFailing(const char* declaration, std::initializer_list<void*> handles = {}) {
    // Preparation stays outside the try block, so only an error raised while running is turned
    // into text. A script that ends normally gives an empty string.
    Prepare(declaration, handles);
    try {
      qen::cScriptManager->Execute();
    } catch (const fatalError_t& e) {
      return e.message;
    }
    return "";
  }

  // A decoration without an actor definition, bound.
  static qenSkarnObject* Decoration(int sector = 0, int32_t x = 256, int32_t y = 256) {
    return qenFixtures::AddXSprite(sector, x, y, -256, 0, STAT_DECORATION)->object;
  }
  static qenSkarnObject* Dude(int sector = 0, int32_t x = 512, int32_t y = 512) {
    return qenFixtures::AddXSprite(sector, x, y, -256, 201, STAT_DUDE)->object;
  }
};

}  // namespace qenScriptGameTest
