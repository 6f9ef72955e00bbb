#pragma once
// The package file system: every piece of game data is read through it, by name, from
// the mounted ".qpk" packages (ZIP archives) and, in developer mode, from loose files
// under the base folder, which then win over every package. Packages are searched in
// mount order and the first that holds a name wins, so a later package only adds names.
// Names match without regard to the case of A-Z; '/' and '\' are different characters.
//
// While packages are mounted an archive key is built: a SHA-1 over 56 bytes of
// central-directory fields of every entry of every package, in mount order. It is the
// empty text until WrapUp, then 40 lower-case hexadecimal digits.
//
// Threading: ReadFile and RemoveFile hold the package mutex (the main, game and audio
// threads and loading jobs read files). Mounting, hashing and listing run on the main
// thread while no other thread reads packages. Entry contents are read once into a
// shared cache; every ReadFile hands its caller a block of its own from the caller's
// heap, so freeing or purging one caller's block, or unmounting the package, never
// pulls data from under another reader.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Str.h"

class qenTaggedMemory;

class qenPakFile {
 public:
  virtual ~qenPakFile() = default;

  // Closes every package; the records stay listed but read nothing.
  virtual void Shutdown() = 0;
  // Mounts the packages of "-file", or every argument naming a ".qpk", then every
  // package found below the base folder under "mods/".
  virtual void LoadUserPackages() = 0;
  // Mounts one package (relative to the base folder when bRelativeToBase). A package that
  // cannot be opened is a fatal error.
  virtual void LoadZipFile(const char* name, bool bBase, bool bRelativeToBase) = 0;
  // Unmounts the first package with this stored path and base flag; a warning when none.
  virtual void RemoveFile(const char* path, bool bBase) = 0;
  // Reads a whole file into a new block of heap (size + 1 bytes, the last one 0) that
  // belongs to the caller. Returns the size, or -1 with *ppData null when the name is
  // found nowhere or its entry cannot be read.
  virtual int64_t ReadFile(const char* name, void** ppData, qenTaggedMemory& heap) = 0;
  virtual bool FileExists(const char* name) = 0;
  // Appends names containing (mode 0) or beginning with (mode 1) pattern: loose files
  // first in developer mode, then package entries.
  virtual void ListFiles(qenArray<qenStr>& out, const char* pattern, int mode) = 0;
  // Sets up the base folder ("-basepath" or the program's folder), the mutex and the hash.
  virtual void Init() = 0;
  // Finishes the archive key; mounting afterwards needs RestartHash first.
  virtual void WrapUp() = 0;
  // The key as 40 lower-case hexadecimal digits; empty before WrapUp.
  virtual qenStr GetArchiveKey() = 0;
  // Starts the key again over the packages mounted now, in mount order.
  virtual void RestartHash() = 0;
  // File names of the non-base packages, newest first, joined by separator.
  virtual void GetModList(qenStr& out, char separator) = 0;
  // Every file below folder: loose files first in developer mode, then package entries.
  virtual void ListFolder(qenArray<qenStr>& out, const char* folder) = 0;

  int64_t ReadFile(const char* name, char** ppData, qenTaggedMemory& heap) {
    return ReadFileAs(name, ppData, heap);
  }
  int64_t ReadFile(const char* name, uint8_t** ppData, qenTaggedMemory& heap) {
    return ReadFileAs(name, ppData, heap);
  }

 private:
  template <typename T>
  int64_t ReadFileAs(const char* name, T** ppData, qenTaggedMemory& heap) {
    void* pData = nullptr;
    const int64_t result = ReadFile(name, &pData, heap);
    *ppData = static_cast<T*>(pData);
    return result;
  }
};

// Set whenever LoadUserPackages mounts a package; achievements stay locked while it is set.
extern bool g_bUserPackagesLoaded;

namespace qen {

// The package file system every subsystem reads through.
extern qenPakFile* cPakFile;

// The built-in package file system.
qenPakFile* DefaultPakFile();
// Tests: unmounts and frees every package, clears the cache, the key and
// g_bUserPackagesLoaded, and points cPakFile back at the built-in object (which then
// needs Init again).
void ResetPakFile();

}  // namespace qen
