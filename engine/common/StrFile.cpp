/*
 * Writes a string's bytes to a file through the platform file service; an empty string skips the
 * write but still leaves the file OpenFileWrite made.
 */
#include <memory>

#include "engine/common/Str.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"

bool qenStr::WriteToFile(const char* path) const {
  std::unique_ptr<qenFileHandle> file(path != nullptr ? qenPlatform::cFile->OpenFileWrite(path) : nullptr);
  if (!file) {
    qenPlatform::cApp->Printf("qenStr::WriteToFile: Unable to open %s for writing\n", path ? path : "");
    return false;
  }
  return Length() == 0 || file->Write(c_str(), Length());
}
