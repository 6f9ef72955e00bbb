/*
 * Keeps a registry of class records and stores objects by class name. Records link themselves into
 * one sorted list and one hash bucket as they are constructed; Find walks the bucket, ListClasses
 * the list. WriteObject packs name, id and the object's own blocks into a nested archive, and
 * ReadObject goes back from the name to the record, creates an instance and lets it deserialise
 * itself. The list heads, the count and the id counter are shared by all records and change only
 * in the constructor.
 */
#include "engine/framework/RuntimeClass.h"

#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/Archive.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"

// Saves record these ids: the order never changes, new classes go after the last.
const char* const qenRuntimeClass::s_reservedNames[NUM_RESERVED_IDS] = {
    "qenObject",
    "qenNetConnectInfo",
    "qenNetConnectInfoManaged",
    "qenNetConnectInfoDiscord",
    "qenGameMode",
    "qenGameModeSB",
    "qenGameModeCooperative",
    "qenGameModeSP",
    "qenGameModeTeam",
    "qenGameState",
    "qenSkarnChangeGame",
    "qenSkarnChangeLevel",
    "qenSkarnCredits",
    "qenSkarnGameStateIntroMovie",
    "qenSkarnLoadGame",
    "qenSkarnGameStateOutroMovie",
    "qenTitleScreen",
    "qenPlayLoop",
};

namespace {

// Constant-initialised, so records of any translation unit may register before these
// lines run.
constinit qenRuntimeClass* s_pFirstClass = nullptr;
// Each chain holds its newest record first.
constinit qenRuntimeClass* s_buckets[qenRuntimeClass::NUM_BUCKETS] = {};
constinit int32_t s_numClasses = 0;
// Starts at the last reserved id, 18, so the first class outside the table gets 19 and the next
// 20.
constinit int32_t s_lastFreeId = qenRuntimeClass::NUM_RESERVED_IDS;

}  // namespace

// The root has no parent, which ends the walk in IsSubclassOf, and no create function, so
// CreateInstance gives null for it.
qenRuntimeClass qenObject::s_runtimeClass("qenObject", nullptr, nullptr);

uint32_t qenRuntimeClass::HashName(const char* name) {
  uint32_t h = 0;
  // The cast to signed char fixes the result on platforms where plain char is unsigned: byte 0xE9
  // adds -23, modulo 2^32. For "ab" the hash is 97 * 65599 + 98 = 6363201, which falls in bucket
  // 120.
  for (const char* p = name; *p != '\0'; p++) {
    h = h * 65599u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  }
  return h;
}

int32_t qenRuntimeClass::ReservedId(const char* name) {
  if (name == nullptr) {
    return 0;
  }
  for (int i = 0; i < NUM_RESERVED_IDS; i++) {
    if (std::strcmp(s_reservedNames[i], name) == 0) {
      // Ids count from 1 so that 0 can mean "not reserved": "qenGameMode" at index 4 has id 5.
      return i + 1;
    }
  }
  return 0;
}

qenRuntimeClass::qenRuntimeClass(const char* name, qenRuntimeClass* parent, createFn_t create)
    : m_pCreate(create), m_pszName(name), m_pParent(parent) {
  // The name table holds only string literals and needs no run-time initialisation, so a record
  // constructed early from another source file can already search it.
  m_id = ReservedId(name);
  if (m_id == 0) {
    // These ids follow the order of construction, unlike the reserved ones.
    m_id = ++s_lastFreeId;
  }
  s_numClasses++;

  // Highest id first, so the listing does not depend on the order of static initialisers.
  qenRuntimeClass** link = &s_pFirstClass;
  // Walking by the address of the link lets the head and the middle be handled alike. With 19, 5,
  // 1 in the list, id 7 stops at 5 and goes in between 19 and 5.
  while (*link != nullptr && (*link)->m_id > m_id) {
    link = &(*link)->m_pNext;
  }
  m_pNext = *link;
  *link = this;

  // The fallback keeps HashName from reading through a null name; Find skips such a record.
  const uint32_t bucket = HashName(name != nullptr ? name : "") % NUM_BUCKETS;
  m_pBucketNext = s_buckets[bucket];
  s_buckets[bucket] = this;
}

qenRuntimeClass* qenRuntimeClass::Find(const char* name) {
  if (name == nullptr) {
    return nullptr;
  }
  for (qenRuntimeClass* cls = s_buckets[HashName(name) % NUM_BUCKETS]; cls != nullptr;
       cls = cls->m_pBucketNext) {
    // Different names can share a bucket, so the full name decides.
    if (cls->m_pszName != nullptr && std::strcmp(cls->m_pszName, name) == 0) {
      return cls;
    }
  }
  return nullptr;
}

// Records are compared by address, which works because each class has a single static record. A
// null argument gives false, as the loop ends before null is compared.
bool qenRuntimeClass::IsSubclassOf(const qenRuntimeClass* other) const {
  for (const qenRuntimeClass* cls = this; cls != nullptr; cls = cls->m_pParent) {
    if (cls == other) {
      return true;
    }
  }
  return false;
}

const qenRuntimeClass* qenRuntimeClass::GetFirst() { return s_pFirstClass; }

int32_t qenRuntimeClass::GetNumClasses() { return s_numClasses; }

void qenRuntimeClass::ListClasses() {
  qenPlatform::cApp->ColorPrintf(COLOR_GREEN, "-------------- Runtime Classes ---------------\n");
  for (const qenRuntimeClass* cls = s_pFirstClass; cls != nullptr; cls = cls->m_pNext) {
    qenPlatform::cApp->Printf("%s %s %i\n", cls->m_pszName,
                              cls->m_pParent != nullptr ? cls->m_pParent->m_pszName : "(no parent)",
                              cls->m_id);
  }
  qenPlatform::cApp->ColorPrintf(COLOR_GREEN, "----------------------------------------------\n\n");
}

void qenRuntimeClass::RegisterCommands() {
  Cmd_AddCommand("listRuntimeClasses", &qenRuntimeClass::ListClasses);
}

// ---------------------------------------------------------------------------------------
// Objects

void* qenObject::operator new(size_t size) { return QEN_MALLOC(size, qenMemory::ObjectHeap()); }

// Must stay paired with operator new above: memory from QEN_MALLOC goes back through QEN_FREE, for
// derived classes too, since they inherit both.
void qenObject::operator delete(void* pointer) {
  if (pointer != nullptr) {
    QEN_FREE(pointer);
  }
}

// The record is block 0 with the name, block 1 with the id, then whatever Serialize appends. A
// null object adds nothing to the archive.
void qenArchive::WriteObject(qenObject* object) {
  if (object == nullptr) {
    return;
  }
  const qenRuntimeClass* cls = object->GetClass();
  const char* name = cls->GetName();
  qenArchive record;
  // The terminating zero is stored as well, because ReadObject rejects a name without one.
  record.AddBlock(name, static_cast<int32_t>(std::strlen(name) + 1));
  const uint32_t id = static_cast<uint32_t>(cls->GetId());
  // Written byte by byte, lowest first, so the stored form does not depend on the machine's byte
  // order: id 18 becomes 18, 0, 0, 0.
  const uint8_t idBytes[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                              static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 24)};
  record.AddBlock(idBytes, sizeof(idBytes));
  object->Serialize(record);
  AddArchive(record);
}

// The class is chosen by the stored name, not by the id. The caller owns the returned object; each
// failure gives null.
qenObject* qenArchive::ReadObject() {
  int32_t size = 0;
  const uint8_t* block = ReadBlock(&size);
  if (block == nullptr) {
    return nullptr;  // the archive has reported the missing block
  }
  qenArchive view;
  if (!view.SetView(block, static_cast<uint64_t>(size))) {
    return nullptr;
  }
  // The object reads from a copy of its own, independent of this archive's image.
  qenArchive record(view);
  if (record.GetBlockCount() < 2) {
    qenPlatform::cApp->Warning("qenArchive::ReadObject: object record without class name and id\n");
    return nullptr;
  }
  int32_t nameSize = 0;
  const char* name = reinterpret_cast<const char*>(record.GetBlockData(0, &nameSize));
  // The name is used as a C string from here on, so its terminator must lie inside the block, or
  // the hash and the comparison would run past its end.
  if (name == nullptr || nameSize <= 0 || std::memchr(name, 0, static_cast<size_t>(nameSize)) == nullptr) {
    qenPlatform::cApp->Warning("qenArchive::ReadObject: damaged class name\n");
    return nullptr;
  }
  record.SetCurrentBlock(1);
  const qenRuntimeClass* cls = qenRuntimeClass::Find(name);
  qenObject* pObject = cls != nullptr ? cls->CreateInstance() : nullptr;
  // Covers both an unknown name and an abstract class, whose record yields no instance.
  if (pObject == nullptr) {
    qenPlatform::cApp->Warning("qenArchive::ReadObject: cannot create an object of class %s\n", name);
    return nullptr;
  }
  pObject->Deserialize(record);
  return pObject;
}
