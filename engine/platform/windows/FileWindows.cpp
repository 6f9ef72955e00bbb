// Files and file handles of the Windows-named layer, over POSIX.

#include "engine/platform/windows/FileWindows.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/common/Assert.h"
#include "engine/common/NeverDestroyed.h"

namespace {

// Gives files Windows rules on a POSIX system: names found without regard to case, a read-only
// attribute, and writers that share with nobody. Paths go through OsPath first. An open then takes
// device and inode from the new descriptor, registers them in a process-wide table, and hands
// descriptor and registration to a qenFileHandleWindows, whose destructor gives both back; the
// caller owns that handle. Moves refuse an existing target and fall back from a rename to a hard
// link or a copy where the file system requires it.
constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;

// --- Paths -------------------------------------------------------------------------------

bool NameExists(const std::string& path) {
  // lstat does not follow links, so a link whose target is gone still counts as a name: OsPath
  // keeps it and MoveFile will not overwrite it.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals name ignoring ASCII case; the smallest in byte
// order when there are several. Empty when there is none.
std::string FindNoCase(const std::string& folder, const std::string& name) {
  std::string best;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) {
    return best;
  }
  while (dirent* entry = readdir(dir)) {
    // For maps, with both Maps and MAPS present, MAPS wins because A sorts before a. The result
    // does not depend on the order in which readdir delivers.
    if (strcasecmp(entry->d_name, name.c_str()) == 0 &&
        (best.empty() || strcmp(entry->d_name, best.c_str()) < 0)) {
      best = entry->d_name;
    }
  }
  closedir(dir);
  return best;
}

// '\' to '/', then each missing component looked up without regard to case.
std::string OsPath(const char* path) {
  if (!path || !*path) {
    return std::string();
  }
  std::string exact(path);
  std::replace(exact.begin(), exact.end(), '\\', '/');
  if (NameExists(exact)) {
    return exact;
  }
  // The root, or a share's leading pair, which the system reads as it stands.
  size_t i = PathSharePrefix(exact.c_str()) != 0 ? 2 : (exact[0] == '/' ? 1 : 0);
  std::string out = exact.substr(0, i);
  bool missing = false;
  while (i < exact.size()) {
    // When a path has to be rebuilt, runs of slashes shrink to one and a slash at the end is kept:
    // a//b/ becomes a/b/.
    if (exact[i] == '/') {
      i++;
      continue;
    }
    size_t end = exact.find('/', i);
    if (end == std::string::npos) {
      end = exact.size();
    }
    const std::string component = exact.substr(i, end - i);
    std::string candidate = out + component;
    // DATA/Maps/new.txt, with only data/maps on the disk, becomes data/maps/new.txt. Existing
    // folders take their real spelling and the rest stays as given, so a new file lands in the
    // existing folder.
    if (!missing && component != "." && component != ".." && !NameExists(candidate)) {
      const std::string found = FindNoCase(out, component);
      if (found.empty()) {
        missing = true;  // nothing below a missing folder can exist
      } else {
        candidate = out + found;
      }
    }
    out = candidate;
    i = end;
    if (i < exact.size()) {
      out += '/';
    }
  }
  return out;
}

bool StatPath(const char* path, struct stat& st) {
  const std::string os = OsPath(path);
  return !os.empty() && stat(os.c_str(), &st) == 0;
}

// --- Sharing -------------------------------------------------------------------------

struct openFile_t {
  // Device and inode identify the file itself, so two spellings of a path or two hard links meet
  // in one entry. An entry has either one writer or at least one reader, never both, and exists
  // only while a registration is held.
  uint64_t device;
  uint64_t inode;
  int readers;
  int writers;
};

// Never destroyed: a handle held by a static object may close while the process ends.
constinit std::mutex s_shareMutex;

std::mutex& ShareMutex() { return s_shareMutex; }

// The reference is to shared data: both callers hold ShareMutex for as long as they use it.
std::vector<openFile_t>& OpenFiles() {
  static std::vector<openFile_t>* s_pFiles = new std::vector<openFile_t>;
  return *s_pFiles;
}

// Registers an open of the file; false when the sharing rule forbids it.
bool AcquireShare(uint64_t device, uint64_t inode, bool writer) {
  std::lock_guard<std::mutex> lock(ShareMutex());
  std::vector<openFile_t>& files = OpenFiles();
  for (openFile_t& file : files) {
    if (file.device == device && file.inode == inode) {
      // A listed file is already open, so a new writer is always refused, a new reader only when a
      // writer holds it. After two reads readers is 2, and writing has to wait until both are
      // released.
      if (file.writers > 0 || writer) {
        return false;
      }
      file.readers++;
      return true;
    }
  }
  files.push_back({device, inode, writer ? 0 : 1, writer ? 1 : 0});
  return true;
}

void ReleaseShare(uint64_t device, uint64_t inode, bool writer) {
  std::lock_guard<std::mutex> lock(ShareMutex());
  std::vector<openFile_t>& files = OpenFiles();
  for (size_t i = 0; i < files.size(); i++) {
    openFile_t& file = files[i];
    if (file.device == device && file.inode == inode) {
      (writer ? file.writers : file.readers)--;
      // The entry has to go at zero, since AcquireShare refuses a writer for any entry it finds.
      if (file.readers <= 0 && file.writers <= 0) {
        files.erase(files.begin() + long(i));
      }
      return;
    }
  }
}

// Moves count bytes through transfer(p, n) (read or write) in chunks of at most
// TRANSFER_CHUNK, retrying calls cut short by a signal; false at the first failed or
// short transfer.
template <class Byte, class Transfer>
bool TransferAll(Byte* p, uint64_t count, Transfer transfer) {
  while (count > 0) {
    const size_t chunk = size_t(std::min<uint64_t>(count, qenPlatformFile::TRANSFER_CHUNK));
    ssize_t done;
    do {
      done = transfer(p, chunk);
    } while (done < 0 && errno == EINTR);
    // A short count is a failure, for example a read that meets the end of the file. Chunks moved
    // before it stay moved, and the file position has advanced with them.
    if (done < 0 || size_t(done) != chunk) {
      return false;
    }
    p += chunk;
    count -= chunk;
  }
  return true;
}

constinit qenNeverDestroyed<qenPlatformFileWindows> g_platformFileStorage;
constinit qenPlatformFileWindows& g_platformFile = g_platformFileStorage.object;

}  // namespace

// --- Free functions ----------------------------------------------------------------------

qenStr Win32_Utf8ToWidePath(const char* path) { return qenStr(OsPath(path).c_str()); }

qenStr Win32_WideToUtf8(const char* text) { return qenStr(text); }

bool Win32_IsDirectory(const char* path) {
  // Callers for whom an empty path is no folder, such as qenPlatformDirectoryWindows::Open, have
  // to test for it themselves.
  if (!path || !*path) {
    return true;
  }
  struct stat st;
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool Win32_CreateDirectory(const char* path) {
  const std::string os = OsPath(path);
  if (os.empty()) {
    return false;
  }
  // EEXIST counts as success whatever holds the name, even a plain file. The parent has to exist:
  // a/b without a gives false.
  return mkdir(os.c_str(), 0777) == 0 || errno == EEXIST;
}

// --- qenFileHandleWindows ----------------------------------------------------------------

qenFileHandleWindows::qenFileHandleWindows(int fileDescriptor, bool flushOnClose)
    : m_hFile(fileDescriptor), m_bFlushOnClose(flushOnClose) {}

qenFileHandleWindows::~qenFileHandleWindows() {
  if (IsValid()) {
    if (m_bFlushOnClose) {
      fsync(m_hFile);
    }
    close(m_hFile);
    m_hFile = -1;
  }
  // Released after the flush and the close, so that the next open is admitted only when this
  // descriptor is gone.
  if (m_shareRole != 0) {
    ReleaseShare(m_device, m_inode, m_shareRole == 2);
  }
}

int64_t qenFileHandleWindows::Tell() {
  QEN_ASSERT(IsValid());
  if (!IsValid()) {
    return -1;
  }
  const off_t position = lseek(m_hFile, 0, SEEK_CUR);
  return position < 0 ? -1 : int64_t(position);
}

bool qenFileHandleWindows::Seek(uint64_t position) {
  QEN_ASSERT(IsValid());
  if (!IsValid() || position > uint64_t(INT64_MAX)) {
    return false;
  }
  return lseek(m_hFile, off_t(position), SEEK_SET) >= 0;
}

bool qenFileHandleWindows::SeekFromEnd(int64_t offset) {
  QEN_ASSERT(IsValid());
  if (!IsValid()) {
    return false;
  }
  // Negative offsets lie before the end: -4 leaves four bytes to read. A place before the start of
  // the file makes lseek fail.
  return lseek(m_hFile, off_t(offset), SEEK_END) >= 0;
}

bool qenFileHandleWindows::Read(void* buffer, uint64_t count) {
  QEN_ASSERT(IsValid());
  if (!IsValid()) {
    return false;
  }
  return TransferAll(static_cast<uint8_t*>(buffer), count,
                     [this](uint8_t* p, size_t n) { return read(m_hFile, p, n); });
}

bool qenFileHandleWindows::Write(const void* buffer, uint64_t count) {
  QEN_ASSERT(IsValid());
  if (!IsValid()) {
    return false;
  }
  return TransferAll(static_cast<const uint8_t*>(buffer), count,
                     [this](const uint8_t* p, size_t n) { return write(m_hFile, p, n); });
}

bool qenFileHandleWindows::Printf(const char* format, ...) {
  // A buffer of the calling thread's own: handles may print on any thread.
  char text[PRINTF_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  const int needed = vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (needed < 0) {
    text[0] = 0;
  }
  // vsnprintf returns the length the whole text needs, not what it stored. Longer text is cut:
  // with a 16-byte buffer and 20 bytes needed, 15 would be written.
  const uint64_t length = needed < 0 ? 0 : std::min<uint64_t>(uint64_t(needed), sizeof(text) - 1);
  return Write(text, length);
}

// --- qenPlatformFileWindows: files ---------------------------------------------------------

qenPlatformFileWindows::~qenPlatformFileWindows() { ResetDirectoryIteration(); }

bool qenPlatformFileWindows::FileExists(const char* path) {
  struct stat st;
  return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

int64_t qenPlatformFileWindows::FileSize(const char* path) { return Stat(path).size; }

bool qenPlatformFileWindows::RemoveFile(const char* path) {
  const std::string os = OsPath(path);
  struct stat st;
  if (os.empty() || lstat(os.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    return false;
  }
  // unlink depends on the permissions of the folder, not of the file, so the read-only rule has to
  // be checked here. For a link the bits would be its own, not the target's, so links are exempt.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & WRITE_BITS) == 0) {
    return false;  // read-only
  }
  return unlink(os.c_str()) == 0;
}

bool qenPlatformFileWindows::IsReadOnly(const char* path) { return Stat(path).isReadOnly; }

bool qenPlatformFileWindows::SetReadOnly(const char* path, bool readOnly) {
  const std::string os = OsPath(path);
  struct stat st;
  if (os.empty() || stat(os.c_str(), &st) != 0) {
    return false;
  }
  // Setting clears the write bits of owner, group and others; clearing gives back only the
  // owner's. So 0664 becomes 0444 and then 0644. The mask below keeps the file-type bits out of
  // chmod.
  const mode_t mode = readOnly ? (st.st_mode & ~WRITE_BITS) : (st.st_mode | S_IWUSR);
  return chmod(os.c_str(), mode & 07777) == 0;
}

qenFileStat_t qenPlatformFileWindows::Stat(const char* path) {
  qenFileStat_t result;
  struct stat st;
  if (!StatPath(path, st)) {
    return result;
  }
  result.isDirectory = S_ISDIR(st.st_mode);
  result.size = result.isDirectory ? 0 : int64_t(st.st_size);
  result.isReadOnly = (st.st_mode & WRITE_BITS) == 0;
  return result;
}

qenFileHandle* qenPlatformFileWindows::OpenFileRead(const char* path, bool /*shareWrite*/) {
  const std::string os = OsPath(path);
  if (os.empty()) {
    return nullptr;
  }
  const int fd = open(os.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  struct stat st;
  // POSIX lets a folder be opened for reading, so it is refused here. AcquireShare stands last
  // because a registration, once made, is given back only by the handle's destructor.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || !AcquireShare(st.st_dev, st.st_ino, false)) {
    close(fd);
    return nullptr;
  }
  qenFileHandleWindows* file = new qenFileHandleWindows(fd, false);
  file->m_shareRole = 1;
  file->m_device = st.st_dev;
  file->m_inode = st.st_ino;
  return file;
}

qenFileHandle* qenPlatformFileWindows::OpenFileWrite(const char* path, bool append) {
  const std::string os = OsPath(path);
  if (os.empty()) {
    return nullptr;
  }
  struct stat st;
  // The bits are tested explicitly because open would let a privileged user write anyway. A
  // failing stat is let through, since the file may be new and open creates it.
  if (stat(os.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || (st.st_mode & WRITE_BITS) == 0)) {
    return nullptr;  // a folder, or read-only
  }
  // Truncated only once the sharing rule allows the open.
  const int fd = open(os.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return nullptr;
  }
  if (fstat(fd, &st) != 0 || !AcquireShare(st.st_dev, st.st_ino, true)) {
    close(fd);
    return nullptr;
  }
  qenFileHandleWindows* file = new qenFileHandleWindows(fd, true);
  file->m_shareRole = 2;
  file->m_device = st.st_dev;
  file->m_inode = st.st_ino;
  if (!append && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    delete file;
    return nullptr;
  }
  // The position moves to the end once, without O_APPEND, so a later Seek can lead to writing over
  // existing bytes.
  if (append) {
    file->SeekFromEnd(0);
  }
  return file;
}

bool qenPlatformFileWindows::DirectoryExists(const char* path) { return Win32_IsDirectory(path); }

bool qenPlatformFileWindows::MakeDirectory(const char* path) { return Win32_CreateDirectory(path); }

bool qenPlatformFileWindows::RemoveDirectory(const char* path) {
  const std::string os = OsPath(path);
  if (!os.empty()) {
    rmdir(os.c_str());
  }
  // Judged by what is left: rmdir removes only empty folders, so a filled one gives false, and one
  // that was never there gives true.
  return !DirectoryExists(path);
}

namespace {

// Copies a file to a destination that must not exist yet (moves across volumes).
bool CopyToNewFile(const std::string& from, const std::string& to, mode_t mode) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return false;
  }
  // O_EXCL refuses an existing target, so the unlink after a failed copy is aimed at the file
  // created here.
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
  if (out < 0) {
    close(in);
    return false;
  }
  std::vector<uint8_t> buffer(qenPlatformFile::TRANSFER_CHUNK);
  bool ok = true;
  for (;;) {
    const ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ssize_t written = 0;
    while (written < got) {
      const ssize_t w = write(out, buffer.data() + written, size_t(got - written));
      if (w < 0 && errno == EINTR) {
        continue;
      }
      if (w <= 0) {
        ok = false;
        break;
      }
      written += w;
    }
    if (!ok) {
      break;
    }
  }
  // ok stands on the right so that fsync and close run even after a failed copy; both can report
  // write errors that come late.
  ok = fsync(out) == 0 && ok;
  ok = close(out) == 0 && ok;
  close(in);
  if (!ok) {
    unlink(to.c_str());
  }
  return ok;
}

}  // namespace

bool qenPlatformFileWindows::MoveFile(const char* newPath, const char* existingPath) {
  const std::string from = OsPath(existingPath);
  const std::string to = OsPath(newPath);
  struct stat st;
  // The target is the first parameter, the source the second. A target that differs from an
  // existing name only in case resolves to that name and is refused as well.
  if (from.empty() || to.empty() || lstat(from.c_str(), &st) != 0 || NameExists(to)) {
    return false;
  }
  // The flag makes the check and the rename one step, so a file created after the test above is
  // not replaced.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EXDEV) {
    // Another volume: copy and delete (files only).
    if (!S_ISREG(st.st_mode) || !CopyToNewFile(from, to, st.st_mode)) {
      return false;
    }
    unlink(from.c_str());
    return true;
  }
  if (errno == EINVAL || errno == ENOSYS) {
    // The file system cannot refuse to replace; a hard link can for files.
    if (!S_ISDIR(st.st_mode) && link(from.c_str(), to.c_str()) == 0) {
      unlink(from.c_str());
      return true;
    }
    // Reached by folders, which cannot be hard linked, and by files whose link failed. rename
    // alone would replace an existing file, hence the test before it.
    return !NameExists(to) && rename(from.c_str(), to.c_str()) == 0;
  }
  return false;
}

// --- Service -------------------------------------------------------------------------------

constinit qenPlatformFile* qenPlatform::cFile = &g_platformFile;

qenPlatformFile* qenPlatform::DefaultFile() { return &g_platformFile; }

void qenPlatform::ResetFile() {
  // cFile is a replaceable pointer; this puts the built-in service back and closes any iteration
  // still open on it.
  cFile = &g_platformFile;
  g_platformFile.ResetDirectoryIteration();
}
