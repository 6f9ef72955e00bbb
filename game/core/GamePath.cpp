#include "game/core/GamePath.h"

#include <cstring>

#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/DeveloperMessages.h"

namespace qenSkarnGame {

qenStr g_gamePath("/");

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

bool SetGamePath(const char* path) {
  qenStr folder(path != nullptr ? path : "");
  if (folder == "/") {
    g_gamePath = folder;
    return true;
  }
  folder.ToPlatformPath();
  if (folder.Length() > 0 && folder[folder.Length() - 1] == '"') {
    folder = folder.Left(static_cast<int64_t>(folder.Length()) - 1);
  }
  // A folder written with a separator at its end (or none) ends in exactly one.
  if (!folder.IsEmpty() && folder[folder.Length() - 1] != QEN_PATH_SEPARATOR) {
    const char separator[2] = {QEN_PATH_SEPARATOR, '\0'};
    folder += separator;
  }
  // Every package under the folder is mounted and its scripts compiled: it must stay
  // below the base folder.
  if (!IsConfinedName(folder.c_str())) {
    qenPlatform::cApp->Printf("qenSkarnGame::SetGamePath: refused game path %s\n", path != nullptr ? path : "");
    return false;
  }
  g_gamePath = folder;
  return true;
}

void InitGamePath() {
  g_gamePath = "/";
  const int index = qenPlatform::cApp->FindArg("-addon");
  if (index <= 0 || index + 1 >= qenPlatform::cApp->GetArgc()) {
    return;
  }
  SetGamePath(qenPlatform::cApp->GetArgv()[index + 1]);
}

qenStr& GetGamePath(qenStr& out, const char* name, bool absolute) {
  // Names come from add-on INIs too: one that would leave the game's folders resolves
  // to nothing, so the caller's open fails and reports.
  if (!IsConfinedName(name)) {
    qenSkarnDeveloperMessages::Warning("qenSkarnGame::GetGamePath: refused file name %s\n", name ? name : "");
    out = "";
    return out;
  }
  // The base game's "/" stays the leading separator of a name below the base folder.
  const auto below = [&](const char* folder) {
    const qenStr path = JoinPath(folder, name);
    return absolute ? BuildBasePath(path.c_str()) : path;
  };
  out = below(g_gamePath.c_str());
  if (IsAddonActive()) {
    const qenStr full = absolute ? out : BuildBasePath(out.c_str());
    if (!qenPlatform::cFile->FileExists(full.c_str())) {
      out = below("/");
    }
  }
  return out;
}

qenStr GetGamePath(const char* name, bool absolute) {
  qenStr out;
  GetGamePath(out, name, absolute);
  return out;
}

}  // namespace qenSkarnGame
