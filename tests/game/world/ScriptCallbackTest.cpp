// Callbacks through the real script host: a small "scripts/main.txt" with callbacks of one
// to four parameters, named by "Callback" blocks, run through the event queue.

#include <gtest/gtest.h>

#include "game/definitions/Callbacks.h"
#include "game/level/Level.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/WorldTestSupport.h"
#include "tests/script/ScriptTestSupport.h"

namespace {

using namespace AngelScript;

// The bound object of a sprite of the level the test builds.
qenSkarnObject* ObjectOf(int32_t sprite) { return qenSkarnLevel::g_nSprites[static_cast<uint32_t>(sprite)]->object; }

class ScriptCallbackTest : public qenTest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    Trigger().Clear();
    // A room with sprites 0 to 4, each with its object bound: the callbacks get real objects.
    qenFixtures::BuildSquare(256);
    for (int i = 0; i < 5; i++) {
      sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(0, 16 + i * 32, 128, 0);
      qenSkarnLevel::GetSpriteObject(i)->Init(sprite, nullptr);
    }
  }
  void TearDown() override {
    FreeCallbackDefinitions();
    Trigger().Clear();
    qenSkarnLevel::Clear();
    ScriptTest::TearDown();
  }
};

TEST_F(ScriptCallbackTest, CallbacksOfOneToFourParametersRun) {
  Mount({{"scripts/main.txt",
          "int g_sum = 0;\n"
          "skarnObject@ g_first;\n"
          "void One(skarnObject@ o) { @g_first = o; g_sum += 1; }\n"
          "void Two(skarnObject@ o, int a) { if (o is g_first) g_sum += a; }\n"
          "void Three(skarnObject@ o, int a, int b) { g_sum += a * b; }\n"
          "void Pair(skarnObject@ o, skarnObject@ p) { if (p !is o && p !is null) g_sum += 1000; }\n"
          "int Four(skarnObject@ o, int a, int b, skarnObject@ p) { return a - b + (p is g_first ? 100 : 0); }\n"
          "int Sum() { return g_sum; }\n"
          "void main() {}\n"},
         {"defs/callbacks.txt",
          "Callback 1 { decl \"void One(skarnObject@)\" }\n"
          "Callback 2 { decl \"void Two(skarnObject@, int)\" }\n"
          "Callback 3 { decl \"void Three(skarnObject@, int, int)\" }\n"
          "Callback 4 { decl \"void Pair(skarnObject@, skarnObject@)\" }\n"
          "Callback 5 { decl \"int Four(skarnObject@, int, int, skarnObject@)\" }\n"
          "Callback 6 { decl \"void Absent(skarnObject@)\" }\n"}});
  qen::cScriptManager->Init();
  LoadCallbackDefinitions();
  ASSERT_EQ(nCallbacks.Length(), 7u);
  EXPECT_EQ(nCallbacks[6], nullptr);
  EXPECT_EQ(nCallbacks[5]->GetParamCount(), 4);

  qenSkarnEventQueue& queue = Trigger().EventQueue();
  queue.PostCallback(3, 2, 1);  // runs at the first Process
  queue.Process();
  EXPECT_EQ(RunInt("int Sum()"), 1);
  queue.Callback(3, 20, 2);
  queue.Callback(3, 6, 7, 3);
  queue.Callback(3, ObjectOf(4), 4);
  EXPECT_EQ(RunInt("int Sum()"), 1 + 20 + 42 + 1000);
  EXPECT_EQ(queue.Callback(2, 50, 8, ObjectOf(3), 5), 142);
  EXPECT_EQ(queue.Callback(2, -8, 50, nullptr, 5), -58);

  queue.Callback(3, 2);  // two parameters, one passed
  EXPECT_NE(PrintedText(true).find("Callback #02 has invalid number of params"), std::string::npos);
  EXPECT_EQ(RunInt("int Sum()"), 1063);
}

// The play loop asks for the level's hooks every tic: the host hands out one function per
// declaration for as long as its module lives, and a new module's own after a restart,
// even where no callback reload came between.
TEST_F(ScriptCallbackTest, TheHostGivesOneFunctionPerDeclarationAndModule) {
  Mount({{"scripts/main.txt",
          "int g_calls = 0;\n"
          "int Count() { return ++g_calls; }\n"
          "void main() {}\n"}});
  qen::cScriptManager->Init();
  qenSkarnScriptFunctionSource& source = ScriptFunctionSource();
  qenSkarnScriptFunction* first = source.Find("int Count()");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(source.Find("int Count()"), first);
  EXPECT_EQ(source.Find("void Absent()"), nullptr);
  EXPECT_EQ(source.Find("void Absent()"), nullptr);
  int32_t result = 0;
  ASSERT_TRUE(source.Find("int Count()")->Invoke(nullptr, 0, &result));
  EXPECT_EQ(result, 1);

  // The host restarted: the function is the new module's, whose count starts again.
  qen::cScriptManager->Shutdown();
  qen::cScriptManager->Init();
  qenSkarnScriptFunction* restarted = source.Find("int Count()");
  ASSERT_NE(restarted, nullptr);
  ASSERT_TRUE(restarted->Invoke(nullptr, 0, &result));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(source.Find("int Count()"), restarted);

  // A callback reload lets go of it; the next ask makes one that still counts on.
  LoadCallbackDefinitions();
  ASSERT_TRUE(source.Find("int Count()")->Invoke(nullptr, 0, &result));
  EXPECT_EQ(result, 2);
}

}  // namespace
