/*
 * Keeps the engine's variables as text and gives them out as strings or converted numbers. A cvar
 * registers itself in qen::cCvars when constructed, and Cvar_Find reaches it through a hash table
 * built on the first lookup. Cvar_Set converts and clamps by the cvar's flags and passes the text
 * to qenCvar::Set, which checks the locks, stores a copy and calls the change callback. Typed
 * reads and stores share one mutex, but GetString takes none, so replaced texts are retired
 * instead of freed at once. Cvar_FreeRetiredValues must run when no thread still uses a text it
 * read earlier.
 */
#include "engine/framework/interface/Cvar.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/common/NeverDestroyed.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/NetSessionState.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Thread.h"

namespace qen {
// Constant-initialised, so cvars constructed during static initialisation in other source files
// can register at once.
constinit qenCvarList cCvars;
}  // namespace qen

namespace {

// Until the engine sets its clock at start-up (tests reset to this), no time has passed.
uint64_t NoElapsedMs() { return 0; }
void SendNothing(const char*, const char*) {}

constinit std::atomic<qenElapsedMsFn_t> g_elapsedMs{&NoElapsedMs};
constinit std::atomic<qenSendCvarFn_t> g_sendCvar{&SendNothing};

// One mutex for every typed read and every store; a function-local static, so two
// threads making their first read at the same time still create it once.
qenMutexHandle CvarMutex() {
  static qenMutexHandle s_mutex = qenPlatform::cThread->CreateMutex();
  return s_mutex;
}

// Texts replaced by a set, freed by Cvar_FreeRetiredValues. Guarded by the cvar mutex.
qenArray<char*>& RetiredValues() {
  static qenNeverDestroyed<qenArray<char*>> s_retired;
  return s_retired.object;
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// A float limit as int; a value outside the 32-bit range becomes INT32_MIN, as the
// processor's truncating conversion gives it.
int FloatToIntLimit(float value) {
  // The range test is negated so that NaN, for which both comparisons are false, also takes this
  // branch. 2147483648 is one above the largest int and exact as a float.
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) {
    return INT32_MIN;
  }
  return static_cast<int>(value);
}

// A double as float without leaving the float range undefined: beyond it is infinity.
float ToFloat(double value) {
  if (value > FLT_MAX) {
    return HUGE_VALF;
  }
  if (value < -FLT_MAX) {
    return -HUGE_VALF;
  }
  return static_cast<float>(value);
}

// The limits lose their fraction before they are compared: a range of 0.5 to 3.9 lets through 0 to
// 3.
int ClampInt(const qenCvar& cvar, int value) {
  if (cvar.IsClamped()) {
    value = std::max(value, FloatToIntLimit(cvar.GetMin()));
    value = std::min(value, FloatToIntLimit(cvar.GetMax()));
  }
  return value;
}

float ClampFloat(const qenCvar& cvar, float value) {
  if (cvar.IsClamped()) {
    // The order of the arguments matters for NaN: the comparison fails and std::max returns its
    // first argument, so a NaN becomes the minimum.
    value = std::max(cvar.GetMin(), value);
    value = std::min(cvar.GetMax(), value);
  }
  return value;
}

// atoi reads the leading number and ignores the rest: "12abc" gives 12 and "abc" gives 0. Callers
// that want a bool test for more than 0, so "-1" and "true" both count as off.
int32_t ConvertInt(const char* text) { return std::atoi(OrEmpty(text)); }
uint32_t ConvertUInt(const char* text) {
  return static_cast<uint32_t>(std::strtoul(OrEmpty(text), nullptr, 10));
}
float ConvertFloat(const char* text) { return ToFloat(std::atof(OrEmpty(text))); }

void FreeText(char* text) { std::free(text); }

qenStr BasePathFromCvar() { return qenStr(cvarBasePath.GetString()); }
bool DeveloperFromCvar() { return cvarDeveloper.GetBool(); }

// The format must hold exactly one %s, for the name. The 0 in the attribute tells the compiler
// that there are no variadic arguments to check.
void CvarPrintf(const char* format, const char* name) __attribute__((format(printf, 1, 0)));
void CvarPrintf(const char* format, const char* name) {
  if (qenPlatform::cApp != nullptr) {
    qenPlatform::cApp->Printf(format, name);
  }
}

void CvarNotFound(const char* name) {
  if (qenPlatform::cApp != nullptr) {
    qenPlatform::cApp->Warning("Cvar_Set: variable %s not found\n", OrEmpty(name));
  }
}

}  // namespace

// The record ---------------------------------------------------------------------------

qenCvar::qenCvar(const char* name, const char* defaultValue, const char* description, uint32_t flags,
                 float min, float max, bool bClamp, qenCvarCallback_t onChange)
    : m_pszName(OrEmpty(name)),
      m_pszDescription(OrEmpty(description)),
      m_pszDefault(defaultValue),
      m_flags(flags),
      m_fMin(min),
      m_fMax(max),
      m_bClamp(bClamp),
      m_hash(Cvar_HashName(name)),
      m_onChange(onChange),
      m_numSlots((flags & CVF_PERUSER) != 0 ? QEN_MAX_USERS : 1) {
  const qenCvarGetFn_t get = m_getValue;
  const qenCvarSetFn_t set = m_setValue;
  QEN_ASSERT(!(flags & CVF_VIRTUAL) || (get && set));
  // The slots point at the default text itself, not at a copy, so that text must outlive the cvar.
  // bAllocated marks the slots whose text came from malloc and has to be freed.
  for (uint32_t i = 0; i < m_numSlots; i++) {
    store[i].value.store(m_pszDefault, std::memory_order_relaxed);
    QEN_ASSERT(this->store[i].value != nullptr);
  }
  if (m_pszDefault == nullptr) {
    m_pszDefault = "";
    for (uint32_t i = 0; i < m_numSlots; i++) {
      store[i].value.store(m_pszDefault, std::memory_order_relaxed);
    }
  }
  // Comes last, once each slot holds a text, because from here on Cvar_Find can hand the cvar out.
  Register();
}

// A virtual cvar keeps its value behind getValue and setValue. Its slots hold the empty default,
// and neither GetString nor the typed reads look at them.
qenCvar::qenCvar(const char* name, const char* description, uint32_t flags, qenCvarGetFn_t getValue,
                 qenCvarSetFn_t setValue, qenCvarCallback_t onChange)
    : m_pszName(OrEmpty(name)),
      m_pszDescription(OrEmpty(description)),
      m_pszDefault(""),
      m_flags(flags | CVF_VIRTUAL),
      m_fMin(0.0f),
      m_fMax(1.0f),
      m_bClamp(false),
      m_hash(Cvar_HashName(name)),
      m_onChange(onChange),
      m_getValue(getValue),
      m_setValue(setValue),
      m_numSlots((flags & CVF_PERUSER) != 0 ? QEN_MAX_USERS : 1) {
  QEN_ASSERT(getValue && setValue);
  for (uint32_t i = 0; i < m_numSlots; i++) {
    store[i].value.store(m_pszDefault, std::memory_order_relaxed);
  }
  Register();
}

qenCvar::~qenCvar() {
  // Unlinked first, so that no lookup finds a cvar whose texts are going. The texts are freed at
  // once here, not retired: a pointer from GetString may not outlive the cvar.
  qen::cCvars.Remove(this);
  qenScopedMutexLock lock(CvarMutex());
  for (uint32_t i = 0; i < m_numSlots; i++) {
    const char* old = store[i].value.exchange(m_pszDefault, std::memory_order_acq_rel);
    if (store[i].bAllocated) {
      FreeText(const_cast<char*>(old));
    }
    store[i].bAllocated = false;
  }
}

void qenCvar::Register() { qen::cCvars.Append(this); }

// Gives a valid slot for any number: below 1 becomes 0, a per-user cvar stops at the last user,
// and other cvars use slot 0 for everyone.
int qenCvar::NormalizeUser(int localUser) const {
  if (localUser < 1) {
    localUser = 0;
  }
  if ((m_flags & CVF_PERUSER) != 0) {
    return std::min(localUser, QEN_MAX_USERS - 1);
  }
  return 0;
}

const char* qenCvar::GetString(int localUser) const {
  if ((m_flags & CVF_VIRTUAL) != 0) {
    return m_getValue != nullptr ? OrEmpty(m_getValue(const_cast<qenCvar*>(this))) : "";
  }
  // The acquire load pairs with the exchange in StoreValue, so a reader that sees the new pointer
  // also sees the characters behind it. The pointer stays usable until the retired texts are
  // freed.
  return OrEmpty(store[NormalizeUser(localUser)].value.load(std::memory_order_acquire));
}

template <class T>
T qenCvar::ReadCached(int localUser, int32_t kind) const {
  auto convert = [kind](const char* text) -> cacheEntry_t {
    cacheEntry_t entry;
    entry.kind = kind;
    switch (kind) {
      case CACHE_BOOL:
        entry.value.i = ConvertInt(text) > 0 ? 1 : 0;
        break;
      case CACHE_INT:
        entry.value.i = ConvertInt(text);
        break;
      case CACHE_UINT:
        entry.value.u = ConvertUInt(text);
        break;
      default:
        entry.value.f = ConvertFloat(text);
        break;
    }
    return entry;
  };
  auto read = [kind](const cacheEntry_t& entry) -> T {
    if constexpr (std::is_same_v<T, bool>) {
      return entry.value.i != 0;
    } else if constexpr (std::is_same_v<T, int>) {
      return entry.value.i;
    } else if constexpr (std::is_same_v<T, uint32_t>) {
      return entry.value.u;
    } else {
      return entry.value.f;
    }
    (void)kind;
  };

  // Each slot caches one conversion, tagged with its kind. With the text "5", GetBool caches 1; a
  // following GetInt finds another kind, converts the text again and caches 5. Entry and tag are
  // plain fields, hence the lock.
  qenScopedMutexLock lock(CvarMutex());
  int slot = NormalizeUser(localUser);
  // Not cached, since the value behind the getter can change without a call to Set. The getter
  // runs with the mutex held.
  if ((m_flags & CVF_VIRTUAL) != 0) {
    return read(convert(GetString(slot)));
  }
  cacheEntry_t& entry = m_cache[slot];
  if (entry.kind != kind) {
    entry = convert(store[slot].value.load(std::memory_order_acquire));
  }
  return read(entry);
}

bool qenCvar::GetBool(int localUser) const { return ReadCached<bool>(localUser, CACHE_BOOL); }
int qenCvar::GetInt(int localUser) const { return ReadCached<int>(localUser, CACHE_INT); }
uint32_t qenCvar::GetUInt(int localUser) const { return ReadCached<uint32_t>(localUser, CACHE_UINT); }
float qenCvar::GetFloat(int localUser) const { return ReadCached<float>(localUser, CACHE_FLOAT); }

// The order of the checks matters: a set that is refused returns before anything is replicated,
// stored or reported to the callback. The text is stored as given; clamping is done by SetInt and
// SetFloat.
void qenCvar::Set(const char* text, bool bSkipCallback, bool bFromServer, int localUser) {
  text = OrEmpty(text);

  // A -setvar value outlives every set made during start-up.
  if (m_bCommandLineLock.load(std::memory_order_relaxed)) {
    // While the clock still reads 0 the set is ignored without a message. The first set after that
    // removes the lock for good and goes on.
    if (g_elapsedMs.load()() == 0) {
      return;
    }
    m_bCommandLineLock.store(false, std::memory_order_relaxed);
  }

  const int state = qenNetwork::GetSessionState();
  // This lock holds for values from the server too, as bFromServer is not looked at.
  if ((m_flags & CVF_NETLOCK) != 0 &&
      (state == qenNetwork::STATE_HOSTING || state == qenNetwork::STATE_CONNECTED)) {
    CvarPrintf("Cannot change cvar %s, locked in network games\n", m_pszName);
    return;
  }
  // Only an offline or hosting machine may change such a cvar itself, and it passes the change on.
  // A value that came from the server skips this block, so it is not sent out again.
  if ((m_flags & CVF_SERVERSYNC) != 0 && !bFromServer) {
    if (state != qenNetwork::STATE_OFFLINE && state != qenNetwork::STATE_HOSTING) {
      CvarPrintf("Cannot change cvar %s, locked by server\n", m_pszName);
      return;
    }
    Cvar_SendReplicated(m_pszName, text);
  }

  if ((m_flags & CVF_VIRTUAL) != 0) {
    const qenCvarSetFn_t setValue = m_setValue;
    QEN_ASSERT(setValue != nullptr);
    if (setValue != nullptr) {
      // The setter receives bSkipCallback because m_onChange is not called here for a virtual
      // cvar.
      setValue(this, text, bSkipCallback, bFromServer, localUser);
    }
    return;
  }

  StoreValue(text, NormalizeUser(localUser));
  // Runs after StoreValue has released the mutex, so the callback reads the new value and can set
  // cvars itself. It is called even when the text did not change.
  if (!bSkipCallback && m_onChange != nullptr) {
    m_onChange(this);
  }
}

void qenCvar::StoreValue(const char* text, int slot) {
  // The copy is made before the old text is replaced, so text may be this cvar's own current
  // value.
  const size_t length = std::strlen(text);
  // The process heap, not the "static" tagged heap: static cvars outlive the purge of
  // that heap at shutdown and must never point into it.
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) {
    qenPlatform::cApp->Error("qenCvar::Set: out of memory for %s", m_pszName);
  }
  std::memcpy(copy, text, length + 1);

  qenScopedMutexLock lock(CvarMutex());
  valueSlot_t& valueSlot = store[slot];
  const char* old = valueSlot.value.exchange(copy, std::memory_order_acq_rel);
  // Another thread may still hold the old text: it goes when the main-loop pass ends.
  if (valueSlot.bAllocated) {
    RetiredValues().Append(const_cast<char*>(old));
  }
  valueSlot.bAllocated = true;

  // The tag is cleared first, or ReadCached would return the number of the old text. The value is
  // then converted again to the kind last read, still under the lock; an unsigned one waits for
  // its next read.
  const int32_t oldKind = m_cache[slot].kind;
  m_cache[slot].kind = CACHE_NONE;
  switch (oldKind) {
    case CACHE_BOOL:
      GetBool(slot);
      break;
    case CACHE_INT:
      GetInt(slot);
      break;
    case CACHE_FLOAT:
      GetFloat(slot);
      break;
    default:
      break;
  }
}

void qenCvar::SetInt(int value, int localUser) {
  char text[32];
  std::snprintf(text, sizeof(text), "%i", ClampInt(*this, value));
  Set(text, false, false, localUser);
}

void qenCvar::SetFloat(float value, int localUser) {
  char text[64];
  // %f keeps six decimals, so 0.5 is stored as "0.500000". The largest float has 39 digits before
  // the point, which fits the buffer with sign and terminator.
  std::snprintf(text, sizeof(text), "%f", static_cast<double>(ClampFloat(*this, value)));
  Set(text, false, false, localUser);
}

// Skips the checks of Set and the change callback. Old texts are retired, as other threads may
// still read them, and the cached numbers are dropped along with them.
void qenCvar::ResetToDefault() {
  qenScopedMutexLock lock(CvarMutex());
  for (uint32_t i = 0; i < m_numSlots; i++) {
    const char* old = store[i].value.exchange(m_pszDefault, std::memory_order_acq_rel);
    if (store[i].bAllocated) {
      RetiredValues().Append(const_cast<char*>(old));
    }
    store[i].bAllocated = false;
    m_cache[i] = cacheEntry_t{};
  }
  m_bCommandLineLock.store(false, std::memory_order_relaxed);
}

// The list ----------------------------------------------------------------------------

void qenCvarList::Append(qenCvar* cvar) {
  cvar->m_pNext = nullptr;
  if (tail != nullptr) {
    tail->m_pNext = cvar;
  } else {
    head = cvar;
  }
  tail = cvar;
  count++;
  // A cvar made after the first lookup joins the table at once.
  if (buckets != nullptr && numBuckets != 0) {
    // The bucket count stays as it was when the table was built; cvars added later only lengthen
    // the chains.
    qenCvar*& chain = buckets[cvar->m_hash % numBuckets];
    cvar->m_pHashNext = chain;
    chain = cvar;
  }
}

// List and hash chain are searched separately, because the table may not exist. Both links are
// cleared at the end, so a loop that deletes cvars must read the next one beforehand.
void qenCvarList::Remove(qenCvar* cvar) {
  qenCvar* previous = nullptr;
  for (qenCvar* c = head; c != nullptr; previous = c, c = c->m_pNext) {
    if (c != cvar) {
      continue;
    }
    (previous != nullptr ? previous->m_pNext : head) = c->m_pNext;
    if (tail == c) {
      tail = previous;
    }
    count--;
    break;
  }
  if (buckets != nullptr && numBuckets != 0) {
    for (qenCvar** link = &buckets[cvar->m_hash % numBuckets]; *link != nullptr;
         link = &(*link)->m_pHashNext) {
      if (*link == cvar) {
        *link = cvar->m_pHashNext;
        break;
      }
    }
  }
  cvar->m_pNext = nullptr;
  cvar->m_pHashNext = nullptr;
}

void qenCvarList::BuildHashTable() {
  FreeHashTable();
  if (count == 0) {
    return;
  }
  numBuckets = count;
  // The empty parentheses set each bucket to null, which is what ends a chain. With no cvars the
  // table stays null, and Cvar_Find tests for that.
  buckets = new qenCvar*[numBuckets]();
  for (qenCvar* c = head; c != nullptr; c = c->m_pNext) {
    qenCvar*& chain = buckets[c->m_hash % numBuckets];
    c->m_pHashNext = chain;
    chain = c;
  }
}

// The cvars keep their old chain links. That does no harm: without a table they are not followed,
// and BuildHashTable rewrites them.
void qenCvarList::FreeHashTable() {
  delete[] buckets;
  buckets = nullptr;
  numBuckets = 0;
}

// Lookup and setting by name ------------------------------------------------------------

uint32_t Cvar_HashName(const char* name) {
  uint32_t h = 0;
  for (const char* c = OrEmpty(name); *c != 0; ++c) {
    const char lowered = (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c - 'A' + 'a') : *c;
    h = h * 65599u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(lowered)));
  }
  return h;
}

qenCvar* Cvar_Find(const char* name) {
  if (name == nullptr) {
    return nullptr;
  }
  qenCvarList& list = qen::cCvars;
  if (list.buckets == nullptr) {
    list.BuildHashTable();
    if (list.buckets == nullptr) {
      return nullptr;
    }
  }
  for (qenCvar* c = list.buckets[Cvar_HashName(name) % list.numBuckets]; c != nullptr; c = c->m_pHashNext) {
    if (qenStr::CompareNoCase(c->GetName(), name) == 0) {
      return c;
    }
  }
  return nullptr;
}

void Cvar_Set(const char* name, const char* text, int localUser) {
  qenCvar* cvar = Cvar_Find(name);
  if (cvar == nullptr) {
    CvarNotFound(name);
    return;
  }
  text = OrEmpty(text);
  // The value is turned into a number and back, so the stored text is normalised: for an integer
  // cvar "7abc" becomes "7", or "5" if it is clamped to at most 5. When several type flags are
  // set, bool wins over float and float over int.
  const uint32_t flags = cvar->GetFlags();
  if ((flags & CVF_BOOL) != 0) {
    cvar->SetInt(ConvertInt(text) > 0 ? 1 : 0, localUser);
  } else if ((flags & CVF_FLOAT) != 0) {
    cvar->SetFloat(ConvertFloat(text), localUser);
  } else if ((flags & CVF_INT) != 0) {
    cvar->SetInt(ConvertInt(text), localUser);
  } else {
    cvar->Set(text, false, false, localUser);
  }
}

qenCvar* Cvar_GetFirst() { return qen::cCvars.head; }

// Start-up and shutdown -------------------------------------------------------------------

void Cvar_Init() {
  qenPlatformApp* app = qenPlatform::cApp;
  const int first = app->FindArg("-setvar");
  if (first > 0) {
    const int argc = app->GetArgc();
    char** argv = app->GetArgv();
    // Pairs up to the next switch; a name without a value ends the list.
    for (int i = first + 1; i + 1 < argc; i += 2) {
      const char* name = argv[i];
      const char* value = argv[i + 1];
      if (name == nullptr || value == nullptr || name[0] == '-' || value[0] == '-') {
        break;
      }
      qenCvar* cvar = Cvar_Find(name);
      if (cvar == nullptr) {
        CvarNotFound(name);
        continue;
      }
      char text[64];
      const char* converted = value;
      const uint32_t flags = cvar->GetFlags();
      if ((flags & CVF_BOOL) != 0) {
        std::snprintf(text, sizeof(text), "%i", ClampInt(*cvar, ConvertInt(value) > 0 ? 1 : 0));
        converted = text;
      } else if ((flags & CVF_FLOAT) != 0) {
        std::snprintf(text, sizeof(text), "%f", static_cast<double>(ClampFloat(*cvar, ConvertFloat(value))));
        converted = text;
      } else if ((flags & CVF_INT) != 0) {
        std::snprintf(text, sizeof(text), "%i", ClampInt(*cvar, ConvertInt(value)));
        converted = text;
      }
      cvar->Set(converted, false, false, 0);
      // Locked after the set, because Set would ignore its own value while the clock reads 0. For
      // the same reason a name given twice keeps its first value then.
      cvar->SetCommandLineLock(true);
    }
  }

  // Installed after the pairs are applied, so that both functions read values which already
  // include the command line.
  SetBasePathSource(&BasePathFromCvar);
  qenPlatform::SetDeveloperQuery(&DeveloperFromCvar);
  app->Printf("Cvar System Initialized\n");
}

void Cvar_SetFromCommandLine() {
  qenPlatformApp* app = qenPlatform::cApp;
  const int argc = app->GetArgc();
  char** argv = app->GetArgv();
  for (qenCvar* c = Cvar_GetFirst(); c != nullptr; c = c->GetNext()) {
    if ((c->GetFlags() & CVF_HIDDEN) != 0) {
      continue;
    }
    qenStr option = qenStr("+") + c->GetName();
    const int index = app->FindArg(option.c_str());
    // "+name" as the last argument has no value to set.
    if (index > 0 && index + 1 < argc && argv[index + 1] != nullptr) {
      // The text goes in as typed, with no conversion or clamping, and sets no lock. A cvar locked
      // by -setvar ignores it while the clock reads 0.
      c->Set(argv[index + 1], false, false, 0);
    }
  }
}

void Cvar_Shutdown() {
  qenPlatform::cApp->Printf("Shutting down cvar system\n");
  qenCvar* c = Cvar_GetFirst();
  while (c != nullptr) {
    // Read first, because the destructor unlinks the cvar and clears its link.
    qenCvar* next = c->GetNext();
    if ((c->GetFlags() & CVF_ALLOCATED) != 0) {
      delete c;
    } else {
      c->ResetToDefault();
    }
    c = next;
  }
  // Comes after the loop, since ResetToDefault has just retired the texts of the remaining cvars.
  Cvar_FreeRetiredValues();
  qen::cCvars.FreeHashTable();
}

void Cvar_ResetAll() {
  for (qenCvar* c = Cvar_GetFirst(); c != nullptr; c = c->GetNext()) {
    c->ResetToDefault();
  }
  Cvar_FreeRetiredValues();
}

void Cvar_FreeRetiredValues() {
  qenArray<char*> retired;
  {
    qenScopedMutexLock lock(CvarMutex());
    // The swap empties the shared list in one short step, and the freeing happens outside the
    // lock, where it holds up no reader.
    retired.Swap(RetiredValues());
  }
  for (char* text : retired) {
    FreeText(text);
  }
}

uint32_t Cvar_NumRetiredValues() {
  qenScopedMutexLock lock(CvarMutex());
  return RetiredValues().Length();
}

void Cvar_CompleteName(const char* text, qenArray<qenStr>& out) {
  qenStr lowered(text);
  lowered.ToLower();
  // Empty input completes nothing here, whereas Cmd_CompleteName lists every command for a length
  // of 0.
  if (lowered.IsEmpty()) {
    return;
  }
  bool bFirst = true;
  for (qenCvar* c = Cvar_GetFirst(); c != nullptr; c = c->GetNext()) {
    if ((c->GetFlags() & CVF_HIDDEN) != 0 ||
        std::strncmp(c->GetName(), lowered.c_str(), lowered.Length()) != 0) {
      continue;
    }
    if (bFirst) {
      qenPlatform::cApp->ColorPrintf(COLOR_CYAN, "\nCvars:\n");
      bFirst = false;
    }
    qenPlatform::cApp->ColorPrintf(COLOR_GREEN, "%s - %s\n", c->GetName(), c->GetDescription());
    out.Append(qenStr(c->GetName()));
  }
}

void Cvar_SetAntialiasing(int value) { Cvar_Set("r_antialiasing", qenStr::Format("%i", value), 0); }

// Seams -------------------------------------------------------------------------------------

qenElapsedMsFn_t Cvar_SetElapsedMsSource(qenElapsedMsFn_t source) {
  // Null stands for the built-in default, going in and coming out, so the returned value can be
  // passed back later to restore the earlier source. Cvar_SetSendCvarHook works the same way.
  qenElapsedMsFn_t previous = g_elapsedMs.exchange(source != nullptr ? source : &NoElapsedMs);
  return previous == &NoElapsedMs ? nullptr : previous;
}

qenSendCvarFn_t Cvar_SetSendCvarHook(qenSendCvarFn_t hook) {
  qenSendCvarFn_t previous = g_sendCvar.exchange(hook != nullptr ? hook : &SendNothing);
  return previous == &SendNothing ? nullptr : previous;
}

void Cvar_SendReplicated(const char* name, const char* value) { g_sendCvar.load()(name, value); }

// Commands ----------------------------------------------------------------------------------

void Cvar_ListVars_f() {
  qenPlatform::cApp->ColorPrintf(COLOR_GREEN, "Available cvars:\n");
  for (qenCvar* c = Cvar_GetFirst(); c != nullptr; c = c->GetNext()) {
    if ((c->GetFlags() & CVF_HIDDEN) == 0) {
      qenPlatform::cApp->ColorPrintf(COLOR_CYAN, "%s\n", c->GetName());
    }
  }
}

void Cvar_Seta_f() {
  if (Cmd_Argc() < 2) {
    return;
  }
  const int user = Cmd_GetLocalUser();
  if (user > 0) {
    // A per-user configuration only sets per-user cvars.
    qenCvar* cvar = Cvar_Find(Cmd_Argv(1));
    if (cvar == nullptr || (cvar->GetFlags() & CVF_PERUSER) == 0) {
      return;
    }
  }
  // With no third word Cmd_Argv(2) is empty text, so seta with just a name sets an empty value,
  // which Cvar_Set turns into 0 for numeric cvars before clamping.
  Cvar_Set(Cmd_Argv(1), Cmd_Argv(2), user);
}

QEN_COMMAND(listvars, Cvar_ListVars_f);
QEN_COMMAND(seta, Cvar_Seta_f);
