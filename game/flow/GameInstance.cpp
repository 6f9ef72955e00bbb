/*
 * Binds the game instance to the engine before main and carries the game through Init, Start and
 * Stop. Init mounts packages and settles the game path before the first event goes out, Start
 * brings up the script host between two events, and Stop saves configurations before it announces
 * the shutdown.
 */
#include "game/flow/GameInstance.h"

#include "engine/common/Delegate.h"
#include "engine/framework/Cvar.h"
#include "engine/framework/Exception.h"
#include "engine/framework/PakFile.h"
#include "engine/script/ScriptManager.h"
#include "game/definitions/Callbacks.h"
#include "game/flow/Game.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Midi.h"
#include "game/resources/ReloadableResource.h"
#include "game/resources/SFX.h"

// Built on first call, so the static initialiser below can use it in any initialisation order.
qenSkarnGameInstance& SkarnGameInstance() {
  static qenSkarnGameInstance s_instance;
  return s_instance;
}

[[maybe_unused]] static const bool g_gameBound = [] {
  qen::SetGameLoop(&SkarnGameInstance());
  return true;
}();

void FireGameEventCatching(const char* name) {
  try {
    InvokeDelegate(GameEvents(), name);
  } catch (const qenException&) {
  }
}

void qenSkarnGameInstance::Init() {
  qen::cPakFile->LoadZipFile("SkarnEX.qpk", true, true);
  qen::cPakFile->LoadUserPackages();
  // Subscribing has to come before "OnGameInit" is fired, or the resources would miss it.
  qenSkarnReloadableResource::SubscribeAll();
  SFX_RegisterLoaders();
  qenSkarnGame::InitGamePath();
  qenPlatform::cApp->Printf("qenSkarnGameInstance::Init: Setting game path to %s...\n",
                            qenSkarnGame::g_gamePath.c_str());
  LoadAddonQPKFiles();
  FireGameEventCatching("OnGameInit");

  qenEngineServices_t& services = qen::EngineServices();
  services.registerGameActions();
  for (int user = 0; user < QEN_MAX_USERS; user++) {
    // "default.cfg" runs only for a user whose own file could not be executed.
    if (!services.execConfigFile("qenengine.cfg", user)) {
      services.execConfigFile("default.cfg", user);
    }
  }
  // Runs after the configuration files, so the command line overrides them.
  services.setCvarsFromCommandLine();
  services.execConfigFile("autoexec.cfg", 0);
}

void qenSkarnGameInstance::Start() {
  ArtTiles()->OnGameInit();
  Midi_InitFluidsynth();
  FireGameEventCatching("OnGameStart");
  // Right after "OnGameStart": the scripts see every data table that event loads.
  qen::cScriptManager->Init();
  LoadCallbackDefinitions();
  qenSkarnGame::OpenEpisodeINI();
  InvokeDelegate(GameEvents(), "OnPostGameStart");
}

void qenSkarnGameInstance::Stop() {
  qenEngineServices_t& services = qen::EngineServices();
  for (int user = 0; user < QEN_MAX_USERS; user++) {
    services.writeConfigFile(user);
  }
  InvokeDelegate(GameEvents(), "OnShutdown");
  // Comes after "OnShutdown", which the resources must still receive.
  qenSkarnReloadableResource::UnsubscribeAll();
  Midi_Shutdown();
}
