#pragma once
// Configuration files: console scripts of `seta` and `bind` lines. A file is looked for
// in the per-user folder (local user n >= 1 in its subfolder "user%02d"), then in the
// base folder, then in the packages; the user's configuration "qenengine.cfg" is written
// back to the per-user folder. Also the platform's own console commands: exec, restart,
// testerror, writeuserconfig, updateuserconfig and listresolutions.
//
// Threading: the main thread, or the game thread between frames; never two at once.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Str.h"
#include "engine/framework/interface/Cmd.h"

// One entry of the resolution listing.
struct qenResolution_t {
  int32_t width = 0;
  int32_t height = 0;
  int32_t refreshRate = 0;
};

namespace qenPlatform {

// The user's configuration file.
inline constexpr const char* USER_CONFIG_NAME = "qenengine.cfg";

// The per-user folder (cApp's GetUserPath) joined with a relative name by one separator of
// the platform (JoinPath), whether or not the folder ends with one (a -userpath value
// usually does not). An empty name gives the folder with its closing separator. Every
// file kept per user (settings, saves, demos, the console history) is named through it.
qenStr UserFolderPath(const char* name);
// The path of name for a local user: the per-user folder, "user%02d/" for n >= 1, name.
qenStr GetUserConfigPath(const char* name, int localUser);
// The per-user folder of a local user (with its "user%02d" part for n >= 1), ending
// with a separator.
qenStr GetUserConfigFolder(int localUser);
// "<qf_basepath>/<name>" as a path of the platform (JoinPath); empty while qf_basepath is
// empty.
qenStr GetBaseConfigPath(const char* name);

// False at once for "qenengine.cfg" (any case) when the command line holds -safemode.
bool ConfigFileExists(const char* name, int localUser);
// Runs the file's text as commands for the local user; filter restricts the names.
bool ExecConfigFile(const char* name, int localUser, const qenCmdAllowedNames* filter = nullptr);
// Writes the bindings and every archived, visible cvar of local user 0. Values that
// would break out of their quotes are left out with a warning.
void WriteConfigFile(const char* name, int localUser);
// Rewrites one local user's file: bindings, the shared seta lines the old file (or the
// defaults) held, then the user's per-user cvars.
void UpdateConfigUserOptions(const char* name, int localUser);

// The display modes for listresolutions; the window code installs it. Without one the
// listing is empty. Returns the previous lister.
using qenResolutionListerFn_t = void (*)(qenArray<qenResolution_t>& out);
qenResolutionListerFn_t SetResolutionLister(qenResolutionListerFn_t lister);

}  // namespace qenPlatform

// Console commands.
void Exec_f();
void Restart_f();
void TestError_f();
void WriteUserConfig_f();
void UpdateUserConfig_f();
void ListResolutions_f();
