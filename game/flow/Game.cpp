/*
 * Turns the current game path into an open episode INI and a set of mounted packages, and rebuilds
 * the running game when that path changes. OpenEpisodeINI and LoadAddonQPKFiles both read
 * g_gamePath, so ReloadGame settles the path before it calls either. g_addonPackages carries the
 * mounted paths from one LoadAddonQPKFiles call to the next, which is how the earlier set gets
 * unmounted. The INI choice, the package mounting and the add-on list share FindFilesSorted, so
 * the same folder content gives the same result each time.
 */
#include "game/flow/Game.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/common/Delegate.h"
#include "engine/framework/root/Engine.h"
#include "engine/rendering/RenderCommands.h"
#include "game/definitions/Callbacks.h"
#include "game/core/DeveloperMessages.h"
#include "game/player/Weapon.h"
#include "engine/script/ScriptManager.h"
#include "game/resources/INI.h"
#include "game/resources/RFF.h"
#include "game/core/GamePath.h"

namespace qenSkarnGame {

qenArray<qenStr> g_addonPackages;

// Both searches append to one list, so a ".ini" match ranks ahead of a ".INI" match even when it
// lies deeper.
void OpenEpisodeINI() {
  qenArray<qenStr> files;
  bool inBaseFolder = false;
  if (IsAddonActive()) {
    const qenStr folder = BuildBasePath(g_gamePath.c_str());
    FindFilesSorted(files, ".ini", folder.c_str());
    FindFilesSorted(files, ".INI", folder.c_str());
    // The base folder is searched only when the add-on has no match at all. A folder whose one INI
    // is "desktop.ini" counts as non-empty, so it ends at "skarn.ini" instead.
    if (files.IsEmpty()) {
      inBaseFolder = true;
      const qenStr base = BuildBasePath("/");
      FindFilesSorted(files, ".ini", base.c_str());
      FindFilesSorted(files, ".INI", base.c_str());
    }
  }
  for (const qenStr& file : files) {
    if (qenStr::CompareNoCase(file.c_str(), "desktop.ini") != 0) {
      // The path and the file name are joined with no separator added, so g_gamePath has to end in
      // one.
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
    // Reset before the steps below, which all work from g_gamePath. The reload still runs to its
    // end; false only tells the caller that the requested path was dropped.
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
  if (cvarGameThreadRenderCommands.GetBool()) {
    qenRenderCommandList::FlushCommands();
  }
  g_cRFF.AddAddonRFFFiles();
  qenPlatform::cApp->Printf("qenSkarnGame::ReloadGame: Destroying old script objects and callback data...\n");
  // Weapon instances belong to the script engine about to go.
  ReleaseWeaponScripts();
  qen::cScriptManager->Shutdown();
  qenPlatform::cApp->Printf("qenSkarnGame::ReloadGame: Restarting scripting system...\n");
  qen::cScriptManager->Init();
  // Callback definitions are loaded again after the restart because the script host they were
  // loaded for is gone. qenSkarnGameInstance::Start keeps the same order.
  LoadCallbackDefinitions();
  InitWeaponSlots();
  return found;
}

}  // namespace qenSkarnGame

namespace {

// The position of the last '/' or '\\', or -1.
int64_t LastSeparator(const qenStr& path) {
  // The index is signed so that the loop can end below 0, also for an empty path. "ep/one/a.ini"
  // gives 6.
  for (int64_t i = static_cast<int64_t>(path.Length()) - 1; i >= 0; i--) {
    if (path[i] == '/' || path[i] == '\\') {
      return i;
    }
  }
  return -1;
}

}  // namespace

void FindFilesSorted(qenArray<qenStr>& out, const char* pattern, const char* folder) {
  qenArray<qenStr> found;
  qenPlatform::cFile->FindFiles(found, pattern, folder);
  std::vector<qenStr> sorted(found.begin(), found.end());
  // The walk is breadth-first: shallower files first, then by name within a level, as a
  // walk that visits each folder's entries in sorted order gives them.
  const auto depth = [](const qenStr& path) { return std::count(path.c_str(), path.c_str() + path.Length(), '/'); };
  // Depth is compared first, so "z.ini" comes before "a/b.ini". Names compare by byte value:
  // "Z.ini" comes before "a.ini".
  std::sort(sorted.begin(), sorted.end(), [&depth](const qenStr& a, const qenStr& b) {
    const auto da = depth(a);
    const auto db = depth(b);
    return da != db ? da < db : std::strcmp(a.c_str(), b.c_str()) < 0;
  });
  for (const qenStr& file : sorted) {
    out.Append(file);
  }
}

void ListAddonINIFiles(qenArray<qenStr>& out) {
  qenArray<qenStr> paths;
  ListAddonINIFiles(out, paths);
}

void ListAddonINIFiles(qenArray<qenStr>& names, qenArray<qenStr>& paths) {
  qenArray<qenStr> found;
  const qenStr addons = BuildBasePath("addons/");
  FindFilesSorted(found, ".ini", addons.c_str());
  FindFilesSorted(found, ".INI", addons.c_str());
  struct entry_t {
    qenStr path;
    qenStr folder;
    bool removed;
  };
  std::vector<entry_t> entries;
  for (const qenStr& file : found) {
    const int64_t cut = LastSeparator(file);
    // With no separator cut is -1, so cut + 1 is 0 and the whole name is compared. Skipping here
    // also keeps "desktop.ini" from counting as a folder's second INI.
    if (qenStr::CompareNoCase(file.c_str() + cut + 1, "desktop.ini") == 0) {
      continue;
    }
    entries.push_back(entry_t{file, cut >= 0 ? file.Left(cut) : qenStr(), false});
  }
  // A folder holding more than one INI is not an add-on of its own. Entries are only
  // marked, so the walk never skips one or reads one already gone.
  for (size_t i = 0; i < entries.size(); i++) {
    // Skipping a marked entry loses nothing: the pass that marked it went on to the end of the
    // list and marked all others of its folder.
    if (entries[i].removed) {
      continue;
    }
    for (size_t j = i + 1; j < entries.size(); j++) {
      if (!entries[j].removed && entries[j].folder == entries[i].folder) {
        entries[j].removed = true;
        entries[i].removed = true;
      }
    }
  }
  for (const entry_t& entry : entries) {
    if (entry.removed) {
      continue;
    }
    // The path is appended before the branch, and either branch appends one name, which keeps both
    // arrays at the same index.
    paths.Append(entry.path);
    if (entry.folder.IsEmpty()) {
      names.Append(entry.path);
      continue;
    }
    const int64_t cut = LastSeparator(entry.folder);
    // "packs/dawn" gives "dawn"; a folder without a separator has cut -1 and is taken whole.
    names.Append(qenStr(entry.folder.c_str() + cut + 1));
  }
}

void LoadAddonQPKFiles() {
  if (!qenSkarnGame::g_addonPackages.IsEmpty()) {
    qenPlatform::cApp->Printf("LoadAddonQPKFiles: Unloading user QPK files...\n");
    // RemoveFile gets the same path string that LoadZipFile was given, so the list must be cleared
    // only after this loop.
    for (const qenStr& path : qenSkarnGame::g_addonPackages) {
      qen::cPakFile->RemoveFile(path.c_str(), false);
    }
    qenSkarnGame::g_addonPackages.Clear();
  }
  qen::cPakFile->RestartHash();
  if (qenSkarnGame::IsAddonActive()) {
    qenPlatform::cApp->Printf("LoadAddonQPKFiles: Searching for new user QPK files...\n");
    qenArray<qenStr> files;
    const qenStr folder = BuildBasePath(qenSkarnGame::g_gamePath.c_str());
    FindFilesSorted(files, ".qpk", folder.c_str());
    FindFilesSorted(files, ".QPK", folder.c_str());
    for (const qenStr& file : files) {
      const qenStr path = qenSkarnGame::GetGamePath(file.c_str(), true);
      qenSkarnGame::g_addonPackages.Append(path);
      qen::cPakFile->LoadZipFile(path.c_str(), false, false);
    }
  }
  // Reached without an active add-on too, so each RestartHash above is matched by one WrapUp.
  qen::cPakFile->WrapUp();
}
