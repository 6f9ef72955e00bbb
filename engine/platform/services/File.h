#pragma once
// The file-system object: every file the program reads or writes outside the packages
// goes through qenPlatform::cFile (configuration files, console history, saves, demos,
// screenshots, shader archives, the package files themselves). Open files are
// qenFileHandle objects that belong to the caller, who deletes them to close the file.
//
// Paths are UTF-8; '/' and '\' both separate. Relative paths resolve against the
// working directory; there is no search through several roots (the package file system
// does that). A path whose exact name does not exist is looked up again without regard
// to case, folder by folder, so data made on case-insensitive systems opens; an exact
// match always wins.
//
// Threading: the object has no lock. Distinct handles may be used on different threads;
// one handle belongs to one thread at a time. The one open directory iteration
// (OpenDirectory ... CloseDirectory) belongs to one thread at a time; the folder walks
// use objects of their own and may run on any thread.
//
// Failures are reported by the results; the operations print nothing, except for names
// and paths beyond the directory enumeration's length limits (Directory.h).

#include <cstdarg>
#include <cstdint>
#include <memory>

#include "engine/common/Array.h"
#include "engine/common/Str.h"

class qenFileHandle {
 public:
  static constexpr int PRINTF_BUFFER_SIZE = 2048;

  virtual ~qenFileHandle() = default;
  // The position, -1 on failure.
  virtual int64_t Tell() = 0;
  // To an absolute position.
  virtual bool Seek(uint64_t position) = 0;
  // To end + offset (0 or negative).
  virtual bool SeekFromEnd(int64_t offset) = 0;
  // Exactly count bytes; a short transfer (also at the end of the file) is a failure.
  virtual bool Read(void* buffer, uint64_t count) = 0;
  virtual bool Write(const void* buffer, uint64_t count) = 0;
  // Formats into a buffer of PRINTF_BUFFER_SIZE bytes (the text is cut to 2047
  // characters) and writes it without terminator; the result is Write's.
  virtual bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  // The length: remembers the position, seeks to the end, tells, seeks back.
  virtual int64_t Length();
};

// The result of Stat; all zero when the path does not exist.
struct qenFileStat_t {
  int64_t size = 0;          // 0 for a directory
  bool isDirectory = false;
  bool isReadOnly = false;
};

class qenPlatformFile {
 public:
  static constexpr uint64_t TRANSFER_CHUNK = 1024 * 1024;  // bytes per system call

  virtual ~qenPlatformFile() = default;

  // True when the path exists and is not a directory.
  virtual bool FileExists(const char* path) = 0;
  // The size of a file; 0 when missing or a directory.
  virtual int64_t FileSize(const char* path) = 0;
  virtual bool RemoveFile(const char* path) = 0;
  virtual bool IsReadOnly(const char* path) = 0;
  // Exactly read-only (true) or exactly normal (false).
  virtual bool SetReadOnly(const char* path, bool readOnly) = 0;
  virtual qenFileStat_t Stat(const char* path) = 0;
  // An existing file for reading at position 0; null when it cannot be opened.
  virtual qenFileHandle* OpenFileRead(const char* path, bool shareWrite = false) = 0;
  // Creates or truncates the file; with append, opens or creates it at its end.
  virtual qenFileHandle* OpenFileWrite(const char* path, bool append = false) = 0;
  // True for an existing directory, and for an empty path.
  virtual bool DirectoryExists(const char* path) = 0;
  // Creates one level; true when created or when the name already exists.
  virtual bool MakeDirectory(const char* path) = 0;
  // Removes an empty directory; true when no directory of that name exists afterwards.
  virtual bool RemoveDirectory(const char* path) = 0;

  // The one step-by-step folder iteration. Open asserts that none is open; the others
  // assert that one is.
  virtual bool OpenDirectory(const char* path) = 0;
  // Moves to the next entry; false at the end.
  virtual bool ReadDirectory() = 0;
  virtual bool CloseDirectory() = 0;
  // The current entry's name with '/' turned into '\'; empty when there is none.
  virtual qenStr GetEntryName() = 0;
  virtual bool RewindDirectory() = 0;
  // 0 after opening, n after the n-th entry, -1 after the end.
  virtual int TellDirectory() = 0;
  // False (and nothing changes) for a position below -1.
  virtual bool SeekDirectory(int position) = 0;

  // Deletes every file directly inside the folder; subfolders stay.
  virtual void DeleteDirectoryFiles(const char* path) = 0;
  // Appends the relative path ('/' between folder levels) of every file below baseDir
  // (which ends with a separator) whose relative path contains pattern (mode 0) or
  // begins with it (mode 1). Case-sensitive; an empty pattern matches nothing. The walk
  // is breadth-first and never enters folders whose names begin with '.'.
  virtual void FindFiles(qenArray<qenStr>& out, const char* pattern, const char* baseDir, int mode = 0) = 0;
  // Appends relativeDir + name for every file below baseDir + relativeDir (both end with
  // a separator; relativeDir may be empty), depth-first, skipping folders beginning with '.'.
  virtual void ListFilesRecursive(qenArray<qenStr>& out, const char* relativeDir, const char* baseDir) = 0;

  // Renames existingPath to newPath (across volumes: copy and delete). Fails when
  // newPath already exists. Note the order: destination first.
  virtual bool MoveFile(const char* newPath, const char* existingPath) = 0;
  // Copies source to destination (created or truncated). False when the source cannot
  // be opened, the destination cannot be created, or any read or write fails.
  virtual bool CopyFile(const char* destination, const char* source);
  // Reads a whole file into a new array of size + 1 bytes (the last one 0) that replaces
  // the holder's. Returns the size; 0 for an empty file and -1 for a missing one (holder
  // unchanged both times); -1 when the read fails (holder then empty).
  virtual int64_t ReadFileIntoBuffer(const char* path, std::unique_ptr<char[]>& holder);
  // Reads a whole file into a new malloc'ed block of size + 1 bytes (the last one 0)
  // that the caller frees with free(). Returns the size; 0 for an empty file and -1 for
  // a missing or unreadable one, both with *ppDest null.
  virtual int64_t ReadFile(const char* path, void** ppDest);

  int64_t ReadFile(const char* path, char** ppDest) { return ReadFileAs(path, ppDest); }
  int64_t ReadFile(const char* path, uint8_t** ppDest) { return ReadFileAs(path, ppDest); }

 private:
  template <typename T>
  int64_t ReadFileAs(const char* path, T** ppDest) {
    void* pData = nullptr;
    const int64_t result = ReadFile(path, &pData);
    *ppDest = static_cast<T*>(pData);
    return result;
  }
};

namespace qenPlatform {

// The file-system object every subsystem uses. Constant-initialised: usable from
// static initialisers. Tests may point it elsewhere; ResetFile restores the built-in one.
extern qenPlatformFile* cFile;

qenPlatformFile* DefaultFile();
// Points cFile back at the built-in object and closes its open directory iteration.
void ResetFile();

}  // namespace qenPlatform
