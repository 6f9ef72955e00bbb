/*
 * Drives the worker thread through starting, waking, stopping, crashing and restarting, then the
 * game thread through whole frames. Small test doubles stand at the edges: a worker that counts
 * its runs or throws on demand, a thread layer that fails to create threads, a crash filter that
 * records, and a host that logs each call of a frame as text. The usual path is Start, then Wake,
 * then a wait for idle, and only then a look at the results. Game thread tests run on a fake
 * nanosecond clock held in a global, so tic times come out the same on each run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/framework/base/Exception.h"
#include "engine/framework/Interpolation.h"
#include "engine/framework/WorkThread.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Timer.h"
#include "engine/platform/windows/CrashLog.h"
#include "tests/support/QenTest.h"

namespace {

// The value of throwWhat picks how a run ends: 1 a standard exception, 2 a plain int, 3 an engine
// exception, and otherwise the result 7. Both fields are atomic because the test thread touches
// them while the worker exists.
class CountingThread : public qenWorkThread {
 public:
  // The join has to happen in this destructor: by the time the base destructor runs, the counters
  // are gone and Run no longer resolves to this class.
  ~CountingThread() override { StopAndJoin(); }
  int32_t Run() override {
    // Counted ahead of the throws, so a run that ends in an exception counts too.
    runs++;
    if (throwWhat == 1) {
      throw std::runtime_error("boom");
    }
    if (throwWhat == 2) {
      throw 42;
    }
    if (throwWhat == 3) {
      throw qenException("bad thing");
    }
    return 7;
  }
  std::atomic<int> runs{0};
  std::atomic<int> throwWhat{0};
};

TEST(qenWorkThreadTest, StartStopAndRestart) {
  CountingThread thread;
  thread.Stop();  // never started: nothing
  EXPECT_FALSE(thread.IsRunning());

  ASSERT_TRUE(thread.Start("worker"));
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_TRUE(thread.IsIdle());
  EXPECT_STREQ(qenPlatform::cThread->GetThreadName(thread.GetThreadHandle()), "worker");
  qenThreadHandle first = thread.GetThreadHandle();
  EXPECT_FALSE(thread.Start("other"));  // running: nothing changes
  EXPECT_EQ(thread.GetThreadHandle(), first);
  EXPECT_STREQ(thread.GetName(), "worker");

  for (int i = 1; i <= 50; i++) {
    thread.Wake();
    thread.WaitIdle();
    // One wake must give exactly one run. If WaitIdle returned before the wake was taken up, the
    // count would still be i - 1 here.
    ASSERT_EQ(thread.runs.load(), i);
  }

  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
  // The stop request outlives the stop; it is the next Start that clears it, as the check after
  // the restart shows.
  EXPECT_TRUE(thread.IsStopRequested());
  EXPECT_TRUE(thread.IsIdle());
  thread.Stop();  // second stop: nothing
  EXPECT_EQ(thread.runs.load(), 50);

  // A new start joins the old thread and gives the last Run's result as its exit code.
  ASSERT_TRUE(thread.Start("worker2"));
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_FALSE(thread.IsStopRequested());
  thread.Wake();
  thread.WaitIdle();
  EXPECT_EQ(thread.runs.load(), 51);
}

// The real thread layer, except that no thread can be created.
class NoThreadsLayer : public qenPlatformThread {
 public:
  explicit NoThreadsLayer(qenPlatformThread* real) : m_real(real) {}
  void InitMainThread() override { m_real->InitMainThread(); }
  bool IsInMainThread() override { return m_real->IsInMainThread(); }
  bool IsCurrentThread(qenThreadHandle t) override { return m_real->IsCurrentThread(t); }
  // A null handle is how creation reports failure. The other calls forward unchanged, so handles
  // mean the same to this layer and to the one it wraps.
  qenThreadHandle CreateThread(const char*, void*, qenThreadFunc_t) override { return nullptr; }
  const char* GetThreadName(qenThreadHandle t) override { return m_real->GetThreadName(t); }
  void JoinThread(qenThreadHandle t, int32_t* code) override { m_real->JoinThread(t, code); }
  bool DetachThread(qenThreadHandle t) override { return m_real->DetachThread(t); }
  void Yield() override { m_real->Yield(); }
  qenMutexHandle CreateMutex() override { return m_real->CreateMutex(); }
  int32_t LockMutex(qenMutexHandle m, bool tryLock) override { return m_real->LockMutex(m, tryLock); }
  int32_t UnlockMutex(qenMutexHandle m) override { return m_real->UnlockMutex(m); }
  void DestroyMutex(qenMutexHandle m) override { m_real->DestroyMutex(m); }
  qenConditionHandle CreateCondition() override { return m_real->CreateCondition(); }
  void DestroyCondition(qenConditionHandle c) override { m_real->DestroyCondition(c); }
  int32_t SignalCondition(qenConditionHandle c) override { return m_real->SignalCondition(c); }
  int32_t BroadcastCondition(qenConditionHandle c) override { return m_real->BroadcastCondition(c); }
  int32_t WaitCondition(qenConditionHandle c, qenMutexHandle m, uint32_t ms, bool forever) override {
    return m_real->WaitCondition(c, m, ms, forever);
  }
  qenPlatformThreadAffinity* GetAffinity() override { return m_real->GetAffinity(); }

 private:
  // Not owned; it must outlive this object.
  qenPlatformThread* m_real;
};

// Waiting for a thread that was never created would hang the caller.
TEST(qenWorkThreadTest, StartFailsWhenNoThreadCanBeCreated) {
  qenPlatformThread* real = qenPlatform::cThread;
  NoThreadsLayer layer(real);
  CountingThread thread;
  qenPlatform::cThread = &layer;
  const bool started = thread.Start("worker");
  // Put back before the first check. The layer is a local, and a failed ASSERT below returns from
  // the test, which must not leave the global pointing at it.
  qenPlatform::cThread = real;
  EXPECT_FALSE(started);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.GetThreadHandle(), nullptr);
  thread.Stop();
  // The real layer starts it afterwards.
  ASSERT_TRUE(thread.Start("worker"));
  thread.Wake();
  thread.WaitIdle();
  EXPECT_EQ(thread.runs.load(), 1);
}

TEST(qenWorkThreadTest, SpuriousWakeDoesNotRun) {
  CountingThread thread;
  ASSERT_TRUE(thread.Start("worker"));
  for (int i = 0; i < 20; i++) {
    // Raises the bare signal without going through Wake, so the thread is roused with no run asked
    // for.
    thread.GetWakeSignal().Raise();
    std::this_thread::yield();
  }
  // No run is expected, so there is nothing to wait on; the pause gives a wrong run time to show
  // up in the counter.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(thread.runs.load(), 0);
  EXPECT_EQ(thread.GetRunCount(), 0u);
  thread.Wake();
  thread.WaitIdle();
  EXPECT_EQ(thread.runs.load(), 1);
}

struct filterCall_t {
  std::mutex mutex;
  std::vector<std::string> seen;
  bool accept = true;
};
filterCall_t g_filter;

// Accepting the exception keeps the process alive: the thread ends as crashed and the test goes
// on. The recorded line is name, colon, description, as in "worker: unknown exception".
bool RecordingFilter(qenWorkThread& thread, const char* description) {
  std::lock_guard<std::mutex> lock(g_filter.mutex);
  g_filter.seen.push_back(std::string(thread.GetName()) + ": " + description);
  return g_filter.accept;
}

TEST(qenWorkThreadTest, ForeignExceptionFinishesTheThreadAsCrashed) {
  qenWorkThread::crashFilterFn_t previous = qenWorkThread::SetCrashFilter(RecordingFilter);
  {
    // The inner block releases the lock before a thread starts. Held any longer, it would block
    // the filter, which takes the same mutex.
    std::lock_guard<std::mutex> lock(g_filter.mutex);
    g_filter.seen.clear();
  }
  CountingThread thread;
  struct row_t {
    int what;
    const char* expected;
  };
  const row_t rows[] = {{1, "worker: std::exception: boom"}, {2, "worker: unknown exception"}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.expected);
    thread.throwWhat = row.what;
    ASSERT_TRUE(thread.Start("worker"));
    thread.Wake();
    thread.WaitIdle();
    // The thread has finished on its own: crashed and stopping, not running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The end of the thread is polled for separately after WaitIdle, with a limit so that a thread
    // that never ends fails the checks below and does not hang the test.
    while (thread.IsRunning() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.IsCrashed());
    EXPECT_TRUE(thread.IsStopRequested());
    thread.Stop();  // nothing to do
    std::lock_guard<std::mutex> lock(g_filter.mutex);
    ASSERT_FALSE(g_filter.seen.empty());
    EXPECT_EQ(g_filter.seen.back(), row.expected);
  }
  // A crashed thread can be started again.
  thread.throwWhat = 0;
  ASSERT_TRUE(thread.Start("worker"));
  EXPECT_FALSE(thread.IsCrashed());
  thread.Wake();
  thread.WaitIdle();
  EXPECT_TRUE(thread.IsRunning());
  qenWorkThread::SetCrashFilter(previous);
}

TEST(qenWorkThreadDeathTest, EngineExceptionEndsTheProcessThroughError) {
  // In this style the child process runs the test binary afresh up to the death statement, and
  // does not carry on from a fork of a process that may hold threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child, which must exit with code 3 and print the text on stderr. The
  // long sleep only keeps the child alive for the other thread to end it; if that fails, the block
  // runs out and the test fails.
  EXPECT_EXIT(
      {
        CountingThread thread;
        thread.throwWhat = 3;
        thread.Start("worker");
        thread.Wake();
        thread.WaitIdle();
        std::this_thread::sleep_for(std::chrono::seconds(30));
      },
      ::testing::ExitedWithCode(3), "Error - qenWorkThread::ThreadMain: exception on worker - bad thing\n");
}

// By default a foreign exception leaves the thread and the crash writer ends the process,
// naming the game thread when it came from there.
TEST(qenWorkThreadDeathTest, ForeignExceptionReachesTheCrashWriter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  qenTest::TempDir output;
  EXPECT_EXIT(
      {
        qenPlatform::cApp->SetOutputPath(output.Str().c_str());
        qenCrash::InstallHandlers();
        CountingThread thread;
        thread.throwWhat = 1;
        thread.Start("game_thread");
        thread.Wake();
        std::this_thread::sleep_for(std::chrono::seconds(30));
      },
      ::testing::ExitedWithCode(3), "Game thread crashed, exiting");
}

// ---------------------------------------------------------------------------------------

std::atomic<int64_t> g_nowNs{0};
// The clock source is a plain function, so its time lives in a global. It is atomic because
// TickGame may advance it on the game thread.
int64_t FakeClock() { return g_nowNs.load(); }

// Records every call; the test thread reads the log only while the game thread is idle.
class RecordingHost : public qenGameThreadHost {
 public:
  double GetTicRate() override { return 60.0; }
  void ReceiveNetwork(double span) override { Log("receive " + std::to_string(span)); }
  void SendNetwork(double span) override { Log("send " + std::to_string(span)); }
  void TickConsole() override { Log("console"); }
  void TickGame(int64_t gameClock) override {
    Log("tick " + std::to_string(gameClock));
    g_nowNs += 1000000;  // each tic takes a millisecond
    if (throwInTick) {
      throw qenException("tick failed 5");
    }
  }
  void UpdateVibration() override { Log("vibration"); }
  void TicDone() override { Log("ticdone"); }
  void BeginFrame() override { Log("begin"); }
  void DrawGame() override {
    Log("draw");
    // The draw blocks here until another thread calls ServeFlush. After the time limit it goes on
    // unserved, and the count of served flushes shows the failure.
    if (flushInDraw) {
      // Ask the main thread for a flush and wait until it is served, as the render
      // commands do.
      flushFlag = 1;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (flushFlag.load() == 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
    }
  }
  void EndFrame() override { Log("end"); }
  void FrameDone() override { Log("framedone"); }
  void UpdateAudio() override { Log("audio"); }
  void ServeFlush() override {
    if (flushFlag.load() == 1) {
      // Noted before the flag is cleared, since clearing it lets the drawing thread go on. Without
      // a pending request the call does nothing, so it may be made repeatedly.
      servedOn = std::this_thread::get_id();
      flushFlag = 0;
      flushesServed++;
    }
  }

  // Empties the log as it hands it out, so each check sees just the calls since the previous one.
  std::string Joined() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string out;
    for (const std::string& s : log) {
      out += s + ";";
    }
    log.clear();
    return out;
  }

  std::mutex mutex;
  std::vector<std::string> log;
  // These two switches are plain bools: the tests set them before the Run or Wake that makes use
  // of them.
  bool throwInTick = false;
  bool flushInDraw = false;
  std::atomic<uint32_t> flushFlag{0};
  std::atomic<int> flushesServed{0};
  std::thread::id servedOn;

 private:
  void Log(const std::string& s) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(s);
  }
};

class qenGameThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previous = Timer_SetClockSource(FakeClock);
    g_nowNs = 0;
    Timer_ResetClocks();
    (void)Timer_Milliseconds();
    // The clocks were reset and first read at 0, so moving on by 100 million nanoseconds makes the
    // first tic's clock 100 milliseconds.
    g_nowNs = 100 * 1000000LL;
    qen::cInterpolantManager->ResetTiming();
    m_game.SetHost(&m_host);
  }
  void TearDown() override {
    // Stopped first, so no game thread is still reading the clock or calling the host while the
    // timer is put back.
    m_game.Stop();
    qen::cInterpolantManager->ResetTiming();
    Timer_SetClockSource(m_previous);
    Timer_ResetClocks();
  }

  // Declared before the game thread and so destroyed after it, which keeps the host pointer valid
  // for the thread's whole life.
  RecordingHost m_host;
  qenGameThread m_game;
  timerClockSource_t m_previous = nullptr;
};

TEST_F(qenGameThreadTest, FrameRunsTheDueTicsThenDraws) {
  struct row_t {
    int32_t tics;
    const char* expected;
  };
  // The span is tics over tic rate: 2 / 60 gives 0.033333. The second tic reads 101 because the
  // first moved the fake clock on by a millisecond.
  const row_t rows[] = {
      {2,
       "receive 0.033333;console;tick 100;vibration;ticdone;console;tick 101;vibration;ticdone;"
       "send 0.033333;begin;draw;end;framedone;audio;vibration;"},
      // No tic due: no network step and no Tick, but a frame is drawn.
      {0, "begin;draw;end;framedone;audio;vibration;"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.tics);
    // Set again for each row, as the tics of the first row leave the clock at 102.
    g_nowNs = 100 * 1000000LL;
    m_game.SetTicCount(row.tics);
    // Called directly, with no thread started, so the whole frame runs on the test thread.
    EXPECT_EQ(m_game.Run(), 0);
    EXPECT_EQ(m_host.Joined(), row.expected);
    EXPECT_EQ(m_game.GetTicCount(), 0);
    EXPECT_FALSE(m_game.HasException());
  }
  // The interpolation manager saw the last tic's clock.
  EXPECT_EQ(qen::cInterpolantManager->GetTicTime(), 101);
}

TEST_F(qenGameThreadTest, EngineExceptionInTickSkipsTheDraw) {
  m_host.throwInTick = true;
  m_game.SetTicCount(3);
  m_game.Run();
  // The span covers all three due tics, 3 / 60, but the first one throws. Its vibration and
  // ticdone, the other two tics, the send and the draw are all dropped.
  EXPECT_EQ(m_host.Joined(), "receive 0.050000;console;tick 100;");
  // The engine exception does not leave Run; it is kept as text until ClearException.
  EXPECT_TRUE(m_game.HasException());
  EXPECT_STREQ(m_game.GetExceptionText().c_str(), "tick failed 5");
  m_game.ClearException();
  EXPECT_FALSE(m_game.HasException());
}

TEST_F(qenGameThreadTest, RunTicOnTheCallingThread) {
  m_game.RunTic();
  // A single tic made this way has no network step and no ticdone, unlike the tics within Run.
  EXPECT_EQ(m_host.Joined(), "console;tick 100;vibration;");
}

TEST_F(qenGameThreadTest, GameThreadServesFlushesWhileTheMainThreadWaits) {
  ASSERT_TRUE(m_game.Start("game_thread"));
  EXPECT_STREQ(qenPlatform::cThread->GetThreadName(m_game.GetThreadHandle()), "game_thread");
  m_host.flushInDraw = true;
  for (int frame = 0; frame < 3; frame++) {
    m_game.SetTicCount(1);
    m_game.Wake();
    // The game thread is stuck in its draw until this wait serves the flush, so a wait that merely
    // slept would stall each frame until the draw's time limit.
    m_game.WaitForFrame();
    EXPECT_TRUE(m_game.IsIdle());
  }
  EXPECT_EQ(m_host.flushesServed.load(), 3);
  EXPECT_EQ(m_host.servedOn, std::this_thread::get_id());
  EXPECT_EQ(m_host.flushFlag.load(), 0u);
  // The waits saw finished frames: every frame's draw and audio ran.
  const std::string log = m_host.Joined();
  size_t frames = 0;
  // Audio is logged once per frame, so its entries count the frames. Searching on from at + 1
  // keeps a hit from being found twice.
  for (size_t at = log.find("audio;"); at != std::string::npos; at = log.find("audio;", at + 1)) {
    frames++;
  }
  EXPECT_EQ(frames, 3u);

  // A stopping thread is not waited for.
  m_game.Stop();
  // Passes by returning; the test would hang here if the wait ignored the stop.
  m_game.WaitForFrame();
}

}  // namespace
