/*
 * Tests the engine object from start-up to shutdown, along with its saved state, screenshots, bug
 * reports, errors, timing rates and cursor. The edges of the engine are replaced by fakes that
 * append a line to the shared list returned by Steps, as do prints and warnings. Tests run an
 * engine call or a console command and then compare that list, or files in a temporary folder,
 * with what is expected. The list keeps growing during a test, so Steps is cleared where only the
 * next call should be judged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/framework/Archive.h"
#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/JobManager.h"
#include "engine/audio/Audio.h"
#include "engine/movie/Movie.h"
#include "engine/rhi/RHIAdapter.h"
#include "engine/rhi/null/NullRHI.h"
#include "tests/framework/EngineTestSupport.h"
#include "tests/support/QenTest.h"

using engineTest::EngineFixture;
using engineTest::Steps;

class EngineTest : public EngineFixture {
 protected:
  // The whole recorded line must be equal, including the prefix such as "print:" and the closing
  // newline.
  bool Saw(const std::string& step) {
    for (const std::string& s : Steps()) {
      if (s == step) {
        return true;
      }
    }
    return false;
  }
};

// The RHI back end, faked at its edge: the null device, recorded when it is chosen.
class recordingAdapter_t : public qenRHIAdapterBase {
 public:
  bool Init() override {
    Steps().push_back("rhi:Init");
    // Installing the null device here lets the renderer start without graphics hardware.
    qenRHI::UseNullAdapterForTests();
    return true;
  }
  const char* GetFamilyName() const override { return "recording"; }
};

// The movie player, recording its stop.
struct recordingMoviePlayer_t : qenMoviePlayer {
  void Stop() override { Steps().push_back("movie:Stop"); }
};

// Steps of the edges, the game and the engine's own lines, without the subsystems' chatter.
std::vector<std::string> EdgeSteps() {
  std::vector<std::string> steps;
  for (const std::string& step : Steps()) {
    // rfind with position 0 tests for a prefix: it can match only at the start of the line.
    const bool edge = step.rfind("app:", 0) == 0 || step.rfind("game:", 0) == 0 || step.rfind("rhi:", 0) == 0 ||
                      step.rfind("movie:", 0) == 0;
    if (edge || step == "print:Runtime Object Initialized\n" ||
        step == "print:Initializing RHI and renderer\n" || step == "print:Shutting down cvar system\n") {
      steps.push_back(step);
    }
  }
  return steps;
}

TEST_F(EngineTest, InitAndShutdownBringTheSubsystemsUpAndDownInOrder) {
  qenArray<qenRHIAdapterBase*> backEnds;
  // The registered back ends are set aside and replaced by a list holding just the recording
  // adapter, so start-up cannot choose a real device. The cvar set below names the family that the
  // adapter reports.
  qenRHIAdapterBase::TakeAdaptorListForTests(backEnds);
  recordingAdapter_t adapter;
  qenArray<qenRHIAdapterBase*> ours;
  ours.Append(&adapter);
  qenRHIAdapterBase::RestoreAdaptorListForTests(ours);
  Cvar_Set("r_rhirenderfamily", "recording");
  recordingMoviePlayer_t movies;
  qenMoviePlayer* previousMovies = qen::cMoviePlayer;
  qen::cMoviePlayer = &movies;

  qen::cEngine->Init();
  // The comparison is exact, so it fixes the order: the game starts before video, and the RHI
  // comes last.
  EXPECT_EQ(EdgeSteps(), (std::vector<std::string>{"print:Runtime Object Initialized\n", "game:Init",
                                                   "app:InitVideo", "print:Initializing RHI and renderer\n",
                                                   "rhi:Init"}));
  EXPECT_TRUE(qen::cJobManager->IsInit());
  EXPECT_NE(qen::cAudio, nullptr);
  EXPECT_TRUE(qenRHI::IsInitialised());
  EXPECT_NE(qenRenderCommandList::GetCurrentFrameData(), nullptr);

  // Quit: the game stops, then the application shuts the engine down.
  Steps().clear();
  qen::cEngine->Quit();
  EXPECT_EQ(EdgeSteps(), (std::vector<std::string>{"game:Stop", "app:Shutdown", "movie:Stop",
                                                   "app:ApplyRestartDisplayMode",
                                                   "print:Shutting down cvar system\n"}));
  EXPECT_FALSE(qen::cJobManager->IsInit());
  EXPECT_FALSE(qenRHI::IsInitialised());

  // The movie player and the adapter are locals of this test. The global pointer and the adapter
  // list must let go of them before they go out of scope, and later tests need the original back
  // ends again.
  qen::cMoviePlayer = previousMovies;
  qenRHI::cCtx = nullptr;
  qenRHI::cState = nullptr;
  qenRHI::cShaders = nullptr;
  qenRHIAdapterBase::TakeAdaptorListForTests(ours);
  qenRHIAdapterBase::RestoreAdaptorListForTests(backEnds);
}

TEST_F(EngineTest, TheQuitCommandGoesThroughTheApplication) {
  recordingMoviePlayer_t movies;
  qenMoviePlayer* previousMovies = qen::cMoviePlayer;
  qen::cMoviePlayer = &movies;
  Cmd_Execute("quit");
  // Restored before the checks, because the recording player is a local and must not stay
  // reachable through the global.
  qen::cMoviePlayer = previousMovies;
  EXPECT_TRUE(Saw("game:Stop"));
  EXPECT_TRUE(Saw("app:Shutdown"));
  EXPECT_TRUE(Saw("movie:Stop"));
  EXPECT_FALSE(qen::cEngine->InGameThread());
}

TEST_F(EngineTest, TheStateBlockRoundTripsBitExact) {
  qenEngineLocal& engine = qen::EngineLocal();
  // The values are picked to expose damage: both ends of the int range, negative numbers, and a
  // double one step above 1/3 that would not survive rounding through a shorter form. The lowest
  // int is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
  engine.m_nElapsedMs = 123456789;
  engine.m_nReservedA = -7;
  engine.m_dFrameTime = std::nextafter(1.0 / 3.0, 1.0);
  engine.m_nTicCount = 0x7fffffff;
  engine.m_nFrameCount = -1;
  engine.m_nReservedB = 42;
  engine.m_nReservedC = -2147483647 - 1;
  double frameTime = engine.m_dFrameTime;

  qenArchive save;
  // A block in front shows that the state can be read from the middle of a save. WriteState adds a
  // single block, a nested archive with seven blocks, one for each field set above.
  save.AddBlock("before", 6);
  engine.WriteState(save);
  ASSERT_EQ(save.GetBlockCount(), 2);

  // Clears the fields first, so values left over from the writing side cannot make the checks
  // pass. frameTime was copied earlier for the same reason.
  engine.ResetForTests();
  save.Rewind();
  save.ReadBlock();
  qenArchive state;
  ASSERT_TRUE(save.ReadArchive(state));
  EXPECT_EQ(state.GetBlockCount(), 7);
  engine.ReadState(state);
  EXPECT_EQ(engine.m_nElapsedMs, 123456789);
  EXPECT_EQ(engine.m_nReservedA, -7);
  EXPECT_EQ(std::memcmp(&engine.m_dFrameTime, &frameTime, sizeof(double)), 0);
  EXPECT_EQ(engine.m_nTicCount, 0x7fffffff);
  EXPECT_EQ(engine.m_nFrameCount, -1);
  EXPECT_EQ(engine.m_nReservedB, 42);
  EXPECT_EQ(engine.m_nReservedC, -2147483647 - 1);

  // The frame time is stored as the little-endian bytes of the double.
  int32_t size = 0;
  // The frame time is block 2, after the elapsed time and the first reserved value.
  const uint8_t* bytes = state.GetBlockData(2, &size);
  ASSERT_NE(bytes, nullptr);
  uint64_t bits = 0;
  std::memcpy(&bits, &frameTime, 8);
  // Byte i must hold bits 8*i to 8*i+7, so the lowest byte comes first. Using shifts keeps the
  // check independent of the byte order of the machine.
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(bytes[i], static_cast<uint8_t>(bits >> (8 * i)));
  }
}

TEST_F(EngineTest, AShortStateIsReportedAndReadsNothingBeyondIt) {
  qenArchive state;
  int32_t elapsed = 99;
  state.AddBlock(&elapsed, 4);
  // Only block 0 exists, so the elapsed time is read as 99, while the tic count has no block and
  // must keep this 5.
  qen::EngineLocal().m_nTicCount = 5;
  qenTest::AssertionCapture capture;
  qen::EngineLocal().ReadState(state);
  EXPECT_EQ(capture.Count(), 0u);  // a damaged save is bad data, not a broken caller
  EXPECT_TRUE(Saw("warning:qenArchive::GetBlock: no block 6 (the archive holds 1)\n"));
  EXPECT_EQ(qen::EngineLocal().m_nElapsedMs, 99);
  EXPECT_EQ(qen::EngineLocal().m_nTicCount, 5);
  EXPECT_TRUE(Saw("warning:qenEngineLocal::ReadState: state block 1 is missing or too short\n"));
}

TEST_F(EngineTest, ScreenshotsTakeTheFirstFreeNumberInTheBaseFolder) {
  qenTest::TempDir dir;
  cvarBasePath.Set(dir.Str().c_str());
  int written = 0;
  static int* s_written = &written;
  // The callback has no captures and reaches the counter through a static pointer. The static
  // initialiser runs only once, so the pointer is set again here in case the test runs more than
  // once in one process.
  s_written = &written;
  qen::EngineServices().writeBackBuffer = [](FILE* file, bool jpeg, bool opaque) {
    (*s_written)++;
    std::fputs(jpeg ? "jpeg" : "png", file);
    return opaque;
  };
  qen::EngineServices().backBufferReady = [] { return true; };

  // With 001 taken and 000 free, the next shot gets 000: the search starts from the lowest number
  // and does not continue after the highest.
  dir.Write("shot001.png", "x");
  qen::cEngine->TakeScreenshot();
  std::string first = dir.Str() + "/shot000.png";
  EXPECT_EQ(qenTest::ReadFileText(first), "png");
  EXPECT_TRUE(Saw("print:Saved Screenshot " + first + "\n"));

  // Numbers are counted per extension, so the existing shot000.png does not stop shot000.jpg from
  // being used.
  cvarSaveScreenshotsAsJPEG.Set("1");
  qen::cEngine->TakeScreenshot();
  EXPECT_EQ(qenTest::ReadFileText(dir.Path() / "shot000.jpg"), "jpeg");

  // A folder of the chosen name counts as free; opening it fails, which a warning says.
  std::filesystem::create_directory(dir.Path() / "shot001.jpg");
  Steps().clear();
  written = 0;
  qen::cEngine->TakeScreenshot();
  EXPECT_EQ(written, 0);
  EXPECT_EQ(Steps(), std::vector<std::string>{"warning:qenEngineLocal::TakeScreenshot: unable to open " + dir.Str() +
                                              "/shot001.jpg\n"});
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "shot001.jpg"));
  Steps().clear();

  // With all 1000 names taken nothing is written and nothing is said.
  std::filesystem::remove(dir.Path() / "shot001.jpg");
  // Fills shot000 to shot999, the full range of three digits. Empty files are enough, because a
  // name is taken as soon as it exists.
  for (int n = 0; n < 1000; n++) {
    char name[32];
    std::snprintf(name, sizeof(name), "shot%03d.jpg", n);
    dir.Write(name, "");
  }
  // An empty path is the sign that no number is free, and TakeScreenshot then returns without
  // calling the writer.
  EXPECT_EQ(qenEngineLocal::ChooseScreenshotPath(".jpg"), qenStr());
  qen::cEngine->TakeScreenshot();
  EXPECT_EQ(written, 0);
  EXPECT_TRUE(Steps().empty());
}

TEST_F(EngineTest, BugitWritesItsReportOnlyInsideTheBaseFolder) {
  qenTest::TempDir dir;
  std::filesystem::create_directories(dir.Path() / "base");
  cvarBasePath.Set((dir.Str() + "/base").c_str());

  // A title is a single word; with two words the command prints its usage and writes nothing.
  Cmd_Execute("bugit a b");
  EXPECT_EQ(Steps(), std::vector<std::string>{"print:bugit <title for the bug to report>\n"});

  Cmd_Execute("bugit crash1");
  std::string text = dir.Str() + "/base/crash1.txt";
  EXPECT_TRUE(std::filesystem::exists(text));
  // No back buffer here: the report goes without its picture, and says so.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "base" / "crash1.jpg"));
  EXPECT_TRUE(Saw("warning:qenEngineLocal::WriteBugReport: no picture of " + dir.Str() +
                  "/base/crash1.jpg: the window and its back buffer do not exist yet\n"));
  EXPECT_TRUE(Saw("print:Wrote " + text + "\n"));

  // The title becomes a file name in the base folder, so separators of either kind, a colon, the
  // names "." and "..", and an empty title are refused.
  struct row_t {
    const char* title;
    bool safe;
  } rows[] = {{"report", true}, {"..", false}, {".", false}, {"../escape", false}, {"a/b", false},
              {"a\\b", false},  {"/tmp/x", false}, {"c:x", false}, {"", false}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.title);
    EXPECT_EQ(qenEngineLocal::IsSafeBugReportTitle(row.title), row.safe);
  }
  Steps().clear();
  // Called directly, without the console command, to show that WriteBugReport checks the title
  // itself. Only the start of the warning is compared.
  qen::cEngine->WriteBugReport("../escape");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "escape.txt"));
  ASSERT_EQ(Steps().size(), 1u);
  EXPECT_EQ(Steps()[0].rfind("warning:qenEngineLocal::WriteBugReport: refusing the title \"../escape\"", 0), 0u);

  // A folder that cannot be written to.
  cvarBasePath.Set((dir.Str() + "/missing").c_str());
  Steps().clear();
  qen::cEngine->WriteBugReport("report");
  EXPECT_EQ(Steps(), std::vector<std::string>{"warning:Unable to open " + dir.Str() + "/missing/report.txt\n"});
}

TEST_F(EngineTest, ErrorThrowsTheFormattedMessageCutAt1023Characters) {
  try {
    qen::cEngine->Error("bad %s %d", "value", 3);
    // Reached only if Error returns, which it must not do.
    FAIL();
  } catch (const qenException& e) {
    EXPECT_STREQ(e.GetMessage(), "bad value 3");
  }
  // The long text arrives through "%s", so the limit applies to the formatted result: 1023 of the
  // 3000 characters remain.
  std::string longText(3000, 'x');
  try {
    qen::cEngine->Error("%s", longText.c_str());
    FAIL();
  } catch (const qenException& e) {
    EXPECT_EQ(std::string(e.GetMessage()), std::string(1023, 'x'));
  }
}

TEST_F(EngineTest, RatesFollowTheirVariables) {
  EXPECT_DOUBLE_EQ(qen::cEngine->GetMillisecondsPerTic(), 1000.0 / 60.0);
  EXPECT_DOUBLE_EQ(qen::cEngine->GetSecondsPerFrame(), 1.0 / 60.0);
  // The two rates are independent and use different units. Tics follow cvarEngineHZ in
  // milliseconds, 1000 / 30 here, and frames follow cvarEngineFPS in seconds, 1 / 144.
  cvarEngineHZ.Set("30");
  cvarEngineFPS.Set("144");
  EXPECT_DOUBLE_EQ(qen::cEngine->GetMillisecondsPerTic(), 1000.0 / 30.0);
  EXPECT_DOUBLE_EQ(qen::cEngine->GetSecondsPerFrame(), 1.0 / 144.0);
}

TEST_F(EngineTest, SetCursorKeepsOneReferenceAndRHIReleaseDropsIt) {
  auto* texture = new qenRefCountObject;
  // The test keeps a reference of its own, so the object outlives the cursor and can still be
  // examined after the release.
  texture->AddRef();
  qen::cEngine->SetCursor(texture, 3, 4);
  qen::cEngine->SetCursor(texture, 5, 6);
  // AddRef returns the new count and serves as a probe: one reference of the test, one of the
  // cursor and this one make 3. If the second SetCursor had leaked a reference, the result would
  // be 4.
  EXPECT_EQ(texture->AddRef(), 3);
  texture->Release();
  EXPECT_EQ(qen::EngineLocal().m_cursorHotX, 5);
  EXPECT_EQ(qen::EngineLocal().m_cursorHotY, 6);
  InvokeDelegate(EngineEvents(), "OnRHIRelease");
  EXPECT_EQ(qen::EngineLocal().m_cursorTexture.Get(), nullptr);
  // With the cursor's reference gone, the probe gives 2. The two releases below undo the probe and
  // then drop the test's own reference.
  EXPECT_EQ(texture->AddRef(), 2);
  texture->Release();
  texture->Release();
}
