/*
 * Loads definition files from a package in a temporary folder and checks the blocks that the two
 * definition managers build from them. The fixture points the application at that folder, starts
 * the pak file system and collects console output. Each test mounts a package with the files it
 * needs, loads them through a manager, and reads the resulting dictionaries by name or number.
 * Broken input is tested through the text of the fatal error, and the lexer pool is checked for
 * parsers that were not returned.
 */
#include "engine/framework/DefManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/Lexer.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/platform/services/PlatformApp.h"
#include "tests/fixtures/ZipWriter.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

namespace {

using qenFixture::ZipWriter;
using qenTest::FatalOf;

// The console sink is a lambda without captures, so the text it receives has to go to a file-level
// string.
std::string g_printed;

// Definition files in a package mounted from a fresh base folder.
class DefManagerTest : public ::testing::Test {
 protected:
  // The application and its arguments are in place before the pak file system is reset and
  // started, so that Init can see -basepath.
  void SetUp() override {
    qenPlatform::cApp = &m_app;
    g_printed.clear();
    m_previousSink = qenPlatform::SetConsoleSink([](const qenColor_t&, const char* text) { g_printed += text; });
    std::filesystem::create_directories(m_outer.Path() / "base");
    m_base = (m_outer.Path() / "base").string();
    m_args = {"SkarnEX", "-basepath", m_base};
    // m_argv points into the strings of m_args, so m_args must not change from here on. The
    // closing nullptr follows the convention of main and is left out of the count given to
    // SetArgs.
    for (std::string& arg : m_args) {
      m_argv.push_back(arg.data());
    }
    m_argv.push_back(nullptr);
    m_app.SetArgs(static_cast<int>(m_args.size()), m_argv.data());
    qen::ResetPakFile();
    qen::cPakFile->Init();
  }
  void TearDown() override {
    qen::ResetPakFile();
    // Some tests switch developer mode on; the reset keeps that from reaching the next test.
    Cvar_ResetAll();
    qenPlatform::SetConsoleSink(m_previousSink);
    qenPlatform::ResetApp();
  }

  void Mount(const ZipWriter& writer) {
    m_outer.Write("base/defs.qpk", writer.Build());
    qen::cPakFile->LoadZipFile("defs.qpk", true, true);
  }

  // A null dictionary and an absent key both give "<missing>", so a failed lookup shows up as a
  // readable mismatch instead of a crash or an empty text.
  static std::string Value(const qenSharedPtr<qenDict>& def, const char* key) {
    qenStr value;
    if (!def || !def->GetString(key, value)) {
      return "<missing>";
    }
    return value.c_str();
  }

  qenTest::ThrowingApp m_app;
  qenTest::TempDir m_outer;
  std::string m_base;
  qenPlatform::consoleSinkFn_t m_previousSink = nullptr;
  std::vector<std::string> m_args;
  std::vector<char*> m_argv;
};

TEST_F(DefManagerTest, ReadsNamedBlocksThroughThePreprocessor) {
  Mount(ZipWriter()
            .AddDeflated("defs/explosionDef.txt",
                         "#include \"common.h\"\n"
                         "// blocks\n"
                         "a { alpha beta gamma }\n"
                         "\"quoted name\" { speed SPEED sym = }\n"
                         "a { alpha beta alpha delta }\n"
                         "#ifdef QEN_WIN32\nwin { on 1 }\n#endif\n")
            .AddStored("defs/common.h", "#define SPEED 0x10\n"));

  qenDefManager manager;
  ASSERT_TRUE(manager.LoadFile("defs/explosionDef.txt"));
  std::vector<std::string> names;
  for (const qenStr& name : manager.GetNames()) {
    names.push_back(name.c_str());
  }
  // Names are kept in file order with duplicates, so "a" appears twice. The "win" block is there
  // because QEN_WIN32 is defined for the preprocessor.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "quoted name", "a", "win"}));

  // The later "a" is found; within it the later alpha wins.
  qenSharedPtr<qenDict> a = manager.FindDef("a");
  EXPECT_EQ(Value(a, "alpha"), "delta");
  EXPECT_EQ(Value(a, "gamma"), "<missing>");
  // Both alpha pairs remain in the dictionary, hence 2; only the lookup prefers the later one.
  EXPECT_EQ(a->Num(), 2u);
  // The macro SPEED from the included header is replaced by its text 0x10, while the key speed,
  // which differs in case, is left alone.
  EXPECT_EQ(Value(manager.FindDef("quoted name"), "speed"), "0x10");
  EXPECT_EQ(Value(manager.FindDef("quoted name"), "sym"), "=");
  EXPECT_EQ(Value(manager.FindDef("win"), "on"), "1");
  EXPECT_FALSE(manager.FindDef("A"));

  // The first "a" keeps its pair; the dangling gamma is dropped.
  ASSERT_EQ(manager.GetDefs().Num(), 4u);
  // FindDef cannot reach the earlier "a", so it is picked out by comparing pointers with the one
  // already found.
  int firstA = 0;
  for (const auto& node : manager.GetDefs()) {
    if (node.key == "a" && node.value.Get() != a.Get()) {
      firstA++;
      EXPECT_EQ(Value(node.value, "alpha"), "beta");
      EXPECT_EQ(node.value->Num(), 1u);
    }
  }
  EXPECT_EQ(firstA, 1);

  EXPECT_FALSE(manager.LoadFile("defs/missing.txt"));
  EXPECT_EQ(GetLexerPool().UsedCount(), 0);
}

TEST_F(DefManagerTest, SyntaxErrorsReportTheExpectedToken) {
  Mount(ZipWriter()
            .AddStored("defs/bad.txt", "good { k v }\nbad k v }\n")
            .AddStored("defs/badnumber.txt", "Ammo x { }\n")
            .AddStored("defs/cut.txt", "cut { k1 v1 k2\n"));
  qenDefManager manager;
  EXPECT_EQ(FatalOf([&] { manager.LoadFile("defs/bad.txt"); }),
            "defs/bad.txt : Expected {, but found: k (18 : 11)\n(line = 2, pos = 6)");
  // The parser went back to the pool although the error unwound.
  EXPECT_EQ(GetLexerPool().UsedCount(), 0);

  qenIndexedDefManager indexed;
  EXPECT_EQ(FatalOf([&] { indexed.LoadFile("Ammo", "defs/badnumber.txt"); }),
            "defs/badnumber.txt : x is not a number\n(line = 1, pos = 7)");

  // A block cut short by the end of the text keeps what it read.
  ASSERT_TRUE(manager.LoadFile("defs/cut.txt"));
  EXPECT_EQ(Value(manager.FindDef("cut"), "k1"), "v1");
  EXPECT_EQ(manager.FindDef("cut")->Num(), 1u);
}

TEST_F(DefManagerTest, IndexedScanKeepsBlocksOfOneTypeByNumberInLoadOrder) {
  Mount(ZipWriter()
            .AddStored("defs/a.txt", "Weapon 1 { a b } Ammo 2 { c d } Ammo 0x3 { from a }\n")
            .AddStored("defs/b.txt", "Ammo 3 { from b extra 1 }\n")
            .AddStored("defs/readme.md", "Ammo 4 { not read }\n")
            .AddStored("other/c.txt", "Ammo 5 { other folder }\n"));

  qenIndexedDefManager manager;
  manager.Load("Ammo", "defs/");

  // Number 1 belongs to a Weapon block, 4 sits in a file that is not .txt, and 5 lies outside
  // defs/, so none of them is kept.
  EXPECT_EQ(manager.Find(1), nullptr);
  EXPECT_EQ(manager.Find(4), nullptr);
  EXPECT_EQ(manager.Find(5), nullptr);
  const qenIndexedDefManager::entryArray_t* two = manager.Find(2);
  ASSERT_NE(two, nullptr);
  ASSERT_EQ(two->Length(), 1u);
  EXPECT_EQ(Value((*two)[0].def, "c"), "d");
  EXPECT_EQ((*two)[0].def->Num(), 1u);
  EXPECT_STREQ((*two)[0].path.c_str(), "defs/a.txt");

  // Entries of one number follow the order in which the files were listed.
  qenArray<qenStr> listed;
  // The test does not assume which file is listed first. It asks ListFolder and expects the
  // entries of number 3, written as 0x3 in one file and 3 in the other, in that same order.
  qenDefManager::ListFolder("defs/", listed);
  std::vector<std::string> order;
  for (const qenStr& name : listed) {
    if (name == "defs/a.txt" || name == "defs/b.txt") {
      order.push_back(name.c_str());
    }
  }
  ASSERT_EQ(order.size(), 2u);
  const qenIndexedDefManager::entryArray_t* three = manager.Find(3);
  ASSERT_NE(three, nullptr);
  ASSERT_EQ(three->Length(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ((*three)[i].path.c_str(), order[i]);
    EXPECT_EQ(Value((*three)[i].def, "from"), order[i] == "defs/a.txt" ? "a" : "b");
  }

  // Clear drops the entries, and a lookup afterwards still works and returns null. Destroy also
  // gives up the map itself.
  manager.Clear();
  EXPECT_EQ(manager.Find(3), nullptr);
  manager.Destroy();
  EXPECT_EQ(manager.GetMap(), nullptr);
  EXPECT_EQ(GetLexerPool().UsedCount(), 0);
}

TEST_F(DefManagerTest, AIStatesLoadEveryTextFileAndLooseFilesWinInDeveloperMode) {
  Mount(ZipWriter()
            .AddStored("defs/aiStates/idle.txt", "idle { seq 1 }\n")
            .AddStored("defs/aiStates/chase.txt", "chase { seq 2 }\n")
            .AddStored("defs/aiStates/notes.doc", "notes { seq 4 }\n"));
  {
    qenDefManager manager;
    manager.LoadAIStateDefs();
    EXPECT_EQ(Value(manager.FindDef("idle"), "seq"), "1");
    EXPECT_EQ(Value(manager.FindDef("chase"), "seq"), "2");
    EXPECT_FALSE(manager.FindDef("notes"));
    EXPECT_EQ(manager.GetNames().Length(), 2u);
  }

  // The loose file has the same path as the packaged one and replaces it: the sequence reads
  // "loose", and the count stays at 2 because idle is not loaded twice.
  m_outer.Write("base/defs/aiStates/idle.txt", "idle { seq loose }\n");
  cvarDeveloper.Set("1");
  qenDefManager manager;
  manager.LoadAIStateDefs();
  EXPECT_EQ(Value(manager.FindDef("idle"), "seq"), "loose");
  EXPECT_EQ(manager.GetNames().Length(), 2u);
}

TEST_F(DefManagerTest, AMissingIncludeIsFatalWithThePreprocessorsText) {
  Mount(ZipWriter().AddStored("defs/inc.txt", "#include \"nowhere.h\"\na { b c }\n"));
  cvarDeveloper.Set("1");
  qenDefManager manager;
  // An include that cannot be opened ends in a fatal error. Only part of the message is searched
  // for, since the path in front of it depends on the temporary folder.
  std::string message = FatalOf([&] { manager.LoadFile("defs/inc.txt"); });
  EXPECT_NE(message.find("/defs/inc.txt:1: error: Can't open include file \"nowhere.h\""), std::string::npos)
      << message;

  // When the requested file itself is absent, LoadFile returns false instead, and the reason goes
  // to the console.
  EXPECT_FALSE(manager.LoadFile("defs/none.txt"));
  EXPECT_NE(g_printed.find("mcpp_setopencallback: defs/none.txt not found\n"), std::string::npos) << g_printed;
}

}  // namespace
