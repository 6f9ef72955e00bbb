#pragma once
// The game's own globals that the game resources lean on: the game path (the base game
// or an add-on folder), the lookup of a game file that prefers the add-on's copy, and
// the mounting of the add-on packages.
//
// The game path is "/" for the base game, otherwise an add-on folder below the base
// folder written with backslashes and ending in exactly one. It is set once at start-up
// from "-addon" and read from the game thread and the main thread; it changes only while
// the game reloads (no lock).

#include "engine/common/Array.h"
#include "engine/common/Str.h"

namespace qenSkarnGame {

inline constexpr int MAX_PLAYERS = 8;

// The current game path.
extern qenStr g_gamePath;
// Absolute paths of the add-on packages mounted by the last LoadAddonQPKFiles.
extern qenArray<qenStr> g_addonPackages;

// True when a name from outside (a console argument, a save game, a script) stays below
// its folder: not empty, relative, no drive colon and no ".." part ('/' and '\\' both
// separate).
bool IsConfinedName(const char* name);

// True while an add-on is the game (the game path is not "/").
bool IsAddonActive();

// The one setter of the game path (the command line, the add-on menu, a host, saves and
// demos): "/" for the base game, or a folder below the base folder, its slashes
// normalised to single backslashes, a trailing double quote dropped and one trailing
// backslash added. A folder that would leave the base folder (an absolute path, a drive,
// a ".." part) is refused with "qenSkarnGame::SetGamePath: refused game path %s\n" and
// the game path stays; false then.
bool SetGamePath(const char* path);

// Sets the game path from "-addon <folder>" through SetGamePath ("/" without one).
void InitGamePath();

// The path of a game file, the add-on's copy first: the game path followed by the name
// (with `absolute`, below the base folder). With an add-on active and no such file
// there, the base game's name instead ("/" followed by the name). A name that would leave
// the folder (a ".." part, a leading separator, a drive) gives an empty path and a
// developer warning. Returns out.
qenStr& GetGamePath(qenStr& out, const char* name, bool absolute = false);
qenStr GetGamePath(const char* name, bool absolute = false);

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

// The current game type: 0 single player, 1 cooperative, 2 Skarnbath, 3 team deathmatch.
extern int g_eGameMode;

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
