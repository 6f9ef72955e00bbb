/*
 * Serves the engine's files out of mounted zip packages, with loose files under the base folder
 * tried first while cvarDeveloper is set. Mounting walks an archive's central directory once,
 * fills a map keyed by lower-case name and feeds the header fields of the entries it reads into a
 * running SHA-1. Reads then search the packages in mount order, unpack and check the entry, and
 * share its contents through a bounded cache. Reads, listings and removals take one mutex, which
 * covers the package list, the readers' positions and the cache count. The archive key exists only
 * after WrapUp, until the hash is started again.
 */
#include "engine/framework/interface/PakFile.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/common/Assert.h"
#include "engine/common/vectors/BufferStream.h"
#include "engine/common/HashAlgorithm.h"
#include "engine/common/Map.h"
#include "engine/common/NeverDestroyed.h"
#include "engine/common/SharedPtr.h"
#include "engine/common/ZipFile.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Thread.h"

// Set once LoadUserPackages has mounted something and cleared by Reset alone; RemoveFile and
// Shutdown leave it as it is.
bool g_bUserPackagesLoaded = false;

namespace {

constexpr uint32_t MAX_NAME = 512;  // entry names of 512 bytes or more are not mounted
constexpr size_t MODLIST_MAX = 100;
// Entry contents kept in the shared cache, at most; larger reads are served uncached.
constexpr uint64_t CACHE_BUDGET = 64ull * 1024 * 1024;

// A plain substring test, so the extension counts anywhere in the text, and only in all-lower or
// all-upper case: "a.qpk" and "A.QPK" match, "a.Qpk" does not.
bool ContainsPackageExtension(const char* text) {
  return strstr(text, ".qpk") != nullptr || strstr(text, ".QPK") != nullptr;
}

// Map keys and lookups must both go through this, or names that differ in case would miss each
// other.
qenStr Lowered(const char* name) {
  qenStr key(name);
  key.ToLower();
  return key;
}

// A caller's name may become a path below the base folder only when it stays there:
// not absolute, no drive, no ".." part.
bool IsConfinedName(const char* name) {
  if (name == nullptr || name[0] == 0 || name[0] == '/' || name[0] == '\\' || strchr(name, ':') != nullptr) {
    return false;
  }
  // Splits at either slash and tests each part, the last one included. "maps/../x" fails at its
  // second part, while "a..b" and "..." pass, because only a part of exactly two dots is refused.
  const char* part = name;
  for (const char* p = name;; ++p) {
    if (*p == '/' || *p == '\\' || *p == 0) {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') {
        return false;
      }
      if (*p == 0) {
        return true;
      }
      part = p + 1;
    }
  }
}

// Contents of one entry, shared by the cache and every read in flight.
struct cachedData_t {
  std::unique_ptr<uint8_t[]> bytes;
  // Counts the contents alone; no 0 byte is stored after them, so ReadFile adds one to each
  // caller's copy.
  uint64_t size = 0;
};

class qenPakFileLocal final : public qenPakFile {
 public:
  struct file_t {
    char name[MAX_NAME];  // as stored in the archive
    // Taken together with index from the reader at mount time and handed back to GoToEntryAt, so a
    // read goes straight to its entry without walking the directory again.
    uint64_t centralOffset;
    uint32_t index;
    qenZipEntryInfo info;
    // Empty until a first read finds room in the cache budget. ReadFile fills it under the mutex
    // and copies the share out before unlocking.
    qenSharedPtr<cachedData_t> data;
  };

  struct package_t;
  // Node of a circular list. A fresh node points at itself, which is what makes an empty list need
  // no null tests; for the same reason a node must not be copied or moved once made. The list head
  // has no owner.
  struct link_t {
    link_t* next = this;
    link_t* prev = this;
    package_t* owner = nullptr;
  };

  // Owned by the list once LoadZipFile has linked it, and freed by DeletePackage.
  struct package_t {
    qenZipReader* reader = nullptr;
    uint32_t entryCount = 0;
    qenStr path;
    // Given by whoever mounts the package. RemoveFile needs the same value to find it again, and
    // GetModList leaves base packages out.
    bool base = false;
    qenTMap<file_t, qenStr, qenStr> entries;
    link_t link;

    package_t() = default;
    // Closes the reader if mounting is abandoned before the package is linked. ClosePackage nulls
    // the pointer, so a reader closed there is not closed a second time here.
    ~package_t() { qenZipReader::Close(reader); }
    package_t(const package_t&) = delete;
    package_t& operator=(const package_t&) = delete;
  };

  // Must stay constexpr, with constant initialisers for the members, because the global instance
  // is constinit.
  constexpr qenPakFileLocal() = default;
  ~qenPakFileLocal() override { delete archiveHash; }

  void Shutdown() override;
  void LoadUserPackages() override;
  void LoadZipFile(const char* name, bool bBase, bool bRelativeToBase) override;
  void RemoveFile(const char* path, bool bBase) override;
  int64_t ReadFile(const char* name, void** ppData, qenTaggedMemory& heap) override;
  bool FileExists(const char* name) override;
  void ListFiles(qenArray<qenStr>& out, const char* pattern, int mode) override;
  void Init() override;
  void WrapUp() override;
  qenStr GetArchiveKey() override;
  void RestartHash() override;
  void GetModList(qenStr& out, char separator) override;
  void ListFolder(qenArray<qenStr>& out, const char* folder) override;

  void AddArchiveHash(const qenZipEntryInfo& info);
  void FindFiles(qenArray<qenStr>& out, const char* pattern, int mode);
  void Reset();

 private:
  // Fetches the next link before the visit, so the visitor may delete the package it is given. It
  // takes no lock itself and has no early exit; visitors that are done must ignore the remaining
  // calls.
  template <class F>
  void ForEachPackage(F visit) {
    for (link_t* link = m_packages.next; link != &m_packages;) {
      link_t* next = link->next;
      visit(*link->owner);
      link = next;
    }
  }
  qenMutexHandle Mutex();
  void NewHash();
  qenStr BasePath() const { return qenStr(cvarBasePath.GetString()); }
  // "%s/%s" of the base folder and the name, one separator of the platform between folders.
  qenStr LoosePath(const char* name) const { return BuildBasePath(BasePath().c_str(), name); }
  // The entry's whole contents, checked, in a block of the heap with a 0 byte after them;
  // null, with a warning, when it cannot be read.
  uint8_t* ReadEntry(package_t& package, file_t& file, qenTaggedMemory& heap);
  void ClosePackage(package_t& package);
  void DeletePackage(package_t* package);

  package_t* m_pLastPackage = nullptr;  // kept, not read
  HashState* archiveHash = nullptr;
  // True from WrapUp until NewHash or Reset. While it is set, AddArchiveHash reports an error and
  // GetArchiveKey has a key to return.
  bool wrappedUp = false;
  qenMutexHandle pMutex = nullptr;
  link_t m_packages;
  // Sum of the sizes of the contents held by mounted entries. Changed under the mutex, and it must
  // go down whenever entries with cached contents go away, or the budget would shrink for good.
  uint64_t m_qwCachedBytes = 0;
};

qenMutexHandle qenPakFileLocal::Mutex() {
  // Made on the main thread by Init or the first mount, before other threads read.
  if (pMutex == nullptr) {
    pMutex = qenPlatform::cThread->CreateMutex();
  }
  return pMutex;
}

void qenPakFileLocal::NewHash() {
  delete archiveHash;
  archiveHash = new HashState();
  archiveHash->Start(HASH_SHA1);
  wrappedUp = false;
}

// Call before mounting: NewHash throws away whatever has been hashed so far, and LoosePath depends
// on the base folder set here.
void qenPakFileLocal::Init() {
  const int index = qenPlatform::cApp->FindArg("-basepath");
  const char* base = nullptr;
  // The option counts only when a value follows it. With the arguments "game -basepath /data" the
  // index is 1 and argument 2 is used; with "game -basepath" alone the platform's own base path is
  // taken.
  if (index > 0 && index + 1 < qenPlatform::cApp->GetArgc()) {
    base = qenPlatform::cApp->GetArgv()[index + 1];
  } else {
    base = qenPlatform::cApp->GetBasePath();
  }
  cvarBasePath.Set(base != nullptr ? base : "");
  Mutex();
  NewHash();
  qenPlatform::cApp->Printf("File System Initialized\n");
}

// Hashes an entry's directory fields, not its bytes; the contents are represented by their CRC and
// sizes. The hash is sequential, so the key depends on the order of these writes, of the entries
// and of the mounts. Reordering, adding or dropping a field changes the key of unchanged packages.
void qenPakFileLocal::AddArchiveHash(const qenZipEntryInfo& info) {
  if (wrappedUp) {
    qenPlatform::cApp->Error("qenPakFileLocal::AddArchiveHash: Archive loading was already finished.");
  }
  if (archiveHash == nullptr) {
    NewHash();
  }
  uint8_t buffer[1024];
  qenBufferStreamDirect stream(buffer, sizeof(buffer));
  stream.WriteUInt(info.compressedSize);
  stream.WriteUInt(info.compressionMethod);
  stream.WriteUInt(info.crc);
  stream.WriteUInt(info.diskNumberStart);
  stream.WriteUInt(info.dosDate);
  stream.WriteUInt(info.externalAttributes);
  stream.WriteUInt(info.flags);
  stream.WriteUInt(info.internalAttributes);
  stream.WriteUInt(info.nameLength);
  stream.WriteUInt(info.commentLength);
  stream.WriteUInt(info.extraLength);
  stream.WriteUInt(info.uncompressedSize);
  stream.WriteUInt(info.versionMadeBy);
  stream.WriteUInt(info.versionNeeded);
  archiveHash->Update(buffer, stream.GetOffset());
}

// Mounts one archive at the end of the list, so in lookups it yields to the packages mounted
// before it. Once WrapUp has run, RestartHash must come first, since indexing feeds the archive
// hash.
void qenPakFileLocal::LoadZipFile(const char* name, bool bBase, bool bRelativeToBase) {
  if (name == nullptr) {
    name = "";
  }
  qenStr path = bRelativeToBase ? LoosePath(name) : qenStr(name);
  path.ToPlatformPath();
  qenPlatform::cApp->Printf("qenPakFileLocal::LoadZipFile: Loading %s\n", path.c_str());
  qenZipReader* reader = qenZipReader::Open(path.c_str(), cvarSysQpkRam.GetBool());
  if (reader == nullptr) {
    // Separates a file that is there but cannot be opened from one that is absent. The reader is
    // used below without a test, so these calls count on Error not returning.
    if (qenPlatform::cFile->FileExists(path.c_str())) {
      qenPlatform::cApp->Error("qenPakFileLocal::LoadZipFile: %s is damaged: it cannot be opened as a package",
                               path.c_str());
    }
    qenPlatform::cApp->Error("qenPakFileLocal::LoadZipFile: Unable to find %s", path.c_str());
  }

  // Held by a unique_ptr until it is linked, so leaving early frees the package and closes its
  // reader.
  std::unique_ptr<package_t> package(new package_t());
  package->reader = reader;
  package->entryCount = reader->GetEntryCount();
  package->path = path;
  package->base = bBase;
  package->link.owner = package.get();

  // The package is indexed before it is linked, so readers on other threads never see a
  // half-built map.
  char name512[MAX_NAME];
  int result = qenZipReader::GoToFirstEntry(reader);
  uint32_t indexed = 0;
  // Counts the entries completely indexed. If the step after the fourth of ten entries fails, this
  // ends at 4 and the warning reads 4 of 10; the package is still mounted with those four.
  for (; indexed < package->entryCount && result == qenZipReader::ZIP_OK; ++indexed) {
    qenZipEntryInfo info{};
    result = qenZipReader::GetEntryInfo(reader, &info, nullptr, name512, MAX_NAME);
    if (result != qenZipReader::ZIP_OK) {
      break;
    }
    // The longest name that fits is 511 bytes plus its terminator. A longer one cannot be looked
    // up, yet it is hashed so that the key still reflects it.
    if (info.nameLength >= MAX_NAME) {
      qenPlatform::cApp->Warning("qenPakFileLocal::LoadZipFile: entry name of %u bytes skipped in %s\n",
                                 info.nameLength, path.c_str());
      AddArchiveHash(info);
    } else {
      const qenStr key = Lowered(name512);
      // Names that are equal once lowered share one node, so with "A.txt" followed by "a.txt" in
      // the same archive the later entry replaces the earlier.
      auto* node = package->entries.Find(key);
      if (node == nullptr) {
        node = package->entries.Add(key);
      }
      file_t& file = node->value;
      file.data.Reset();
      file.centralOffset = reader->GetCurrentEntryOffset();
      file.index = reader->GetCurrentEntryIndex();
      memcpy(file.name, name512, sizeof(file.name));
      file.info = info;
      AddArchiveHash(file.info);
    }
    // There is nothing to step to after the last entry, so the reader is left on it.
    if (indexed + 1 < package->entryCount) {
      result = qenZipReader::GoToNextEntry(reader);
    }
  }
  if (indexed < package->entryCount) {
    qenPlatform::cApp->Warning(
        "qenPakFileLocal::LoadZipFile: damaged central directory in %s, %u of %u entries read\n",
        path.c_str(), indexed, package->entryCount);
  }

  qenScopedMutexLock lock(Mutex());
  package->link.prev = m_packages.prev;
  package->link.next = &m_packages;
  m_packages.prev->next = &package->link;
  m_packages.prev = &package->link;
  // From here the list owns the package.
  m_pLastPackage = package.release();
}

// Drops the entries and the reader but leaves the package linked, so later lookups pass through it
// and find nothing. Callers settle m_qwCachedBytes themselves.
void qenPakFileLocal::ClosePackage(package_t& package) {
  package.entries.Clear();
  if (package.reader != nullptr) {
    qenZipReader::CloseEntry(package.reader);
    qenZipReader::Close(package.reader);
    package.reader = nullptr;
  }
}

void qenPakFileLocal::DeletePackage(package_t* package) {
  package->link.prev->next = package->link.next;
  package->link.next->prev = package->link.prev;
  // Must run before ClosePackage, which clears the entries these sizes are read from. After
  // Shutdown the map is already empty, so nothing is subtracted from the zeroed count.
  for (const auto& node : package->entries) {
    if (node.value.data.IsValid()) {
      m_qwCachedBytes -= node.value.data->size;
    }
  }
  ClosePackage(*package);
  if (m_pLastPackage == package) {
    m_pLastPackage = nullptr;
  }
  delete package;
}

// Matches the stored path, which includes the base folder when the package was mounted relative to
// it, and also the base flag. If the same path was mounted twice, the earliest mount goes.
void qenPakFileLocal::RemoveFile(const char* path, bool bBase) {
  // Named as LoadZipFile stored it, whichever separators the caller wrote.
  qenStr wanted(path != nullptr ? path : "");
  wanted.ToPlatformPath();
  qenScopedMutexLock lock(Mutex());
  package_t* found = nullptr;
  ForEachPackage([&](package_t& package) {
    if (found == nullptr && package.base == bBase && package.path == wanted) {
      found = &package;
    }
  });
  if (found == nullptr) {
    qenPlatform::cApp->Warning("Warning: %s not found\n", wanted.c_str());
    return;
  }
  // Readers holding the entries' cached contents keep them alive through their shares.
  DeletePackage(found);
}

// Call with the mutex held: it moves the package's reader, which has a single position and one
// open entry. Every way out after a successful open closes the entry again.
uint8_t* qenPakFileLocal::ReadEntry(package_t& package, file_t& file, qenTaggedMemory& heap) {
  qenZipReader* reader = package.reader;
  const uint64_t size = file.info.uncompressedSize;
  int result = reader->GoToEntryAt(file.centralOffset, file.index);
  if (result == qenZipReader::ZIP_OK) {
    result = qenZipReader::OpenEntry(reader);
  }
  if (result != qenZipReader::ZIP_OK) {
    qenPlatform::cApp->Warning("qenPakFileLocal::ReadFile: unable to open %s in %s (%d)\n", file.name,
                               package.path.c_str(), result);
    return nullptr;
  }
  // The size is allocated only now that opening has checked it against the package.
  uint8_t* out = static_cast<uint8_t*>(QEN_MALLOC(size + 1, heap));
  if (out == nullptr) {
    qenZipReader::CloseEntry(reader);
    qenPlatform::cApp->Warning("qenPakFileLocal::ReadFile: out of memory reading %s from %s\n", file.name,
                               package.path.c_str());
    return nullptr;
  }
  // Lets callers treat text as a C string. An empty entry still yields a one-byte block, so null
  // always means failure.
  out[size] = 0;
  uint64_t done = 0;
  while (done < size) {
    // A call may deliver less than asked, so the loop goes on until the whole size is in. Zero or
    // a negative count ends it early, and that count becomes the code shown in the warning.
    const int64_t count = qenZipReader::ReadEntry(reader, out + done, size - done);
    if (count <= 0) {
      result = static_cast<int>(count);
      break;
    }
    done += static_cast<uint64_t>(count);
  }
  qenZipReader::CloseEntry(reader);
  if (done != size) {
    qenPlatform::cApp->Warning(
        "qenPakFileLocal::ReadFile: %s in %s is damaged: %llu of %llu bytes read (%d)\n", file.name,
        package.path.c_str(), static_cast<unsigned long long>(done), static_cast<unsigned long long>(size),
        result);
    QEN_FREE(out);
    return nullptr;
  }
  // Catches contents that have the right length but the wrong bytes, before they can reach a
  // caller or the cache.
  if (CRC32_Update(out, size, 0) != file.info.crc) {
    qenPlatform::cApp->Warning("qenPakFileLocal::ReadFile: %s in %s is damaged: CRC-32 mismatch\n", file.name,
                               package.path.c_str());
    QEN_FREE(out);
    return nullptr;
  }
  return out;
}

// Returns the length and a block the caller must release with QEN_FREE; the added 0 byte is not
// counted. A missing or unreadable file gives -1 and a null pointer, while an empty file gives 0
// and a valid block.
int64_t qenPakFileLocal::ReadFile(const char* name, void** ppData, qenTaggedMemory& heap) {
  *ppData = nullptr;
  if (name == nullptr) {
    return -1;
  }
  qenSharedPtr<cachedData_t> data;
  bool found = false;
  {
    qenScopedMutexLock lock(Mutex());
    // Names that could leave the base folder skip the loose file and are looked up in the packages
    // only. A loose file that opens but cannot be read falls through to the packages as well.
    if (cvarDeveloper.GetBool() && IsConfinedName(name)) {
      std::unique_ptr<qenFileHandle> handle(qenPlatform::cFile->OpenFileRead(LoosePath(name).c_str()));
      if (handle) {
        const int64_t length = handle->Length();
        if (length >= 0) {
          char* block = static_cast<char*>(QEN_MALLOC(static_cast<uint64_t>(length) + 1, heap));
          if (length == 0 || handle->Read(block, static_cast<uint64_t>(length))) {
            block[length] = 0;
            *ppData = block;
            return length;
          }
          QEN_FREE(block);
        }
        qenPlatform::cApp->Warning("qenPakFileLocal::ReadFile: unable to read %s\n", LoosePath(name).c_str());
      }
    }

    const qenStr key = Lowered(name);
    // The first package holding the name decides. If its entry is damaged the read fails, and
    // later packages with the same name are not tried.
    for (link_t* link = m_packages.next; link != &m_packages && !found; link = link->next) {
      package_t& package = *link->owner;
      auto* node = package.entries.Find(key);
      if (node == nullptr) {
        continue;
      }
      found = true;
      file_t& file = node->value;
      if (file.data.IsValid()) {
        data = file.data;
      } else if (package.reader != nullptr) {
        // Read straight into the caller's block; the cache, when it has room, takes a copy.
        const uint64_t size = file.info.uncompressedSize;
        uint8_t* block = ReadEntry(package, file, heap);
        if (block == nullptr) {
          return -1;
        }
        // Nothing is evicted to make room. With 60 MiB cached, a 3 MiB entry is kept and brings
        // the count to 63, while a 5 MiB entry is unpacked anew at each read until a package's
        // removal or Shutdown frees space.
        if (m_qwCachedBytes + size <= CACHE_BUDGET) {
          qenSharedPtr<cachedData_t> cached = qenMakeShared<cachedData_t>();
          // The cache is optional, so a failed allocation must not throw: the caller still gets
          // the block already read, and the entry just stays uncached.
          cached->bytes.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
          if (cached->bytes) {
            cached->size = size;
            if (size > 0) {
              memcpy(cached->bytes.get(), block, size);
            }
            file.data = cached;
            m_qwCachedBytes += size;
          }
        }
        *ppData = block;
        return static_cast<int64_t>(size);
      }
    }
  }
  if (!found || !data.IsValid()) {
    return -1;
  }
  // Each caller gets a block of its own; the copy runs outside the lock, on a share
  // that keeps the contents alive even if the package is removed meanwhile.
  uint8_t* block = static_cast<uint8_t*>(QEN_MALLOC(data->size + 1, heap));
  if (data->size > 0) {
    memcpy(block, data->bytes.get(), data->size);
  }
  block[data->size] = 0;
  *ppData = block;
  return static_cast<int64_t>(data->size);
}

// Looks only at the index and unpacks nothing, so a damaged entry still counts as existing
// although ReadFile returns -1 for it.
bool qenPakFileLocal::FileExists(const char* name) {
  if (name == nullptr) {
    return false;
  }
  if (cvarDeveloper.GetBool() && IsConfinedName(name) &&
      qenPlatform::cFile->FileExists(LoosePath(name).c_str())) {
    return true;
  }
  const qenStr key = Lowered(name);
  qenScopedMutexLock lock(Mutex());
  for (link_t* link = m_packages.next; link != &m_packages; link = link->next) {
    if (link->owner->entries.Find(key) != nullptr) {
      return true;
    }
  }
  return false;
}

// Mode 0 matches the pattern anywhere in the name, other modes only at its start; an empty pattern
// matches every name. The comparison uses the name as stored, so unlike ReadFile it respects case.
void qenPakFileLocal::FindFiles(qenArray<qenStr>& out, const char* pattern, int mode) {
  if (pattern == nullptr) {
    pattern = "";
  }
  const size_t patternLength = strlen(pattern);
  const bool developer = cvarDeveloper.GetBool();
  qenScopedMutexLock lock(Mutex());
  for (link_t* link = m_packages.next; link != &m_packages; link = link->next) {
    for (const auto& node : link->owner->entries) {
      const char* name = node.value.name;
      const bool match =
          mode == 0 ? strstr(name, pattern) != nullptr : strncmp(name, pattern, patternLength) == 0;
      // Passes over names with a leading dot and names with no dot at all, such as the folder
      // entry "maps/".
      if (!match || name[0] == '.' || strchr(name, '.') == nullptr) {
        continue;
      }
      // In developer mode the array may already hold loose files of the same name. The search is
      // linear for each name, so it is left out otherwise, and a name held by two packages then
      // appears once for each.
      if (developer) {
        bool listed = false;
        for (uint32_t i = 0; i < out.Length() && !listed; ++i) {
          listed = out[i] == name;
        }
        if (listed) {
          continue;
        }
      }
      out.Append(qenStr(name));
    }
  }
}

// Loose files go in first so that FindFiles can recognise and skip their packaged twins.
void qenPakFileLocal::ListFiles(qenArray<qenStr>& out, const char* pattern, int mode) {
  if (cvarDeveloper.GetBool()) {
    qenPlatform::cFile->FindFiles(out, pattern != nullptr ? pattern : "", LoosePath("").c_str(),
                                  mode == 0 ? 0 : 1);
  }
  FindFiles(out, pattern, mode);
}

void qenPakFileLocal::ListFolder(qenArray<qenStr>& out, const char* folder) {
  if (folder == nullptr) {
    folder = "";
  }
  // IsConfinedName refuses an empty name, but here empty means the base folder itself, so it is
  // let through separately.
  if (cvarDeveloper.GetBool() && (folder[0] == 0 || IsConfinedName(folder))) {
    qenStr relative(folder);
    if (!relative.IsEmpty() && relative[relative.Length() - 1] != '/' &&
        relative[relative.Length() - 1] != '\\') {
      relative += "/";
    }
    qenPlatform::cFile->ListFilesRecursive(out, relative.c_str(), LoosePath("").c_str());
  }
  FindFiles(out, folder, 1);
}

// Ends the hash. Further mounts need RestartHash first, and a second call changes nothing.
void qenPakFileLocal::WrapUp() {
  QEN_ASSERT(wrappedUp == false);
  QEN_ASSERT(archiveHash);
  if (wrappedUp || archiveHash == nullptr) {
    return;
  }
  archiveHash->Final();
  // Has to be set before the print below, since GetArchiveKey returns an empty string until then.
  wrappedUp = true;
  qenPlatform::cApp->Printf("qenPakFileLocal::WrapUp: Archive key built %s\n", GetArchiveKey().c_str());
}

qenStr qenPakFileLocal::GetArchiveKey() {
  QEN_ASSERT(archiveHash);
  if (archiveHash == nullptr || !wrappedUp) {
    return qenStr();
  }
  // The text is a block this method has to free, hence the copy into key first.
  char* text = archiveHash->ToHexString();
  qenStr key(text);
  QEN_FREE(text);
  return key;
}

// Opens the hash again and refills it from the packages still mounted, walking their directories
// in list order without unpacking contents. WrapUp must follow before a key can be had.
void qenPakFileLocal::RestartHash() {
  NewHash();
  qenPlatform::cApp->Printf("qenPakFileLocal::RestartHash: Rebuilding hash key...\n");
  // The walk moves the readers, which file reads on other threads share.
  qenScopedMutexLock lock(Mutex());
  char name[MAX_NAME];
  ForEachPackage([&](package_t& package) {
    qenZipReader* reader = package.reader;
    // Packages closed by Shutdown stay in the list without a reader and add nothing.
    if (reader == nullptr) {
      return;
    }
    int result = qenZipReader::GoToFirstEntry(reader);
    for (uint32_t i = 0; i < package.entryCount && result == qenZipReader::ZIP_OK; ++i) {
      qenZipEntryInfo info{};
      result = qenZipReader::GetEntryInfo(reader, &info, nullptr, name, MAX_NAME);
      if (result != qenZipReader::ZIP_OK) {
        break;
      }
      // These names were never put in the map, so the fields just read are hashed directly.
      if (info.nameLength >= MAX_NAME) {
        AddArchiveHash(info);
      } else if (auto* node = package.entries.Find(Lowered(name))) {
        AddArchiveHash(node->value.info);
      }
      if (i + 1 < package.entryCount) {
        result = qenZipReader::GoToNextEntry(reader);
      }
    }
  });
}

// Mounts the command line's packages ahead of those under mods/, so the former win when both hold
// a file.
void qenPakFileLocal::LoadUserPackages() {
  qenPlatformApp& app = *qenPlatform::cApp;
  const int argc = app.GetArgc();
  char** argv = app.GetArgv();
  const int fileArg = app.FindArg("-file");
  if (fileArg > 0) {
    // Takes every argument up to the next option, whatever its extension: "-file a.qpk b.qpk -x"
    // mounts a.qpk and b.qpk, both below the base folder.
    for (int i = fileArg + 1; i < argc && argv[i] != nullptr && argv[i][0] != '-'; ++i) {
      LoadZipFile(argv[i], false, true);
      g_bUserPackagesLoaded = true;
    }
  } else {
    // Without the option, any argument that looks like a package is mounted, with its path used as
    // given instead of below the base folder.
    for (int i = 1; i < argc; ++i) {
      if (argv[i] != nullptr && ContainsPackageExtension(argv[i])) {
        LoadZipFile(argv[i], false, false);
        g_bUserPackagesLoaded = true;
      }
    }
  }
  // Packages found by the walk are files below the base folder, so their paths stay there.
  qenArray<qenStr> found;
  qenPlatform::cFile->FindFiles(found, "mods/", LoosePath("").c_str(), 0);
  for (uint32_t i = 0; i < found.Length(); ++i) {
    qenStr fileName(found[i]);
    fileName.StripPath();
    if (ContainsPackageExtension(found[i].c_str()) && fileName.c_str()[0] != '.') {
      LoadZipFile(found[i].c_str(), false, true);
      g_bUserPackagesLoaded = true;
    }
  }
}

// Each name is put in front of the earlier ones, so a.qpk mounted before b.qpk with ';' as
// separator gives "b.qpk;a.qpk".
void qenPakFileLocal::GetModList(qenStr& out, char separator) {
  out = "";
  bool first = true;
  bool stop = false;
  ForEachPackage([&](package_t& package) {
    if (stop || package.base) {
      return;
    }
    qenStr name(package.path);
    name.StripPath();
    if (first) {
      out = name;
      first = false;
    } else {
      const char joint[2] = {separator, 0};
      out = name + joint + out;
    }
    // The length includes separators; 100 characters still pass, and 101 replace the whole list
    // with the marker. The stop flag keeps later packages from being joined to it.
    if (out.Length() > MODLIST_MAX) {
      out = "[MODLIST TOO LARGE]";
      stop = true;
    }
  });
}

// Frees readers and cached contents but keeps the packages linked and the hash intact, so
// GetArchiveKey still works afterwards. Contents a reader is copying at that moment live on
// through its share.
void qenPakFileLocal::Shutdown() {
  qenPlatform::cApp->Printf("Shutting down file system\n");
  qenScopedMutexLock lock(Mutex());
  ForEachPackage([&](package_t& package) { ClosePackage(package); });
  m_qwCachedBytes = 0;
}

// Returns the object to its state before any mount, except that the mutex is kept for reuse and
// the base path is not touched.
void qenPakFileLocal::Reset() {
  {
    qenScopedMutexLock lock(Mutex());
    // DeletePackage unlinks the head each time, so the loop ends when the list head points at
    // itself again.
    while (m_packages.next != &m_packages) {
      DeletePackage(m_packages.next->owner);
    }
    m_qwCachedBytes = 0;
  }
  delete archiveHash;
  archiveHash = nullptr;
  wrappedUp = false;
  g_bUserPackagesLoaded = false;
}

// Constant-initialised, so code running before main finds it ready.
constinit qenNeverDestroyed<qenPakFileLocal> g_pakFileLocal;

}  // namespace

namespace qen {

// The pointer callers go through. It can be aimed at another implementation, while DefaultPakFile
// keeps returning the built-in one.
qenPakFile* cPakFile = &g_pakFileLocal.object;

qenPakFile* DefaultPakFile() { return &g_pakFileLocal.object; }

// Also undoes any redirection of cPakFile. The replaced object is not freed here.
void ResetPakFile() {
  g_pakFileLocal.object.Reset();
  cPakFile = &g_pakFileLocal.object;
}

}  // namespace qen
