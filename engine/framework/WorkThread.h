#pragma once
// Work threads: persistent threads that sleep until another thread wakes them, do one
// unit of work (the virtual Run), report that they are idle again and go back to sleep.
// The engine has two kinds: the game thread, which runs the due tics and draws one frame
// per main-loop pass, and the job manager's job threads.
//
// Protocol: the done signal (manual reset) is raised while the thread is idle; the wake
// signal (automatic reset) makes it look at its flags. The flags are guarded by the
// thread's own mutex, which is always taken before a signal's mutex, never the other way.
// Exactly one thread wakes a given work thread.
//
// A C++ exception that escapes Run is handled on the work thread: a qenException ends
// the process with its message through the platform application's Error; any other
// exception goes to the crash filter first: when it accepts, the thread finishes with its
// crashed flag set for the owner to act on; otherwise (the default) the exception leaves
// the thread and the crash writer's handler for uncaught exceptions ends the process.
//
// Derived classes must stop their thread in their own destructor (StopAndJoin), so that
// Run never runs on a half-destroyed object.

#include <atomic>
#include <cstdint>

#include "engine/common/Str.h"
#include "engine/framework/Signal.h"
#include "engine/platform/Thread.h"

class qenStatGroup;
class qenStatPerformanceTimer;

class qenWorkThread {
 public:
  qenWorkThread();
  virtual ~qenWorkThread();
  qenWorkThread(const qenWorkThread&) = delete;
  qenWorkThread& operator=(const qenWorkThread&) = delete;

  // One unit of work on the work thread; its last result becomes the thread's exit code.
  virtual int32_t Run() { return 0; }

  // Starts the thread and returns once it is idle. False when it is already running or
  // the thread cannot be created. A thread of an earlier start is joined first.
  bool Start(const char* name);
  // Requests one unit of work.
  void Wake();
  // Requests the thread's end, wakes it and waits until it has finished its current
  // work. Nothing when it is not running or a stop was already requested. Does not join.
  void Stop();

  // The function the thread runs; its result becomes the thread's exit code.
  int32_t ThreadMain();

  bool IsRunning() const { return m_bRunning.load(); }
  bool IsCrashed() const { return m_bCrashed.load(); }
  bool IsStopRequested() const { return m_bStopRequested.load(); }
  // True while the thread has no work (or has finished).
  bool IsIdle() { return m_doneSignal.Wait(0); }
  // Waits until the thread is idle; false when `milliseconds` passed first.
  bool WaitIdle(int32_t milliseconds = qenSignal::WAIT_INFINITE) { return m_doneSignal.Wait(milliseconds); }
  qenSignal& GetDoneSignal() { return m_doneSignal; }
  qenSignal& GetWakeSignal() { return m_wakeSignal; }
  const char* GetName() const { return m_name.c_str(); }
  // Null before the first start and after the join.
  qenThreadHandle GetThreadHandle() const { return m_pThread; }
  // How many times Run has been called since construction.
  uint64_t GetRunCount() const { return m_runCount.load(); }

  // Sees a non-engine exception that escaped Run, on the work thread, with a description
  // ("std::exception: <what>" or "unknown exception"); writes the crash log. True accepts
  // it (the thread finishes with crashed set); false lets it through to std::terminate.
  using crashFilterFn_t = bool (*)(qenWorkThread& thread, const char* description);
  // Installs a filter (null restores the default, which logs the description and lets
  // the exception through); returns the previous one.
  static crashFilterFn_t SetCrashFilter(crashFilterFn_t filter);

  // Stop, then join the thread when one exists. A stopped thread left unjoined keeps its
  // resources until the next Start, and a forked child reports it as leaked.
  void StopAndJoin();

 private:
  static int32_t ThreadFunction(void* argument);
  void JoinIfStarted();

  qenThreadHandle m_pThread = nullptr;
  qenMutexHandle m_pMutex = nullptr;
  qenSignal m_doneSignal{true};
  qenSignal m_wakeSignal{false};
  std::atomic<bool> m_bRunning{false};
  std::atomic<bool> m_bCrashed{false};
  std::atomic<bool> m_bStopRequested{false};
  bool m_bWakePending = false;  // under m_pMutex
  std::atomic<uint64_t> m_runCount{0};
  qenStr m_name;
};

// What a game frame calls into. The engine supplies the implementation; every operation
// does nothing by default, so a game thread without a host only keeps its timing.
class qenGameThreadHost {
 public:
  virtual ~qenGameThreadHost() = default;

  // Tics per second (cl_engineHZ).
  virtual double GetTicRate() { return 60.0; }
  // The network layer's per-frame receive and send steps, with the frame's span in seconds.
  virtual void ReceiveNetwork(double /*span*/) {}
  virtual void SendNetwork(double /*span*/) {}
  // The console's per-tic step (caret blink).
  virtual void TickConsole() {}
  // The game loop's Tick with the game clock in milliseconds.
  virtual void TickGame(int64_t /*gameClock*/) {}
  // The vibration players' update.
  virtual void UpdateVibration() {}
  // One tic has run: the engine adds 1 to its tic count.
  virtual void TicDone() {}
  // Issue the start-of-frame render command (frame timing).
  virtual void BeginFrame() {}
  // The game loop's Draw.
  virtual void DrawGame() {}
  // Issue the end-of-frame render command (console, stat overlay, cursor, frame timing).
  virtual void EndFrame() {}
  // One frame has been drawn: the engine adds 1 to its frame count.
  virtual void FrameDone() {}
  // The audio system's per-frame update and the music volume.
  virtual void UpdateAudio() {}
  // Main thread, while it waits for the frame: when render commands from the game thread
  // are on and a flush is requested (the 32-bit flag is 1), execute the current list at
  // once and set the flag to 0.
  virtual void ServeFlush() {}
};

// The game thread: each unit of work is one game frame (the due tics, then one drawn frame).
class qenGameThread : public qenWorkThread {
 public:
  qenGameThread() = default;
  ~qenGameThread() override;

  // One frame; on the game thread, or on the main thread when the game runs inline.
  // Returns 0. A qenException ends the frame where it was thrown and is kept
  // (HasException, GetExceptionText); other exceptions leave Run.
  int32_t Run() override;

  // The main thread's wait for the frame: polls the done signal and serves render-command
  // flushes between polls, until the frame is finished or the thread is stopping.
  void WaitForFrame();

  // The bracket around the game's Draw.
  void BeginFrame();
  void EndFrame();
  // One tic on the calling thread: console tick, game tick, vibration update.
  void RunTic();

  // Written by the main loop while the thread is idle, before each wake (initially 1).
  void SetTicCount(int32_t tics) { m_ticCount = tics; }
  int32_t GetTicCount() const { return m_ticCount; }

  // Read by the main loop after WaitForFrame.
  bool HasException() const { return m_bExceptionCaught; }
  const qenStr& GetExceptionText() const { return m_exceptionText; }
  void ClearException() {
    m_bExceptionCaught = false;
    m_exceptionText = "";
  }

  // The host stays owned by the caller; null makes the frame do timing only.
  void SetHost(qenGameThreadHost* host) { m_pHost = host; }
  qenGameThreadHost* GetHost() const { return m_pHost; }

 private:
  qenGameThreadHost* Host() { return m_pHost ? m_pHost : &m_nullHost; }

  int32_t m_ticCount = 1;
  bool m_bExceptionCaught = false;
  qenStr m_exceptionText;
  qenGameThreadHost* m_pHost = nullptr;
  qenGameThreadHost m_nullHost;
};

// The engine's statistics group "Engine" (key "engine") and its game-thread timers, each
// created on first use.
qenStatGroup* GetEngineStatGroup();
qenStatPerformanceTimer& GetGameThreadTimeStat();       // "Game Thread Time"
qenStatPerformanceTimer& GetGameThreadStallTimeStat();  // "Game Thread Stall Time"
qenStatPerformanceTimer& GetGameDrawTimeStat();         // "Game Draw Time"
qenStatPerformanceTimer& GetGameIdleTimeStat();         // "Game Idle Time"
