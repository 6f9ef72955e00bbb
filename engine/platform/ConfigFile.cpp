/*
 * Runs configuration files as console commands and writes key bindings and archived cvars back in
 * the same form. Lookups start in the user's folder and may go on to the base folder and then the
 * pak file, while writes go to the user's folder, or to the base folder for user 0 if that fails.
 * WriteConfigFile saves the archived cvars of both kinds, whereas UpdateConfigUserOptions carries
 * over collected lines from an existing configuration and renews only the bindings and per-user
 * cvars. The console commands at the end are thin wrappers around these functions.
 */
#include "engine/platform/ConfigFile.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"

QEN_COMMAND(exec, Exec_f);
QEN_COMMAND(restart, Restart_f);
QEN_COMMAND(testerror, TestError_f);
QEN_COMMAND(writeuserconfig, WriteUserConfig_f);
QEN_COMMAND(updateuserconfig, UpdateUserConfig_f);
QEN_COMMAND(listresolutions, ListResolutions_f);

namespace {

// Null until SetResolutionLister installs a function, and ListResolutions_f tests for that.
constinit qenPlatform::qenResolutionListerFn_t g_resolutionLister = nullptr;

// With -safemode on the command line the user configuration counts as absent, whatever the case of
// its name; other files still load.
bool IsSafeModeRefused(const char* name) {
  return qenPlatform::cApp->FindArg("-safemode") != 0 &&
         qenStr::CompareNoCase(name, qenPlatform::USER_CONFIG_NAME) == 0;
}

// A value that would end its quotes early or start a new line in a configuration file
// could smuggle commands into it.
bool BreaksQuotes(const char* text) { return std::strpbrk(text, "\"\r\n") != nullptr; }

// Runs a text read from a file or package for the local user.
void RunText(const char* text, int localUser, const qenCmdAllowedNames* filter) {
  Cmd_Execute(text, localUser, filter);
}

// Writes the cvars that carry CVF_ARCHIVE, not CVF_HIDDEN, and CVF_PERUSER exactly when
// perUser (or regardless of it when !onlyPerUser).
void WriteCvars(qenFileHandle* file, int localUser, bool onlyPerUser, const char* caller) {
  for (qenCvar* cvar = Cvar_GetFirst(); cvar; cvar = cvar->GetNext()) {
    const uint32_t flags = cvar->GetFlags();
    if (!(flags & CVF_ARCHIVE) || (flags & CVF_HIDDEN)) {
      continue;
    }
    // A full save passes false and gets both kinds; an update passes true, since its shared lines
    // come from the old file.
    if (onlyPerUser && !(flags & CVF_PERUSER)) {
      continue;
    }
    const char* value = cvar->GetString(localUser);
    if (!value) {
      value = "";
    }
    if (BreaksQuotes(value)) {
      qenPlatform::cApp->Warning("%s - %s not saved: its value holds a quote or a line break\n", caller,
                                 cvar->GetName());
      continue;
    }
    // The quotes keep a value with spaces together as one argument and let an empty value still be
    // written.
    file->Printf("seta %s \"%s\"\r\n", cvar->GetName(), value);
  }
}

// Opens the per-user file for writing, falling back to the base folder for user 0.
qenFileHandle* OpenForWriting(const char* name, int localUser, const char* caller) {
  const qenStr userPath = qenPlatform::GetUserConfigPath(name, localUser);
  if (qenFileHandle* file = qenPlatform::cFile->OpenFileWrite(userPath.c_str())) {
    return file;
  }
  // Base paths carry no user number, so falling back for user 2 would write to the file that user
  // 0 falls back to.
  if (localUser > 0) {
    qenPlatform::cApp->Warning("%s - Unable to write configuration file (%d)\n", caller, localUser);
    return nullptr;
  }
  const qenStr basePath = qenPlatform::GetBaseConfigPath(name);
  qenFileHandle* file = basePath.IsEmpty() ? nullptr : qenPlatform::cFile->OpenFileWrite(basePath.c_str());
  if (!file) {
    qenPlatform::cApp->Warning("%s - Unable to write configuration file\n", caller);
  }
  return file;
}

// A user number from the console outside 0..7 would write another user's file.
bool IsValidUser(int localUser, const char* caller) {
  if (localUser >= 0 && localUser < QEN_MAX_USERS) {
    return true;
  }
  qenPlatform::cApp->Warning("%s - Invalid local user %d\n", caller, localUser);
  return false;
}

// A missing argument means user 0, and so does text that is not a number, because atoi gives 0 for
// it.
int UserArgument() { return Cmd_Argc() > 1 ? std::atoi(Cmd_Argv(1)) : 0; }

}  // namespace

namespace qenPlatform {

qenStr UserFolderPath(const char* name) {
  qenStr path;
  cApp->GetUserPath(path, "Corvane Studios", "Skarn EX");
  return JoinPath(path.c_str(), name);
}

// User 0 has the root of the user folder and user 3 gets "user03/". UpdateConfigUserOptions relies
// on the closing slash, which it cuts off. The 16 bytes just hold the longest int: 4 letters, 10
// digits, the slash and the terminator.
qenStr GetUserConfigFolder(int localUser) {
  char user[16] = "";
  if (localUser >= 1) {
    std::snprintf(user, sizeof(user), "user%02d/", localUser);
  }
  return UserFolderPath(user);
}

qenStr GetUserConfigPath(const char* name, int localUser) {
  return JoinPath(GetUserConfigFolder(localUser).c_str(), name);
}

// An empty result means that no base folder is set; callers test for it before they open anything.
qenStr GetBaseConfigPath(const char* name) {
  const char* base = cvarBasePath.GetString();
  if (!base || !base[0]) {
    return qenStr();
  }
  return JoinPath(base, name);
}

// Looks in the two folders but not in the pak file, so ExecConfigFile may still find a file for
// which this returns false.
bool ConfigFileExists(const char* name, int localUser) {
  if (!name || IsSafeModeRefused(name)) {
    return false;
  }
  if (cFile->FileExists(GetUserConfigPath(name, localUser).c_str())) {
    return true;
  }
  const qenStr basePath = GetBaseConfigPath(name);
  return !basePath.IsEmpty() && cFile->FileExists(basePath.c_str());
}

// The first source that has the file wins and the others are not read. Returns true once the text
// was run, whatever its commands did. A null name or a safe mode refusal returns false without a
// warning.
bool ExecConfigFile(const char* name, int localUser, const qenCmdAllowedNames* filter) {
  if (!name || IsSafeModeRefused(name)) {
    return false;
  }
  const qenStr userPath = GetUserConfigPath(name, localUser);
  char* text = nullptr;
  int64_t size = cFile->ReadFile(userPath.c_str(), &text);
  // A negative size means the file could not be read. Size 0 is an empty file that counts as
  // found, so it hides a base or packed file of the same name.
  if (size < 0) {
    const qenStr basePath = GetBaseConfigPath(name);
    if (!basePath.IsEmpty()) {
      size = cFile->ReadFile(basePath.c_str(), &text);
    }
  }
  if (size >= 0) {
    RunText(text ? text : "", localUser, filter);
    std::free(text);
    return true;
  }
  if (qen::cPakFile) {
    char* packed = nullptr;
    const int64_t packedSize = qen::cPakFile->ReadFile(name, &packed, qenMemory::StaticHeap());
    // Unlike on disk, an empty packed file counts as not found.
    if (packedSize > 0) {
      RunText(packed, localUser, filter);
    }
    if (packed) {
      // This buffer came from the engine's static heap and the disk text above is released with
      // free; the two calls cannot be swapped.
      QEN_FREE(packed);
    }
    if (packedSize > 0) {
      return true;
    }
  }
  cApp->Warning("Warning: %s not found\n", userPath.c_str());
  return false;
}

void WriteConfigFile(const char* name, int localUser) {
  QEN_ASSERT(localUser == 0);
  if (!name || !IsValidUser(localUser, "qenPlatformApp::WriteConfigFile")) {
    return;
  }
  qenFileHandle* file = OpenForWriting(name, localUser, "qenPlatformApp::WriteConfigFile");
  if (!file) {
    return;
  }
  // Bindings go first, then the cvars, both through one handle that this function owns and
  // deletes.
  Key_WriteBindings(file, localUser);
  WriteCvars(file, localUser, false, "qenPlatformApp::WriteConfigFile");
  delete file;
}

// Works in two passes: it gathers the shared lines from an existing configuration, then writes a
// new file from bindings, those lines and the user's own cvars. The gathering comes first because
// the file read may be the very one written.
void UpdateConfigUserOptions(const char* name, int localUser) {
  if (!name || !IsValidUser(localUser, "qenPlatformApp::UpdateConfigUserOptions")) {
    return;
  }
  qenArray<qenStr> shared;
  bool bFound = false;
  char* text = nullptr;
  int64_t size = cFile->ReadFile(GetUserConfigPath(name, localUser).c_str(), &text);
  // The base file stands in for user 0 only. Another user without a file goes on to the packed
  // default configuration.
  if (size < 0 && localUser == 0) {
    const qenStr basePath = GetBaseConfigPath(name);
    if (!basePath.IsEmpty()) {
      size = cFile->ReadFile(basePath.c_str(), &text);
    }
  }
  if (size >= 0) {
    Cmd_CollectArchivedCvars(text ? text : "", uint64_t(size), shared);
    std::free(text);
    bFound = true;
  } else if (qen::cPakFile) {
    char* packed = nullptr;
    // Reads the default configuration's name, not the name passed in, so a first file for user 2
    // starts with the shared lines of the defaults.
    const int64_t packedSize = qen::cPakFile->ReadFile(cApp->GetDefaultConfigName(), &packed, qenMemory::StaticHeap());
    if (packedSize >= 0 && packed) {
      Cmd_CollectArchivedCvars(packed, uint64_t(packedSize), shared);
      bFound = true;
    }
    if (packed) {
      QEN_FREE(packed);
    }
  }
  // Stops before anything is opened for writing, so a file without its shared lines never replaces
  // what is there.
  if (!bFound) {
    cApp->Warning("Warning: %s not found\n", cApp->GetDefaultConfigName());
    return;
  }

  if (localUser >= 1) {
    const qenStr withSeparator = GetUserConfigFolder(localUser);
    // Drops the closing slash, turning a path that ends in "user02/" into one that ends in
    // "user02", for the directory calls below.
    const qenStr folder = withSeparator.Left(int64_t(withSeparator.Length()) - 1);
    // MakeDirectory also succeeds when a file holds the name; the folder must exist after it.
    if (!cFile->DirectoryExists(folder.c_str()) &&
        (!cFile->MakeDirectory(folder.c_str()) || !cFile->DirectoryExists(folder.c_str()))) {
      cApp->Warning("Couldn't create %s. No user configs will be stored.\n", folder.c_str());
      return;
    }
  }

  qenFileHandle* file = OpenForWriting(name, localUser, "qenPlatformApp::UpdateConfigUserOptions");
  if (!file) {
    return;
  }
  Key_WriteBindings(file, localUser);
  for (const qenStr& line : shared) {
    // Lines go out exactly as collected, with no line break added.
    file->Write(line.c_str(), line.Length());
  }
  WriteCvars(file, localUser, true, "qenPlatformApp::UpdateConfigUserOptions");
  delete file;
}

// Hands back the previous function so that a caller can restore it later. Null is accepted and
// removes the lister.
qenResolutionListerFn_t SetResolutionLister(qenResolutionListerFn_t lister) {
  const qenResolutionListerFn_t previous = g_resolutionLister;
  g_resolutionLister = lister;
  return previous;
}

}  // namespace qenPlatform

void Exec_f() {
  if (Cmd_Argc() < 2) {
    qenPlatform::cApp->Printf("exec <file.cfg>\n");
    return;
  }
  // The file's commands overwrite the argument table.
  const qenStr name = Cmd_Argv(1);
  // Runs for user 0 with no filter. The result is ignored because ExecConfigFile itself warns
  // about a missing file.
  qenPlatform::ExecConfigFile(name.c_str(), 0, nullptr);
}

void Restart_f() { qenPlatform::cApp->Restart(); }

void TestError_f() {
  if (Cmd_Argc() > 1) {
    // Passed through "%s" so that a percent sign in the typed text is printed and not read as a
    // format.
    qenPlatform::cApp->Error("%s", Cmd_Argv(1));
  }
  qenPlatform::cApp->Error("Test error");
}

void WriteUserConfig_f() { qenPlatform::WriteConfigFile(qenPlatform::USER_CONFIG_NAME, UserArgument()); }

void UpdateUserConfig_f() { qenPlatform::UpdateConfigUserOptions(qenPlatform::USER_CONFIG_NAME, UserArgument()); }

// Without a lister the array stays empty and only the heading is printed.
void ListResolutions_f() {
  qenArray<qenResolution_t> modes;
  if (g_resolutionLister) {
    g_resolutionLister(modes);
  }
  qenPlatform::cApp->ColorPrintf(COLOR_CYAN, "\nAvailable Resolutions:\n");
  for (const qenResolution_t& mode : modes) {
    qenPlatform::cApp->ColorPrintf(COLOR_GREEN, "%ix%i (%i)\n", mode.width, mode.height, mode.refreshRate);
  }
}
