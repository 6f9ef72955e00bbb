/*
 * Exercises the script manager from start to shutdown: the order of the steps in Init, the text
 * handed to the compiler, compile failures in and out of developer mode, nested and suspended
 * runs, and the console commands call and callfile. A test gives Start a script text, or writes
 * the files itself and calls Init, then checks what was printed, what the message box showed or
 * what a script function returned. The fixture registers native functions through a hook that runs
 * during Init, before the core module is compiled, so test scripts can call them. The manager is
 * one global object, so tests that start it repeatedly shut it down or clear the recorded output
 * in between.
 */
#include "engine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/TaggedMemory.h"
#include "tests/script/ScriptTestSupport.h"

namespace {

using namespace AngelScript;
using qenTest::BoxAnswers;
using qenTest::BoxTexts;
using qenTest::FatalOf;
using qenTest::QuitRequests;
using qenTest::ScriptPrinted;

// Native functions the test scripts call: a nested call back into script, and the two
// ways a run can stop early.
void Nested(int value) {
  // Runs while the outer script is still executing on the same context, so preparing has to keep
  // the outer run's state and Execute has to bring it back. The argument can only be set between
  // the two. The assert leaves this function when preparing fails, before the argument would land
  // in the wrong call.
  ASSERT_TRUE(qen::cScriptManager->PrepareByDecl("void Inner(int)"));
  qen::cScriptManager->GetContext()->SetArgDWord(0, static_cast<asDWORD>(value));
  EXPECT_TRUE(qen::cScriptManager->Execute());
}
void NestedCall() { qen::cScriptManager->Call("void Inner2()"); }
// The active context is the one running the calling script, so Pause and Stop only work when
// script calls them.
void Pause() { asGetActiveContext()->Suspend(); }
void Stop() { asGetActiveContext()->Abort(); }
// A method for RegisterMethod; it uses nothing of its object.
struct twice_t {
  // Must stay free of member access: script calls it on qSys, not on a twice_t.
  int Twice(int value) { return value * 2; }
};

class ScriptManagerTest : public qenTest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // Set before a test calls Start or Init, because the hook fires inside Init.
    OnScriptObjectInit(this, &ScriptManagerTest::RegisterNatives);
  }

  void RegisterNatives() {
    asIScriptEngine* engine = qen::cScriptManager->GetEngine();
    // qBitDelta is the last of the ten engine types the first test lists, so finding it here means
    // the earlier ones are registered too.
    m_registeredAfterEngineTypes = engine->GetTypeInfoByName("qBitDelta") != nullptr;
    // Splits the printed lines in two: an index below this count was printed before the hook, an
    // index at or above it afterwards.
    m_printedBeforeDelegate = ScriptPrinted().size();
    // AngelScript reports a failed registration with a negative code, hence the checks against 0.
    ASSERT_GE(engine->RegisterGlobalFunction("void Nested(int)", asFUNCTION(Nested), asCALL_CDECL), 0);
    ASSERT_GE(engine->RegisterGlobalFunction("void NestedCall()", asFUNCTION(NestedCall), asCALL_CDECL), 0);
    ASSERT_GE(engine->RegisterGlobalFunction("void Pause()", asFUNCTION(Pause), asCALL_CDECL), 0);
    ASSERT_GE(engine->RegisterGlobalFunction("void Stop()", asFUNCTION(Stop), asCALL_CDECL), 0);
    ASSERT_GE(qen::cScriptManager->RegisterMethod("qSys", "int Twice(int)", asMETHOD(twice_t, Twice)), 0);
  }

  // Index of the first printed line equal to text, -1 when none is.
  static int LineIndex(const std::string& text) {
    for (size_t i = 0; i < ScriptPrinted().size(); ++i) {
      if (ScriptPrinted()[i].text == text) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  // For lines that end in a varying duration. rfind with position 0 can match only at the very
  // start, which makes it a prefix test.
  static int LineIndexStarting(const std::string& prefix) {
    for (size_t i = 0; i < ScriptPrinted().size(); ++i) {
      if (ScriptPrinted()[i].text.rfind(prefix, 0) == 0) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // Stays false when the hook does not run at all, so the first test fails in that case too.
  bool m_registeredAfterEngineTypes = false;
  size_t m_printedBeforeDelegate = 0;
};

TEST_F(ScriptManagerTest, InitPrintsItsStepsRegistersTheGameBeforeCompilingAndRunsMain) {
  // Extras compiles only if int[] and array<int> are the same type, and only if the hook's Twice
  // is there.
  Start("void main()\n{\n\tSys.Print(\"hello from main\");\n}\n"
        "int Extras() { int[] a = {1, 2}; array<int> b = a; b.insertLast(0); return b.length() + Sys.Twice(21); }\n");

  const int registering = LineIndex("qenScriptManagerLocal::Init: Registering internal classes...\n");
  const int registered = LineIndexStarting("qenScriptManagerLocal::Init: Registration of internal classes completed in ");
  const int compiling = LineIndex("qenScriptManagerLocal::Init: Compiling core module...\n");
  const int compiled = LineIndexStarting("qenScriptManagerLocal::Compile: Completed compilation of scripts in ");
  const int main = LineIndex("hello from main\n");
  const int done = LineIndex("Script System Initialized\n");
  // A missing line has index -1, which would pass a less-than check. Anchoring the first index at
  // 0 or above makes the chain of comparisons below rule out -1 for the later ones as well.
  ASSERT_GE(registering, 0);
  EXPECT_LT(registering, registered);
  // With 5 lines printed before the hook, their indexes are 0 to 4, so the last one allowed here
  // is the count minus 1.
  EXPECT_LE(registered, static_cast<int>(m_printedBeforeDelegate) - 1);
  EXPECT_GE(compiling, static_cast<int>(m_printedBeforeDelegate));
  EXPECT_LT(compiling, compiled);
  EXPECT_LT(compiled, main);
  EXPECT_LT(main, done);
  EXPECT_EQ(done, static_cast<int>(ScriptPrinted().size()) - 1);
  EXPECT_TRUE(m_registeredAfterEngineTypes);
  EXPECT_NE(ScriptPrinted()[registered].text.find(" seconds\n"), std::string::npos);

  // The engine's types in their registration order, before the game's.
  asIScriptEngine* engine = qen::cScriptManager->GetEngine();
  std::vector<std::string> names;
  // Stops at ten names, so types registered after the engine's own do not matter, and array is
  // skipped wherever it stands.
  for (asUINT i = 0; i < engine->GetObjectTypeCount() && names.size() < 10; ++i) {
    std::string name = engine->GetObjectTypeByIndex(i)->GetName();
    if (name != "array") {
      names.push_back(name);
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ref", "qStr", "qVec3", "qQuat", "qAngle", "qPlane", "qSys", "qDict",
                                             "qDictMem", "qBitDelta"}));
  // array<T> is the default array; RegisterMethod added a method to qSys.
  EXPECT_EQ(RunInt("int Extras()"), 3 + 42);
}

TEST_F(ScriptManagerTest, ABlankOnlyScriptAddsNoSectionAndStillInitialises) {
  for (const char* text : {"  \n\t\n   \n", "// only a comment\n\n  /* and another */\n"}) {
    SCOPED_TRACE(text);
    // Without this, the last line checked below could come from the previous round.
    ScriptPrinted().clear();
    Start(text);
    EXPECT_EQ(qen::cScriptManager->GetModule()->GetFunctionCount(), 0u);
    EXPECT_EQ(ScriptPrinted().back().text, "Script System Initialized\n");
    // Ends the round, so the next Start begins without a running engine.
    qen::cScriptManager->Shutdown();
  }
}

TEST_F(ScriptManagerTest, TheDumpHoldsTheJoinedTextWhoseLinesTheCompilerCounts) {
  cvarDumpScripts.Set("1");
  cvarDeveloper.Set("1");
  // Loose in developer mode, so the dump of this build attempt can be checked.
  Outer().Write("base/scripts/main.txt",
                "// a header comment\n"
                "#define GREETING \"hi\"\n"
                "void main()\n"
                "{\n"
                "\tSys.Print(GREETING);   /* note */\n"
                "  int  x = undefinedName;\n"
                "}\n");
  // Answer 1 declines the recompile, so there is a single build attempt and the dump belongs to
  // it.
  BoxAnswers() = {1};
  qen::cScriptManager->Init();

  // Comments and directives leave their lines empty; blanks and tabs stay as the
  // preprocessor gave them.
  const std::string dump = qenTest::ReadFileText(Outer().Path() / "base" / "scriptout.txt");
  EXPECT_EQ(dump, "\n\nvoid main()\n{\n\tSys.Print( \"hi\" );\n  int x = undefinedName;\n}\n");

  // The compiler's row is the dump's line of the faulty statement.
  int row = 1;
  // Guards the loop below, which would otherwise run past the end of the text when the name is not
  // found.
  ASSERT_NE(dump.find("undefinedName"), std::string::npos);
  // Counts the line breaks before the name: five of them make row 6, so the box has to contain
  // "main (6, ".
  for (size_t i = 0; i < dump.find("undefinedName"); ++i) {
    row += dump[i] == '\n' ? 1 : 0;
  }
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_NE(BoxTexts()[0].find("main (" + std::to_string(row) + ", "), std::string::npos) << BoxTexts()[0];
}

TEST_F(ScriptManagerTest, ADumpThatCannotBeWrittenOnlyWarnsAndTheBuildGoesOn) {
  cvarDumpScripts.Set("1");
  // A folder cannot be opened as a file for writing, so the dump fails whatever the permissions
  // are.
  std::filesystem::create_directories(Outer().Path() / "base" / "scriptout.txt");  // a folder in its way
  Start("void main() { Sys.Print(\"built\"); }\n");
  EXPECT_TRUE(WasPrinted("qenStr::WriteToFile: Unable to open "));
  EXPECT_TRUE(WasPrinted("built\n"));
}

TEST_F(ScriptManagerTest, CompilerErrorsAndWarningsAreFatalOutsideDeveloperMode) {
  // An error: the first error line, as the compiler gave it.
  std::string fatal = FatalOf([&] { Start("void main()\n{\n  int x = y;\n}\n"); });
  // The undeclared y stands on the third line of the section called main.
  EXPECT_EQ(fatal.rfind("main (3, ", 0), 0u) << fatal;
  EXPECT_NE(fatal.find(") : "), std::string::npos);
  EXPECT_EQ(fatal.back(), '\n');
  // The failed start has to be taken down before the next one is tried.
  qen::cScriptManager->Shutdown();

  // A warning: warnings count as errors, and the closing error is fatal.
  fatal = FatalOf([&] { Start("void main()\n{\n  int x = 1;\n  { int x = 2; }\n}\n"); });
  EXPECT_FALSE(fatal.empty());
  EXPECT_FALSE(WasPrinted("Script System Initialized\n"));
}

TEST_F(ScriptManagerTest, DeveloperModeOffersARecompileThatReadsTheFilesAgain) {
  cvarDeveloper.Set("1");
  const std::string path = Outer().Write("base/scripts/main.txt", "void main()\n{\n  Sys.Print(missing);\n}\n");
  // Answer 0 accepts the recompile.
  BoxAnswers() = {0};
  // Repairs the file while the box is open. The second build can only succeed if it reads the file
  // from disk again instead of reusing the text it already had.
  qenTest::BeforeBoxAnswer() = [&] { Outer().Write("base/scripts/main.txt", "void main() { Sys.Print(\"fixed\"); }\n"); };
  qen::cScriptManager->Init();

  ASSERT_EQ(BoxTexts().size(), 1u);
  const std::string& box = BoxTexts()[0];
  EXPECT_EQ(box.rfind("main (3, ", 0), 0u) << box;
  // The question with its two line breaks is 12 characters long; what precedes it is the bare
  // compiler message, and that part alone goes to the clipboard.
  EXPECT_EQ(box.substr(box.size() - 12), "\n\nRecompile?");
  EXPECT_EQ(m_app.clipboard, box.substr(0, box.size() - 12));
  EXPECT_TRUE(WasPrinted("fixed\n"));
  EXPECT_TRUE(WasPrinted("Script System Initialized\n"));
  EXPECT_EQ(QuitRequests(), 0);
}

TEST_F(ScriptManagerTest, DecliningTheRecompileAsksTheEngineToQuitAndInitStopsThere) {
  cvarDeveloper.Set("1");
  Outer().Write("base/scripts/main.txt", "void main() { Sys.Print(missing); }\nvoid Later() {}\n");
  // Both values count as a refusal: unlike 0 in the test above, neither starts another build.
  for (int answer : {1, -1}) {
    SCOPED_TRACE(answer);
    ScriptPrinted().clear();
    // Reset each round, so exactly one quit request per refusal is checked.
    QuitRequests() = 0;
    BoxAnswers() = {answer};
    qen::cScriptManager->Init();
    EXPECT_EQ(QuitRequests(), 1);
    EXPECT_FALSE(WasPrinted("Script System Initialized\n"));
    EXPECT_FALSE(WasPrinted("qenScriptManagerLocal::Compile: Completed"));
    qen::cScriptManager->Shutdown();
  }
}

TEST_F(ScriptManagerTest, AScriptExceptionIsFatalWithWhereItHappened) {
  Start("int zero = 0;\nvoid Boom()\n{\n  int a = 1 / zero;\n}\n");
  const std::string fatal = FatalOf([&] { qen::cScriptManager->Call("void Boom()"); });
  EXPECT_EQ(fatal,
            "Script exception has occured:\nException: Divide by zero\nFunction: Boom\nLine: 4\nColumn: 3\nSection: "
            "main");
}

TEST_F(ScriptManagerTest, ANestedCallReturnsToTheOuterScriptWithItsStateIntact) {
  Start(
      "int g_inner = 0;\n"
      "void Inner(int a) { g_inner = a * 2; }\n"
      "void Inner2() { g_inner += 1; }\n"
      "int Outer() {\n"
      "  int local = 7;\n"
      "  qStr text = \"kept\";\n"
      "  Nested(21);\n"
      "  NestedCall();\n"
      "  return local * 1000 + g_inner + (text == \"kept\" ? 100 : 0);\n"
      "}\n");
  // Inner(21) sets g_inner to 42 and Inner2 raises it to 43; with local at 7 and text intact that
  // is 7000 + 43 + 100. A damaged outer stack would lose the 7000 or the 100. Inner assigns
  // instead of adding, so a second run gives the same number.
  EXPECT_EQ(RunInt("int Outer()"), 7143);
  // The context is free again for a top-level call.
  EXPECT_EQ(RunInt("int Outer()"), 7143);
}

TEST_F(ScriptManagerTest, ARunThatStopsEarlyIsToldApart) {
  Start("void Sleepy() { Pause(); }\nvoid Aborted() { Stop(); }\nvoid Fine() {}\n");
  asIScriptContext* context = qen::cScriptManager->GetContext();

  ASSERT_TRUE(qen::cScriptManager->PrepareByDecl("void Sleepy()"));
  // Execute returns true for a suspended run as well, so a caller has to look at the context's
  // state to know whether the function finished.
  EXPECT_TRUE(qen::cScriptManager->Execute());  // suspended
  ASSERT_EQ(context->GetState(), asEXECUTION_SUSPENDED);
  // Preparing is refused while a run is suspended, and the refusal leaves that run as it was. The
  // abort below frees the context for the next function.
  EXPECT_FALSE(qen::cScriptManager->PrepareByDecl("void Fine()"));
  EXPECT_EQ(context->GetState(), asEXECUTION_SUSPENDED);
  context->Abort();

  ASSERT_TRUE(qen::cScriptManager->PrepareByDecl("void Aborted()"));
  EXPECT_FALSE(qen::cScriptManager->Execute());

  EXPECT_FALSE(qen::cScriptManager->Prepare(nullptr));
  EXPECT_FALSE(qen::cScriptManager->PrepareByDecl("void Missing()"));
}

TEST_F(ScriptManagerTest, CallRunsACoreFunctionByNameAndIgnoresMissingOnes) {
  // There is no main here; Init still completes.
  Start("void Hello() { Sys.Print(\"hello\"); }\n");
  Cmd_Execute("call Hello");
  // An unknown function prints nothing, while the two commands after it lack arguments and print
  // their usage.
  Cmd_Execute("call Missing");
  Cmd_Execute("call");
  Cmd_Execute("callfile only.txt");
  // Skips the 26 characters of the initialised line itself, so only the commands' output is
  // compared.
  EXPECT_EQ(PrintedText().substr(PrintedText().find("Script System Initialized\n") + 26),
            "hello\nUsage: call <\"function name\">\nUsage: callfile <\"file name\"> <\"function name\">\n");
}

TEST_F(ScriptManagerTest, CallFileRunsALooseFileAndDropsItsModuleWhenTheFunctionFinishes) {
  Start("void main() {}\n");
  asIScriptEngine* engine = qen::cScriptManager->GetEngine();
  Outer().Write("base/tools/hello.txt", "void Go() { Sys.Print(\"callfile ran\"); }\n");
  Outer().Write("base/tools/sleepy.txt", "void Go() { Pause(); }\n");

  Cmd_Execute("callfile tools/hello.txt Go");
  EXPECT_TRUE(WasPrinted("callfile ran\n"));
  // The module is named after the file, without folder and extension.
  EXPECT_EQ(engine->GetModule("hello", asGM_ONLY_IF_EXISTS), nullptr);

  Cmd_Execute("callfile tools/sleepy.txt Go");
  EXPECT_TRUE(WasPrinted("Execution of void Go() did not finish\n"));
  // The suspended run still needs its module, so it is not dropped. The abort then frees the
  // context for the commands that follow.
  EXPECT_NE(engine->GetModule("sleepy", asGM_ONLY_IF_EXISTS), nullptr);
  qen::cScriptManager->GetContext()->Abort();

  Cmd_Execute("callfile nothere.txt Go");
  Cmd_Execute("callfile tools/hello.txt Nope");
  const std::string warnings = PrintedText(true);
  EXPECT_NE(warnings.find("No file named nothere.txt\n"), std::string::npos);
  EXPECT_NE(warnings.find("No function declared as void Nope()\n"), std::string::npos);
  // The core module is untouched by all of it.
  EXPECT_NE(qen::cScriptManager->GetModule()->GetFunctionByDecl("void main()"), nullptr);
}

TEST_F(ScriptManagerTest, CallFileStaysInsideTheBaseFolder) {
  Start("void main() {}\n");
  Outer().Write("outside.txt", "void Go() { Sys.Print(\"escaped\"); }\n");
  // This file does lie in the base folder, but by the naming rule for modules it would become
  // core, so it has to be refused as well.
  Outer().Write("base/core.txt", "void Go() { Sys.Print(\"replaced core\"); }\n");
  // Parent steps at the start and in the middle, a backslash, an absolute path, a drive prefix and
  // the core name.
  for (const std::string& name : std::vector<std::string>{"../outside.txt", "tools/../../outside.txt", "..\\outside.txt",
                                 (Outer().Path() / "outside.txt").string(), "C:outside.txt", "core.txt"}) {
    SCOPED_TRACE(name);
    ScriptPrinted().clear();
    qen::cScriptManager->CallFile(name.c_str(), "void Go()");
    // The two are equal only if nothing but warnings was printed; a script that ran would have
    // added its own line.
    EXPECT_EQ(PrintedText(), PrintedText(true));  // warnings only
    EXPECT_NE(PrintedText().find("qenScriptManager::CallFile: " + name), std::string::npos) << PrintedText();
  }
  EXPECT_FALSE(WasPrinted("escaped"));
  EXPECT_NE(qen::cScriptManager->GetModule()->GetFunctionByDecl("void main()"), nullptr);
}

TEST_F(ScriptManagerTest, ACallFileThatDoesNotCompileEndsOnlyTheCommand) {
  Start("void main() {}\n");
  Outer().Write("base/broken.txt", "void Go()\n{\n  int x = y;\n}\n");
  // An empty text means no fatal error was raised, although developer mode is off and the same
  // mistake in the core module would be fatal.
  EXPECT_EQ(FatalOf([] { Cmd_Execute("callfile broken.txt Go"); }), "");
  const std::string warnings = PrintedText(true);
  // The message names externalSection instead of the file, but the row is still the file's own.
  EXPECT_NE(warnings.find("externalSection (3, "), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("qenScriptManager::CallFile: broken.txt did not compile\n"), std::string::npos);
  EXPECT_EQ(qen::cScriptManager->GetEngine()->GetModule("broken", asGM_ONLY_IF_EXISTS), nullptr);
}

TEST_F(ScriptManagerTest, InitShutdownInitIsCleanAndTheHeapIsEmptiedEachTime) {
  Start("void main() { Sys.Print(\"ran\"); }\nint Value() { return 42; }\n");
  qen::cScriptManager->Shutdown();
  EXPECT_TRUE(WasPrinted("Shutting down scripting system\n"));
  // No first block means nothing allocated from the script heap outlived the engine.
  EXPECT_EQ(qenMemory::ScriptHeap().GetFirstBlock(), nullptr);
  EXPECT_EQ(qen::cScriptManager->GetEngine(), nullptr);
  // Calls between the two are ignored.
  qen::cScriptManager->Call("int Value()");
  EXPECT_FALSE(qen::cScriptManager->PrepareByDecl("int Value()"));

  ScriptPrinted().clear();
  // No new text is given: Init builds again from the script that Start left in place.
  qen::cScriptManager->Init();
  EXPECT_TRUE(WasPrinted("ran\nScript System Initialized\n"));
  EXPECT_EQ(RunInt("int Value()"), 42);

  // A start over a running engine shuts that one down first: none is left behind in the
  // heap the next shutdown empties, and the engines after it still start.
  ScriptPrinted().clear();
  qen::cScriptManager->Init();
  EXPECT_TRUE(WasPrinted("Shutting down scripting system\n"));
  EXPECT_EQ(RunInt("int Value()"), 42);
  qen::cScriptManager->Shutdown();
  EXPECT_EQ(qenMemory::ScriptHeap().GetFirstBlock(), nullptr);
  qen::cScriptManager->Init();
  EXPECT_EQ(RunInt("int Value()"), 42);
}

}  // namespace
