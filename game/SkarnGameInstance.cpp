#include "game/SkarnGameInstance.h"

#include "engine/common/Array.h"
#include "engine/common/Str.h"
#include "engine/framework/Cvar.h"
#include "engine/framework/PakFile.h"
#include "engine/script/ScriptManager.h"

namespace {

// Paths of the add-on packages mounted by the last add-on step.
qenArray<qenStr>& MountedAddons() {
  static qenArray<qenStr> s_addons;
  return s_addons;
}

}  // namespace

qenSkarnGameInstance& SkarnGameInstance() {
  static qenSkarnGameInstance s_instance;
  return s_instance;
}

[[maybe_unused]] static const bool g_gameBound = [] {
  qen::SetGameLoop(&SkarnGameInstance());
  return true;
}();

void LoadAddonQPKFiles() {
  qenPlatform::cApp->Printf("LoadAddonQPKFiles: Unloading user QPK files...\n");
  qenArray<qenStr>& addons = MountedAddons();
  for (const qenStr& path : addons) {
    qen::cPakFile->RemoveFile(path.c_str(), false);
  }
  addons.Clear();
  qen::cPakFile->RestartHash();
  // No add-on folder can be chosen yet, so nothing new is searched for.
  qen::cPakFile->WrapUp();
}

void qenSkarnGameInstance::Init() {
  qen::cPakFile->LoadZipFile("SkarnEX.qpk", true, true);
  qen::cPakFile->LoadUserPackages();
  LoadAddonQPKFiles();

  qenEngineServices_t& services = qen::EngineServices();
  services.registerGameActions();
  for (int user = 0; user < QEN_MAX_USERS; user++) {
    if (!services.execConfigFile("qenengine.cfg", user)) {
      services.execConfigFile("default.cfg", user);
    }
  }
  services.setCvarsFromCommandLine();
  services.execConfigFile("autoexec.cfg", 0);
}

void qenSkarnGameInstance::Start() {
  // The script host starts here; "OnGameStart" belongs just before it, so the scripts
  // see every data table that event loads.
  qen::cScriptManager->Init();
}

void qenSkarnGameInstance::Stop() {
  qenEngineServices_t& services = qen::EngineServices();
  for (int user = 0; user < QEN_MAX_USERS; user++) {
    services.writeConfigFile(user);
  }
}
