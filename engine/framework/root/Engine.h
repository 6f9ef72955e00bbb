#pragma once
// The engine object: the single owner of the program's life once the platform
// application has started. It brings the engine services up in a fixed order (Init),
// runs the main loop (Run) with its game thread, takes everything down again (Shutdown)
// and offers the services many parts share: the game-thread test, the engine error,
// the software cursor, screenshots, bug reports, the engine's saved state and the
// frame-rate and tic-rate conversions.
//
// The engine drives the game through qenGameLoop, which the game implements; the one
// game object binds itself with qen::SetGameLoop before main.
//
// Start-up, shutdown and the main loop call each subsystem directly. Only the edges that
// tests replace (the configuration files and the window's back buffer) go through a small
// table, qen::EngineServices(); the window and input themselves are the platform's
// replaceable objects. The interface qenEngine, that table and the engine's counters are
// declared in EngineServices.h, which is all that the layers below this object include.
//
// Threading: Init, Shutdown, Run, Quit, StopGame, TakeScreenshot and WriteBugReport run
// on the main thread. InGameThread, Error, GetMillisecondsPerTic and GetSecondsPerFrame
// may be called from any thread. The counters and flags are plain fields: the tic and
// frame counts are written only by whichever thread runs the game frame, the frame-rate
// fields by the main thread while the game thread is idle.

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "engine/common/RefCount.h"
#include "engine/common/SharedPtr.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/WorkThread.h"
#include "engine/platform/services/PlatformApp.h"

class qenArchive;
class qenCvar;
class qenDelegateCallbackBase;
struct qenInputEvent_t;

// The engine's console variables.
extern qenCvar cvarEngineFPS;             // cl_engineFPS: render frames per second
extern qenCvar cvarEngineHZ;              // cl_engineHZ: game tics per second
extern qenCvar cvarMaxLateTics;           // cl_maxlatetics: most tics one pass runs
extern qenCvar cvarEngineNoSleep;         // cl_engineNoSleep: spin instead of yielding
extern qenCvar cvarSaveScreenshotsAsJPEG;  // cl_saveScreenshotsAsJPEG

// The interface through which the engine drives the game. The base gives empty bodies.
class qenGameLoop {
 public:
  virtual ~qenGameLoop() = default;
  // Once, during engine Init, after the package file system is up.
  virtual void Init() {}
  // Once, when the main loop starts, before the game thread starts.
  virtual void Start() {}
  // When the engine stops the game (Quit, StopGame), after the game thread has stopped.
  virtual void Stop() {}
  // Once per game frame, on the game thread, between BeginFrame and EndFrame.
  virtual void Draw() {}
  // Once per tic, on the game thread, with the game clock in milliseconds.
  virtual void Tick(int64_t /*milliseconds*/) {}
  // Not used by the engine.
  virtual void Unused() {}
  // By WriteBugReport, with the open text file.
  virtual void WriteScreenshotInfo(FILE* /*file*/) {}
  // Once per queued input event that the console did not take; the result is ignored.
  virtual bool ProcessInput(const qenInputEvent_t& /*event*/) { return false; }
  // Once per game frame, on the game thread, before Draw: true when this frame's game view
  // covers the whole window. Otherwise the engine clears the back buffer first, so that
  // nothing of earlier frames (console text, its input line) stays on screen.
  virtual bool ViewFillsScreen() { return false; }
};

class qenEngineLocal : public qenEngine {
 public:
  qenEngineLocal();
  ~qenEngineLocal() override;
  qenEngineLocal(const qenEngineLocal&) = delete;
  qenEngineLocal& operator=(const qenEngineLocal&) = delete;

  void Init() override;
  void Shutdown() override;
  void Run() override;
  void Quit() override;
  void StopGame() override;
  void TakeScreenshot() override;
  void WriteBugReport(const char* title) override;
  void SetCursor(qenRefCountObject* texture, int32_t hotX, int32_t hotY) override;
  void ResetCursor() override;
  void WriteState(qenArchive& archive) override;
  void ReadState(qenArchive& archive) override;
  void RunSingleFrame() override;
  bool InGameThread() override;
  qenGameThread* GetGameThread() override;
  [[noreturn]] void Error(const char* format, ...) override QEN_PRINTF_FORMAT(2, 3);
  double GetMillisecondsPerTic() override;
  double GetSecondsPerFrame() override;

  // The software cursor, at the end of each drawn frame.
  void DrawCursor();

  // The main loop in pieces, so that a caller (and a test) can drive it pass by pass.
  // BeginRun runs the loop's start (poll, cursor, first-run frame rate, the game's
  // Start, the clock, the game thread); false when the application is shutting down.
  bool BeginRun();
  // One pass of the loop: wait for the frame, count the tics, hand the input out, run
  // the game frame, wait for it and purge the frame heap.
  void RunPass();
  void SetFirstRunFrameRate();
  int32_t GetTicsDue();
  void ProcessInputEvents();
  void PurgeFrameHeap();

  // Tests: every field back to its state after construction; the game thread is
  // stopped (not restarted), the tic accumulator and the loop's clock are cleared.
  void ResetForTests();

  // The screenshot path chosen for the given extension under qf_basepath: the first of
  // "shot000" to "shot999" that is not a file. Empty when all 1000 exist.
  static qenStr ChooseScreenshotPath(const char* extension);
  // True when a bug-report title names a file inside its folder: not empty, no
  // separators, no drive colon, not "." or "..".
  static bool IsSafeBugReportTitle(const char* title);

  // Fields (plain; see the threading note at the top).
  int32_t m_nFramesPerSecond = 0;    // current frames per second, recomputed every pass
  int32_t m_nElapsedMs = 0;          // sum of the whole milliseconds of every frame
  int32_t m_nReservedA = 0;          // saved and restored with the state only
  double m_dFrameTime = 0.0;         // seconds of the last frame, clamped to 0..1
  int32_t m_nTicCount = 0;           // game tics run since start
  // Tics of time the loop did not run (a stall beyond its late tics); written by the loop,
  // read by the game's tics.
  std::atomic<int32_t> m_nDroppedTics{0};
  // The pass's last tic on the line of tics run and dropped, and when it fell due on the
  // microsecond clock; set before the pass's tics run (false: no pass timed, as in tests
  // that run single frames).
  bool m_bPassTimed = false;
  int64_t m_passLastTic = 0;
  int64_t m_passLastDue = 0;
  bool m_bCursorVisible = false;     // the software cursor is drawn
  bool m_bLimitNextTics = false;     // the next pass runs at most one tic
  int32_t m_cursorHotX = 0;          // cursor hot spot in cursor-image pixels
  int32_t m_cursorHotY = 0;
  int32_t m_nReservedB = 0;          // saved and restored with the state only
  int32_t m_nReservedC = 0;
  int32_t m_nFrameCount = 0;         // game frames drawn since start
  qenRefCountPtr<qenRefCountObject> m_cursorTexture;  // RHI texture or none

 private:
  void OnDropCursor();
  void OnPostRestart();
  // Ends the process through the application's Error after the game thread failed.
  void FailGameThread();

  qenGameThread m_gameThread;
  double m_dPacingAccumulator = 0.0;       // seconds collected since the last frame began
  double m_dPreviousClock = 0.0;           // seconds
  qenSharedPtr<qenDelegateCallbackBase> m_delegates[3];
};

namespace qen {
// The engine's implementation (its fields are read and written directly).
qenEngineLocal& EngineLocal();

// The game the engine drives; never null (an empty loop until a game binds itself).
qenGameLoop* GameLoop();
// Binds the game; null restores the empty loop. Returns the previous game.
qenGameLoop* SetGameLoop(qenGameLoop* game);
}  // namespace qen
