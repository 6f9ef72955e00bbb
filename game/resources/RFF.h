#pragma once
// The RFF archive manager: the only road to the lumps inside the classic RFF archives.
// It mounts the archives when the game fires "OnGameInit" ("GUI.RFF", "SOUNDS.RFF",
// "SKARN.RFF", the "-rff" archives, then the add-on's), keeps an index of every lump by
// name and by type and id, reads a lump on demand into the caller's tagged heap and
// caches it, and hands lumps out as data or as read streams. "OnShutdown" unmounts all.
//
// Lookups search the archive mounted last first; the first archive holding a key wins.
// A lump's block belongs to its index entry (registered as the block's user): freeing
// the block, or purging its heap, empties the entry and the next request reads again.
// A lump stream takes the cached block over (the entry is empty from then on, so two
// streams of one lump never share a block) and frees it when destroyed.
//
// Threading: one recursive mutex, created when the archives are mounted, guards the
// archive list, every lookup, each archive's open file and the filling of cache entries,
// so lumps may be requested from any thread. Mounting and unmounting run on the game's
// start-up, reload and shutdown paths.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/vectors/BufferStream.h"
#include "engine/common/Map.h"
#include "engine/common/Str.h"
#include "engine/platform/Thread.h"

class qenTaggedMemory;

// A read stream over one lump in memory; it frees its block when destroyed.
class qenBufferStreamRFFLump : public qenBufferStreamDirect {
 public:
  qenBufferStreamRFFLump() : qenBufferStreamDirect(nullptr, 0) {}
  ~qenBufferStreamRFFLump() override;

  // Takes over a tagged-memory block (or null) of the given size, from offset 0.
  void SetData(void* data, uint64_t size);
};

class qenSkarnRFF {
 public:
  // Type indexes of the lump types that have an index of their own.
  enum rffType_e : int32_t { RFF_TYPE_NONE = -1, RFF_QAV = 0, RFF_SEQ, RFF_SFX, RFF_MAP, RFF_KVX, RFF_NUM_TYPES };
  // Archive flags.
  enum rffFlags_e : uint32_t { RFF_BASE = 1, RFF_USER = 2, RFF_ADDON = 4, RFF_COMMAND_LINE = 8 };

  static constexpr uint32_t DIRECTORY_ENTRY_SIZE = 48;
  static constexpr uint8_t LUMP_ENCIPHERED = 0x10;

  struct rffFileInfo_s;

  // One lump of one mounted archive.
  struct rffLumpInfo_s {
    char name[13] = {};      // as stored (at most 8 characters)
    char extension[4] = {};  // as stored
    uint8_t flags = 0;
    uint32_t size = 0;       // a loose file read in its place gives its own size
    uint32_t offset = 0;
    rffFileInfo_s* archive = nullptr;
    void* data = nullptr;    // the cached block, or null
    int32_t id = -1;
    int32_t type = RFF_TYPE_NONE;
  };

  using lumpMap_t = qenTMap<rffLumpInfo_s, qenStr, qenStr>;

  // One mounted archive; the file stays open while it is mounted.
  struct rffFileInfo_s {
    uint32_t directoryOffset = 0;
    uint32_t lumpCount = 0;
    rffFileInfo_s* prev = nullptr;  // the manager's list, most recently mounted first
    rffFileInfo_s* next = nullptr;
    qenBufferStreamFileRead file;
    qenStr name;                    // as mounted
    uint32_t flags = 0;
    lumpMap_t nameIndex;            // "NAME.EXT", upper case
    lumpMap_t typeIndex[RFF_NUM_TYPES];  // "%s%i" of type letters and id, cut to 8
  };

  // The three letters of a type index, or null.
  static const char* TypeName(int32_t type);
  // The type-index key of type letters and an id: "%s%i" cut to 8 characters, upper case.
  static qenStr GetNameSpaceKey(const char* letters, int32_t id);

  virtual ~qenSkarnRFF() = default;

  // Mounts the archive of this name below the base folder; null (with a warning) when
  // that name is mounted already. A missing or damaged archive is a fatal error.
  virtual rffFileInfo_s* AddFile(const char* name) = 0;
  virtual void RemoveFile(const char* name) = 0;
  virtual bool FileExists(const char* name) = 0;
  virtual bool FileExistsInNameSpace(int32_t id, int32_t type) = 0;
  // The cached data of a lump; a missing lump is a fatal game error.
  virtual void* GetDataFromName(const char* name, qenTaggedMemory& heap) = 0;
  virtual void* GetDataFromLumpInfo(rffLumpInfo_s* info, qenTaggedMemory& heap) = 0;
  virtual rffLumpInfo_s* GetLumpInfoFromName(const char* name) = 0;
  virtual rffLumpInfo_s* GetLumpInfoFromNameSpace(int32_t id, int32_t type) = 0;
  // Listings by type, in index order: ids without repeats, and "NAME.EXT" as stored.
  virtual void GetNameSpaceIDs(qenArray<int32_t>& out, int32_t type) = 0;
  virtual void GetNameSpaceFileNames(qenArray<qenStr>& out, int32_t type) = 0;
  // A loose file in the game folder, then the base folder, else the lump.
  virtual void OpenFileFromName(qenBufferStreamRFFLump& stream, const char* name) = 0;
  virtual uint32_t FileLength(const char* name) = 0;
  virtual void* GetDataFromNameSpace(int32_t id, int32_t type, qenTaggedMemory& heap) = 0;
  virtual void OpenFileFromNameSpace(qenBufferStreamRFFLump& stream, int32_t id, int32_t type) = 0;
  virtual void OpenFileFromLumpInfo(qenBufferStreamRFFLump& stream, rffLumpInfo_s* info) = 0;
  // Mounts every ".rff" below the add-on folder (nothing for the base game).
  virtual void AddAddonRFFFiles() = 0;
  // Unmounts the "-rff" and add-on archives.
  virtual void RemoveAddonRFFDependencies() = 0;
};

class qenRFFLocal final : public qenSkarnRFF {
 public:
  qenRFFLocal();
  // Does nothing: archives are released by "OnShutdown" only.
  ~qenRFFLocal() override {}

  rffFileInfo_s* AddFile(const char* name) override;
  void RemoveFile(const char* name) override;
  bool FileExists(const char* name) override;
  bool FileExistsInNameSpace(int32_t id, int32_t type) override;
  void* GetDataFromName(const char* name, qenTaggedMemory& heap) override;
  void* GetDataFromLumpInfo(rffLumpInfo_s* info, qenTaggedMemory& heap) override;
  rffLumpInfo_s* GetLumpInfoFromName(const char* name) override;
  rffLumpInfo_s* GetLumpInfoFromNameSpace(int32_t id, int32_t type) override;
  void GetNameSpaceIDs(qenArray<int32_t>& out, int32_t type) override;
  void GetNameSpaceFileNames(qenArray<qenStr>& out, int32_t type) override;
  void OpenFileFromName(qenBufferStreamRFFLump& stream, const char* name) override;
  uint32_t FileLength(const char* name) override;
  void* GetDataFromNameSpace(int32_t id, int32_t type, qenTaggedMemory& heap) override;
  void OpenFileFromNameSpace(qenBufferStreamRFFLump& stream, int32_t id, int32_t type) override;
  void OpenFileFromLumpInfo(qenBufferStreamRFFLump& stream, rffLumpInfo_s* info) override;
  void AddAddonRFFFiles() override;
  void RemoveAddonRFFDependencies() override;

  // Handlers of the game's "OnGameInit" and "OnShutdown".
  void OnGameInit();
  void OnShutdown();

  // The mounted archives, most recently mounted first (null-terminated walk).
  rffFileInfo_s* FirstArchive() const { return m_pFirst; }
  static rffFileInfo_s* NextArchive(const rffFileInfo_s* archive) { return archive->next; }
  bool HasMutex() const { return m_mutex != nullptr; }
  // Frees a lump's block (and so empties its cache entry) under the mutex.
  void FreeLumpBlock(void* block);

  // True when a name may be joined into a loose-file path: no separator, drive colon or
  // "..". Names that fail go straight to the archive lookup.
  static bool IsLooseFileName(const char* name);

 private:
  // Mounts the file at `path` (below the base folder) under `name`.
  rffFileInfo_s* AddFileFrom(const char* name, const char* path);
  rffLumpInfo_s* FindLumpInfo(const char* name);
  // The lump of a type and id; a missing one is a fatal game error of `method`.
  rffLumpInfo_s* FindInNameSpace(int32_t id, int32_t type, const char* method);
  void* CacheFromLumpInfo(rffLumpInfo_s* info, qenTaggedMemory& heap);
  // Hands a cached block over to a stream; the entry is empty afterwards.
  void GiveToStream(qenBufferStreamRFFLump& stream, rffLumpInfo_s* info, void* data);

  rffFileInfo_s* m_pFirst = nullptr;
  qenMutexHandle m_mutex = nullptr;
};

// The manager every reader of classic data uses.
extern qenRFFLocal g_cRFF;
