// A client joining a host, played through two real programs on 127.0.0.1 as the README has
// players do it: the host in a window on the test's X server (Xvfb), its keys sent through
// the X server's test extension, opens the console and types `spawnipserver`; the client
// starts on SDL's offscreen driver with "-connect" to the port the host's log names. Both
// write one "State:" line a tic (g_statelog 1), which the test reads back from their logs.
//
// In the README's order (hosting at the title, then "New Game" on the host, a cooperative
// game through the multiplayer setup) the client enters the level with the host. A host
// that types `spawnipserver` in a single-player game in play refuses the client with a
// line on each side (the host's on its HUD, read back from the screen), and its game goes
// on untouched.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>

#include "tests/fixtures/ProgramFolders.h"
#include "tests/support/QenTest.h"
#include "tests/support/XServer.h"
#include "tests/support/XTestInput.h"

namespace {

constexpr const char* NO_PLAYER = "No player present";

// The last "State:" line of a log, or empty.
std::string LastState(const std::string& log) {
  const size_t at = log.rfind("State: ");
  return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

// A program of the pair on fresh folders, stopped as the system stops it at the end. Its
// log's "State:" lines are its clock (ChildProcess.h).
struct joinProgram_t {
  qenFixture::programFolders_t folders;
  qenTest::childProcess_t child;
  int status = -1;

  void Start(const std::vector<std::string>& extra, const std::vector<std::string>& env) {
    std::vector<std::string> args = {qenTest::ProgramPath(), "-userpath",   folders.user, "-basepath",
                                     folders.base,           "-outputpath", folders.out};
    for (const char* arg :
         {"-skipmovies", "-window", "-width", "320", "-height", "240", "+g_statelog", "1"}) {
      args.emplace_back(arg);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    child = qenTest::SpawnProgram(args, env, folders.LogPath(), folders.dir.Path());
  }
  // Waits for the log to satisfy `done` while the program runs and shows its tics, for a
  // minute of them at most.
  bool WaitFor(const std::function<bool(const std::string&)>& done) {
    return qenTest::ReadChildrenWithin({&child}, child, 3600, [&] { return done(folders.Log()); });
  }
  bool WaitForLine(const std::string& line) {
    return WaitFor([&line](const std::string& log) { return log.find(line) != std::string::npos; });
  }
  // Waits for `tics` more of the program's tics.
  void WaitTics(int tics) { qenTest::WaitTics(child, tics); }
  void Stop() {
    if (child.pid > 0 && status < 0) {
      status = qenTest::EndChild(child);
    }
  }
  // The log for a failure message: its lines but the tics' "State:" lines, then the last
  // of those.
  std::string Shown() {
    const std::string log = folders.Log();
    std::string shown;
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
      if (log.compare(start, 7, "State: ") != 0) {
        shown += log.substr(start, end + 1 - start);
      }
    }
    return shown + LastState(log) + "\n";
  }
  bool EndedCleanly() const { return status == 0; }
  ~joinProgram_t() { Stop(); }
};

// The "State:" lines of a log after `from`: the program's tics since.
int StatesAfter(const std::string& log, size_t from) {
  int n = 0;
  for (size_t at = log.find("State: ", from); at != std::string::npos; at = log.find("State: ", at + 1)) {
    n++;
  }
  return n;
}

// The letters of the HUD's message line on the host's screen, read back from the X server:
// runs of columns with light grey ink in the top sixth of the program's window, found as the
// box of what is not black on the otherwise black screen. -1 when the screen cannot be read.
int MessageLineLetters(qenTest::xTestCalls_t& x, Display* display) {
  qenTest::screenPixels_t screen;
  if (!qenTest::ReadScreenPixels(x, display, screen)) {
    return -1;
  }
  const auto grey = [&screen](int x0, int y) {
    const uint32_t pixel = screen.At(x0, y);
    const int r = static_cast<int>(pixel >> 16), g = static_cast<int>(pixel >> 8) & 0xff,
              b = static_cast<int>(pixel) & 0xff;
    return std::min({r, g, b}) > 150 && std::max({r, g, b}) - std::min({r, g, b}) < 24;
  };
  int letters = 0;
  bool inLetter = false;
  for (int x0 = screen.left; x0 <= screen.right; x0++) {
    bool ink = false;
    for (int y = screen.top; y < screen.top + (screen.bottom - screen.top + 1) / 6 && !ink; y++) {
      ink = grey(x0, y);
    }
    letters += ink && !inLetter ? 1 : 0;
    inLetter = ink;
  }
  return letters;
}

// The host on the X server and, once it hosts, the client joining it from the command
// line. With `singlePlayerFirst` the host starts the sample episode (Enter three times at
// the title) before it hosts.
class NetworkJoinProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    m_display = qenTest::OpenDisplayPointerCentred(m_x, why);
    ASSERT_NE(m_display, nullptr) << why;
  }
  void TearDown() override {
    m_client.Stop();
    m_host.Stop();
    if (m_display != nullptr) {
      m_x.closeDisplay(m_display);
    }
  }

  void HostAndJoin(bool singlePlayerFirst) {
    m_host.Start({}, {"DISPLAY=" + qenTest::XDisplay(), "SDL_VIDEODRIVER=x11"});
    ASSERT_GT(m_host.child.pid, 0);
    ASSERT_TRUE(m_host.WaitForLine("State: gamestate 1")) << m_host.Shown();
    // The title's menu takes keys once it is up: a second of the host's tics at the title.
    ASSERT_TRUE(m_host.WaitFor([](const std::string& log) {
      return StatesAfter(log, log.find("State: gamestate 1")) >= 60;
    })) << m_host.Shown();
    if (singlePlayerFirst) {
      Keys({XK_Return, XK_Return, XK_Return});
      ASSERT_TRUE(m_host.WaitForLine("State: gamestate 2 sector")) << m_host.Shown();
    }
    // The console: `spawnipserver`, Enter, closed again.
    Keys({XK_grave});
    for (const char letter : std::string("spawnipserver")) {
      Key(static_cast<KeySym>(letter), 3);
    }
    Keys({XK_Return, XK_grave});
    std::string port;
    const std::regex spawned("Server spawned on port (\\d+)");
    ASSERT_TRUE(m_host.WaitFor([&](const std::string& log) {
      std::smatch match;
      if (std::regex_search(log, match, spawned)) {
        port = match[1].str();
      }
      return !port.empty();
    })) << m_host.Shown();
    m_hosted = m_host.folders.Log().size();
    m_lettersBeforeJoin = MessageLineLetters(m_x, m_display);
    m_client.Start({"-connect", "127.0.0.1:" + port}, {"SDL_VIDEODRIVER=offscreen"});
    ASSERT_GT(m_client.child.pid, 0);
  }

  // Each key tapped on the host, held two of its tics, then `pauseTics` of them for it to
  // take the key (a menu page opens).
  void Keys(std::initializer_list<KeySym> keys, int pauseTics = 42) {
    for (const KeySym key : keys) {
      Key(key, pauseTics);
    }
  }
  void Key(KeySym key, int pauseTics) {
    const KeyCode code = m_x.keysymToKeycode(m_display, key);
    m_x.fakeKey(m_display, code, True, 0);
    m_x.flush(m_display);
    m_host.WaitTics(2);
    m_x.fakeKey(m_display, code, False, 0);
    m_x.flush(m_display);
    m_host.WaitTics(pauseTics);
  }

  qenTest::xTestCalls_t m_x;
  Display* m_display = nullptr;
  joinProgram_t m_host, m_client;
  size_t m_hosted = 0;  // the host's log up to its "Server spawned" line
  int m_lettersBeforeJoin = -1;  // on the host's message line as the client starts
};

// Hosting at the title, the client connected, then "New Game" on the host: the multiplayer
// setup page (Left makes its game "Cooperative", Down and Left its monsters "None", so
// that no player dies while the other's program, slower on a busy machine, comes into the
// level; Up twice goes round to "Continue"), the episode and the difficulty. Both play the
// level, each seeing the other player.
TEST_F(NetworkJoinProcessTest, AClientJoinedAtTheTitleEntersTheHostsNewGame) {
  ASSERT_NO_FATAL_FAILURE(HostAndJoin(false));
  ASSERT_TRUE(m_client.WaitForLine("\nConnected!\n")) << m_client.Shown();
  ASSERT_TRUE(m_host.WaitForLine("\nGot new connect, node 1\n")) << m_host.Shown();
  Keys({XK_Return, XK_Left, XK_Down, XK_Left, XK_Up, XK_Up, XK_Return, XK_Return, XK_Return});
  // In play with a body, the other player listed.
  const auto playingWith = [](const char* other) {
    return [other](const std::string& log) {
      const std::string state = LastState(log);
      return state.find("State: gamestate 2 sector") == 0 &&
             state.find(std::string("players ") + other) != std::string::npos;
    };
  };
  EXPECT_TRUE(m_host.WaitFor(playingWith("1:"))) << m_host.Shown();
  EXPECT_TRUE(m_client.WaitFor(playingWith("0:"))) << m_client.Shown();
  // The level without its monsters, as set up.
  const std::string hostState = LastState(m_host.folders.Log());
  const size_t dudes = hostState.find(" ; dudes");
  EXPECT_TRUE(dudes != std::string::npos && hostState.substr(dudes) == " ; dudes") << hostState;
  m_client.Stop();
  m_host.Stop();
  const std::string host = m_host.folders.Log(), client = m_client.folders.Log();
  EXPECT_EQ(host.find(NO_PLAYER), std::string::npos) << m_host.Shown();
  EXPECT_EQ(client.find(NO_PLAYER), std::string::npos) << m_client.Shown();
  EXPECT_TRUE(m_host.EndedCleanly()) << m_host.Shown();
  EXPECT_TRUE(m_client.EndedCleanly()) << m_client.Shown();
}

// A single-player game in play, then `spawnipserver`: the client is refused with the
// reason in its log and stays at the title; the host's player is told why, and the host plays
// on in the same level, never through a level start.
TEST_F(NetworkJoinProcessTest, AClientOfASinglePlayerGameInPlayIsRefusedAndTheGameGoesOn) {
  ASSERT_NO_FATAL_FAILURE(HostAndJoin(true));
  const std::string refused =
      "\nFailed to connect: Game in progress : Cannot add players to a single-player game in progress\n";
  const std::string told = "\nCannot add players to a single-player game in progress\n";
  EXPECT_TRUE(m_client.WaitForLine(refused)) << m_client.Shown();
  EXPECT_TRUE(m_host.WaitForLine(told)) << m_host.Shown();
  // The host's player reads it on the screen while it stands (five seconds of the host's
  // tics): the HUD's message line, empty before.
  int letters = -1;
  m_host.WaitFor([&](const std::string& log) {
    letters = MessageLineLetters(m_x, m_display);
    const size_t at = log.find(told);
    return letters >= 30 || at == std::string::npos || StatesAfter(log, at) >= 300;
  });
  EXPECT_LT(m_lettersBeforeJoin, 5);
  EXPECT_GE(letters, 30) << "the refusal's letters on the host's screen (before the join: " << m_lettersBeforeJoin
                         << ")";
  // A second of tics on both after the refusal, for what would follow it.
  for (joinProgram_t* program : {&m_host, &m_client}) {
    const std::string& line = program == &m_host ? told : refused;
    EXPECT_TRUE(program->WaitFor([&line](const std::string& log) {
      const size_t at = log.find(line);
      return at != std::string::npos && StatesAfter(log, at) >= 60;
    }));
  }
  m_client.Stop();
  m_host.Stop();
  const std::string host = m_host.folders.Log(), client = m_client.folders.Log();
  const std::string hosting = host.substr(m_hosted);
  std::smatch left;
  EXPECT_FALSE(std::regex_search(hosting, left, std::regex("State: gamestate [^2]"))) << left.str();
  EXPECT_EQ(LastState(client), "State: gamestate 1") << m_client.Shown();
  EXPECT_EQ(client.find("\nConnected!\n"), std::string::npos) << m_client.Shown();
  EXPECT_EQ(host.find("Got new connect"), std::string::npos) << m_host.Shown();
  EXPECT_EQ(host.find(NO_PLAYER), std::string::npos) << m_host.Shown();
  EXPECT_EQ(client.find(NO_PLAYER), std::string::npos) << m_client.Shown();
  EXPECT_TRUE(m_host.EndedCleanly()) << m_host.Shown();
  EXPECT_TRUE(m_client.EndedCleanly()) << m_client.Shown();
}

}  // namespace
