#pragma once
// The game's add-ons: the episode INI of the game path, the mounting of the add-on
// packages, the list the add-on menu offers, and the reload of the whole game for a new
// game path (the game path itself is game/core/GamePath.h).

#include "engine/common/Array.h"
#include "engine/common/Str.h"
#include "game/core/GamePath.h"

namespace qenSkarnGame {

// Absolute paths of the add-on packages mounted by the last LoadAddonQPKFiles.
extern qenArray<qenStr> g_addonPackages;

// Chooses and opens the episode INI: for an add-on the first ".ini", then ".INI" file
// below its folder (below the base folder when it has none), never "desktop.ini",
// announced with "Custom INI file ... detected"; otherwise "skarn.ini".
void OpenEpisodeINI();

// Rebuilds the game for the current game path: the add-on archives are unmounted, the
// episode INI and the add-on packages chosen again, "OnGameRestart" fired (resources
// reload while only the base archives are mounted), the render commands flushed and the
// archives of the game path mounted, and the script host restarted. A game path that is no folder falls back to the
// base game ("Game path %s no found") and gives false.
bool ReloadGame();

}  // namespace qenSkarnGame

// Unmounts the add-on packages mounted before, restarts the package key, mounts the
// ".qpk" packages below the add-on folder (when an add-on is active) and finishes the key.
void LoadAddonQPKFiles();

// The installed add-ons for the add-on menu: for each INI file below "addons/" (not
// "desktop.ini") its innermost folder's name, or the file itself directly in "addons/";
// a folder holding more than one INI is not offered.
void ListAddonINIFiles(qenArray<qenStr>& out);
// The same add-ons' names, and beside each (same index) its INI file's path below
// "addons/" as the walk found it.
void ListAddonINIFiles(qenArray<qenStr>& names, qenArray<qenStr>& paths);

// The platform's breadth-first folder walk (files whose relative path contains
// `pattern`), its result sorted by folder depth, then by name, and appended to out, so
// that "the first" file of a folder is fixed.
void FindFilesSorted(qenArray<qenStr>& out, const char* pattern, const char* folder);
