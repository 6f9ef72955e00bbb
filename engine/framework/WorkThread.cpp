/*
 * Runs units of work on a persistent thread and builds the game's frame on top of it. A waker sets
 * a pending flag under the mutex, lowers the done signal and raises the wake signal; the thread's
 * loop takes the flag, calls Run, and raises done once it finds nothing more pending. Stopping
 * uses the same path with an extra flag. The game thread's Run spends the tic count on game tics,
 * then draws one frame, timing both halves with statistics that are also defined here.
 */
#include "engine/framework/WorkThread.h"

#include <atomic>
#include <exception>

#include "engine/common/Assert.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/Interpolation.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Timer.h"
#include "engine/platform/windows/CrashLog.h"

namespace {

// Lets the exception through: the crash writer's handler for uncaught exceptions writes
// the crash log and ends the process (with the game-thread message on "game_thread").
bool DefaultCrashFilter(qenWorkThread& thread, const char* description) {
  qenPlatform::cApp->Warning("qenWorkThread::ThreadMain: %s crashed: %s\n", thread.GetName(), description);
  return false;
}

std::atomic<qenWorkThread::crashFilterFn_t> g_crashFilter{DefaultCrashFilter};

}  // namespace

qenWorkThread::crashFilterFn_t qenWorkThread::SetCrashFilter(crashFilterFn_t filter) {
  // Null is replaced before the exchange, so ThreadMain can call the loaded filter without a
  // check.
  return g_crashFilter.exchange(filter ? filter : DefaultCrashFilter);
}

qenWorkThread::qenWorkThread() { m_pMutex = qenPlatform::cThread->CreateMutex(); }

qenWorkThread::~qenWorkThread() {
  // Harmless after a derived destructor has done the same: Stop sees a thread that is not running
  // and the handle is already null.
  StopAndJoin();
  m_doneSignal.Clear();
  m_wakeSignal.Clear();
  qenPlatform::cThread->DestroyMutex(m_pMutex);
}

void qenWorkThread::StopAndJoin() {
  Stop();
  // Needed even after Stop, because done is raised shortly before ThreadMain returns, and a
  // crashed thread makes Stop return at once.
  JoinIfStarted();
}

void qenWorkThread::JoinIfStarted() {
  if (m_pThread) {
    qenPlatform::cThread->JoinThread(m_pThread, nullptr);
    m_pThread = nullptr;
  }
}

bool qenWorkThread::Start(const char* name) {
  if (m_bRunning) {
    return false;
  }
  JoinIfStarted();
  QEN_ASSERT(m_pMutex);
  if (!m_pMutex) {
    return false;
  }
  // Fresh signals for the new thread: the old one left done raised.
  m_doneSignal.Clear();
  m_wakeSignal.Clear();
  m_bWakePending = false;
  m_bCrashed = false;
  // A stop flag left from the last run would end the new thread on its first wake.
  m_bStopRequested = false;
  m_name = name ? name : "";
  m_bRunning = true;
  m_pThread = qenPlatform::cThread->CreateThread(name, this, ThreadFunction);
  if (!m_pThread) {
    // Waiting for a thread that never came would hang the caller.
    m_bRunning = false;
    qenPlatform::cApp->Warning("qenWorkThread::Start: unable to create thread %s\n", m_name.c_str());
    return false;
  }
  // The new thread's first pass finds nothing pending and raises done, which ends this wait.
  m_doneSignal.Wait(qenSignal::WAIT_INFINITE);
  return true;
}

// Requests are not counted: two calls before the loop takes the flag give one Run, while a call
// during Run gives another one afterwards. The thread must be running, since after its end nothing
// raises done again.
void qenWorkThread::Wake() {
  qenScopedMutexLock lock(m_pMutex);
  m_bWakePending = true;
  // Lowered by the waker, not the worker, so that a WaitIdle right after Wake cannot mistake the
  // previous idle state for finished work.
  m_doneSignal.Clear();
  m_wakeSignal.Raise();
}

void qenWorkThread::Stop() {
  {
    qenScopedMutexLock lock(m_pMutex);
    if (!m_bRunning || m_bStopRequested) {
      return;
    }
    // The loop looks at the stop flag only after taking a pending request; without this it would
    // go back to sleep.
    m_bWakePending = true;
    m_doneSignal.Clear();
    m_bStopRequested = true;
    m_wakeSignal.Raise();
  }
  // Waits outside the lock because the thread needs the mutex to raise done. For the same reason
  // of waiting on itself, Run must not call Stop on its own thread.
  m_doneSignal.Wait(qenSignal::WAIT_INFINITE);
}

int32_t qenWorkThread::ThreadFunction(void* argument) {
  return static_cast<qenWorkThread*>(argument)->ThreadMain();
}

int32_t qenWorkThread::ThreadMain() {
  // A stack overflow on this thread must still reach the crash writer.
  qenCrash::PrepareThread();
  int32_t result = 0;
  for (;;) {
    qenPlatform::cThread->LockMutex(m_pMutex);
    if (!m_bWakePending) {
      // Raised under the same lock as the check, so no Wake can fall in between and have its
      // cleared done signal raised again with work still pending.
      m_doneSignal.Raise();
      // A Wake arriving between this unlock and the wait leaves the signal raised, so the wait
      // returns at once.
      qenPlatform::cThread->UnlockMutex(m_pMutex);
      // A wake without a pending request only repeats the check.
      m_wakeSignal.Wait(qenSignal::WAIT_INFINITE);
      continue;
    }
    m_bWakePending = false;
    m_wakeSignal.Clear();
    qenPlatform::cThread->UnlockMutex(m_pMutex);

    // Tested before Run, so work requested but not yet begun is dropped by a stop; a Run in
    // progress is completed first.
    if (m_bStopRequested) {
      break;
    }

    bool crashed = false;
    // The qenException handler must come first: the class derives from std::exception and would
    // otherwise go to the crash filter.
    try {
      m_runCount++;
      result = Run();
    } catch (const qenException& e) {
      qenPlatform::cApp->Error("qenWorkThread::ThreadMain: exception on %s - %s\n", m_name.c_str(),
                               e.GetMessage());
    } catch (const std::exception& e) {
      qenStr description("std::exception: ");
      description += e.what();
      if (!g_crashFilter.load()(*this, description.c_str())) {
        throw;
      }
      crashed = true;
    } catch (...) {
      if (!g_crashFilter.load()(*this, "unknown exception")) {
        throw;
      }
      crashed = true;
    }
    if (crashed) {
      qenScopedMutexLock lock(m_pMutex);
      m_bCrashed = true;
      m_bWakePending = false;
      // Makes a later Stop return without waiting and lets WaitForFrame leave its loop.
      m_bStopRequested = true;
      m_wakeSignal.Clear();
      break;
    }
    qenPlatform::cThread->Yield();
  }
  {
    // Cleared under the mutex so that a Stop racing with the end sees a finished thread.
    qenScopedMutexLock lock(m_pMutex);
    m_bRunning = false;
    m_doneSignal.Raise();
  }
  return result;
}

// ---------------------------------------------------------------------------------------

qenStatGroup* GetEngineStatGroup() {
  static qenStatGroup group("Engine", "engine");
  return &group;
}

qenStatPerformanceTimer& GetGameThreadTimeStat() {
  // Asking for the group here has it constructed before the timer, and therefore destroyed after
  // it.
  static qenStatPerformanceTimer stat("Game Thread Time", GetEngineStatGroup());
  return stat;
}

qenStatPerformanceTimer& GetGameThreadStallTimeStat() {
  static qenStatPerformanceTimer stat("Game Thread Stall Time", GetEngineStatGroup());
  return stat;
}

qenStatPerformanceTimer& GetGameDrawTimeStat() {
  static qenStatPerformanceTimer stat("Game Draw Time", GetEngineStatGroup());
  return stat;
}

qenStatPerformanceTimer& GetGameIdleTimeStat() {
  static qenStatPerformanceTimer stat("Game Idle Time", GetEngineStatGroup());
  return stat;
}

namespace {
// The group and its timers exist before Init, in this order.
[[maybe_unused]] const bool g_engineStatsTouched = [] {
  GetEngineStatGroup();
  GetGameThreadTimeStat();
  GetGameThreadStallTimeStat();
  GetGameDrawTimeStat();
  GetGameIdleTimeStat();
  return true;
}();
}  // namespace

qenGameThread::~qenGameThread() { StopAndJoin(); }

int32_t qenGameThread::Run() {
  qenGameThreadHost* host = Host();
  qenStatPerformanceTimer& threadTime = GetGameThreadTimeStat();
  qenStatPerformanceTimer& drawTime = GetGameDrawTimeStat();
  // These flags tell the code after the handler which timer a qenException left running.
  bool inThreadTime = false;
  bool inDrawTime = false;
  try {
    threadTime.Start();
    inThreadTime = true;
    // Copied because the loop counts m_ticCount down to 0. With 3 tics at a rate of 60, span is
    // 3/60 = 0.05 seconds, and both network steps receive it. With 0 tics the network steps are
    // skipped but a frame is still drawn.
    const int32_t n = m_ticCount;
    const double rate = host->GetTicRate();
    const double span = rate > 0.0 ? (1.0 / rate) * n : 0.0;
    if (n >= 1) {
      host->ReceiveNetwork(span);
    }
    while (m_ticCount >= 1) {
      const int64_t gameClock = Timer_Milliseconds();
      qen::cInterpolantManager->BeginTic(gameClock);
      host->TickConsole();
      host->TickGame(gameClock);
      host->UpdateVibration();
      host->TicDone();
      // Lowered only after the tic is complete: an exception in the second of 3 tics leaves the
      // count at 2.
      m_ticCount--;
    }
    if (n >= 1) {
      host->SendNetwork(span);
    }
    inThreadTime = false;
    threadTime.Stop();
    drawTime.Start();
    inDrawTime = true;
    qen::cInterpolantManager->BeginDraw();
    BeginFrame();
    host->DrawGame();
    EndFrame();
    host->FrameDone();
    qen::cInterpolantManager->EndDraw();
    inDrawTime = false;
    drawTime.Stop();
    host->UpdateAudio();
    // Comes on top of the call in each tic, so a frame with 3 tics updates vibration 4 times.
    host->UpdateVibration();
  } catch (const qenException& e) {
    // Caught here, the exception does not reach ThreadMain's handler, and the thread lives on for
    // the next frame. These are plain fields, so another thread may read them only once done is
    // raised.
    m_bExceptionCaught = true;
    m_exceptionText = e.GetMessage();
  }
  if (inThreadTime) {
    threadTime.Stop();
  }
  if (inDrawTime) {
    drawTime.Stop();
  }
  return 0;
}

void qenGameThread::WaitForFrame() {
  qenStatPerformanceTimer& stall = GetGameThreadStallTimeStat();
  stall.Start();
  while (!IsStopRequested()) {
    // Polls instead of blocking, since ServeFlush has to run on this thread while the frame is
    // still in progress.
    if (GetDoneSignal().Wait(0) || IsStopRequested()) {
      break;
    }
    Host()->ServeFlush();
    qenPlatform::cThread->Yield();
  }
  stall.Stop();
}

void qenGameThread::BeginFrame() { Host()->BeginFrame(); }

void qenGameThread::EndFrame() { Host()->EndFrame(); }

// Unlike the loop in Run, this leaves m_ticCount alone and calls neither BeginTic nor TicDone.
void qenGameThread::RunTic() {
  qenGameThreadHost* host = Host();
  host->TickConsole();
  host->TickGame(Timer_Milliseconds());
  host->UpdateVibration();
}
