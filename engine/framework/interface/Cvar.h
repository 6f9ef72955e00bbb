#pragma once
// Console variables: the engine's named, typed configuration values. Every subsystem
// declares its cvars as static objects; the constructor stores only its literal
// arguments and links the cvar at the tail of one global list (constinit null head), so
// registration before main has no order problems. The list order is the registration
// order, which listings and the configuration file follow.
//
// Values are texts. The typed getters convert the text once and cache the result per
// value slot under one global mutex (created on first use). A cvar with CVF_PERUSER
// keeps one value per local user (QEN_MAX_USERS slots); user indices below 1 read slot
// 0, above 7 slot 7, and a cvar without CVF_PERUSER always uses slot 0.
//
// Threading: getters may be called from any thread. Set runs on the main thread and on
// the game thread; the slot's text is swapped atomically, and the replaced text is not
// freed at once but queued until Cvar_FreeRetiredValues, which the main loop calls once
// per pass. A text returned by GetString therefore stays valid until the end of the
// main-loop pass in which it was read, even when another thread sets the cvar meanwhile.
// Lookup by name (Cvar_Find) belongs to the main thread and the game thread and must not
// happen before main: the lookup table is sized on first use.

#include <atomic>
#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Str.h"

constexpr int QEN_MAX_USERS = 8;

// Flags of a cvar.
constexpr uint32_t CVF_BOOL = 0x1;
constexpr uint32_t CVF_INT = 0x2;
constexpr uint32_t CVF_FLOAT = 0x4;
constexpr uint32_t CVF_STRING = 0x8;        // text: the case when none of the three above is set
constexpr uint32_t CVF_ARCHIVE = 0x10;      // saved to the configuration file as a seta line
constexpr uint32_t CVF_ALLOCATED = 0x20;    // the cvar object was made with new; deleted at shutdown
constexpr uint32_t CVF_HIDDEN = 0x40;       // not listed, completed, set by "+name" or saved
constexpr uint32_t CVF_VIRTUAL = 0x100;     // value read and written through callbacks
constexpr uint32_t CVF_NETLOCK = 0x200;     // fixed while hosting or connected; reset at network shutdown
constexpr uint32_t CVF_SERVERSYNC = 0x400;  // changed only offline or by the host
constexpr uint32_t CVF_PERUSER = 0x800;     // one value per local user
constexpr uint32_t CVF_SECRET = 0x1000;     // holds a secret (keys, passwords): never shown to scripts

class qenCvar;

using qenCvarCallback_t = void (*)(qenCvar* cvar);
using qenCvarGetFn_t = const char* (*)(qenCvar* cvar);
using qenCvarSetFn_t = void (*)(qenCvar* cvar, const char* text, bool bSkipCallback, bool bFromServer,
                                int localUser);

class qenCvar {
 public:
  // Cache kinds of a value slot.
  enum cacheKind_t : int32_t {
    CACHE_NONE = 0,
    CACHE_BOOL = 1,
    CACHE_INT = 2,
    CACHE_UINT = 3,
    CACHE_FLOAT = 4
  };

  struct valueSlot_t {
    std::atomic<const char*> value{nullptr};
    bool bAllocated = false;  // the text is a copy of ours to free
  };
  struct cacheEntry_t {
    int32_t kind = CACHE_NONE;
    union {
      int32_t i;
      uint32_t u;
      float f;
    } value{0};
  };

  // Literal texts only: name, default and description are kept as pointers. A virtual
  // cvar cannot be made with this constructor (asserted).
  qenCvar(const char* name, const char* defaultValue, const char* description, uint32_t flags,
          float min = 0.0f, float max = 1.0f, bool bClamp = false, qenCvarCallback_t onChange = nullptr);
  // A virtual cvar: its value lives elsewhere and is read and written through the callbacks.
  qenCvar(const char* name, const char* description, uint32_t flags, qenCvarGetFn_t getValue,
          qenCvarSetFn_t setValue, qenCvarCallback_t onChange = nullptr);
  // Unlinks the cvar from the list and the lookup table and frees its texts.
  ~qenCvar();
  qenCvar(const qenCvar&) = delete;
  qenCvar& operator=(const qenCvar&) = delete;

  // The slot's text (getValue's result for a virtual cvar). Takes no lock.
  const char* GetString(int localUser = 0) const;
  bool GetBool(int localUser = 0) const;      // atoi(text) > 0
  int GetInt(int localUser = 0) const;        // atoi(text)
  uint32_t GetUInt(int localUser = 0) const;  // strtoul(text, 10)
  float GetFloat(int localUser = 0) const;    // atof(text)

  // The one setter. bFromServer: the value came from the host, or the network layer
  // resets it at shutdown.
  void Set(const char* text, bool bSkipCallback = false, bool bFromServer = false, int localUser = 0);
  // Clamp when the cvar clamps, format with "%i" / "%f" and Set.
  void SetInt(int value, int localUser = 0);
  void SetFloat(float value, int localUser = 0);

  const char* GetName() const { return m_pszName; }
  const char* GetDescription() const { return m_pszDescription; }
  const char* GetDefault() const { return m_pszDefault; }
  uint32_t GetFlags() const { return m_flags; }
  float GetMin() const { return m_fMin; }
  float GetMax() const { return m_fMax; }
  bool IsClamped() const { return m_bClamp; }
  bool IsCommandLineLocked() const { return m_bCommandLineLock.load(std::memory_order_relaxed); }
  void SetCommandLineLock(bool locked) { m_bCommandLineLock.store(locked, std::memory_order_relaxed); }
  uint32_t GetHash() const { return m_hash; }
  // The next cvar in registration order, null after the last.
  qenCvar* GetNext() const { return m_pNext; }
  uint32_t GetNumSlots() const { return m_numSlots; }

  // The slot a local user reads and writes.
  int NormalizeUser(int localUser) const;
  // Every slot back to the default text, cache cleared, command-line lock cleared; no
  // callback runs.
  void ResetToDefault();

 private:
  friend struct qenCvarList;
  friend qenCvar* Cvar_Find(const char* name);

  void Register();
  void StoreValue(const char* text, int slot);
  template <class T>
  T ReadCached(int localUser, int32_t kind) const;

  const char* m_pszName;
  const char* m_pszDescription;
  const char* m_pszDefault;
  uint32_t m_flags;
  float m_fMin;
  float m_fMax;
  bool m_bClamp;
  std::atomic<bool> m_bCommandLineLock{false};
  qenCvar* m_pNext = nullptr;
  qenCvar* m_pHashNext = nullptr;
  uint32_t m_hash;
  qenCvarCallback_t m_onChange;
  qenCvarGetFn_t m_getValue = nullptr;
  qenCvarSetFn_t m_setValue = nullptr;
  // Fixed storage, so a static cvar allocates nothing before main; m_numSlots are used.
  // Texts set at run time are copies on the process heap.
  mutable valueSlot_t store[QEN_MAX_USERS];
  mutable cacheEntry_t m_cache[QEN_MAX_USERS];
  uint32_t m_numSlots;
};

// The global list of cvars, in registration order, with the lookup table built on the
// first lookup (as many buckets as cvars at that moment; later cvars join their bucket).
struct qenCvarList {
  qenCvar* head = nullptr;
  qenCvar* tail = nullptr;
  uint32_t count = 0;
  qenCvar** buckets = nullptr;
  uint32_t numBuckets = 0;

  void Append(qenCvar* cvar);
  void Remove(qenCvar* cvar);
  void BuildHashTable();
  void FreeHashTable();
};

namespace qen {
extern constinit qenCvarList cCvars;
}  // namespace qen

// Name hash: h = h * 65599 + tolower(c), unsigned 32-bit.
uint32_t Cvar_HashName(const char* name);
// The cvar of that name ignoring case, or null.
qenCvar* Cvar_Find(const char* name);
// Finds the cvar and sets it according to its type (bool, float, int, text); warns
// "Cvar_Set: variable %s not found\n" when there is none.
void Cvar_Set(const char* name, const char* text, int localUser = 0);
// Applies the "-setvar name value ..." pairs, each locked until the engine's elapsed
// milliseconds are non-zero; installs qf_basepath as the base folder's source and
// developer as the developer-mode query; prints "Cvar System Initialized\n".
void Cvar_Init();
// Applies the "+name value" arguments of every cvar that is not hidden.
void Cvar_SetFromCommandLine();
// Prints "Shutting down cvar system\n", deletes every CVF_ALLOCATED cvar, puts every
// other cvar back to its default text and frees every queued text and the lookup table.
void Cvar_Shutdown();
// Prints the cvars (not hidden) whose names begin with text and appends their names.
void Cvar_CompleteName(const char* text, qenArray<qenStr>& out);
// r_antialiasing for the menus.
void Cvar_SetAntialiasing(int value);
// The first cvar of the list (walk on with GetNext).
qenCvar* Cvar_GetFirst();

// Frees the texts replaced since the last call. Called by the main loop once per pass,
// when no thread holds a text read during the pass.
void Cvar_FreeRetiredValues();
// Number of texts waiting for Cvar_FreeRetiredValues.
uint32_t Cvar_NumRetiredValues();

// Every cvar back to its default text, caches and command-line locks cleared, queued
// texts freed (tests and restarts).
void Cvar_ResetAll();

// The engine's elapsed milliseconds (the sum of the main loop's frame times), which end
// the command-line lock of -setvar values. Until a source is set it reads 0; null
// restores that. Returns the previous source.
using qenElapsedMsFn_t = uint64_t (*)();
qenElapsedMsFn_t Cvar_SetElapsedMsSource(qenElapsedMsFn_t source);

// The game's replication of a CVF_SERVERSYNC change (name, new text), called before the
// value is stored. Until set nothing is sent; null restores that. Returns the previous hook.
using qenSendCvarFn_t = void (*)(const char* name, const char* value);
qenSendCvarFn_t Cvar_SetSendCvarHook(qenSendCvarFn_t hook);

// Hands a replicated cvar change to the game's network messages (through the hook above).
void Cvar_SendReplicated(const char* name, const char* value);

// Engine-wide cvars.
extern qenCvar cvarDeveloper;             // developer: "Developer mode"
extern qenCvar cvarBasePath;              // qf_basepath: "Base file path to look for files"
extern qenCvar cvarConAlwaysShowConsole;  // con_alwaysShowConsole
extern qenCvar cvarConShowFps;            // con_showfps
extern qenCvar cvarSysQpkRam;             // sys_qpkram: "Load all QPK files into RAM"
extern qenCvar cvarLanguage;              // g_language
