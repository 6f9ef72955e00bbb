#include "engine/framework/Preprocessor.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"

extern "C" {
#include <mcpp_lib.h>
}

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// ---------------------------------------------------------------------------------------
// Stream layer

namespace {

constinit std::atomic<qenMcppStream::openCallback_t> s_openCallback{nullptr};
constinit std::atomic<qenMcppStream::closeCallback_t> s_closeCallback{nullptr};

bool IsMemory(const qenMcppStream_t* stream) { return stream->file == nullptr && !stream->isStdin; }

uint64_t Remaining(const qenMcppStream_t* stream) {
  return stream->memCurrent < stream->memEnd ? static_cast<uint64_t>(stream->memEnd - stream->memCurrent) : 0;
}

}  // namespace

namespace qenMcppStream {

void SetOpenCallback(openCallback_t callback) { s_openCallback.store(callback); }
void SetCloseCallback(closeCallback_t callback) { s_closeCallback.store(callback); }
openCallback_t GetOpenCallback() { return s_openCallback.load(); }
closeCallback_t GetCloseCallback() { return s_closeCallback.load(); }

qenMcppStream_t* Open(const char* name, const char* mode) {
  if (name == nullptr) {
    return nullptr;
  }
  if (openCallback_t open = s_openCallback.load()) {
    return open(name);
  }
  FILE* file = fopen(name, mode != nullptr ? mode : "r");
  if (file == nullptr) {
    return nullptr;
  }
  qenMcppStream_t* stream = new qenMcppStream_t;
  stream->file = file;
  return stream;
}

qenMcppStream_t* OpenMemory(void* start, uint64_t size) {
  qenMcppStream_t* stream = new qenMcppStream_t;
  stream->memStart = static_cast<uint8_t*>(start);
  stream->memCurrent = stream->memStart;
  stream->memEnd = start != nullptr ? stream->memStart + size : nullptr;
  return stream;
}

qenMcppStream_t* OpenStdin() {
  qenMcppStream_t* stream = new qenMcppStream_t;
  stream->file = stdin;
  stream->isStdin = true;
  return stream;
}

int64_t Seek(qenMcppStream_t* stream, int64_t offset, int origin) {
  if (stream == nullptr) {
    return -1;
  }
  if (!IsMemory(stream)) {
    if (fseek(stream->file, offset, origin) != 0) {
      return -1;
    }
    return ftell(stream->file);
  }
  const int64_t size = stream->memEnd - stream->memStart;
  int64_t base = 0;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = stream->memCurrent - stream->memStart; break;
    case 2: base = size; break;
    default: return -1;
  }
  // Clamped without overflowing: the target lies in [0, size].
  int64_t target = 0;
  if (offset < 0) {
    target = offset < -base ? 0 : base + offset;
  } else {
    target = offset > size - base ? size : base + offset;
  }
  stream->memCurrent = stream->memStart + target;
  return target;
}

uint64_t Read(qenMcppStream_t* stream, void* destination, uint64_t size, uint64_t count) {
  if (stream == nullptr || size == 0 || count == 0) {
    return 0;
  }
  if (!IsMemory(stream)) {
    return fread(destination, size, count, stream->file);
  }
  uint64_t total = 0;
  if (__builtin_mul_overflow(size, count, &total)) {
    return 0;
  }
  uint64_t copied = total < Remaining(stream) ? total : Remaining(stream);
  if (copied > 0) {
    memcpy(destination, stream->memCurrent, copied);
    stream->memCurrent += copied;
  }
  return copied / size;
}

char* Gets(qenMcppStream_t* stream, char* buffer, int n) {
  if (stream == nullptr || buffer == nullptr || n <= 0) {
    return nullptr;
  }
  if (!IsMemory(stream)) {
    return fgets(buffer, n, stream->file);
  }
  if (Remaining(stream) == 0) {
    return nullptr;
  }
  int stored = 0;
  while (stored < n - 1 && stream->memCurrent < stream->memEnd) {
    char c = static_cast<char>(*stream->memCurrent++);
    if (c == '\r') {
      continue;
    }
    buffer[stored++] = c;
    if (c == '\n') {
      break;
    }
  }
  buffer[stored] = '\0';
  return buffer;
}

uint64_t Write(qenMcppStream_t* stream, const void* source, uint64_t size, uint64_t count) {
  if (stream == nullptr || size == 0 || count == 0) {
    return 0;
  }
  if (!IsMemory(stream)) {
    return fwrite(source, size, count, stream->file);
  }
  uint64_t items = Remaining(stream) / size;
  if (items > count) {
    items = count;
  }
  if (items > 0) {
    memcpy(stream->memCurrent, source, items * size);
    stream->memCurrent += items * size;
  }
  return items;
}

int Close(qenMcppStream_t* stream) {
  if (stream == nullptr) {
    return -1;
  }
  int result = 0;
  if (stream->isStdin) {
    delete stream;  // the standard input itself stays open
    return 0;
  }
  if (stream->file != nullptr) {
    result = fclose(stream->file);
  } else if (stream->memStart != nullptr) {
    if (closeCallback_t close = s_closeCallback.load()) {
      close(stream->memStart);
    }
  }
  delete stream;
  return result;
}

int Error(qenMcppStream_t* stream) {
  if (stream == nullptr) {
    return 0;
  }
  return IsMemory(stream) ? 0 : ferror(stream->file);
}

namespace {

// Carriage returns are dropped, as Gets does: mcpp would warn about every CR LF.
ssize_t CookieRead(void* cookie, char* buffer, size_t size) {
  qenMcppStream_t* stream = static_cast<qenMcppStream_t*>(cookie);
  size_t stored = 0;
  while (stored < size) {
    uint64_t got = Read(stream, buffer + stored, 1, size - stored);
    if (got == 0) {
      break;
    }
    size_t kept = stored;
    for (size_t i = stored; i < stored + got; ++i) {
      if (buffer[i] != '\r') {
        buffer[kept++] = buffer[i];
      }
    }
    stored = kept;
  }
  return static_cast<ssize_t>(stored);
}

ssize_t CookieWrite(void* cookie, const char* buffer, size_t size) {
  return static_cast<ssize_t>(Write(static_cast<qenMcppStream_t*>(cookie), buffer, 1, size));
}

int CookieSeek(void* cookie, off64_t* offset, int whence) {
  int64_t position = Seek(static_cast<qenMcppStream_t*>(cookie), *offset, whence);
  if (position < 0) {
    return -1;
  }
  *offset = position;
  return 0;
}

int CookieClose(void* cookie) {
  return Close(static_cast<qenMcppStream_t*>(cookie)) == 0 ? 0 : EOF;
}

}  // namespace

FILE* AsFile(qenMcppStream_t* stream) {
  if (stream == nullptr) {
    return nullptr;
  }
  cookie_io_functions_t functions = {CookieRead, CookieWrite, CookieSeek, CookieClose};
  FILE* file = fopencookie(stream, "r+", functions);
  if (file == nullptr) {
    Close(stream);
  }
  return file;
}

}  // namespace qenMcppStream

// ---------------------------------------------------------------------------------------
// The preprocessor's file calls. The build renames fopen, stat and getcwd inside our copy
// of the mcpp library to these, so its files come from the packages: the working folder
// is a virtual root, every path it builds maps back to a package name, and nothing is
// read from the disk.

namespace {

// "/defs/./x.txt" -> "defs/x.txt".
qenStr PackageName(const char* path) {
  while (*path == '/') {
    path++;
  }
  while (path[0] == '.' && path[1] == '/') {
    path += 2;
    while (*path == '/') {
      path++;
    }
  }
  return qenStr(path);
}

void ReportNotFound(const char* name) {
  if (cvarDeveloper.GetBool()) {
    qenPlatform::cApp->Warning("mcpp_setopencallback: %s not found\n", name);
  }
}

// The engine's open callback: the whole file from the packages in a "static" block.
qenMcppStream_t* OpenPackageFile(const char* name) {
  void* data = nullptr;
  int64_t size = -1;
  if (qen::cPakFile != nullptr) {
    size = qen::cPakFile->ReadFile(name, &data, qenMemory::StaticHeap());
  }
  if (size < 0 || data == nullptr) {
    ReportNotFound(name);
    return nullptr;
  }
  return qenMcppStream::OpenMemory(data, static_cast<uint64_t>(size));
}

void ClosePackageFile(void* start) { QEN_FREE(start); }

int StatPackageFile(const char* path, struct stat* buffer) {
  if (path == nullptr || buffer == nullptr) {
    errno = EFAULT;
    return -1;
  }
  qenStr name = PackageName(path);
  memset(buffer, 0, sizeof(*buffer));
  if (name.IsEmpty()) {
    buffer->st_mode = S_IFDIR | 0555;  // the virtual root
    return 0;
  }
  if (qenPreprocessor::FileExists(name.c_str(), false)) {
    buffer->st_mode = S_IFREG | 0444;
    buffer->st_nlink = 1;
    return 0;
  }
  errno = ENOENT;
  return -1;
}

struct installCallbacks_t {
  installCallbacks_t() { qenPreprocessor::InstallPackageCallbacks(); }
};
installCallbacks_t s_installCallbacks;

}  // namespace

extern "C" {

FILE* qenMcpp_fopen(const char* path, const char* mode) {
  // mcpp only writes files for options the engine never passes.
  if (mode == nullptr || mode[0] != 'r' || strchr(mode, '+') != nullptr) {
    return fopen(path, mode);
  }
  qenMcppStream_t* stream = nullptr;
  if (qenMcppStream::GetOpenCallback() != nullptr) {
    stream = qenMcppStream::Open(PackageName(path).c_str(), mode);
  } else {
    stream = qenMcppStream::Open(path, mode);
  }
  if (stream == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  return qenMcppStream::AsFile(stream);
}

#if QEN_MCPP_XSTAT
int qenMcpp_stat(int /*version*/, const char* path, struct stat* buffer) { return StatPackageFile(path, buffer); }
#else
int qenMcpp_stat(const char* path, struct stat* buffer) { return StatPackageFile(path, buffer); }
#endif

// The virtual root: mcpp appends '/', so every absolute path it builds starts at "/".
char* qenMcpp_getcwd(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  buffer[0] = '\0';
  return buffer;
}

// memcmp for mcpp: the same answer, but no byte after the first difference is read (its
// macro lookup compares names over the longer one's length).
int qenMcpp_memcmp(const void* a, const void* b, size_t n) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; i++) {
    if (x[i] != y[i]) {
      return x[i] < y[i] ? -1 : 1;
    }
  }
  return 0;
}

}  // extern "C"

namespace qenPreprocessor {

void InstallPackageCallbacks() {
  qenMcppStream::SetOpenCallback(OpenPackageFile);
  qenMcppStream::SetCloseCallback(ClosePackageFile);
}

bool FileExists(const char* name, bool reportMissing) {
  if (name == nullptr) {
    return false;
  }
  if (qenMcppStream::GetOpenCallback() != OpenPackageFile) {
    // Another open callback (or none) decides, and reports; ask it by opening.
    qenMcppStream_t* stream = qenMcppStream::Open(name, "r");
    if (stream == nullptr) {
      return false;
    }
    qenMcppStream::Close(stream);
    return true;
  }
  qenStr packageName = PackageName(name);
  if (qen::cPakFile != nullptr && qen::cPakFile->FileExists(packageName.c_str())) {
    return true;
  }
  if (reportMissing) {
    ReportNotFound(packageName.c_str());
  }
  return false;
}

void Run(int argc, char** argv, result_t& result) {
  result = result_t();
  // mcpp keeps its state in globals: its entry re-initialises them, and fresh memory
  // buffers are set up before and released after every run.
  mcpp_reset_def_out_func();
  mcpp_use_mem_buffers(1);
#if defined(__SANITIZE_ADDRESS__)
  // mcpp drops a few small blocks of its own (include names) at every run; they are not
  // ours to free, so the leak checker is told to look away from them.
  __lsan_disable();
#endif
  result.status = mcpp_lib_main(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  result.output = mcpp_get_mem_buffer(OUT);
  result.errors = mcpp_get_mem_buffer(ERR);
  result.diagnostics = mcpp_get_mem_buffer(DBG);
  mcpp_use_mem_buffers(1);
}

}  // namespace qenPreprocessor
