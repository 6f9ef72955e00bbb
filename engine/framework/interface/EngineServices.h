#pragma once
// What the layers below the engine object may ask of it, without depending on the
// object that composes them: the engine's interface (the game-thread test, the engine
// error, quitting), its counters (tic count, frame rate, the last frame's time) and the
// small table of its edges (configuration files, the back buffer) that tests replace.
// Engine.h builds on this header; code below the engine object includes only this one.

#include <cstdint>
#include <cstdio>

#include "engine/platform/services/PlatformApp.h"

class qenArchive;
class qenGameThread;
class qenRefCountObject;

class qenEngine {
 public:
  virtual ~qenEngine() = default;
  virtual void Init() = 0;
  virtual void Shutdown() = 0;
  // The main loop; returns at once only when the platform application is already
  // shutting down.
  virtual void Run() = 0;
  // Stops the game, ends a running network session (telling its peers) and ends the process
  // (through the platform application's Shutdown).
  virtual void Quit() = 0;
  // Stops the game thread and the game loop without ending the process.
  virtual void StopGame() = 0;
  virtual void TakeScreenshot() = 0;
  virtual void WriteBugReport(const char* title) = 0;
  // The texture is a counted RHI texture or null.
  virtual void SetCursor(qenRefCountObject* texture, int32_t hotX, int32_t hotY) = 0;
  virtual void ResetCursor() = 0;
  virtual void WriteState(qenArchive& archive) = 0;
  virtual void ReadState(qenArchive& archive) = 0;
  // One input-event pass, one tic and one drawn frame on the calling thread.
  virtual void RunSingleFrame() = 0;
  // True when the calling thread is the game thread; false before it starts.
  virtual bool InGameThread() = 0;
  virtual qenGameThread* GetGameThread() = 0;
  // Formats and throws a qenException (at most 1023 characters of the text).
  [[noreturn]] virtual void Error(const char* format, ...) QEN_PRINTF_FORMAT(2, 3) = 0;
  // 1000 / cl_engineHZ and 1 / cl_engineFPS.
  virtual double GetMillisecondsPerTic() = 0;
  virtual double GetSecondsPerFrame() = 0;
};

// The engine's edges that tests replace: the configuration files (the game's start and
// stop, the back ends' first-run presets) and the window's back buffer (screenshots).
// Bound to the real calls (Engine.cpp; never null). Everything else the engine does at
// start, stop and in the frame it calls directly.
// hook-floors: edge (scripts/hook-floors.py takes these as the edges they are)
struct qenEngineServices_t {
  bool (*configFileExists)(const char* name);
  bool (*execConfigFile)(const char* name, int localUser);
  void (*writeConfigFile)(int localUser);   // "qenengine.cfg" of one local user

  // Read the back buffer of the window and write it to the open file as JPEG or PNG
  // (forceOpaque sets every alpha byte to 255). False when nothing was written.
  bool (*writeBackBuffer)(FILE* file, bool jpeg, bool forceOpaque);
  // True once the window and its back buffer exist, so that a picture can be taken.
  bool (*backBufferReady)();
};

namespace qen {
// The engine every part reaches.
extern qenEngine* const cEngine;

// The engine's counters: game tics run since start, frames per second of the last pass,
// and the seconds of the last frame (clamped to 0..1).
int32_t EngineTicCount();
// The tics of time the main loop dropped since start (a stall beyond the tics one pass
// runs): with EngineTicCount, the host's time in tics.
int32_t EngineDroppedTics();
// Where a moment on the microsecond clock (Timer_Microseconds) falls on the line of tics
// run and dropped (EngineTicCount() + EngineDroppedTics() counts the tics begun so far):
// the tic that fell due then, with its fraction. False while the loop times no passes (a
// test running single frames).
bool EngineTicsAt(int64_t microseconds, double& tics);
// A moment on the microsecond clock (0: unknown) in whole host tics from the coming tic, the
// next begun on that line (0: by it; -2: two tics before it): the host tic a datagram that
// came then came by, however late the host read it. 0 when unknown or untimed.
int64_t EngineTicsFromComing(int64_t microseconds);
int32_t EngineFramesPerSecond();
double EngineFrameTime();

// The engine's edges, and the real calls they are bound to at start.
qenEngineServices_t& EngineServices();
const qenEngineServices_t& DefaultEngineServices();
}  // namespace qen
