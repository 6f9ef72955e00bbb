#pragma once
// Enumeration of one folder, entry by entry, in the manner of the POSIX directory calls
// (open, read, rewind, tell, seek, close). The file-system object (File.h) keeps one
// such enumeration open for callers that walk a folder step by step, and its folder
// walks (FindFiles, ListFilesRecursive, DeleteDirectoryFiles) use objects of their own.
//
// Entries come in the operating system's order and include "." and "..". The entry
// returned by NextEntry belongs to the directory object and stays valid until the next
// NextEntry or Close. A directory object belongs to one thread at a time.
//
// Limits: an entry name holds at most MAX_NAME_BYTES bytes of UTF-8 (longer names are
// skipped with a warning), and the absolute folder path at most MAX_PATH_CHARS
// characters (a longer one makes Open fail with a warning).

#include <cstdint>

class qenPlatformDirEntry {
 public:
  virtual ~qenPlatformDirEntry() = default;
  virtual const char* GetName() const = 0;
};

class qenPlatformDirectory {
 public:
  static constexpr int MAX_NAME_BYTES = 259;
  static constexpr int MAX_PATH_CHARS = 259;

  virtual ~qenPlatformDirectory() = default;
  // Fails for a null or empty path and for a path that names no existing folder.
  virtual bool Open(const char* path) = 0;
  // The next entry, or null at the end (and after a failure).
  virtual qenPlatformDirEntry* NextEntry() = 0;
  // Ends the enumeration and deletes this object; 0 on success.
  virtual int Close() = 0;
  // The next NextEntry starts again with the first entry.
  virtual void Rewind() = 0;
  // 0 before the first entry, n after the n-th, -1 at the end or after a failure.
  virtual int Tell() = 0;
  // Below -1: invalid, nothing changes. -1: to the end. 0 or more: rewinds and reads
  // entries until the position reaches the target or the enumeration ends.
  virtual void Seek(int position) = 0;
};

// Creates the platform's directory objects. The platform's factory is a constant-
// initialised static object, so it can be used from static initialisers too.
class qenPlatformDirectoryFactoryBase {
 public:
  // A new, empty directory object on the heap (the caller ends it with Close).
  virtual qenPlatformDirectory* Create() = 0;

  // Asserts "pInstance != nullptr"; null when there is no factory.
  static qenPlatformDirectory* CreateDirectoryObject();

  static qenPlatformDirectoryFactoryBase* pInstance;

 protected:
  constexpr qenPlatformDirectoryFactoryBase() = default;
  ~qenPlatformDirectoryFactoryBase() = default;
};

template <typename T>
class qenPlatformDirectoryFactory final : public qenPlatformDirectoryFactoryBase {
 public:
  constexpr qenPlatformDirectoryFactory() = default;
  qenPlatformDirectory* Create() override { return new T(); }
};
