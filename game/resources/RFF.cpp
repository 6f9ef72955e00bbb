/*
 * Mounts RFF archives, indexes their directories and serves the lumps inside as heap blocks or
 * streams. AddFileFrom checks the header, deciphers the directory and fills two indexes per
 * archive, one by name and one by type and id; lookups walk the archive list from its head and
 * return an index entry. CacheFromLumpInfo turns an entry into data, and GiveToStream moves that
 * data from the entry to a stream. List, entries and open files are shared under m_mutex, which
 * OnGameInit creates before mounting; methods call one another while holding it, so it has to be
 * recursive.
 */
#include "game/resources/RFF.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/common/Assert.h"
#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GamePath.h"
#include "game/resources/RFFCipher.h"

qenRFFLocal g_cRFF;

namespace {

// Indexed by rffType_e, so the order must match the enum. AddFileFrom compares these letters with
// upper-cased directory extensions, so they must stay upper case.
constexpr const char* TYPE_NAMES[qenSkarnRFF::RFF_NUM_TYPES] = {"QAV", "SEQ", "SFX", "MAP", "KVX"};
// The letters each checked type's lumps begin with (followed by 0x1A); null: unchecked.
constexpr const char* TYPE_SIGNATURES[qenSkarnRFF::RFF_NUM_TYPES] = {"QAV", "SEQ", nullptr, "SKM", nullptr};
// Mounted in this order, and each mount goes to the head of the list, so among these three
// SKARN.RFF is searched first and GUI.RFF last.
constexpr const char* BASE_ARCHIVES[] = {"GUI.RFF", "SOUNDS.RFF", "SKARN.RFF"};

// Reads a little-endian value byte by byte, so neither host byte order nor alignment matters: 2C
// 01 00 00 gives 0x12C, or 300. The casts come before the shifts because a top byte of 0x80 or
// more shifted by 24 would overflow a signed int.
uint32_t GetU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

// The comparison is case-sensitive: "gui.rff" does not count as a base archive and keeps its own
// name when mounted.
bool IsBaseArchiveName(const char* name) {
  for (const char* base : BASE_ARCHIVES) {
    if (std::strcmp(name, base) == 0) {
      return true;
    }
  }
  return false;
}

// Changes ASCII letters only, whatever the locale. Index keys and lookup keys both pass through
// here, which is what makes lookups ignore case; a key built without it could miss its entry.
qenStr UpperCase(const char* text) {
  qenStr key(text);
  for (uint64_t i = 0; i < key.Length(); i++) {
    if (key[i] >= 'a' && key[i] <= 'z') {
      key[i] = static_cast<char>(key[i] - 'a' + 'A');
    }
  }
  return key;
}

// A lump's cached block outlives its entry only when the entry lets go of it first.
void DetachCachedBlock(qenSkarnRFF::rffLumpInfo_s& info) {
  if (info.data != nullptr) {
    qenTaggedMemory::GetBlock(info.data, __FILE__, __LINE__)->user = nullptr;
    info.data = nullptr;
  }
}

// Counterpart of DetachCachedBlock: here the memory goes as well, so a pointer a caller still
// holds to this block is dead afterwards.
void FreeCachedBlock(qenSkarnRFF::rffLumpInfo_s& info) {
  if (info.data != nullptr) {
    QEN_FREE(info.data);  // clears info.data through the block's user
    info.data = nullptr;
  }
}

// At least one byte: the heaps refuse empty blocks, and an empty lump still needs a block
// to stand for its cached data.
uint64_t BlockSize(uint64_t size) { return size > 0 ? size : 1; }

// A whole loose file in a zeroed block of the heap, or null when it cannot be read.
void* ReadLooseFile(const qenStr& path, qenTaggedMemory& heap, uint32_t& size) {
  std::unique_ptr<qenFileHandle> file(qenPlatform::cFile->OpenFileRead(path.c_str()));
  // A file that did not open counts as length -1, so one test rejects it together with a failed
  // length query and a file above INT32_MAX bytes.
  const int64_t length = file ? file->Length() : -1;
  if (length < 0 || length > INT32_MAX) {
    return nullptr;
  }
  void* block = QEN_MALLOC(BlockSize(static_cast<uint64_t>(length)), heap);
  std::memset(block, 0, BlockSize(static_cast<uint64_t>(length)));
  // An empty file skips the read and succeeds with a one-byte block and size 0, so callers can
  // tell "present but empty" from "not there", which is null. The size argument is written only on
  // success.
  if (length > 0 && !file->Read(block, static_cast<uint64_t>(length))) {
    QEN_FREE(block);
    return nullptr;
  }
  size = static_cast<uint32_t>(length);
  return block;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Lump stream

qenBufferStreamRFFLump::~qenBufferStreamRFFLump() {
  if (m_pBuffer != nullptr) {
    g_cRFF.FreeLumpBlock(m_pBuffer);
  }
}

// Setting the block the stream already holds keeps it and just rewinds, where freeing it first
// would leave the stream on dead memory. A null block forces the size to 0, whatever size was
// passed.
void qenBufferStreamRFFLump::SetData(void* data, uint64_t size) {
  if (m_pBuffer != nullptr && m_pBuffer != data) {
    g_cRFF.FreeLumpBlock(m_pBuffer);
  }
  m_pBuffer = static_cast<uint8_t*>(data);
  m_dwSize = data != nullptr ? size : 0;
  m_dwReadOffset = 0;
}

// ---------------------------------------------------------------------------------------
// Keys

const char* qenSkarnRFF::TypeName(int32_t type) {
  return type >= 0 && type < RFF_NUM_TYPES ? TYPE_NAMES[type] : nullptr;
}

qenStr qenSkarnRFF::GetNameSpaceKey(const char* letters, int32_t id) {
  char key[32];
  std::snprintf(key, sizeof(key), "%s%i", letters ? letters : "", id);
  // Eight characters leave five for the id after three type letters: "SFX" with 123456 gives
  // "SFX123456", cut to "SFX12345". Ids that differ only beyond the cut share one key. Mounting
  // and lookup must cut alike, so both build their keys here.
  key[8] = '\0';
  return UpperCase(key);
}

bool qenRFFLocal::IsLooseFileName(const char* name) {
  if (name == nullptr || name[0] == '\0') {
    return false;
  }
  // Two dots are refused anywhere in the name, so "A..B.MAP" fails too; such a name merely loses
  // its loose-file override and is still looked up in the archives.
  return std::strpbrk(name, "/\\:") == nullptr && std::strstr(name, "..") == nullptr;
}

// ---------------------------------------------------------------------------------------
// Mounting

qenRFFLocal::qenRFFLocal() {
  // The manager is a global object, so its constructor only registers the handlers; mounting waits
  // for the game's event, when the platform services are in use.
  AddDelegate(GameEvents(), qenMakeDelegate(this, &qenRFFLocal::OnGameInit, "OnGameInit"));
  AddDelegate(GameEvents(), qenMakeDelegate(this, &qenRFFLocal::OnShutdown, "OnShutdown"));
}

void qenRFFLocal::OnGameInit() {
  // Must come before the first AddFile, which locks this mutex. An existing mutex is kept if the
  // event fires again.
  if (m_mutex == nullptr) {
    m_mutex = qenPlatform::cThread->CreateMutex();
  }
  for (const char* base : BASE_ARCHIVES) {
    AddFile(base);
  }
  // Flags whatever the list holds at this moment, so it has to run before the command-line and
  // add-on archives are mounted; otherwise they would be marked as base archives too.
  for (rffFileInfo_s* archive = FirstArchive(); archive != nullptr; archive = NextArchive(archive)) {
    archive->flags |= RFF_BASE;
  }

  const int index = qenPlatform::cApp->FindArg("-rff");
  if (index > 0) {
    char** argv = qenPlatform::cApp->GetArgv();
    // Takes names up to the next argument that starts with '-': "-rff A.RFF B.RFF -x" mounts A.RFF
    // and then B.RFF, so B.RFF is searched before A.RFF.
    for (int i = index + 1; i < qenPlatform::cApp->GetArgc() && argv[i] != nullptr && argv[i][0] != '-'; i++) {
      // AddFile uses one string as both name and path, so "-rff GUI.RFF" opens a file called
      // "_user_GUI.RFF" in the base folder.
      qenStr name = IsBaseArchiveName(argv[i]) ? qenStr("_user_") + argv[i] : qenStr(argv[i]);
      if (rffFileInfo_s* archive = AddFile(name.c_str())) {
        archive->flags |= RFF_USER | RFF_COMMAND_LINE;
      }
    }
  }
  AddAddonRFFFiles();
}

void qenRFFLocal::OnShutdown() {
  {
    // The inner scope releases the lock before the mutex is destroyed below.
    qenScopedMutexLock lock(m_mutex);
    while (rffFileInfo_s* archive = m_pFirst) {
      m_pFirst = archive->next;
      // Callers may still hold lumps: their blocks stay, only the entries let go.
      for (auto& node : archive->nameIndex) {
        DetachCachedBlock(node.value);
      }
      // The type index holds its own copies of the entries, each with its own data pointer, so
      // walking the name index alone would leave blocks whose user points into the deleted
      // archive.
      for (lumpMap_t& index : archive->typeIndex) {
        for (auto& node : index) {
          DetachCachedBlock(node.value);
        }
      }
      delete archive;
    }
  }
  if (m_mutex != nullptr) {
    qenPlatform::cThread->DestroyMutex(m_mutex);
    m_mutex = nullptr;
  }
}

qenSkarnRFF::rffFileInfo_s* qenRFFLocal::AddFile(const char* name) { return AddFileFrom(name, name); }

void qenRFFLocal::FreeLumpBlock(void* block) {
  // Freeing clears the cache entry that uses the block, which lookups read under the mutex.
  qenScopedMutexLock lock(m_mutex);
  QEN_FREE(block);
}

// The name identifies the archive for the duplicate check and for RemoveFile, while the path says
// which file to open; they differ for an add-on's copy of a base archive. The checks below rely on
// Error not returning, since the code after each one uses what was just tested.
qenSkarnRFF::rffFileInfo_s* qenRFFLocal::AddFileFrom(const char* name, const char* path) {
  qenScopedMutexLock lock(m_mutex);
  for (rffFileInfo_s* archive = FirstArchive(); archive != nullptr; archive = NextArchive(archive)) {
    if (archive->name == name) {
      qenPlatform::cApp->Warning("qenRFFLocal::AddFile: %s is already added\n", name);
      return nullptr;
    }
  }

  // Owned here until it is linked into the list, so an exit by exception during the checks or the
  // indexing destroys the half-built archive and never exposes it to lookups.
  std::unique_ptr<rffFileInfo_s> archive = std::make_unique<rffFileInfo_s>();
  archive->name = name;
  if (!archive->file.Open(BuildBasePath(path).c_str())) {
    qenPlatform::cApp->Error("qenSkarnRFF::AddFile: %s not found\n", name);
  }
  const uint64_t fileSize = archive->file.GetSize();
  // Six bytes cover the ID and the version. A file of 6 to 15 bytes passes this test but fails at
  // the directory, because headerRead needs the full 16-byte header.
  if (fileSize < 6) {
    qenPlatform::cApp->Error("qenSkarnRFF::AddFile: %s's contents is too short to be a valid RFF file\n", name);
  }
  uint8_t header[16] = {};
  archive->file.SetOffset(0);
  archive->file.ReadBytes(header, 6);
  if (std::toupper(header[0]) != 'R' || std::toupper(header[1]) != 'F' || std::toupper(header[2]) != 'F' ||
      header[3] != 0x1A) {
    qenPlatform::cApp->Error("qenSkarnRFF::AddFile: %s contains invalid RFF file ID\n", name);
  }
  // The version is little-endian: bytes 01 03 combine to 0x0301, major 3 and minor 1.
  if ((header[4] | header[5] << 8) != 0x0301) {
    qenPlatform::cApp->Error(
        "qenSkarnRFF::AddFile: %s's version ID isn't supported (only version 3.1 is supported for now)\n", name);
  }

  qenPlatform::cApp->Printf("qenSkarnRFF::AddFile: Adding %s\n", name);
  // The directory must lie inside the file; its size is worked out in 64 bits so that no
  // count can wrap it into range.
  archive->file.SetOffset(8);
  const bool headerRead = fileSize >= sizeof(header) && archive->file.ReadBytes(header + 8, 8);
  archive->directoryOffset = GetU32(header + 8);
  archive->lumpCount = GetU32(header + 12);
  const uint64_t directorySize = static_cast<uint64_t>(archive->lumpCount) * DIRECTORY_ENTRY_SIZE;
  std::unique_ptr<uint8_t[]> directory;
  bool directoryRead = false;
  // The offset is tested first so that the subtraction cannot wrap below zero. In a 1000-byte file
  // with its directory at 904, 96 bytes remain: two entries of 48 fit exactly, three need 144 and
  // are refused.
  if (headerRead && archive->directoryOffset <= fileSize && directorySize <= fileSize - archive->directoryOffset) {
    directory = std::make_unique<uint8_t[]>(BlockSize(directorySize));
    archive->file.SetOffset(archive->directoryOffset);
    directoryRead = archive->file.ReadBytes(directory.get(), directorySize);
  }
  if (!directoryRead) {
    qenPlatform::cApp->Error("qenSkarnRFF::AddFile: unknown error reading RFF directory\n");
  }
  // The directory is deciphered as a whole before any entry is read, with its file offset as the
  // third argument; the fields below mean nothing until then.
  qenRFFCipher::Decipher(directory.get(), directorySize, archive->directoryOffset);

  for (uint32_t i = 0; i < archive->lumpCount; i++) {
    const uint8_t* entry = directory.get() + static_cast<uint64_t>(i) * DIRECTORY_ENTRY_SIZE;
    // The stored name fills up to 8 bytes with no terminator of its own; the ninth, zeroed byte
    // ends the string. The extension gets its fourth byte for the same reason.
    char storedName[9] = {};
    std::memcpy(storedName, entry + 36, 8);
    char extension[4] = {};
    std::memcpy(extension, entry + 33, 3);
    qenStr key = UpperCase(qenStr::Format("%s.%s", storedName, extension));

    // A name that occurs twice in one directory reuses its node, so the later entry overwrites the
    // earlier one.
    lumpMap_t::node_t* node = archive->nameIndex.Find(key);
    if (node == nullptr) {
      node = archive->nameIndex.Add(key);
    }
    rffLumpInfo_s& info = node->value;
    std::memset(info.name, 0, sizeof(info.name));
    std::memcpy(info.name, storedName, sizeof(storedName));
    std::memcpy(info.extension, extension, sizeof(extension));
    info.flags = entry[32];
    info.offset = GetU32(entry + 16);
    info.size = GetU32(entry + 20);
    info.archive = archive.get();
    info.data = nullptr;
    info.id = static_cast<int32_t>(GetU32(entry + 44));
    info.type = RFF_TYPE_NONE;

    for (int32_t type = 0; type < RFF_NUM_TYPES; type++) {
      if (std::toupper(static_cast<uint8_t>(entry[33])) == TYPE_NAMES[type][0] &&
          std::toupper(static_cast<uint8_t>(entry[34])) == TYPE_NAMES[type][1] &&
          std::toupper(static_cast<uint8_t>(entry[35])) == TYPE_NAMES[type][2]) {
        // Stored upper-cased, so that lower-case extensions are found by type and id too.
        qenStr typeKey = GetNameSpaceKey(extension, info.id);
        lumpMap_t::node_t* typeNode = archive->typeIndex[type].Find(typeKey);
        if (typeNode == nullptr) {
          typeNode = archive->typeIndex[type].Add(typeKey);
        }
        // This is a copy, not a reference: a lump requested once by name and once by type and id
        // is read and cached twice, in two separate blocks.
        typeNode->value = info;
        info.type = type;
        break;
      }
    }
  }

  // From here the list owns the archive. The address does not change on release, so the archive
  // pointers stored in the entries stay valid.
  rffFileInfo_s* mounted = archive.release();
  mounted->next = m_pFirst;
  if (m_pFirst != nullptr) {
    m_pFirst->prev = mounted;
  }
  m_pFirst = mounted;
  return mounted;
}

// Unlike OnShutdown, this frees the cached blocks: data pointers and rffLumpInfo_s pointers
// obtained from this archive are dead on return. Blocks already handed to streams have left their
// entries and are not touched.
void qenRFFLocal::RemoveFile(const char* name) {
  qenScopedMutexLock lock(m_mutex);
  rffFileInfo_s* archive = FirstArchive();
  while (archive != nullptr && !(archive->name == name)) {
    archive = NextArchive(archive);
  }
  if (archive == nullptr) {
    qenPlatform::cApp->Warning("qenRFFLocal::RemoveFile: %s not found\n", name);
    return;
  }
  for (auto& node : archive->nameIndex) {
    FreeCachedBlock(node.value);
  }
  for (lumpMap_t& index : archive->typeIndex) {
    for (auto& node : index) {
      FreeCachedBlock(node.value);
    }
  }
  // No predecessor means the archive is the head, so m_pFirst has to move on instead of a
  // neighbour's link.
  if (archive->prev != nullptr) {
    archive->prev->next = archive->next;
  } else {
    m_pFirst = archive->next;
  }
  if (archive->next != nullptr) {
    archive->next->prev = archive->prev;
  }
  delete archive;
}

void qenRFFLocal::AddAddonRFFFiles() {
  if (!qenSkarnGame::IsAddonActive()) {
    return;
  }
  qenArray<qenStr> files;
  const qenStr folder = BuildBasePath(qenSkarnGame::g_gamePath.c_str());
  qenPlatform::cFile->FindFiles(files, ".rff", folder.c_str());
  // A file reported by both searches is mounted once: AddFileFrom finds the name taken, warns and
  // returns null, and the flags set the first time stay.
  qenPlatform::cFile->FindFiles(files, ".RFF", folder.c_str());
  for (const qenStr& file : files) {
    const qenStr path = qenSkarnGame::GetGamePath(file.c_str());
    // An add-on's own copy of a base archive is mounted from the file found, under a name
    // of its own, so it does not clash with the base archive.
    const qenStr name =
        IsBaseArchiveName(file.c_str()) ? JoinPath(qenSkarnGame::g_gamePath.c_str(), ("_user_" + file).c_str()) : path;
    if (rffFileInfo_s* archive = AddFileFrom(name.c_str(), path.c_str())) {
      archive->flags |= RFF_USER | RFF_ADDON;
    }
  }
}

void qenRFFLocal::RemoveAddonRFFDependencies() {
  // Names are collected first and removed afterwards, because RemoveFile deletes the very node the
  // walk would read its next pointer from.
  qenArray<qenStr> names;
  {
    qenScopedMutexLock lock(m_mutex);
    for (rffFileInfo_s* archive = FirstArchive(); archive != nullptr; archive = NextArchive(archive)) {
      // Either bit is enough, so command-line archives, which carry RFF_USER without RFF_ADDON,
      // are removed as well; base archives have neither.
      if (archive->flags & (RFF_USER | RFF_ADDON)) {
        qenPlatform::cApp->Printf("qenRFFLocal::RemoveAddonRFFDependencies: Removing %s\n", archive->name.c_str());
        names.Append(archive->name);
      }
    }
  }
  for (const qenStr& name : names) {
    RemoveFile(name.c_str());
  }
}

// ---------------------------------------------------------------------------------------
// Lookups

qenSkarnRFF::rffLumpInfo_s* qenRFFLocal::FindLumpInfo(const char* name) {
  qenScopedMutexLock lock(m_mutex);
  // A null name becomes the empty key. Every stored key contains at least the dot between name and
  // extension, so null and empty names find nothing.
  const qenStr key = UpperCase(name ? name : "");
  for (rffFileInfo_s* archive = FirstArchive(); archive != nullptr; archive = NextArchive(archive)) {
    if (lumpMap_t::node_t* node = archive->nameIndex.Find(key)) {
      return &node->value;
    }
  }
  return nullptr;
}

qenSkarnRFF::rffLumpInfo_s* qenRFFLocal::GetLumpInfoFromName(const char* name) { return FindLumpInfo(name); }

qenSkarnRFF::rffLumpInfo_s* qenRFFLocal::GetLumpInfoFromNameSpace(int32_t id, int32_t type) {
  qenScopedMutexLock lock(m_mutex);
  const char* letters = TypeName(type);
  // This range check also protects the typeIndex[type] access below.
  if (letters == nullptr) {
    return nullptr;
  }
  const qenStr key = GetNameSpaceKey(letters, id);
  for (rffFileInfo_s* archive = FirstArchive(); archive != nullptr; archive = NextArchive(archive)) {
    if (lumpMap_t::node_t* node = archive->typeIndex[type].Find(key)) {
      return &node->value;
    }
  }
  return nullptr;
}

bool qenRFFLocal::FileExists(const char* name) { return FindLumpInfo(name) != nullptr; }

bool qenRFFLocal::FileExistsInNameSpace(int32_t id, int32_t type) {
  return GetLumpInfoFromNameSpace(id, type) != nullptr;
}

void qenRFFLocal::GetNameSpaceIDs(qenArray<int32_t>& out, int32_t type) {
  qenScopedMutexLock lock(m_mutex);
  for (rffFileInfo_s* archive = FirstArchive(); archive != nullptr; archive = NextArchive(archive)) {
    for (auto& node : archive->nameIndex) {
      if (node.value.type != type) {
        continue;
      }
      bool known = false;
      // Ids the caller left in the array count as known too, so calls can accumulate into one
      // array. Each id is compared with the whole list, so the cost grows with the square of the
      // number of ids.
      for (int32_t id : out) {
        known = known || id == node.value.id;
      }
      if (!known) {
        out.Append(node.value.id);
      }
    }
  }
}

// Names are not filtered for repeats: one that exists in two mounted archives is listed twice, the
// most recently mounted archive first.
void qenRFFLocal::GetNameSpaceFileNames(qenArray<qenStr>& out, int32_t type) {
  qenScopedMutexLock lock(m_mutex);
  for (rffFileInfo_s* archive = FirstArchive(); archive != nullptr; archive = NextArchive(archive)) {
    for (auto& node : archive->nameIndex) {
      if (node.value.type == type) {
        out.Append(qenStr(qenStr::Format("%s.%s", node.value.name, node.value.extension)));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Cache

void* qenRFFLocal::CacheFromLumpInfo(rffLumpInfo_s* info, qenTaggedMemory& heap) {
  qenScopedMutexLock lock(m_mutex);
  if (info->data != nullptr) {
    return info->data;
  }

  void* block = nullptr;
  bool fromArchive = true;
  // With the developer cvar on, a loose file in the base folder stands in for the lump. Name and
  // extension come from the archive's directory, so they are tested before they become a path.
  if (cvarDeveloper.GetBool() && IsLooseFileName(info->name) && IsLooseFileName(info->extension)) {
    const qenStr path = BuildBasePath(qenStr::Format("%s.%s", info->name, info->extension));
    uint32_t size = 0;
    block = ReadLooseFile(path, heap, size);
    if (block != nullptr) {
      info->size = size;
      fromArchive = false;
    }
  }

  if (block == nullptr) {
    rffFileInfo_s* archive = info->archive;
    // Added in 64 bits: offset 0xFFFFFFF0 plus size 0x20 is 0x100000010 and is refused, where a
    // 32-bit sum would wrap to 0x10 and pass.
    const uint64_t end = static_cast<uint64_t>(info->offset) + info->size;
    if (end > archive->file.GetSize()) {
      qenSkarnDeveloperMessages::Error("qenRFFLocal::CacheFromLumpInfo: %s.%s runs past the end of %s\n",
                                       qenStr::Printable(info->name).c_str(),
                                       qenStr::Printable(info->extension).c_str(), archive->name.c_str());
    }
    block = QEN_MALLOC(BlockSize(info->size), heap);
    archive->file.SetOffset(info->offset);
    if (!archive->file.ReadBytes(block, info->size)) {
      QEN_FREE(block);
      qenSkarnDeveloperMessages::Error("qenRFFLocal::CacheFromLumpInfo: unable to read %s.%s from %s\n",
                                       qenStr::Printable(info->name).c_str(),
                                       qenStr::Printable(info->extension).c_str(), archive->name.c_str());
    }
  }

  info->data = block;
  // Registers the entry's pointer as the block's user, so freeing the block or purging its heap
  // sets info->data to null. The entry must therefore stay at its address while it has a block.
  QEN_SETUSER(&info->data);
  uint8_t* bytes = static_cast<uint8_t*>(block);
  // Only the first LUMP_HEAD_SIZE bytes are enciphered, or the whole lump if it is shorter. A
  // loose file is plain data, and running it through the cipher would garble it.
  if (fromArchive && (info->flags & LUMP_ENCIPHERED)) {
    qenRFFCipher::Decipher(bytes, info->size < qenRFFCipher::LUMP_HEAD_SIZE ? info->size : qenRFFCipher::LUMP_HEAD_SIZE,
                           info->offset);
  }

  // Runs after the deciphering because the signature lies within the enciphered head. The type
  // test keeps RFF_TYPE_NONE, which is -1, from indexing the table, and the size test comes before
  // the bytes are compared.
  if (info->type >= 0 && TYPE_SIGNATURES[info->type] != nullptr) {
    const char* signature = TYPE_SIGNATURES[info->type];
    if (info->size < 4 || std::memcmp(bytes, signature, 3) != 0 || bytes[3] != 0x1A) {
      qenSkarnDeveloperMessages::Error("qenRFFLocal::CacheFromLumpInfo: %s contains invalid signature\n",
                                       qenStr::Printable(info->name).c_str());
    }
  }
  return info->data;
}

void* qenRFFLocal::GetDataFromLumpInfo(rffLumpInfo_s* pLumpInfo, qenTaggedMemory& heap) {
  QEN_ASSERT(pLumpInfo);
  if (pLumpInfo == nullptr) {
    return nullptr;
  }
  return CacheFromLumpInfo(pLumpInfo, heap);
}

void* qenRFFLocal::GetDataFromName(const char* name, qenTaggedMemory& heap) {
  // Held across both steps, so the archive cannot be unmounted between finding the entry and
  // reading it.
  qenScopedMutexLock lock(m_mutex);
  rffLumpInfo_s* info = FindLumpInfo(name);
  if (info == nullptr) {
    qenSkarnDeveloperMessages::Error("qenSkarnRFF::GetDataFromName: %s not found\n", name);
  }
  return CacheFromLumpInfo(info, heap);
}

uint32_t qenRFFLocal::FileLength(const char* name) {
  qenScopedMutexLock lock(m_mutex);
  rffLumpInfo_s* info = FindLumpInfo(name);
  if (info == nullptr) {
    qenSkarnDeveloperMessages::Error("qenSkarnRFF::FileLength: %s not found\n", name);
  }
  // This is the directory's size until a loose file has been cached in the lump's place; the call
  // itself does not look for loose files.
  return info->size;
}

// Shared by the by-id readers, which use the result without a null test and so rely on Error not
// returning. Callers hold the mutex, which keeps the entry alive after the lookup's own lock is
// released.
qenSkarnRFF::rffLumpInfo_s* qenRFFLocal::FindInNameSpace(int32_t id, int32_t type, const char* method) {
  rffLumpInfo_s* info = GetLumpInfoFromNameSpace(id, type);
  if (info == nullptr) {
    const char* letters = TypeName(type);
    qenSkarnDeveloperMessages::Error("qenSkarnRFF::%s: %s::%i not found\n", method, letters ? letters : "", id);
  }
  return info;
}

void* qenRFFLocal::GetDataFromNameSpace(int32_t id, int32_t type, qenTaggedMemory& heap) {
  qenScopedMutexLock lock(m_mutex);
  return CacheFromLumpInfo(FindInNameSpace(id, type, "GetDataFromNameSpace"), heap);
}

void qenRFFLocal::OpenFileFromName(qenBufferStreamRFFLump& stream, const char* name) {
  qenScopedMutexLock lock(m_mutex);
  // A loose file of the game or the base folder replaces the lump, but only for a plain
  // file name: names from maps, saves and peers never become paths.
  if (IsLooseFileName(name)) {
    // Needs no developer cvar, unlike the override in CacheFromLumpInfo. The block goes straight
    // to the stream and leaves the lump's index entry untouched.
    const qenStr path = qenSkarnGame::GetGamePath(name, true);
    uint32_t size = 0;
    if (void* block = ReadLooseFile(path, qenMemory::StaticHeap(), size)) {
      stream.SetData(block, size);
      qenSkarnDeveloperMessages::Warning("qenRFFLocal::OpenFileFromName: Loaded external file %s\n", path.c_str());
      return;
    }
  }
  rffLumpInfo_s* info = FindLumpInfo(name);
  if (info == nullptr) {
    qenSkarnDeveloperMessages::Error("qenSkarnRFF::GetDataFromName: %s not found\n", name);
  }
  GiveToStream(stream, info, CacheFromLumpInfo(info, qenMemory::StaticHeap()));
}

void qenRFFLocal::OpenFileFromNameSpace(qenBufferStreamRFFLump& stream, int32_t id, int32_t type) {
  qenScopedMutexLock lock(m_mutex);
  rffLumpInfo_s* info = FindInNameSpace(id, type, "OpenFileFromNameSpace");
  void* pData = CacheFromLumpInfo(info, qenMemory::StaticHeap());
  QEN_ASSERT(pData);
  GiveToStream(stream, info, pData);
}

void qenRFFLocal::OpenFileFromLumpInfo(qenBufferStreamRFFLump& stream, rffLumpInfo_s* pRffInfo) {
  QEN_ASSERT(pRffInfo);
  // A null entry leaves the stream as it was, still holding any earlier block.
  if (pRffInfo == nullptr) {
    return;
  }
  qenScopedMutexLock lock(m_mutex);
  void* pData = CacheFromLumpInfo(pRffInfo, qenMemory::StaticHeap());
  QEN_ASSERT(pData);
  GiveToStream(stream, pRffInfo, pData);
}

// A block cached by an earlier data request is handed over as well, so a pointer from that request
// lives only as long as the stream keeps the block.
void qenRFFLocal::GiveToStream(qenBufferStreamRFFLump& stream, rffLumpInfo_s* info, void* data) {
  // The stream owns the block from now on: the entry lets go of it at once, so that a
  // second stream of the same lump gets a block of its own and each frees only its own.
  const uint32_t size = info->size;
  DetachCachedBlock(*info);
  stream.SetData(data, size);
}
