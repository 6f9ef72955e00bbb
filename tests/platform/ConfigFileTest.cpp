/*
 * Checks how configuration files are found, run, written and updated for a local user, using two
 * temporary folders and an in-memory package. The fixture installs its own application object,
 * console sink, package file and base path, and takes them out again after each test.
 * Configuration text shows that it ran by calling cfgtest_probe, which records its argument in
 * g_probes, while messages collect in g_printed. User 0 uses the user folder itself; other users
 * have a subfolder such as user02.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/Action.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/ConfigFile.h"
#include "engine/platform/services/PlatformApp.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

// Archived settings of this test alone, so the written files are predictable in part.
qenCvar cfgtest_shared("cfgtest_shared", "1", "shared test setting", CVF_STRING | CVF_ARCHIVE);
// The engine keeps a value of this one for each local user, so the tests set it with a user number
// as the last argument.
qenCvar cfgtest_peruser("cfgtest_peruser", "5", "per-user test setting", CVF_STRING | CVF_ARCHIVE | CVF_PERUSER);
// Archived but hidden: it must stay out of the written file in spite of its archive flag.
qenCvar cfgtest_hidden("cfgtest_hidden", "h", "hidden test setting", CVF_STRING | CVF_ARCHIVE | CVF_HIDDEN);

namespace {

std::vector<std::string> g_probes;
// A probe without an argument is recorded as an empty string, so it still counts as a command that
// ran.
void Probe_f() { g_probes.push_back(Cmd_Argc() > 1 ? Cmd_Argv(1) : ""); }

std::string g_printed;
// Pieces are joined without separators, so tests compare the text of several prints as one string.
void RecordingSink(const qenColor_t&, const char* text) { g_printed += text; }

// Serves named texts as package files.
class FakePak : public qenPakFile {
 public:
  std::vector<std::pair<std::string, std::string>> files;
  void Shutdown() override {}
  void LoadUserPackages() override {}
  void LoadZipFile(const char*, bool, bool) override {}
  void RemoveFile(const char*, bool) override {}
  // Gives the length of the first file with exactly this name, or -1 and a null pointer. The copy
  // carries a terminating zero that the length leaves out: "cfgtest_probe pak\n" takes 19 bytes
  // and returns 18. An empty file returns 0 with a valid one-byte block, which differs from a
  // missing one.
  int64_t ReadFile(const char* name, void** ppData, qenTaggedMemory& heap) override {
    *ppData = nullptr;
    for (const auto& [fileName, text] : files) {
      if (fileName == name) {
        // The block comes from the caller's heap and no pointer to it is kept here, so releasing
        // it is up to the caller.
        char* data = static_cast<char*>(QEN_MALLOC(text.size() + 1, heap));
        std::memcpy(data, text.c_str(), text.size() + 1);
        *ppData = data;
        return int64_t(text.size());
      }
    }
    return -1;
  }
  // Answers false even for names in the list; ReadFile is the one way to reach the texts.
  bool FileExists(const char*) override { return false; }
  void ListFiles(qenArray<qenStr>&, const char*, int) override {}
  void Init() override {}
  void WrapUp() override {}
  qenStr GetArchiveKey() override { return qenStr(); }
  void RestartHash() override {}
  void GetModList(qenStr&, char) override {}
  void ListFolder(qenArray<qenStr>&, const char*) override {}
};

// The application double with the per-user folder that -userpath gives.
class ConfigApp : public qenTest::ThrowingApp {
 public:
  qenStr& GetUserPath(qenStr& out, const char*, const char*) override {
    out = GetUserPathOverride();
    return out;
  }
};

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test, but the static initializer adds the command just once per
    // process.
    static bool bAdded = Cmd_AddCommand("cfgtest_probe", Probe_f);
    (void)bAdded;
    g_probes.clear();
    g_printed.clear();
    qenPlatform::cApp = &m_app;
    SetArgs({});
    m_previousSink = qenPlatform::SetConsoleSink(RecordingSink);
    m_previousPak = qen::cPakFile;
    qen::cPakFile = &m_pak;
    cvarBasePath.Set(m_base.Str().c_str());
    Action_Reset();
    Action_RegisterGameActions();
  }
  void TearDown() override {
    Action_Reset();
    // The package file and the application are members of the fixture, so the global pointers must
    // be turned away from them before it is destroyed.
    qen::cPakFile = m_previousPak;
    qenPlatform::SetConsoleSink(m_previousSink);
    qenPlatform::ResetApp();
    // Settings are globals that outlive a test. The hidden one needs no reset because no test
    // changes it.
    cfgtest_shared.ResetToDefault();
    cfgtest_peruser.ResetToDefault();
    cvarBasePath.ResetToDefault();
  }
  // Arguments after the program name; -userpath is always set to the test's folder.
  void SetArgs(std::vector<std::string> extra) {
    m_args = {"SkarnEX", "-userpath", m_user.Str() + "/"};
    m_args.insert(m_args.end(), extra.begin(), extra.end());
    m_argv.clear();
    // The pointers aim into the strings of m_args, so that vector must be complete before this
    // loop and stay unchanged after it. Growing it later could move the strings and leave m_argv
    // dangling.
    for (std::string& a : m_args) {
      m_argv.push_back(a.data());
    }
    // The closing null is not counted: with one extra argument there are 4 arguments and 5
    // pointers.
    m_argv.push_back(nullptr);
    m_app.SetArgs(int(m_args.size()), m_argv.data());
    m_app.ParseUserPathArg();
  }
  std::string UserFile(const std::string& relative) { return (m_user.Path() / relative).string(); }

  ConfigApp m_app;
  qenTest::TempDir m_user;
  qenTest::TempDir m_base;
  FakePak m_pak;
  qenPakFile* m_previousPak = nullptr;
  qenPlatform::consoleSinkFn_t m_previousSink = nullptr;
  std::vector<std::string> m_args;
  std::vector<char*> m_argv;
};

}  // namespace

TEST_F(ConfigFileTest, SearchOrderUserFolderBaseFolderPackages) {
  m_pak.files = {{"a.cfg", "cfgtest_probe pak\n"}, {"empty.cfg", ""}};
  m_base.Write("a.cfg", "cfgtest_probe base\n");
  m_user.Write("user02/a.cfg", "cfgtest_probe user2\n");
  m_user.Write("blank.cfg", "");

  // Each call is answered by a different place. User 2 has a file of its own; user 0 has none and
  // gets the base folder's; with that one removed, user 1 falls through to the package. Three
  // probes for three calls show that the search stops at the first hit.
  EXPECT_TRUE(qenPlatform::ExecConfigFile("a.cfg", 2));
  EXPECT_TRUE(qenPlatform::ExecConfigFile("a.cfg", 0));
  std::filesystem::remove(m_base.Path() / "a.cfg");
  EXPECT_TRUE(qenPlatform::ExecConfigFile("a.cfg", 1));
  EXPECT_EQ(g_probes, (std::vector<std::string>{"user2", "base", "pak"}));

  EXPECT_TRUE(qenPlatform::ExecConfigFile("blank.cfg", 0));  // an empty file counts as found
  EXPECT_TRUE(qenPlatform::ConfigFileExists("blank.cfg", 0));
  EXPECT_FALSE(qenPlatform::ConfigFileExists("a.cfg", 0));  // packages are not asked

  g_printed.clear();
  EXPECT_FALSE(qenPlatform::ExecConfigFile("empty.cfg", 0));  // an empty package file is missing
  EXPECT_FALSE(qenPlatform::ExecConfigFile("autoexec.cfg", 0));
  // The warning names the path in the user folder, although the other places were searched too.
  EXPECT_EQ(g_printed, "Warning: " + UserFile("empty.cfg") + " not found\n" + "Warning: " +
                           UserFile("autoexec.cfg") + " not found\n");
}

TEST_F(ConfigFileTest, SafeModeRefusesTheUserConfiguration) {
  m_user.Write("qenengine.cfg", "cfgtest_probe user\n");
  m_user.Write("default.cfg", "cfgtest_probe defaults\n");
  SetArgs({"-SAFEMODE"});
  EXPECT_FALSE(qenPlatform::ConfigFileExists("qenengine.cfg", 0));
  EXPECT_FALSE(qenPlatform::ExecConfigFile("QENENGINE.CFG", 0));
  Cmd_Execute("exec qenengine.cfg");
  EXPECT_TRUE(qenPlatform::ExecConfigFile("default.cfg", 0));
  // One probe in all: the refused calls, including the one through the exec command, ran nothing,
  // while default.cfg is still allowed.
  EXPECT_EQ(g_probes, std::vector<std::string>{"defaults"});
  SetArgs({});
  // The file was there all along, so the earlier refusals came from the switch.
  EXPECT_TRUE(qenPlatform::ConfigFileExists("qenengine.cfg", 0));
}

TEST_F(ConfigFileTest, WriteConfigFileWritesBindingsThenSetaLines) {
  Key_Bind(1785, "attack", 0);
  Key_Bind(1785, "keytest_x", 3);  // another user's binding is not written
  cfgtest_shared.Set("changed");
  qenPlatform::WriteConfigFile("qenengine.cfg", 0);
  const std::string text = qenTest::ReadFileText(UserFile("qenengine.cfg"));
  // The file must begin with this text, which puts bindings ahead of settings.
  EXPECT_EQ(text.rfind("bind mouse_left \"attack\"\r\nseta ", 0), 0u) << text;
  // Including the line break before "seta" makes sure that a whole line is matched.
  EXPECT_NE(text.find("\r\nseta cfgtest_shared \"changed\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nseta cfgtest_peruser \"5\"\r\n"), std::string::npos);
  EXPECT_EQ(text.find("cfgtest_hidden"), std::string::npos);
  EXPECT_EQ(text.find("keytest_x"), std::string::npos);
  // Every line ends with CR LF.
  size_t lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++lines;
      EXPECT_EQ(text[i - 1], '\r');
    }
  }
  // The binding and the two test settings already make three lines, so more means that the
  // engine's other archived settings were written too. It also keeps the loop above from passing
  // on an empty file.
  EXPECT_GT(lines, 3u);
}

TEST_F(ConfigFileTest, ValuesCannotInjectCommandsIntoTheWrittenFile) {
  // Written as it is, this would give: seta cfgtest_shared "x" ;cfgtest_probe quote;"". The
  // value's own quote closes the string, and the probe becomes a command when the file is run.
  cfgtest_shared.Set("x\" ;cfgtest_probe quote;\"");
  // Here the line feed would end the seta line and leave the probe on a line of its own.
  cfgtest_peruser.Set("y\n;cfgtest_probe newline", false, false, 0);
  qenPlatform::WriteConfigFile("qenengine.cfg", 0);
  EXPECT_NE(g_printed.find("cfgtest_shared not saved"), std::string::npos) << g_printed;
  EXPECT_NE(g_printed.find("cfgtest_peruser not saved"), std::string::npos);

  // Back to the defaults first, so that anything found after running the file can only have come
  // from the file.
  cfgtest_shared.ResetToDefault();
  cfgtest_peruser.ResetToDefault();
  EXPECT_TRUE(qenPlatform::ExecConfigFile("qenengine.cfg", 0));
  EXPECT_TRUE(g_probes.empty());
  EXPECT_STREQ(cfgtest_shared.GetString(), "1");
}

TEST_F(ConfigFileTest, UpdateKeepsTheOldSharedLinesAndWritesPerUserValues) {
  // User 3 has no file yet, so the shared lines are collected from default.cfg. Its per-user "9"
  // must lose against the "7" in memory.
  m_pak.files = {{"default.cfg", "seta cfgtest_shared \"fromdefaults\"\nseta cfgtest_peruser \"9\"\n"}};
  Key_Bind('w', "forward", 3);
  cfgtest_shared.Set("inmemory");
  cfgtest_peruser.Set("7", false, false, 3);
  qenPlatform::UpdateConfigUserOptions("qenengine.cfg", 3);
  EXPECT_TRUE(std::filesystem::is_directory(m_user.Path() / "user03"));
  // Bindings, the collected shared lines (LF), then every per-user setting (CR LF).
  std::string text = qenTest::ReadFileText(UserFile("user03/qenengine.cfg"));
  // The shared line is followed directly by the first per-user setting, so the "9" of the defaults
  // was not copied along with it.
  EXPECT_EQ(text.rfind("bind w \"forward\"\r\nseta cfgtest_shared \"fromdefaults\"\nseta in_joystick_xaxis \"2\"\r\n", 0),
            0u)
      << text;
  EXPECT_NE(text.find("\r\nseta cfgtest_peruser \"7\"\r\n"), std::string::npos);
  EXPECT_EQ(text.find("inmemory"), std::string::npos);

  // The next update copies the shared lines from that file, not from memory.
  m_pak.files.clear();
  // With the package emptied and the binding gone, the user's own file is the sole source left for
  // the shared line, and that line now comes first.
  Key_Unbind('w', "forward", 3);
  qenPlatform::UpdateConfigUserOptions("qenengine.cfg", 3);
  text = qenTest::ReadFileText(UserFile("user03/qenengine.cfg"));
  EXPECT_EQ(text.rfind("seta cfgtest_shared \"fromdefaults\"\nseta in_joystick_xaxis", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nseta cfgtest_peruser \"7\"\r\n"), std::string::npos);
}

TEST_F(ConfigFileTest, UpdateWithoutAnyTextWarnsAndWritesNothing) {
  // Neither this user's file nor default.cfg exists, so the update stops before it makes a folder.
  qenPlatform::UpdateConfigUserOptions("qenengine.cfg", 2);
  EXPECT_EQ(g_printed, "Warning: default.cfg not found\n");
  EXPECT_FALSE(std::filesystem::exists(m_user.Path() / "user02"));

  g_printed.clear();
  Cmd_Execute("updateuserconfig -1");
  EXPECT_EQ(g_printed, "qenPlatformApp::UpdateConfigUserOptions - Invalid local user -1\n");
}

TEST_F(ConfigFileTest, UpdateReportsAFolderItCannotCreate) {
  // Without this text the update would stop at the missing default.cfg and not get as far as the
  // folder.
  m_pak.files = {{"default.cfg", "seta cfgtest_shared \"d\"\n"}};
  m_user.Write("user04", "a file where the folder should be");
  qenPlatform::UpdateConfigUserOptions("qenengine.cfg", 4);
  EXPECT_EQ(g_printed, "Couldn't create " + UserFile("user04") + ". No user configs will be stored.\n");
}

TEST_F(ConfigFileTest, Commands) {
  Cmd_Execute("exec");
  EXPECT_EQ(g_printed, "exec <file.cfg>\n");

  m_user.Write("x.cfg", "cfgtest_probe ran\n");
  // The file lies directly in the user folder, yet the command issued for user 5 still finds it.
  Cmd_Execute("exec x.cfg", 5);
  EXPECT_EQ(g_probes, std::vector<std::string>{"ran"});

  Cmd_Execute("writeuserconfig");
  EXPECT_TRUE(std::filesystem::exists(UserFile("qenengine.cfg")));
  {
    // The capture lets the test see the failed assertion; its block limits it to this one command.
    qenTest::AssertionCapture capture;
    Cmd_Execute("writeuserconfig 2");
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_EQ(capture.Conditions()[0], "localUser == 0");
  }

  EXPECT_EQ(qenTest::FatalOf([] { Cmd_Execute("testerror boom"); }), "boom");
  EXPECT_EQ(qenTest::FatalOf([] { Cmd_Execute("testerror"); }), "Test error");

  g_printed.clear();
  qenPlatform::SetResolutionLister([](qenArray<qenResolution_t>& out) {
    out.Append(qenResolution_t{800, 600, 60});
    out.Append(qenResolution_t{1920, 1080, 144});
  });
  Cmd_Execute("listresolutions");
  // The lister is global and must not stay installed for later tests.
  qenPlatform::SetResolutionLister(nullptr);
  EXPECT_EQ(g_printed, "\nAvailable Resolutions:\n800x600 (60)\n1920x1080 (144)\n");
}
