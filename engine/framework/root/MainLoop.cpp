// The main loop: paces render frames at cl_engineFPS, turns real time into game tics at
// cl_engineHZ, hands input out and lets the game thread run each frame while the main
// thread executes the previous frame's render commands.

#include <cmath>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/audio/Audio.h"
#include "engine/framework/Action.h"
#include "engine/framework/Console.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/Interpolation.h"
#include "engine/framework/base/Stats.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/Input.h"
#include "engine/platform/Timer.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rhi/RHI.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"

// Milliseconds of real time not yet turned into tics; the remainder carries over.
static double g_ticAccumulator = 0.0;

// The video layer's v_refresh, found by name so the loop needs none of its headers; 0
// when unknown.
static int32_t DisplayRefreshRate() {
  qenCvar* cvar = Cvar_Find("v_refresh");
  return cvar ? cvar->GetInt() : 0;
}

static double ClockSeconds() { return static_cast<double>(Timer_Microseconds()) / 1000000.0; }

void qenEngineLocal::Run() {
  if (!BeginRun()) {
    return;
  }
  for (;;) {
    RunPass();
  }
}

bool qenEngineLocal::BeginRun() {
  qenPlatform::cInput->PollEvents();
  if (qenPlatform::cApp->IsShuttingDown()) {
    return false;
  }
  ResetCursor();
  m_bCursorVisible = true;
  SetFirstRunFrameRate();
  qen::GameLoop()->Start();
  m_dPreviousClock = ClockSeconds();
  m_gameThread.Start("game_thread");
  return true;
}

void qenEngineLocal::RunPass() {
  // Wait until one render frame's worth of time has passed.
  for (;;) {
    if (qen::cSocialManager) {
      qen::cSocialManager->Update();
    }
    qenPlatform::cApp->CheckRestart();  // a pending video restart
    double now = ClockSeconds();
    m_dPacingAccumulator += now - m_dPreviousClock;
    m_dPreviousClock = now;
    if (m_dPacingAccumulator >= 1.0 / static_cast<double>(cvarEngineFPS.GetFloat())) {
      break;
    }
    if (!cvarEngineNoSleep.GetBool()) {
      qenPlatform::cTimer->Sleep(0);
    }
  }

  m_dFrameTime = std::clamp(m_dPacingAccumulator, 0.0, 1.0);
  // A pass longer than the clamp drops its time beyond it, whole tics of it counted.
  const double beyond = std::max(m_dPacingAccumulator - m_dFrameTime, 0.0);
  m_nDroppedTics += static_cast<int32_t>(beyond * static_cast<double>(cvarEngineHZ.GetFloat()));
  m_nFramesPerSecond = static_cast<int32_t>(std::ceil(static_cast<float>(1000.0 / (m_dFrameTime * 1000.0))));
  m_nElapsedMs += static_cast<int32_t>(m_dPacingAccumulator * 1000.0);
  m_dPacingAccumulator = 0.0;

  int32_t tics = GetTicsDue();
  if (m_bLimitNextTics) {
    m_bLimitNextTics = false;
    tics = std::min(tics, 1);
  }

  qenRHI::SwapBuffers();  // present the last frame
  Renderer_SwapFrames();  // render-command frames, then the renderer's upkeep

  GetGameIdleTimeStat().Start();
  qenPlatform::cInput->PollEvents();
  ProcessInputEvents();
  Action_Update();
  if (!m_gameThread.IsStopRequested()) {
    m_gameThread.WaitIdle();
    // The pass's tics fell due one a tic's time apart, the last with the accumulator's
    // remainder still to go: what the game reads of the wire is timed against them.
    m_passLastTic = int64_t{m_nTicCount} + m_nDroppedTics + tics;
    m_passLastDue = static_cast<int64_t>(m_dPreviousClock * 1000000.0 - g_ticAccumulator * 1000.0);
    m_bPassTimed = true;
    m_gameThread.SetTicCount(tics);
    if (!cvarGameThreadRenderCommands.GetBool()) {
      m_gameThread.Run();
    } else {
      m_gameThread.Wake();
    }
  }
  GetGameIdleTimeStat().Stop();

  qenRenderCommandList::RunFrameCommands();
  m_gameThread.WaitForFrame();

  if (m_gameThread.IsCrashed()) {
    FailGameThread();
  } else if (m_gameThread.HasException()) {
    m_gameThread.Stop();
    FailGameThread();
  }

  PurgeFrameHeap();
  // Texts of cvars replaced during the pass are no longer read by anyone.
  Cvar_FreeRetiredValues();
}

void qenEngineLocal::FailGameThread() {
  if (m_gameThread.IsCrashed()) {
    const char* program = "SkarnEX";
    if (qenPlatform::cApp->GetArgc() > 0 && qenPlatform::cApp->GetArgv()[0]) {
      program = qenPlatform::cApp->GetArgv()[0];
      if (const char* slash = std::strrchr(program, '/')) {
        program = slash + 1;
      }
    }
    qenPlatform::cApp->Error("Game thread crashed, exiting. See CRASHLOG.TXT/%s.dmp for information.\n", program);
  }
  qenPlatform::cApp->Error("Game thread exception - %s\n", m_gameThread.GetExceptionText().c_str());
}

void qenEngineLocal::SetFirstRunFrameRate() {
  if (qen::EngineServices().configFileExists("qenengine.cfg")) {
    return;
  }
  int32_t refresh = DisplayRefreshRate();
  if (refresh <= 0) {
    // An unknown refresh rate would otherwise become the minimum of 10 frames a second.
    refresh = 60;
  }
  int32_t low = static_cast<int32_t>(cvarEngineFPS.GetMin());
  int32_t high = static_cast<int32_t>(cvarEngineFPS.GetMax());
  refresh = std::clamp(refresh, low, high);
  cvarEngineFPS.Set(qenStr::Format("%i", refresh));
}

int32_t qenEngineLocal::GetTicsDue() {
  double msPerTic = 1000.0 / static_cast<double>(cvarEngineHZ.GetFloat());
  g_ticAccumulator += m_dFrameTime * 1000.0;
  int32_t n = 0;
  while (g_ticAccumulator >= msPerTic) {
    g_ticAccumulator -= msPerTic;
    n++;
  }
  qen::cInterpolantManager->SetTicRate(static_cast<double>(cvarEngineHZ.GetFloat()));
  const int32_t run = std::min(std::max(n, 0), cvarMaxLateTics.GetInt());
  // The tics a stall left beyond the most a pass runs are dropped; their time is counted,
  // so that what goes by the host's time (a client's tics) still has it.
  m_nDroppedTics += std::max(n - run, 0);
  return run;
}

void qenEngineLocal::ProcessInputEvents() {
  qenInputEvent_t event;
  while (qenPlatform::cInput->PopEvent(event)) {
    if (event.index < 0 || event.index > 7) {
      event.index = 0;
    }
    if (qen::cConsole->ProcessInput(event)) {
      continue;
    }
    qen::GameLoop()->ProcessInput(event);
  }
}

void qenEngineLocal::PurgeFrameHeap() { qenTaggedMemory::PurgeAutoHeap(__FILE__, __LINE__); }

void qenEngineLocal::RunSingleFrame() {
  qenPlatform::cInput->PollEvents();
  ProcessInputEvents();
  m_gameThread.RunTic();
  m_nTicCount++;
  m_gameThread.BeginFrame();
  qen::GameLoop()->Draw();
  m_gameThread.EndFrame();
  m_nFrameCount++;
  UpdateAudioFrame();
}

void qenEngineLocal::ResetForTests() {
  if (!InGameThread()) {
    m_gameThread.StopAndJoin();
  }
  m_gameThread.ClearException();
  m_gameThread.SetTicCount(1);
  m_nFramesPerSecond = 0;
  m_nElapsedMs = 0;
  m_nReservedA = 0;
  m_dFrameTime = 0.0;
  m_nTicCount = 0;
  m_nDroppedTics = 0;
  m_bPassTimed = false;
  m_passLastTic = 0;
  m_passLastDue = 0;
  m_bCursorVisible = false;
  m_bLimitNextTics = false;
  m_cursorHotX = 0;
  m_cursorHotY = 0;
  m_nReservedB = 0;
  m_nReservedC = 0;
  m_nFrameCount = 0;
  m_cursorTexture = nullptr;
  m_dPacingAccumulator = 0.0;
  m_dPreviousClock = 0.0;
  g_ticAccumulator = 0.0;
}
