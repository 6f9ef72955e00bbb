/*
 * Saves the AI records and the stack of reusable ones as one block of bytes, and loads them back
 * from that layout or from an older one made of nested archives. Loading runs in two stages: the
 * readers fill plain records that hold names and numbers, CheckReferences tests the numbers, and
 * only then are the present AI records freed and new ones built. Pointers are never stored: states
 * travel as names, owners as sprite numbers and free records as indexes. The object pool and the
 * AI states must therefore be loaded before ReadAIArchive runs. Damaged data ends with the AI
 * freed and the level cleared.
 */
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/definitions/ActorInfo.h"
#include "game/core/DeveloperMessages.h"
#include "game/level/Level.h"
#include "game/world/AI.h"
#include "game/world/AIStates.h"
#include "game/world/Object.h"
#include "game/world/StatusList.h"

namespace {

// One record as read, before anything of the level is touched.
struct savedAI_t {
  // Only the plain values are filled by the readers; the state, owner and info pointers are set in
  // ReadAIArchive.
  qenSkarnAI fields;
  std::string names[6];
  // Sprite number of the owner, -1 for a record without one.
  int32_t owner = -1;
};

// Smallest record of the current layout: the fixed fields and six empty names.
constexpr uint32_t MIN_RECORD_BYTES = 44;

class writer_t {
 public:
  void U8(uint8_t v) { m_bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  // Low half first, so the bytes are little-endian on every machine: 0x11223344 is stored as 44 33
  // 22 11.
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  // Copies the bit pattern instead of converting, so a float comes back exactly as it was.
  void F32(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    U32(bits);
  }
  // The closing zero is the only length mark; an empty name still takes one byte, which the
  // smallest record size counts on.
  void Text(const char* s) {
    m_bytes.insert(m_bytes.end(), s, s + std::strlen(s));
    U8(0);
  }
  std::vector<uint8_t> m_bytes;
};

// Reads what writer_t wrote, from memory it does not own, so the data must outlive it. m_pos never
// passes m_size, which keeps the unsigned subtraction m_size - m_pos from wrapping.
class reader_t {
 public:
  reader_t(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Bytes(void* out, size_t n) {
    // Compares with what is left rather than adding n to m_pos, so a huge n cannot overflow the
    // test. A failed read moves nothing.
    if (m_size - m_pos < n) {
      return false;
    }
    std::memcpy(out, m_data + m_pos, n);
    m_pos += n;
    return true;
  }
  bool U8(uint8_t& v) { return Bytes(&v, 1); }
  bool U16(uint16_t& v) {
    uint8_t b[2];
    if (!Bytes(b, 2)) {
      return false;
    }
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool U32(uint32_t& v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) {
      return false;
    }
    v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
        (static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  // On failure v becomes 0, because u keeps its starting value; the result has to be checked to
  // tell that from a stored 0.
  bool I32(int32_t& v) {
    uint32_t u = 0;
    const bool ok = U32(u);
    v = static_cast<int32_t>(u);
    return ok;
  }
  bool F32(float& f) {
    uint32_t u = 0;
    const bool ok = U32(u);
    std::memcpy(&f, &u, 4);
    return ok;
  }
  // Only a byte of 1 counts as true; a 2 reads as false and is not reported as damage.
  bool Flag(bool& b) {
    uint8_t v = 0;
    const bool ok = U8(v);
    b = v == 1;
    return ok;
  }
  bool Text(std::string& s) {
    // The search stops at the end of the data, so a name without its closing zero fails instead of
    // running on.
    const void* end = std::memchr(m_data + m_pos, 0, m_size - m_pos);
    if (end == nullptr) {
      return false;
    }
    const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - (m_data + m_pos));
    s.assign(reinterpret_cast<const char*>(m_data + m_pos), length);
    // Steps over the closing zero as well, so the next read starts on the following field.
    m_pos += length + 1;
    return true;
  }
  size_t Left() const { return m_size - m_pos; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

const char* StateName(const skarnAIState_s* state) { return state != nullptr ? state->name.c_str() : "null"; }

// The order here is the order of the names in a saved record, for writing and for loading.
// Swapping two entries would put the states of existing saves into the wrong slots.
skarnAIState_s** StateSlots(qenSkarnAI& ai, int i) {
  skarnAIState_s** slots[6] = {&ai.m_pState,     &ai.m_pRecoilState,     &ai.m_pShockState,
                               &ai.m_pDeathState, &ai.m_pAlertFindState, &ai.m_pSpawnState};
  return slots[i];
}

bool ReadCurrent(const uint8_t* data, int32_t size, std::vector<savedAI_t>& records, std::vector<uint32_t>& reuse,
                 const char*& what) {
  reader_t in(data, static_cast<size_t>(size));
  uint32_t n = 0;
  what = "record count";
  // Bounds the count before resize allocates for it: with 100 bytes left, 100 / 44 allows 2
  // records and a count of 3 is refused. Longer names can still run out of data, which the reads
  // below catch.
  if (!in.U32(n) || n > in.Left() / MIN_RECORD_BYTES) {
    return false;
  }
  records.resize(n);
  what = "record";
  for (savedAI_t& r : records) {
    qenSkarnAI& f = r.fields;
    uint32_t index = 0, soundTime = 0;
    bool ok = in.U32(index);
    for (std::string& name : r.names) {
      ok = ok && in.Text(name);
    }
    // The fields must be read in exactly the order WriteAIArchive puts them out. The && chain
    // stops at the first failed read, so later fields keep their defaults and the whole load is
    // refused.
    ok = ok && in.I32(r.owner) && in.U16(f.m_wDamage) && in.Flag(f.m_bShocked) && in.U32(soundTime) &&
         in.I32(f.m_nSoundPriority) && in.F32(f.m_vMoveDir[0]) && in.F32(f.m_vMoveDir[1]) && in.I32(f.m_nAimSlope) &&
         in.Flag(f.m_bInMove) && in.F32(f.m_fAlertTimer) && in.Flag(f.m_bActivated) && in.Flag(f.m_bThinkActive);
    if (!ok) {
      return false;
    }
    f.m_nIndex = static_cast<int32_t>(index);
    f.m_dwSoundTime = soundTime;
  }
  uint32_t m = 0;
  what = "reuse stack";
  if (!in.U32(m) || m > in.Left() / 4) {
    return false;
  }
  reuse.resize(m);
  for (uint32_t& index : reuse) {
    // The result needs no check, as the count was held to a quarter of the bytes left.
    in.U32(index);
  }
  return true;
}

// A value block of the older layout: at least n bytes, little-endian.
bool OldValue(qenArchive& block, int32_t i, void* out, int32_t n) {
  int32_t size = 0;
  const uint8_t* data = block.GetBlockData(i, &size);
  // A longer block is accepted and only its first n bytes are used.
  if (data == nullptr || size < n) {
    return false;
  }
  std::memcpy(out, data, static_cast<size_t>(n));
  return true;
}

bool OldText(qenArchive& block, int32_t i, std::string& s) {
  int32_t size = 0;
  const uint8_t* data = block.GetBlockData(i, &size);
  const void* end = data != nullptr && size > 0 ? std::memchr(data, 0, static_cast<size_t>(size)) : nullptr;
  if (end == nullptr) {
    return false;
  }
  // The name ends at the first zero in the block; bytes after it are ignored.
  s.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(static_cast<const uint8_t*>(end) - data));
  return true;
}

bool ReadOld(const uint8_t* data, int32_t size, std::vector<savedAI_t>& records, std::vector<uint32_t>& reuse,
             const char*& what) {
  what = "record list";
  qenArchive block, list, stack;
  // The block holds two archives in this order: the records, then the reuse stack.
  if (!block.SetView(data, static_cast<uint64_t>(size)) || !block.ReadArchive(list) || !block.ReadArchive(stack)) {
    return false;
  }
  what = "record";
  records.resize(static_cast<size_t>(list.GetBlockCount()));
  for (savedAI_t& r : records) {
    qenArchive fields;
    // Blocks 0 to 17 are read below; further ones are allowed and ignored.
    if (!list.ReadArchive(fields) || fields.GetBlockCount() < 18) {
      return false;
    }
    qenSkarnAI& f = r.fields;
    // This layout keeps flags as four-byte numbers and the damage as a signed short, so they are
    // read into locals and converted once the reads have succeeded.
    int32_t shocked = 0, inMove = 0, activated = 0, thinkActive = 0;
    int16_t damage = 0;
    bool ok = OldValue(fields, 0, &f.m_nIndex, 4);
    for (int i = 0; i < 6; i++) {
      ok = ok && OldText(fields, 1 + i, r.names[i]);
    }
    ok = ok && OldValue(fields, 7, &r.owner, 4) && OldValue(fields, 8, &damage, 2) && OldValue(fields, 9, &shocked, 4) &&
         OldValue(fields, 10, &f.m_dwSoundTime, 4) && OldValue(fields, 11, &f.m_nSoundPriority, 4) &&
         OldValue(fields, 12, f.m_vMoveDir, 8) && OldValue(fields, 13, &f.m_nAimSlope, 4) &&
         OldValue(fields, 14, &inMove, 4) && OldValue(fields, 15, &f.m_fAlertTimer, 4) &&
         OldValue(fields, 16, &activated, 4) && OldValue(fields, 17, &thinkActive, 4);
    if (!ok) {
      return false;
    }
    // Keeps the 16 bits as they are: a stored -1 becomes 65535.
    f.m_wDamage = static_cast<uint16_t>(damage);
    f.m_bShocked = shocked == 1;
    f.m_bInMove = inMove == 1;
    f.m_bActivated = activated == 1;
    f.m_bThinkActive = thinkActive == 1;
  }
  what = "reuse stack";
  reuse.resize(static_cast<size_t>(stack.GetBlockCount()));
  for (int32_t i = 0; i < stack.GetBlockCount(); i++) {
    if (!OldValue(stack, i, &reuse[static_cast<size_t>(i)], 4)) {
      return false;
    }
  }
  return true;
}

// Tests the numbers that ReadAIArchive later uses as indexes without another check. The pool
// length is read here, so the sprites' objects must already exist.
bool CheckReferences(const std::vector<savedAI_t>& records, const std::vector<uint32_t>& reuse, const char*& what) {
  what = "owner sprite";
  for (const savedAI_t& r : records) {
    if (r.owner != -1 && (r.owner < 0 || static_cast<uint32_t>(r.owner) >= qenSkarnLevel::g_nObjects.Length())) {
      return false;
    }
  }
  what = "reuse stack";
  std::set<uint32_t> seen;
  for (uint32_t index : reuse) {
    // A repeated index is refused too, since it would push one record onto the free stack twice.
    if (index >= records.size() || !seen.insert(index).second) {
      return false;
    }
  }
  return true;
}

}  // namespace

uint32_t MakeSaveVersion(uint32_t nVer, uint32_t nSubVer, uint32_t nBuildVer) {
  if (nVer > 0xff || nSubVer > 0xff || nBuildVer > 0xff) {
    qenSkarnDeveloperMessages::Warning("MakeSaveVersion: version %u.%u.%u has a part above 255\n", nVer, nSubVer,
                                       nBuildVer);
    return 0;
  }
  return nVer << 16 | nSubVer << 8 | nBuildVer;
}

void WriteAIArchive(qenArchive& archive) {
  writer_t out;
  out.m_bytes.reserve(4096);
  const qenArray<qenSkarnAI*>& records = AIRecords();
  out.U32(records.Length());
  for (qenSkarnAI* ai : records) {
    out.U32(static_cast<uint32_t>(ai->m_nIndex));
    for (int i = 0; i < 6; i++) {
      // A null state is written as "null" and a built-in one as an empty name; loading relies on
      // the difference.
      out.Text(StateName(*StateSlots(*ai, i)));
    }
    const qenSkarnObject* owner = ai->m_pObjectOwner;
    // The all-ones value reads back as -1, meaning no owner.
    out.U32(owner != nullptr && owner->m_pSpriteOwner != nullptr ? owner->m_pSpriteOwner->index : 0xffffffffu);
    out.U16(ai->m_wDamage);
    out.U8(ai->m_bShocked ? 1 : 0);
    out.U32(ai->m_dwSoundTime);
    out.U32(static_cast<uint32_t>(ai->m_nSoundPriority));
    out.F32(ai->m_vMoveDir[0]);
    out.F32(ai->m_vMoveDir[1]);
    out.U32(static_cast<uint32_t>(ai->m_nAimSlope));
    out.U8(ai->m_bInMove ? 1 : 0);
    out.F32(ai->m_fAlertTimer);
    out.U8(ai->m_bActivated ? 1 : 0);
    out.U8(ai->m_bThinkActive ? 1 : 0);
  }
  const qenStack<qenSkarnAI*>& stack = FreeAIStack();
  out.U32(stack.Length());
  for (uint32_t i = 0; i < stack.Length(); i++) {
    // Written as m_nIndex but used on loading as a position in AIRecords(), so the two must agree.
    out.U32(static_cast<uint32_t>(stack[i]->m_nIndex));
  }
  archive.AddBlock(out.m_bytes.data(), static_cast<int32_t>(out.m_bytes.size()));
}

bool ReadAIArchive(qenArchive& archive) {
  int32_t size = 0;
  const uint8_t* data = archive.ReadBlock(&size);
  std::vector<savedAI_t> records;
  std::vector<uint32_t> reuse;
  const char* what = "block";
  bool good = data != nullptr;
  if (good) {
    // The version of the save being loaded picks the reader. Each reader keeps `what` at the part
    // it is working on, so the warning below names where it stopped.
    good = SaveVersionHook()() < SAVE_VERSION_FLAT_AI ? ReadOld(data, size, records, reuse, what)
                                                      : ReadCurrent(data, size, records, reuse, what);
  }
  good = good && CheckReferences(records, reuse, what);
  // Runs for good and bad data alike, but after the checks. The records read hold no pointers into
  // the freed AI, so they stay usable.
  FreeAllAI();
  if (!good) {
    qenPlatform::cApp->Warning("qenSkarnAI::ReadAIArchive: damaged %s\n", what);
    qenSkarnLevel::Clear();
    return false;
  }

  for (uint32_t i = 0; i < records.size(); i++) {
    savedAI_t& saved = records[i];
    qenSkarnAI* ai = new qenSkarnAI(saved.fields);
    AIRecords().Append(ai);
    for (int k = 0; k < 6; k++) {
      *StateSlots(*ai, k) = AIStates().FindState(saved.names[k].c_str());
    }
    // A built-in state saves an empty name; the monster keeps its AI in the idle state.
    if (ai->m_pState == nullptr && saved.names[0].empty()) {
      ai->m_pState = const_cast<skarnAIState_s*>(&qenAIStates::IdleState());
    }
    ai->m_pObjectOwner = nullptr;
    ai->m_pAIInfo = nullptr;
    if (saved.owner == -1) {
      continue;
    }
    qenSkarnObject* owner = qenSkarnLevel::g_nObjects[static_cast<uint32_t>(saved.owner)];
    ai->m_pObjectOwner = owner;
    // The owner takes the first record that names it. A later record with the same sprite keeps
    // its owner pointer but gets no AI info, and the same goes for an owner without actor info.
    if (owner != nullptr && owner->m_pActorInfo != nullptr && owner->m_pAI == nullptr && ai->m_pState != nullptr) {
      owner->m_pAI = ai;
      ai->m_pAIInfo = &owner->m_pActorInfo->ai;
    }
  }
  // Runs after the loop above, because an index may name a record from anywhere in the list.
  for (uint32_t index : reuse) {
    FreeAIStack().Push(AIRecords()[index]);
  }
  return true;
}
