#include "engine/framework/root/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/audio/Audio.h"
#include "engine/movie/Movie.h"
#include "engine/common/Assert.h"
#include "engine/common/Delegate.h"
#include "engine/framework/base/Stats.h"
#include "engine/framework/Action.h"
#include "engine/framework/Archive.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/Console.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/JobManager.h"
#include "engine/framework/MemoryPool.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/RuntimeClass.h"
#include "engine/framework/overlay/StatOverlay.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/network/Network.h"
#include "engine/platform/ConfigFile.h"
#include "engine/platform/services/File.h"
#include "engine/platform/Input.h"
#include "engine/platform/Timer.h"
#include "engine/rhi/RHI.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/Screenshot.h"
#include "engine/rendering/TextureManager.h"
#include "engine/rhi/RHIAdapter.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"
#include "engine/tactile/Vibration.h"

qenCvar cvarEngineFPS("cl_engineFPS", "60", "Frames per second the renderer runs at", CVF_INT | CVF_ARCHIVE, 10.0f,
                      1920.0f, true);
qenCvar cvarEngineHZ("cl_engineHZ", "60", "Frames per second to run the game logic at", CVF_INT | CVF_NETLOCK, 10.0f,
                     60.0f, true);
qenCvar cvarMaxLateTics("cl_maxlatetics", "16", "Maximum number of late gametics to run", CVF_INT | CVF_ARCHIVE, 1.0f,
                        60.0f, true);
qenCvar cvarEngineNoSleep("cl_engineNoSleep", "0", "Don't sleep if the game is running too fast",
                          CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f, false);
qenCvar cvarSaveScreenshotsAsJPEG("cl_saveScreenshotsAsJPEG", "0",
                                  "If enabled, screenshots will be saved out as JPEG instead of PNG",
                                  CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f, false);

// ---------------------------------------------------------------------------------------
// The subsystems' steps that take more than one call, and the edges' real calls.

namespace {

// The cursor quad over the whole back buffer, alpha-blended, on texture unit 0.
void DrawCursorQuad(qenRefCountObject* texture, float x, float y, float scale) {
  auto* rhiTexture = dynamic_cast<qenRHITexture*>(texture);
  if (rhiTexture == nullptr || !qenRHI::IsInitialised() || qenRHI::cState == nullptr) {
    return;
  }
  qenRenderUtils::SetOverlayState(static_cast<float>(qenPlatform::cApp->GetWindowWidth()),
                                  static_cast<float>(qenPlatform::cApp->GetWindowHeight()));
  qenRHI::cState->SetTextureUnit(0);
  qenRHI::cState->BindTexture(rhiTexture);
  qenBatchedVertices::CheckNewFrame();
  qenBatchedVertices::AddQuad(x, y, 0.0f, static_cast<float>(rhiTexture->Width()) * scale,
                              static_cast<float>(rhiTexture->Height()) * scale, 0.0f, 0.0f, 1.0f, 1.0f,
                              qenColor_t{255, 255, 255, 255});
  if (qenBatchedVertices::m_numVertices != 0) {
    qenBatchedVertices::DrawTriangles();
  }
}
bool ConfigExists(const char* name) { return qenPlatform::ConfigFileExists(name, 0); }
bool RunConfigFile(const char* name, int localUser) { return qenPlatform::ExecConfigFile(name, localUser); }
// User 0 holds the whole configuration; the other local users their own options.
void WriteUserConfig(int localUser) {
  if (localUser == 0) {
    qenPlatform::WriteConfigFile("qenengine.cfg", 0);
  } else {
    qenPlatform::UpdateConfigUserOptions("qenengine.cfg", localUser);
  }
}

uint64_t EngineElapsedMs() {
  int32_t elapsed = qen::EngineLocal().m_nElapsedMs;
  return elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0;
}
void PurgeShutdownHeaps() {
  qenMemory::StaticHeap().Purge(__FILE__, __LINE__);
  qenMemory::ObjectHeap().Purge(__FILE__, __LINE__);
}
// A program built without any back end (tools, headless runs) has nothing to choose
// from and runs without one; otherwise the choice and its fall-back end the process
// when no back end starts.
void InitRHIAndRenderer() {
  if (!qenRHIAdapterBase::GetAdaptorList().IsEmpty()) {
    qenRHI::Initialize();
  }
  // Without a back end only the command lists start, so that issuing stays safe.
  if (qenRHI::IsInitialised()) {
    Renderer_Init();
  } else {
    qenRenderCommandList::Init();
  }
}
// Both while the window's context is still current: the renderer's objects and then the
// back end's go before the window does.
void ShutdownRenderer() {
  // What the game thread issued in its last frame never runs; dropping it still frees its captures.
  qenRenderCommandList::DiscardCommands(0);
  qenRenderCommandList::DiscardCommands(1);
  if (qenRHI::IsInitialised()) {
    Renderer_Shutdown();
  }
}

constexpr qenEngineServices_t kDefaultServices{
    .configFileExists = ConfigExists,
    .execConfigFile = RunConfigFile,
    .writeConfigFile = WriteUserConfig,
    .writeBackBuffer = qenScreenshot::WriteBackBuffer,
    .backBufferReady = qenScreenshot::BackBufferReady,
};

qenEngineServices_t g_services = kDefaultServices;

qenGameLoop g_emptyGameLoop;
qenGameLoop* g_pGameLoop = nullptr;

// What the game frame calls into.
class qenEngineGameHost final : public qenGameThreadHost {
 public:
  double GetTicRate() override { return cvarEngineHZ.GetFloat(); }
  void ReceiveNetwork(double span) override {
    // The time a stall dropped since the last frame (the main loop counts it in tics): a
    // host that stood still has not heard its clients for that long either.
    const int32_t dropped = qen::EngineLocal().m_nDroppedTics;
    const int32_t lost = dropped - m_droppedSeen;
    m_droppedSeen = dropped;
    const double rate = GetTicRate();
    qenNetwork::ReceiveAndUpdate(span, lost > 0 && rate > 0.0 ? lost / rate : 0.0);
  }
  void SendNetwork(double span) override { qenNetwork::SendAndUpdateStats(span); }
  void TickConsole() override { qen::cConsole->Tick(); }
  void TickGame(int64_t gameClock) override { qen::GameLoop()->Tick(gameClock); }
  void UpdateVibration() override { qenVibration::UpdateAllPlayers(); }
  void TicDone() override { qen::EngineLocal().m_nTicCount++; }
  void DrawGame() override { qen::GameLoop()->Draw(); }
  void BeginFrame() override {
    const bool viewFillsScreen = qen::GameLoop()->ViewFillsScreen();
    EnqueueRenderCommand([viewFillsScreen] {
      if (qenRHI::IsInitialised() && qenRHI::cState != nullptr) {
        qenRHI::cState->BeginFrameTiming();
        if (!viewFillsScreen) {
          qenRHI::cState->UnbindRenderTarget();
          qenRHI::cState->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
          qenRHI::cState->Clear(RCLEAR_COLOR);
        }
      }
    });
  }
  void EndFrame() override {
    EnqueueRenderCommand([] {
      qen::cConsole->Draw();
      DrawStatOverlay(GetStatGroupMap());
      qen::EngineLocal().DrawCursor();
      if (qenRHI::IsInitialised() && qenRHI::cState != nullptr) {
        qenRHI::cState->EndFrameTiming();
      }
    });
  }
  void FrameDone() override { qen::EngineLocal().m_nFrameCount++; }
  void UpdateAudio() override { UpdateAudioFrame(); }
  void ServeFlush() override { qenRenderCommandList::ServeFlush(); }

 private:
  int32_t m_droppedSeen = 0;  // the main loop's dropped tics at the last frame's receive
};

qenEngineGameHost g_gameHost;

}  // namespace

qenEngineServices_t& qen::EngineServices() { return g_services; }
const qenEngineServices_t& qen::DefaultEngineServices() { return kDefaultServices; }

qenGameLoop* qen::GameLoop() { return g_pGameLoop ? g_pGameLoop : &g_emptyGameLoop; }

qenGameLoop* qen::SetGameLoop(qenGameLoop* game) {
  qenGameLoop* previous = GameLoop();
  g_pGameLoop = game;
  return previous;
}

// ---------------------------------------------------------------------------------------
// The engine object.

static qenEngineLocal g_engineLocal;
qenEngine* const qen::cEngine = &g_engineLocal;
qenEngineLocal& qen::EngineLocal() { return g_engineLocal; }
int32_t qen::EngineTicCount() { return g_engineLocal.m_nTicCount; }
int32_t qen::EngineDroppedTics() { return g_engineLocal.m_nDroppedTics; }
bool qen::EngineTicsAt(int64_t microseconds, double& tics) {
  if (!g_engineLocal.m_bPassTimed) {
    return false;
  }
  const double rate = cvarEngineHZ.GetFloat();
  tics = static_cast<double>(g_engineLocal.m_passLastTic) +
         static_cast<double>(microseconds - g_engineLocal.m_passLastDue) * rate / 1000000.0;
  return true;
}
int64_t qen::EngineTicsFromComing(int64_t microseconds) {
  double at = 0.0;
  if (microseconds == 0 || !EngineTicsAt(microseconds, at)) {
    return 0;
  }
  // One that came before the coming tic fell due is there by the host tic it fell due in;
  // one that came after it, while a late pass was due, keeps how much later it came.
  const double after = at - (static_cast<double>(g_engineLocal.m_nTicCount) + g_engineLocal.m_nDroppedTics + 1);
  if (!std::isfinite(after)) {
    return 0;
  }
  return static_cast<int64_t>(std::clamp(after <= 0.0 ? std::ceil(after) : std::floor(after), -1e9, 1e9));
}
int32_t qen::EngineFramesPerSecond() { return g_engineLocal.m_nFramesPerSecond; }
double qen::EngineFrameTime() { return g_engineLocal.m_dFrameTime; }

qenEngineLocal::qenEngineLocal() {
  m_gameThread.SetHost(&g_gameHost);
  m_delegates[0] = qenMakeDelegate(this, &qenEngineLocal::OnDropCursor, "OnRHIRelease");
  m_delegates[1] = qenMakeDelegate(this, &qenEngineLocal::OnDropCursor, "OnRestart");
  m_delegates[2] = qenMakeDelegate(this, &qenEngineLocal::OnPostRestart, "OnPostRestart");
  for (const auto& delegate : m_delegates) {
    AddDelegate(EngineEvents(), delegate);
  }
}

qenEngineLocal::~qenEngineLocal() = default;

void qenEngineLocal::OnDropCursor() { m_cursorTexture = nullptr; }

void qenEngineLocal::OnPostRestart() { ResetCursor(); }

// What the input layer asks of the engine, the RHI and the rumble code.
static qenInputHooks_t EngineInputHooks() {
  qenInputHooks_t hooks;
  hooks.isCursorShown = [] { return qen::EngineLocal().m_bCursorVisible; };
  hooks.onWindowMinimized = [] {
    if (qenRHI::cState != nullptr) {
      qenRHI::cState->OnWindowMinimized();
    }
  };
  hooks.onWindowRestored = [] {
    if (qenRHI::cState != nullptr) {
      qenRHI::cState->OnWindowRestored();
    }
  };
  hooks.setWindowedMode = [](bool windowed) {
    if (qenRHI::cCtx != nullptr) {
      qenRHI::cCtx->SetWindowedMode(windowed);
    }
  };
  hooks.attachVibration = [](void* joystick, int32_t instanceId, int32_t slot) {
    return qenVibration::AttachController(qenRumbleController_t{joystick, instanceId, slot});
  };
  hooks.detachVibration = qenVibration::DetachController;
  return hooks;
}

void qenEngineLocal::Init() {
  // The composition root of the engine: the lower layers' seams are bound to their owners
  // before any of them starts.
  qenMemoryPool::SetTicCountSource(qen::EngineTicCount);
  qenPlatform::cInput->SetHooks(EngineInputHooks());
  qenPlatform::cTimer->Init();
  Cvar_SetElapsedMsSource(EngineElapsedMs);
  Cvar_Init();  // applies -setvar
  qenRuntimeClass::RegisterCommands();  // listRuntimeClasses
  qenPlatform::cApp->Printf("Runtime Object Initialized\n");
  qen::cPakFile->Init();
  qen::GameLoop()->Init();
  Action_SetTicCountSource(qen::EngineTicCount);
  qenPlatform::cInput->Init();
  qen::cJobManager->Init();
  StartAudioSystem();
  qenPlatform::cApp->InitVideo();  // window and video mode
  qenPlatform::cApp->Printf("Initializing RHI and renderer\n");
  InitRHIAndRenderer();
  qen::cConsole->Init();  // and its history
}

void qenEngineLocal::Shutdown() {
  qen::cMoviePlayer->Stop();
  qen::cConsole->SaveHistoryBufferToFile();
  qenPlatform::cApp->ApplyRestartDisplayMode();
  qen::cJobManager->Shutdown();
  if (qen::cAudio) {
    qen::cAudio->Shutdown();
  }
  ShutdownRenderer();
  qen::cPakFile->Shutdown();
  Cvar_Shutdown();
  qenPlatform::cInput->Shutdown();
  PurgeShutdownHeaps();  // "static", then "object"
  if (qen::cSocialManager) {
    qen::cSocialManager->Shutdown();
  }
  qenRHI::Shutdown();  // shader manager, then context
}

void qenEngineLocal::StopGame() {
  QEN_ASSERT(!qen::cEngine->InGameThread());
  m_gameThread.Stop();
  qen::GameLoop()->Stop();
}

void qenEngineLocal::Quit() {
  QEN_ASSERT(!qen::cEngine->InGameThread());
  m_gameThread.Stop();
  qen::GameLoop()->Stop();
  // The application ends the process with _exit, which runs no destructor: the peers hear
  // of the quit here or only when they time out.
  qenNetwork::Shutdown(true);
  qenPlatform::cApp->Shutdown();
}

bool qenEngineLocal::InGameThread() {
  qenThreadHandle thread = m_gameThread.GetThreadHandle();
  return thread != nullptr && qenPlatform::cThread->IsCurrentThread(thread);
}

qenGameThread* qenEngineLocal::GetGameThread() { return &m_gameThread; }

void qenEngineLocal::Error(const char* format, ...) {
  char text[qenPlatformApp::PRINT_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  qenPlatformApp::FormatText(text, format, args);
  va_end(args);
  throw qenException(text);
}

double qenEngineLocal::GetMillisecondsPerTic() { return 1000.0 / static_cast<double>(cvarEngineHZ.GetFloat()); }

double qenEngineLocal::GetSecondsPerFrame() { return 1.0 / static_cast<double>(cvarEngineFPS.GetFloat()); }

// ---------------------------------------------------------------------------------------
// Cursor.

void qenEngineLocal::SetCursor(qenRefCountObject* texture, int32_t hotX, int32_t hotY) {
  if (texture != m_cursorTexture.Get()) {
    m_cursorTexture = texture;
  }
  m_cursorHotX = hotX;
  m_cursorHotY = hotY;
}

void qenEngineLocal::ResetCursor() {
  // Without a back end the default image has no RHI texture and there is no cursor.
  m_cursorTexture = qenTextures::Cursor()->GetRHITexture();
  m_cursorHotX = 0;
  m_cursorHotY = 0;
}

void qenEngineLocal::DrawCursor() {
  if (!m_cursorTexture || !m_bCursorVisible) {
    return;
  }
  int32_t height = qenPlatform::cApp->GetWindowHeight();
  float scale = height <= 1080 ? 1.0f : static_cast<float>(height) / 1080.0f;
  int32_t mouseX = qenPlatform::cInput->m_pointerX.load();
  int32_t mouseY = qenPlatform::cInput->m_pointerY.load();
  float x = static_cast<float>(mouseX) - static_cast<float>(m_cursorHotX) * scale;
  float y = static_cast<float>(mouseY) - static_cast<float>(m_cursorHotY) * scale;
  DrawCursorQuad(m_cursorTexture.Get(), x, y, scale);
}

// ---------------------------------------------------------------------------------------
// Screenshots and bug reports.

// "<qf_basepath>/<name>": the folder of screenshots and bug reports.
static qenStr BasePathFile(const char* name) { return JoinPath(cvarBasePath.GetString(), name); }

qenStr qenEngineLocal::ChooseScreenshotPath(const char* extension) {
  for (int n = 0; n < 1000; n++) {
    char name[64];
    std::snprintf(name, sizeof(name), "shot%03d%s", n, extension);
    qenStr path = BasePathFile(name);
    if (!qenPlatform::cFile->FileExists(path.c_str())) {
      return path;
    }
  }
  return qenStr();
}

static FILE* OpenInBaseFolder(const qenStr& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// Writes the back buffer into a new file at `path`; a failed write leaves no file behind.
static bool WritePicture(const qenStr& path, bool jpeg, bool forceOpaque, const char* method) {
  if (!g_services.backBufferReady()) {
    qenPlatform::cApp->Warning("%s: no picture of %s: the window and its back buffer do not exist yet\n", method,
                               path.c_str());
    return false;
  }
  FILE* file = OpenInBaseFolder(path, "wb");
  if (!file) {
    qenPlatform::cApp->Warning("%s: unable to open %s\n", method, path.c_str());
    return false;
  }
  bool written = g_services.writeBackBuffer(file, jpeg, forceOpaque);
  written = std::ferror(file) == 0 && written;
  written = std::fclose(file) == 0 && written;
  if (!written) {
    std::remove(path.c_str());
    qenPlatform::cApp->Warning("%s: writing %s failed; the file is removed\n", method, path.c_str());
  }
  return written;
}

void qenEngineLocal::TakeScreenshot() {
  bool jpeg = cvarSaveScreenshotsAsJPEG.GetBool();
  qenStr path = ChooseScreenshotPath(jpeg ? ".jpg" : ".png");
  if (path.IsEmpty()) {
    return;
  }
  if (WritePicture(path, jpeg, true, "qenEngineLocal::TakeScreenshot")) {
    qenPlatform::cApp->Printf("Saved Screenshot %s\n", path.c_str());
  }
}

bool qenEngineLocal::IsSafeBugReportTitle(const char* title) {
  if (!title || !title[0] || std::strcmp(title, ".") == 0 || std::strcmp(title, "..") == 0) {
    return false;
  }
  return std::strpbrk(title, "/\\:") == nullptr;
}

void qenEngineLocal::WriteBugReport(const char* title) {
  if (!IsSafeBugReportTitle(title)) {
    qenPlatform::cApp->Warning(
        "qenEngineLocal::WriteBugReport: refusing the title \"%s\": it must name a file in the base folder\n",
        title ? title : "");
    return;
  }
  qenStr textPath = BasePathFile(qenStr::Format("%s.txt", title));
  FILE* text = OpenInBaseFolder(textPath, "w");
  if (!text) {
    qenPlatform::cApp->Warning("Unable to open %s\n", textPath.c_str());
    return;
  }
  qen::GameLoop()->WriteScreenshotInfo(text);
  qenStr imagePath = BasePathFile(qenStr::Format("%s.jpg", title));
  WritePicture(imagePath, true, false, "qenEngineLocal::WriteBugReport");
  std::fclose(text);
  qenPlatform::cApp->Printf("Wrote %s\n", textPath.c_str());
}

// ---------------------------------------------------------------------------------------
// Saved state: seven blocks of little-endian bytes in a nested archive.

namespace {

template <class T>
void AddValueBlock(qenArchive& archive, T value) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  uint8_t bytes[sizeof(T)];
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(T));
  for (size_t i = 0; i < sizeof(T); i++) {
    bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  archive.AddBlock(bytes, static_cast<int32_t>(sizeof(T)));
}

template <class T>
void ReadValueBlock(qenArchive& archive, T& value, int index) {
  int32_t size = 0;
  const uint8_t* bytes = archive.ReadBlock(&size);
  if (!bytes || size < static_cast<int32_t>(sizeof(T))) {
    // A damaged save: keep the field rather than read past the block.
    qenPlatform::cApp->Warning("qenEngineLocal::ReadState: state block %d is missing or too short\n", index);
    return;
  }
  uint64_t bits = 0;
  for (size_t i = 0; i < sizeof(T); i++) {
    bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  }
  std::memcpy(&value, &bits, sizeof(T));
}

}  // namespace

void qenEngineLocal::WriteState(qenArchive& archive) {
  qenArchive state;
  AddValueBlock(state, m_nElapsedMs);
  AddValueBlock(state, m_nReservedA);
  AddValueBlock(state, m_dFrameTime);
  AddValueBlock(state, m_nTicCount);
  AddValueBlock(state, m_nFrameCount);
  AddValueBlock(state, m_nReservedB);
  AddValueBlock(state, m_nReservedC);
  archive.AddArchive(state);
}

void qenEngineLocal::ReadState(qenArchive& archive) {
  ReadValueBlock(archive, m_nElapsedMs, 0);
  ReadValueBlock(archive, m_nReservedA, 1);
  ReadValueBlock(archive, m_dFrameTime, 2);
  ReadValueBlock(archive, m_nTicCount, 3);
  ReadValueBlock(archive, m_nFrameCount, 4);
  ReadValueBlock(archive, m_nReservedB, 5);
  ReadValueBlock(archive, m_nReservedC, 6);
}

// ---------------------------------------------------------------------------------------
// Console commands.

static void Cmd_Quit_f() { qenPlatform::cApp->Quit(); }

static void Cmd_Screenshot_f() {
  if (Cmd_Argc() >= 1) {
    qen::cEngine->TakeScreenshot();
  }
}

static void Cmd_Bugit_f() {
  if (Cmd_Argc() != 2) {
    qenPlatform::cApp->Printf("bugit <title for the bug to report>\n");
    return;
  }
  qen::cEngine->WriteBugReport(Cmd_Argv(1));
}

QEN_COMMAND(quit, Cmd_Quit_f);
QEN_COMMAND(screenshot, Cmd_Screenshot_f);
QEN_COMMAND(bugit, Cmd_Bugit_f);
