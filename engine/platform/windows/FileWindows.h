#pragma once
// The Windows-named file layer, implemented over POSIX. Only the platform layer and code
// that needs a file handle over an already opened descriptor include this header;
// everyone else goes through qenPlatform::cFile (engine/platform/services/File.h).
//
// Every path is converted by Win32_Utf8ToWidePath before it reaches the operating
// system: '\' becomes '/', and a path whose exact name does not exist is resolved folder
// by folder without regard to (ASCII) case. Where several names differ only in case,
// the exact one wins, else the first in byte order.
//
// The read-only attribute is the absence of every write permission bit. A read-only
// file can be neither opened for writing nor removed, whoever runs the program.
// Sharing follows the rule the open calls ask for, within this process: a file opened
// for writing (no sharing) cannot be opened again, and a file open anywhere cannot be
// opened for writing. So copying a file onto itself fails instead of truncating it.
// shareWrite allows nothing more, since writers never share.

#include <cstdint>

#include "engine/common/Str.h"
#include "engine/platform/Directory.h"
#include "engine/platform/services/File.h"

// The operating system's form of a UTF-8 path ('\' as '/', case resolved); a null or
// empty path gives an empty text. No length limit of its own applies.
qenStr Win32_Utf8ToWidePath(const char* path);
// Entry names from the operating system as UTF-8 (already UTF-8 here); null gives "".
qenStr Win32_WideToUtf8(const char* text);
// True for an existing directory and for an empty path.
bool Win32_IsDirectory(const char* path);
// Creates one level; true when created or when the name already exists.
bool Win32_CreateDirectory(const char* path);

class qenFileHandleWindows final : public qenFileHandle {
 public:
  // Takes over an open descriptor (-1: no file). Descriptors opened for writing are
  // flushed to the disk before they close.
  qenFileHandleWindows(int fileDescriptor, bool flushOnClose);
  ~qenFileHandleWindows() override;
  qenFileHandleWindows(const qenFileHandleWindows&) = delete;
  qenFileHandleWindows& operator=(const qenFileHandleWindows&) = delete;

  bool IsValid() const { return m_hFile >= 0; }
  int GetDescriptor() const { return m_hFile; }

  int64_t Tell() override;
  bool Seek(uint64_t position) override;
  bool SeekFromEnd(int64_t offset) override;
  bool Read(void* buffer, uint64_t count) override;
  bool Write(const void* buffer, uint64_t count) override;
  bool Printf(const char* format, ...) override;

 private:
  friend class qenPlatformFileWindows;

  int m_hFile = -1;
  bool m_bFlushOnClose = false;
  // Opens of the file layer keep the Windows sharing rule inside this process: a file
  // open for writing is open nowhere else. 0: not registered, 1: reader, 2: writer.
  int m_shareRole = 0;
  uint64_t m_device = 0;
  uint64_t m_inode = 0;
};

class qenPlatformDirEntryWindows final : public qenPlatformDirEntry {
 public:
  static constexpr int NAME_BUFFER_SIZE = 260;

  const char* GetName() const override { return m_name; }
  // Copies name; false (and an empty name) when it needs more than 259 bytes.
  bool SetName(const char* name);

 private:
  char m_name[NAME_BUFFER_SIZE] = {};
};

class qenPlatformDirectoryWindows final : public qenPlatformDirectory {
 public:
  qenPlatformDirectoryWindows() = default;
  ~qenPlatformDirectoryWindows() override;
  qenPlatformDirectoryWindows(const qenPlatformDirectoryWindows&) = delete;
  qenPlatformDirectoryWindows& operator=(const qenPlatformDirectoryWindows&) = delete;

  bool Open(const char* path) override;
  qenPlatformDirEntry* NextEntry() override;
  int Close() override;
  void Rewind() override;
  int Tell() override { return m_position; }
  void Seek(int position) override;

  // The absolute folder path the enumeration reads, with a separator at its end.
  const qenStr& GetSearchFolder() const { return m_searchFolder; }

 private:
  int CloseSearch();

  qenPlatformDirEntryWindows m_entry;
  void* m_hSearch = nullptr;   // the open DIR stream, null when no search is open
  int32_t m_position = 0;
  qenStr m_searchFolder;
};

class qenPlatformFileWindows final : public qenPlatformFile {
 public:
  constexpr qenPlatformFileWindows() = default;
  ~qenPlatformFileWindows() override;

  bool FileExists(const char* path) override;
  int64_t FileSize(const char* path) override;
  bool RemoveFile(const char* path) override;
  bool IsReadOnly(const char* path) override;
  bool SetReadOnly(const char* path, bool readOnly) override;
  qenFileStat_t Stat(const char* path) override;
  qenFileHandle* OpenFileRead(const char* path, bool shareWrite = false) override;
  qenFileHandle* OpenFileWrite(const char* path, bool append = false) override;
  bool DirectoryExists(const char* path) override;
  bool MakeDirectory(const char* path) override;
  bool RemoveDirectory(const char* path) override;

  bool OpenDirectory(const char* path) override;
  bool ReadDirectory() override;
  bool CloseDirectory() override;
  qenStr GetEntryName() override;
  bool RewindDirectory() override;
  int TellDirectory() override;
  bool SeekDirectory(int position) override;

  void DeleteDirectoryFiles(const char* path) override;
  void FindFiles(qenArray<qenStr>& out, const char* pattern, const char* baseDir, int mode = 0) override;
  void ListFilesRecursive(qenArray<qenStr>& out, const char* relativeDir, const char* baseDir) override;

  bool MoveFile(const char* newPath, const char* existingPath) override;

  // Closes the iteration without the state checks (tests, resets).
  void ResetDirectoryIteration();

 private:
  qenPlatformDirectory* m_pDirectory = nullptr;
  qenPlatformDirEntry* m_pEntry = nullptr;
  bool m_bDirectoryOpened = false;
};
