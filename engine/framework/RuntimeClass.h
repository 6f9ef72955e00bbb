#pragma once
// Run-time classes: engine and game classes that are created and serialised by name
// (game modes, game states, network connect information). Each derives from qenObject
// and owns one static qenRuntimeClass record that registers itself before main; the
// registry finds a class by name, creates an instance, and qenArchive::WriteObject /
// ReadObject store an object together with its class name.
//
// Class ids are recorded in saves, so they are fixed by one table of the known classes:
// a class registers under its reserved id whatever the order of static initialisation;
// a class missing from the table gets the next id after the table's last.
//
// Registration links the record into an intrusive list and a hash bucket whose heads are
// constant-initialised, so records may register in any order before main without
// allocating. The list of all classes is kept in descending id order (the last class of
// the table first), which is registration order when sources register in table order.
//
// Instances come from the "object" tagged heap and qenObject's operator delete returns
// them there.
//
// Threading: registration runs before main on one thread; afterwards the registry is
// only read, from any thread.

#include <cstddef>
#include <cstdint>

class qenArchive;
class qenObject;

class qenRuntimeClass {
 public:
  using createFn_t = qenObject* (*)(void*);

  static constexpr int NUM_BUCKETS = 127;
  // The ids reserved for the known classes, in id order from 1.
  static constexpr int NUM_RESERVED_IDS = 18;
  static const char* const s_reservedNames[NUM_RESERVED_IDS];

  // Registers the record: name and parent are static; create is null for an abstract
  // class. The parent is the base class's record, null only for qenObject.
  qenRuntimeClass(const char* name, qenRuntimeClass* parent, createFn_t create);
  // Records live as long as the process.
  ~qenRuntimeClass() = default;
  qenRuntimeClass(const qenRuntimeClass&) = delete;
  qenRuntimeClass& operator=(const qenRuntimeClass&) = delete;

  // The record with exactly that name (case-sensitive), or null (also for a null name).
  static qenRuntimeClass* Find(const char* name);
  // The reserved id of a name, 0 when the table does not hold it.
  static int32_t ReservedId(const char* name);
  // A new instance (the caller owns it), or null for an abstract class.
  qenObject* CreateInstance() const { return m_pCreate ? m_pCreate(nullptr) : nullptr; }
  bool IsAbstract() const { return m_pCreate == nullptr; }
  // True when this class is other or derives from it.
  bool IsSubclassOf(const qenRuntimeClass* other) const;

  int32_t GetId() const { return m_id; }
  const char* GetName() const { return m_pszName; }
  const qenRuntimeClass* GetParent() const { return m_pParent; }
  const qenRuntimeClass* GetNext() const { return m_pNext; }

  // The list of all classes, highest id first, and the number of registered classes.
  static const qenRuntimeClass* GetFirst();
  static int32_t GetNumClasses();

  // h = h * 65599 + c over the name's bytes as signed characters; bucket = h % 127.
  static uint32_t HashName(const char* name);

  // Prints the registry in green header and footer lines, one "%s %s %i\n" line per class.
  static void ListClasses();
  // The console command "listRuntimeClasses"; called at engine initialisation.
  static void RegisterCommands();

 private:
  createFn_t m_pCreate;
  int32_t m_id = 0;
  const char* m_pszName;
  qenRuntimeClass* m_pNext = nullptr;
  qenRuntimeClass* m_pParent;
  qenRuntimeClass* m_pBucketNext = nullptr;
};

// The root of run-time classes.
class qenObject {
 public:
  static qenRuntimeClass s_runtimeClass;
  static qenObject* CreateInstance(void*) { return nullptr; }  // abstract

  qenObject() = default;
  virtual qenRuntimeClass* GetClass() const { return &s_runtimeClass; }
  virtual ~qenObject() = default;
  // Appends the object's own blocks.
  virtual void Serialize(qenArchive& /*archive*/) {}
  // Reads the object's blocks from the archive's cursor on.
  virtual void Deserialize(qenArchive& /*archive*/) {}

  bool IsKindOf(const qenRuntimeClass* cls) const { return GetClass()->IsSubclassOf(cls); }

  // Instances live in the "object" tagged heap.
  static void* operator new(size_t size);
  static void operator delete(void* pointer);
};

// In the class body of a run-time class.
#define QEN_DECLARE_RUNTIME_CLASS(classname) \
 public:                                     \
  static qenRuntimeClass s_runtimeClass;     \
  static qenObject* CreateInstance(void*);   \
  qenRuntimeClass* GetClass() const override { return &s_runtimeClass; }

// In the class's source file.
#define QEN_IMPLEMENT_RUNTIME_CLASS(classname, parentname)                           \
  qenObject* classname::CreateInstance(void*) { return new classname; }              \
  qenRuntimeClass classname::s_runtimeClass(#classname, &parentname::s_runtimeClass, \
                                            &classname::CreateInstance)

#define QEN_IMPLEMENT_ABSTRACT_RUNTIME_CLASS(classname, parentname) \
  qenObject* classname::CreateInstance(void*) { return nullptr; }   \
  qenRuntimeClass classname::s_runtimeClass(#classname, &parentname::s_runtimeClass, nullptr)
