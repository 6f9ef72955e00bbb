#pragma once
// What the layers below the engine object may ask of it, without depending on the
// object that composes them: the engine's interface (the game-thread test, the engine
// error, quitting), its counters (tic count, frame rate, the last frame's time) and the
// table of hooks through which start-up, shutdown and the main loop reach subsystems.
// Engine.h builds on this header; code below the engine object includes only this one.

#include <cstdint>
#include <cstdio>

#include "engine/platform/PlatformApp.h"

class qenArchive;
class qenGameThread;
class qenRefCountObject;
struct qenInputEvent_t;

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

// The steps of start-up, shutdown and the frame that belong to the engine's subsystems
// (timer, variables, packages, input, jobs, audio, video, RHI and renderer, console,
// social layer), each bound to the subsystem's own call (Engine.cpp; never null). Tests
// replace entries to run the engine without a window, a device or a back end.
struct qenEngineServices_t {
  // Start-up, in Init's order.
  void (*initTimer)();
  void (*initCvars)();                  // applies -setvar
  void (*registerRuntimeClassCommand)();  // listRuntimeClasses
  void (*initPakFile)();
  void (*initInput)();
  void (*initJobManager)();
  void (*startAudio)();
  void (*initVideo)();                  // window and video mode
  void (*initRHIAndRenderer)();
  void (*initConsole)();                // console and its history file

  // Shutdown, in Shutdown's order.
  void (*stopMovie)();
  void (*saveConsoleHistory)();
  void (*applyRestartDisplayMode)();
  void (*shutdownJobManager)();
  void (*shutdownAudio)();              // when an audio system exists
  void (*shutdownRenderer)();
  void (*shutdownPakFile)();
  void (*shutdownCvars)();
  void (*shutdownInput)();
  void (*purgeShutdownHeaps)();         // "static", then "object"
  void (*shutdownSocial)();
  void (*shutdownRHI)();                // shader manager, then context

  // The main loop.
  void (*updateSocial)();
  void (*checkRestart)();               // a pending video restart
  void (*swapBuffers)();                // present the last frame
  void (*swapRenderFrames)();           // render-command frames, then the renderer's upkeep
  void (*pollEvents)();
  bool (*popInputEvent)(qenInputEvent_t& out);
  bool (*consoleProcessInput)(const qenInputEvent_t& event);  // true when the console took it
  void (*updateActions)();              // the per-frame update of the input actions
  void (*runFrameCommands)();           // execute the previous frame's render commands
  void (*freeRetiredCvarValues)();
  bool (*gameThreadRenderCommands)();   // r_gameThreadRenderCommands
  void (*updateAudio)();                // the audio system's per-frame update
  void (*drawCursorQuad)(qenRefCountObject* texture, float x, float y, float scale);
  bool (*getMousePosition)(int32_t& x, int32_t& y);
  int32_t (*getWindowHeight)();

  // Input actions and platform configuration files (used by the game's start and stop).
  void (*registerGameActions)();        // the game's 27 input actions
  void (*setCvarsFromCommandLine)();    // the "+name value" arguments
  bool (*configFileExists)(const char* name);
  bool (*execConfigFile)(const char* name, int localUser);
  void (*writeConfigFile)(int localUser);   // "qenengine.cfg" of one local user
  int32_t (*getRefreshRate)();              // v_refresh; 0 when unknown

  // Screenshots: read the back buffer of the window and write it to the open file as
  // JPEG or PNG (forceOpaque sets every alpha byte to 255). False when nothing was written.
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
int32_t EngineFramesPerSecond();
double EngineFrameTime();

// The engine's hooks, and the subsystems' calls they are bound to at start.
qenEngineServices_t& EngineServices();
const qenEngineServices_t& DefaultEngineServices();
}  // namespace qen
