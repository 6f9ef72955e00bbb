// Directory enumeration and folder walks of the Windows-named layer, over POSIX.

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/common/Stack.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/windows/FileWindows.h"

namespace {

// Enumerates one folder at a time over opendir and readdir, and builds the file layer's folder
// iteration and its walks on top. Open checks and stores an absolute folder path but reads
// nothing; the first NextEntry opens the stream, and the position counts the entries handed out,
// or is -1 once the end or a failure is met. Directory objects come from the factory and end with
// Close, which deletes them, so callers must drop their pointer. OpenDirectory and its companions
// share one such object, while the walks create their own.
constinit qenPlatformDirectoryFactory<qenPlatformDirectoryWindows> g_directoryFactory;

qenStr WithBackslashes(const char* text) {
  qenStr out(text);
  for (uint64_t i = 0; i < out.Length(); i++) {
    if (out[i] == '/') {
      out[i] = '\\';
    }
  }
  return out;
}

// Unicode characters in UTF-8 text (continuation bytes do not count).
uint64_t CountCharacters(const char* text) {
  uint64_t count = 0;
  for (const char* p = text; *p; p++) {
    // The top two bits are 10 only in a continuation byte. For the bytes C3 A9 the mask gives C0
    // and 80, so the pair counts as one character.
    if ((uint8_t(*p) & 0xC0) != 0x80) {
      count++;
    }
  }
  return count;
}

bool BeginsWithDot(const char* name) { return name[0] == '.'; }

// One folder waiting to be read by FindFiles: folder is the path to open, relative the same place
// seen from the base folder, empty for the base itself.
struct findPair_t {
  qenStr folder;
  qenStr relative;
};

}  // namespace

constinit qenPlatformDirectoryFactoryBase* qenPlatformDirectoryFactoryBase::pInstance = &g_directoryFactory;

// --- qenPlatformDirEntryWindows ------------------------------------------------------------

bool qenPlatformDirEntryWindows::SetName(const char* name) {
  const size_t length = strlen(name);
  // The terminating zero needs room too: of 260 bytes, a name may use 259.
  if (length >= sizeof(m_name)) {
    m_name[0] = 0;
    return false;
  }
  memcpy(m_name, name, length + 1);
  return true;
}

// --- qenPlatformDirectoryWindows -----------------------------------------------------------

qenPlatformDirectoryWindows::~qenPlatformDirectoryWindows() { CloseSearch(); }

int qenPlatformDirectoryWindows::CloseSearch() {
  int result = 0;
  if (m_hSearch) {
    result = closedir(static_cast<DIR*>(m_hSearch));
    m_hSearch = nullptr;
  }
  return result;
}

bool qenPlatformDirectoryWindows::Open(const char* path) {
  if (!path || !*path || !Win32_IsDirectory(path)) {
    return false;
  }
  qenStr folder = Win32_Utf8ToWidePath(path);
  if (folder.IsEmpty() || folder[0] != '/') {
    // A relative path is tied to the working directory of this moment, so a later chdir does not
    // move the enumeration. With /home/x as working directory, data becomes /home/x/data. getcwd
    // allocates the buffer, which has to be freed.
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) {
      return false;
    }
    qenStr absolute(cwd);
    free(cwd);
    if (absolute.IsEmpty() || absolute[absolute.Length() - 1] != '/') {
      absolute += "/";
    }
    folder = absolute + folder;
  }
  if (CountCharacters(folder.c_str()) > uint64_t(MAX_PATH_CHARS)) {
    qenPlatform::cApp->Warning("qenPlatformDirectoryWindows::Open: the folder path is longer than %d characters: %s\n",
                               MAX_PATH_CHARS, path);
    return false;
  }
  if (folder[folder.Length() - 1] != '/') {
    folder += "/";
  }
  // Only now is the former search dropped: an Open that fails above leaves the earlier folder and
  // position as they were.
  CloseSearch();
  m_searchFolder = folder;
  m_position = 0;
  m_entry.SetName("");
  return true;
}

qenPlatformDirEntry* qenPlatformDirectoryWindows::NextEntry() {
  if (m_position < 0) {
    return nullptr;
  }
  if (m_position == 0 && !m_hSearch) {
    m_hSearch = opendir(m_searchFolder.c_str());
    if (!m_hSearch) {
      m_position = -1;
      return nullptr;
    }
  }
  for (;;) {
    dirent* found = readdir(static_cast<DIR*>(m_hSearch));
    if (!found) {
      CloseSearch();
      m_position = -1;
      return nullptr;
    }
    const qenStr name = Win32_WideToUtf8(found->d_name);
    // The one entry buffer is reused, so a name holds only until the next call. Names that do not
    // fit are skipped and do not count in the position.
    if (m_entry.SetName(name.c_str())) {
      break;
    }
    qenPlatform::cApp->Warning("qenPlatformDirectoryWindows::NextEntry: skipped a name longer than %d bytes in %s\n",
                               MAX_NAME_BYTES, m_searchFolder.c_str());
  }
  m_position++;
  return &m_entry;
}

int qenPlatformDirectoryWindows::Close() {
  const int result = CloseSearch();
  delete this;
  return result;
}

void qenPlatformDirectoryWindows::Rewind() {
  CloseSearch();
  m_position = 0;
}

void qenPlatformDirectoryWindows::Seek(int position) {
  if (position < -1) {
    errno = EINVAL;
    return;
  }
  if (position == -1) {
    CloseSearch();
    m_position = -1;
    return;
  }
  Rewind();
  // A position is reached by reading again from the start. Seek(3) passes three entries, so the
  // next NextEntry gives the fourth; in a folder with two entries the third read meets the end,
  // sets -1 and stops the loop.
  while (m_position >= 0 && m_position < position && NextEntry()) {
  }
}

// --- qenPlatformFileWindows: the one iteration ----------------------------------------------

void qenPlatformFileWindows::ResetDirectoryIteration() {
  if (m_pDirectory) {
    m_pDirectory->Close();
  }
  m_pDirectory = nullptr;
  m_pEntry = nullptr;
  m_bDirectoryOpened = false;
}

bool qenPlatformFileWindows::OpenDirectory(const char* path) {
  QEN_ASSERT(!m_bDirectoryOpened);
  ResetDirectoryIteration();
  m_pDirectory = qenPlatformDirectoryFactoryBase::CreateDirectoryObject();
  if (!m_pDirectory) {
    return false;
  }
  const qenStr folder = WithBackslashes(path);
  m_bDirectoryOpened = m_pDirectory->Open(folder.c_str());
  if (!m_bDirectoryOpened) {
    // Nothing to keep from a failed open.
    ResetDirectoryIteration();
  }
  return m_bDirectoryOpened;
}

bool qenPlatformFileWindows::ReadDirectory() {
  QEN_ASSERT(m_bDirectoryOpened);
  if (!m_pDirectory) {
    return false;
  }
  m_pEntry = m_pDirectory->NextEntry();
  return m_pEntry != nullptr;
}

bool qenPlatformFileWindows::CloseDirectory() {
  if (!m_pDirectory) {
    return false;
  }
  QEN_ASSERT(m_bDirectoryOpened);
  // After a full read NextEntry has already closed the stream, so Close returns 0 and the result
  // is true.
  const int result = m_pDirectory->Close();
  m_pDirectory = nullptr;
  m_pEntry = nullptr;
  m_bDirectoryOpened = false;
  return result == 0;
}

qenStr qenPlatformFileWindows::GetEntryName() {
  QEN_ASSERT(m_bDirectoryOpened);
  if (!m_pEntry) {
    return qenStr();
  }
  return WithBackslashes(m_pEntry->GetName());
}

bool qenPlatformFileWindows::RewindDirectory() {
  QEN_ASSERT(m_bDirectoryOpened);
  if (!m_pDirectory) {
    return false;
  }
  m_pDirectory->Rewind();
  return true;
}

int qenPlatformFileWindows::TellDirectory() {
  QEN_ASSERT(m_bDirectoryOpened);
  return m_pDirectory ? m_pDirectory->Tell() : -1;
}

bool qenPlatformFileWindows::SeekDirectory(int position) {
  QEN_ASSERT(m_bDirectoryOpened);
  if (!m_pDirectory || position < -1) {
    return false;
  }
  m_pDirectory->Seek(position);
  return true;
}

// --- qenPlatformFileWindows: walks ----------------------------------------------------------

void qenPlatformFileWindows::DeleteDirectoryFiles(const char* path) {
  qenPlatformDirectory* directory = qenPlatformDirectoryFactoryBase::CreateDirectoryObject();
  if (!directory) {
    return;
  }
  if (!directory->Open(path)) {
    directory->Close();
    return;
  }
  while (qenPlatformDirEntry* entry = directory->NextEntry()) {
    const qenStr name(entry->GetName());
    const qenStr entryPath = qenStr(path) + "/" + name;
    // The entries . and .. are folders as well, so this test keeps them from RemoveFile along with
    // the subfolders. Read-only files stay too, because RemoveFile refuses them and the walk
    // carries on.
    if (Stat(entryPath.c_str()).isDirectory) {
      continue;
    }
    qenStr file = entryPath;
    file.NormalizeSlashes();
    RemoveFile(file.c_str());
  }
  directory->Close();
}

void qenPlatformFileWindows::FindFiles(qenArray<qenStr>& out, const char* pattern, const char* baseDir, int mode) {
  if (mode != 0 && mode != 1) {
    return;
  }
  qenStack<findPair_t> pairs(512);
  pairs.Push(findPair_t{WithBackslashes(baseDir), qenStr()});
  // Pairs are taken in the order they were pushed: the walk is breadth-first.
  for (uint32_t index = 0; index < pairs.Length(); index++) {
    // A copy, because the loop below pushes onto the same stack while this pair is in use.
    const findPair_t pair = pairs[index];
    qenPlatformDirectory* directory = qenPlatformDirectoryFactoryBase::CreateDirectoryObject();
    if (!directory) {
      continue;
    }
    if (!directory->Open(pair.folder.c_str())) {
      directory->Close();
      continue;
    }
    while (qenPlatformDirEntry* entry = directory->NextEntry()) {
      const char* name = entry->GetName();
      // No separator is added here, so baseDir has to end in one.
      const qenStr entryPath = pair.folder + name;
      if (Stat(entryPath.c_str()).isDirectory) {
        // Without this test . and .. would lead the walk round in circles. It leaves out hidden
        // folders too, but not files that begin with a dot.
        if (!BeginsWithDot(name)) {
          pairs.Push(findPair_t{entryPath + "/", pair.relative + name + "/"});
        }
        continue;
      }
      const qenStr relative = pair.relative + name;
      const int64_t found = relative.IndexOf(pattern ? pattern : "");
      // Mode 0 accepts the pattern anywhere in the relative path, mode 1 only at its start: for
      // maps/a.txt, a.txt matches in mode 0 and maps in both.
      if ((mode == 0 && found >= 0) || (mode == 1 && found == 0)) {
        out.Append(relative);
      }
    }
    directory->Close();
  }
}

void qenPlatformFileWindows::ListFilesRecursive(qenArray<qenStr>& out, const char* relativeDir, const char* baseDir) {
  const qenStr relative(relativeDir);
  // The parts are joined as they stand, so baseDir and a non-empty relativeDir each have to end in
  // a separator.
  const qenStr folder = WithBackslashes((qenStr(baseDir) + relative).c_str());
  qenPlatformDirectory* directory = qenPlatformDirectoryFactoryBase::CreateDirectoryObject();
  if (!directory) {
    return;
  }
  if (!directory->Open(folder.c_str())) {
    directory->Close();
    return;
  }
  while (qenPlatformDirEntry* entry = directory->NextEntry()) {
    const qenStr name(entry->GetName());
    const qenStr entryPath = folder + name;
    if (Stat(entryPath.c_str()).isDirectory) {
      if (!BeginsWithDot(name.c_str())) {
        const qenStr below = relative + name + "/";
        // Each level has its own directory object, so the recursion does not disturb this
        // position, and one stream stays open per level. A subfolder's files are appended at the
        // point where the subfolder is met.
        ListFilesRecursive(out, below.c_str(), baseDir);
      }
      continue;
    }
    out.Append(relative + name);
  }
  directory->Close();
}
