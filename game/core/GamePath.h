#pragma once
// The game path: the base game ("/") or an add-on folder below the base folder, and the
// lookup of a game file that prefers the add-on's copy. Every room that opens game files
// reads it; the add-on menu, the command line, hosts, saves and demos set it.
//
// The game path is "/" for the base game, otherwise an add-on folder below the base
// folder written with this platform's separator and ending in exactly one. It is set once at start-up
// from "-addon" and read from the game thread and the main thread; it changes only while
// the game reloads (no lock).

#include "engine/common/Str.h"

namespace qenSkarnGame {

// The current game path.
extern qenStr g_gamePath;

// True when a name from outside (a console argument, a save game, a script) stays below
// its folder: not empty, relative, no drive colon and no ".." part ('/' and '\\' both
// separate).
bool IsConfinedName(const char* name);

// True while an add-on is the game (the game path is not "/").
bool IsAddonActive();

// The one setter of the game path (the command line, the add-on menu, a host, saves and
// demos): "/" for the base game, or a folder below the base folder, its slashes and
// backslashes (a save or a peer may give either) normalised to single separators of this
// platform, a trailing double quote dropped and one trailing separator added. A folder that would leave the base folder (an absolute path, a drive,
// a ".." part) is refused with "qenSkarnGame::SetGamePath: refused game path %s\n" and
// the game path stays; false then.
bool SetGamePath(const char* path);

// Sets the game path from "-addon <folder>" through SetGamePath ("/" without one).
void InitGamePath();

// The path of a game file, the add-on's copy first: the game path and the name joined
// with one separator of this platform between folders (JoinPath; with `absolute`, below
// the base folder). With an add-on active and no such file
// there, the base game's name instead ("/" followed by the name). A name that would leave
// the folder (a ".." part, a leading separator, a drive) gives an empty path and a
// developer warning. Returns out.
qenStr& GetGamePath(qenStr& out, const char* name, bool absolute = false);
qenStr GetGamePath(const char* name, bool absolute = false);

}  // namespace qenSkarnGame
