#include "game/flow/Game.h"

#include <cstring>

#include "engine/framework/PakFile.h"
#include "engine/platform/File.h"
#include "engine/platform/PlatformApp.h"
#include "engine/common/Delegate.h"
#include "engine/framework/Engine.h"
#include "engine/rendering/RenderCommands.h"
#include "game/definitions/Callbacks.h"
#include "engine/script/ScriptManager.h"
#include "game/resources/INI.h"
#include "game/resources/RFF.h"

namespace qenSkarnGame {

qenStr g_gamePath("/");
int g_eGameMode = 0;
qenArray<qenStr> g_addonPackages;

bool IsAddonActive() { return !(g_gamePath == "/"); }

bool IsConfinedName(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':')) {
    return false;
  }
  qenArray<qenStr> parts;
  qenStr(name).Split(parts, "/\\");
  for (const qenStr& part : parts) {
    if (part == "..") {
      return false;
    }
  }
  return true;
}

void InitGamePath() {
  g_gamePath = "/";
  const int index = qenPlatform::cApp->FindArg("-addon");
  if (index <= 0 || index + 1 >= qenPlatform::cApp->GetArgc()) {
    return;
  }
  qenStr path(qenPlatform::cApp->GetArgv()[index + 1]);
  path.NormalizeSlashes();
  if (path.Length() > 0 && path[path.Length() - 1] == '"') {
    path = path.Left(static_cast<int64_t>(path.Length()) - 1);
  }
  if (!path.IsEmpty() && path[path.Length() - 1] != '\\') {
    path += "\\";
  }
  if (!IsConfinedName(path.c_str())) {
    qenPlatform::cApp->Warning("qenSkarnGame::InitGamePath: add-on folder %s is not inside the base folder\n",
                               path.c_str());
    return;
  }
  g_gamePath = path;
}

qenStr& GetGamePath(qenStr& out, const char* name, bool absolute) {
  out = absolute ? BuildBasePath(g_gamePath.c_str()) : g_gamePath;
  out += name;
  if (IsAddonActive()) {
    const qenStr full = absolute ? out : BuildBasePath(out.c_str());
    if (!qenPlatform::cFile->FileExists(full.c_str())) {
      out = absolute ? BuildBasePath("/") : qenStr("/");
      out += name;
    }
  }
  return out;
}

qenStr GetGamePath(const char* name, bool absolute) {
  qenStr out;
  GetGamePath(out, name, absolute);
  return out;
}

void OpenEpisodeINI() {
  qenArray<qenStr> files;
  bool inBaseFolder = false;
  if (IsAddonActive()) {
    const qenStr folder = BuildBasePath(g_gamePath.c_str());
    qenPlatform::cFile->FindFiles(files, ".ini", folder.c_str());
    qenPlatform::cFile->FindFiles(files, ".INI", folder.c_str());
    if (files.IsEmpty()) {
      inBaseFolder = true;
      const qenStr base = BuildBasePath("/");
      qenPlatform::cFile->FindFiles(files, ".ini", base.c_str());
      qenPlatform::cFile->FindFiles(files, ".INI", base.c_str());
    }
  }
  for (const qenStr& file : files) {
    if (qenStr::CompareNoCase(file.c_str(), "desktop.ini") != 0) {
      qenPlatform::cApp->Printf("Custom INI file \"%s\" detected...\n", file.c_str());
      // An entry of the base folder is opened as found there, not below the add-on.
      OpenINIFile(inBaseFolder ? file.c_str() : (g_gamePath + file).c_str());
      return;
    }
  }
  OpenINIFile("skarn.ini");
}

bool ReloadGame() {
  bool found = true;
  if (!qenPlatform::cFile->DirectoryExists(BuildBasePath(g_gamePath.c_str()).c_str())) {
    qenPlatform::cApp->Printf("Game path %s no found\n", g_gamePath.c_str());
    g_gamePath = "/";
    found = false;
  }
  qenPlatform::cApp->Printf("qenSkarnGame::ReloadGame: Re-initializing INI file and resources...\n");
  qenPlatform::cApp->Printf("Current game path is %s\n", g_gamePath.c_str());
  g_cRFF.RemoveAddonRFFDependencies();
  OpenEpisodeINI();
  LoadAddonQPKFiles();
  qenPlatform::cApp->Printf("qenSkarnGame::ReloadGame: Reloading all assets and definitions...\n");
  InvokeDelegate(GameEvents(), "OnGameRestart");
  qenPlatform::cApp->Printf("qenSkarnGame::ReloadGame: Flushing render commands...\n");
  if (qen::EngineServices().gameThreadRenderCommands()) {
    qenRenderCommandList::FlushCommands();
  }
  g_cRFF.AddAddonRFFFiles();
  qenPlatform::cApp->Printf("qenSkarnGame::ReloadGame: Destroying old script objects and callback data...\n");
  qen::cScriptManager->Shutdown();
  qenPlatform::cApp->Printf("qenSkarnGame::ReloadGame: Restarting scripting system...\n");
  qen::cScriptManager->Init();
  LoadCallbackDefinitions();
  return found;
}

}  // namespace qenSkarnGame

void LoadAddonQPKFiles() {
  qenPlatform::cApp->Printf("LoadAddonQPKFiles: Unloading user QPK files...\n");
  for (const qenStr& path : qenSkarnGame::g_addonPackages) {
    qen::cPakFile->RemoveFile(path.c_str(), false);
  }
  qenSkarnGame::g_addonPackages.Clear();
  qen::cPakFile->RestartHash();
  if (qenSkarnGame::IsAddonActive()) {
    qenPlatform::cApp->Printf("LoadAddonQPKFiles: Searching for new user QPK files...\n");
    qenArray<qenStr> files;
    const qenStr folder = BuildBasePath(qenSkarnGame::g_gamePath.c_str());
    qenPlatform::cFile->FindFiles(files, ".qpk", folder.c_str());
    qenPlatform::cFile->FindFiles(files, ".QPK", folder.c_str());
    for (const qenStr& file : files) {
      qenStr path = qenSkarnGame::GetGamePath(file.c_str(), true);
      path = path.Replace("/", "\\");
      qenSkarnGame::g_addonPackages.Append(path);
      qen::cPakFile->LoadZipFile(path.c_str(), false, false);
    }
  }
  qen::cPakFile->WrapUp();
}
