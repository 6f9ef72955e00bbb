// The GPU memory statistics: counters per heap and memory type and bars of the allocator's
// blocks, read from its statistics text at most every 16 frames while shown.

#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/JSON.h"
#include "engine/framework/Lexer.h"
#include "engine/framework/base/Stats.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/rhi/vulkan/VKRHI.h"

namespace {

// Bytes as the 32-bit counters show them; what does not fit is 0x80000000.
int32_t CounterValue(double bytes) {
  // The test is written as a negated range so that NaN, which fails both comparisons, also takes
  // this branch; casting such a value to int32_t would be undefined. 3 GiB (3221225472) lies above
  // 2147483647 and becomes 0x80000000, while 1 GiB passes unchanged.
  if (!(bytes >= -2147483648.0 && bytes <= 2147483647.0)) {
    return static_cast<int32_t>(0x80000000u);
  }
  return static_cast<int32_t>(bytes);
}

// Splits a packed colour with alpha in the top byte into the byte order of the initialiser:
// 0xFF808000 gives 0x80, 0x80, 0x00 and then 0xFF.
qenColor_t ColourOf(const uint32_t argb) {
  return qenColor_t{static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb),
                    static_cast<uint8_t>(argb >> 24)};
}

// A null parent or a missing member gives null, which Object, Number and Array accept in turn, so
// Parse can walk down several levels and test only where absence matters.
qenSharedPtr<qenJSONObject> Object(const qenSharedPtr<qenJSONObject>& from, const char* name) {
  qenSharedPtr<qenJSONObject> out;
  if (from) {
    if (qenJSONValuePtr value = from->Find(name)) {
      value->GetObject(out);
    }
  }
  return out;
}

// The fallback stands when the parent or the member is missing, so an absent count or size reads
// as 0.
double Number(const qenSharedPtr<qenJSONObject>& from, const char* name, double fallback = 0.0) {
  double out = fallback;
  if (from) {
    if (qenJSONValuePtr value = from->Find(name)) {
      value->GetNumber(out);
    }
  }
  return out;
}

// The array is to be used only on true; a null parent, a missing member and a value that is no
// array all give false.
bool Array(const qenSharedPtr<qenJSONObject>& from, const char* name, qenJSONArray& out) {
  if (!from) {
    return false;
  }
  qenJSONValuePtr value = from->Find(name);
  return value && value->GetArray(out);
}

}  // namespace

uint32_t qenVKMemoryStats::SegmentColour(const char* kind) {
  static const struct {
    const char* name;
    uint32_t colour;
  } kColours[] = {{"BUFFER", 0xFF808000u},        {"FREE", 0xFF000000u},          {"IMAGE_LINEAR", 0xFF000060u},
                  {"IMAGE_OPTIMAL", 0xFF008080u}, {"IMAGE_UNKNOWN", 0xFF800000u}};
  for (const auto& entry : kColours) {
    if (std::strcmp(kind, entry.name) == 0) {
      return entry.colour;
    }
  }
  // A kind outside the table still gets a visible segment, in grey.
  return 0xFF808080u;
}

qenStatGroup* qenVKMemoryStats::Group() {
  static qenStatGroup s_group("Vulkan GPU Memory", "rhi.vulkan.mem");
  return &s_group;
}

qenVKMemoryStats::qenVKMemoryStats(qenVKDevice* device) : m_pDevice(device) {
  qenStatGroup* group = Group();
  // The stats belong to their group and live as long as it does: made once.
  static bool s_made = false;
  // Shared by every instance: a later one picks up the same counters and dedicated bars, while the
  // bars in m_blocks belong to their instance alone.
  static qenStatMemoryCounter* s_total = nullptr;
  static qenStatMemoryCounter* s_heaps[NUM_HEAPS];
  static qenStatMemoryCounter* s_types[NUM_TYPES];
  static qenStatMemoryBlock* s_dedicated[NUM_TYPES];
  if (!s_made) {
    s_made = true;
    s_total = new qenStatMemoryCounter("GPU Memory (Total)", group);
    for (int32_t i = 0; i < NUM_HEAPS; i++) {
      s_heaps[i] = new qenStatMemoryCounter(qenStr::Format("Heap%02d Memory", i), group);
    }
    for (int32_t i = 0; i < NUM_TYPES; i++) {
      s_types[i] = new qenStatMemoryCounter(qenStr::Format("Type%02d Memory", i), group);
      s_dedicated[i] = new qenStatMemoryBlock(qenStr::Format("Type%02d Dedicated", i), group);
      s_dedicated[i]->SetRowHeight(kBarScale);
    }
  }
  m_pTotal = s_total;
  // The counters outlive the instance that last filled them, so old values are cleared and hidden
  // here until Parse finds the heap or type again.
  for (int32_t i = 0; i < NUM_HEAPS; i++) {
    m_heaps[i].pCounter = s_heaps[i];
    s_heaps[i]->Set(0);
    s_heaps[i]->SetEnabledFlag(false);
  }
  for (int32_t i = 0; i < NUM_TYPES; i++) {
    m_types[i].pCounter = s_types[i];
    m_types[i].pDedicated = s_dedicated[i];
    m_types[i].typeIndex = i;
    s_types[i]->Set(0);
    s_types[i]->SetEnabledFlag(false);
    s_dedicated[i]->ClearBlocks();
    s_dedicated[i]->SetEnabledFlag(false);
  }
}

qenVKMemoryStats::~qenVKMemoryStats() { ClearBlocks(); }

void qenVKMemoryStats::ClearBlocks() {
  for (qenStatMemoryBlock* block : m_blocks) {
    // Entries stay null until Parse meets a pool block for them.
    if (block != nullptr) {
      if (block->GetParent() != nullptr) {
        // Out of its parent's children before it goes.
        qenArray<qenStatBase*>& children = const_cast<qenArray<qenStatBase*>&>(block->GetParent()->GetChildren());
        for (uint32_t i = 0; i < children.Length(); i++) {
          if (children[i] == block) {
            children.RemoveIndex(i);
            break;
          }
        }
      }
      delete block;
    }
  }
  m_blocks.Clear();
}

// True only when a new text was built and parsed; a hidden group, a missing allocator, an
// unchanged total and a failed text all give false.
bool qenVKMemoryStats::Update() {
  if (!Group()->IsEnabled() || m_pDevice->Allocator() == nullptr) {
    return false;
  }
  VmaStats totals{};
  vmaCalculateStats(m_pDevice->Allocator(), &totals);
  // Both sides have gone through CounterValue, so they compare alike. m_bHaveText forces the first
  // text of an instance, whose shared total counter may already hold the same number.
  if (CounterValue(static_cast<double>(totals.total.usedBytes)) == m_pTotal->Get() && m_bHaveText) {
    return false;
  }
  char* text = nullptr;
  // VK_TRUE asks for the detailed map, from which Parse takes the single allocations and pool
  // blocks.
  vmaBuildStatsString(m_pDevice->Allocator(), &text, VK_TRUE);
  m_numTextsBuilt++;
  if (text == nullptr) {
    return false;
  }
  Parse(text);
  vmaFreeStatsString(m_pDevice->Allocator(), text);
  m_bHaveText = true;
  return true;
}

void qenVKMemoryStats::Parse(const char* text) {
  const size_t length = std::strlen(text);
  qenParser* parser = qenParser::Acquire();
  // The lexer works on this copy, since Update frees the allocator's text right after Parse. The
  // copy includes the terminating zero; the length given to the lexer does not.
  char* block = static_cast<char*>(QEN_MALLOC(length + 1, qenMemory::AutoHeap()));
  std::memcpy(block, text, length + 1);
  qenLexer* lexer = parser->PushLexer("_null", block, length);
  lexer->SetParser(parser);
  qenSharedPtr<qenJSONObject> root(new qenJSONObject());
  root->Parse(lexer, true);

  const qenSharedPtr<qenJSONObject> total = Object(root, "Total");
  const uint32_t blockCount = static_cast<uint32_t>(Number(total, "Blocks"));
  if (blockCount != m_blocks.Length()) {
    // Another number of blocks: every bar is made anew.
    ClearBlocks();
    m_blocks.SetLength(blockCount);
    for (qenStatMemoryBlock*& entry : m_blocks) {
      entry = nullptr;
    }
    m_numRebuilds++;
  }
  m_pTotal->Set(CounterValue(Number(total, "UsedBytes")));

  for (int32_t h = 0; h < NUM_HEAPS; h++) {
    heap_t& heap = m_heaps[h];
    // Cleared before the lookup, so a heap gone from the text is disabled at the end although its
    // counter keeps the old value.
    heap.bPresent = false;
    const qenSharedPtr<qenJSONObject> heapObject = Object(root, qenStr::Format("Heap %i", h));
    if (!heapObject) {
      continue;
    }
    heap.bPresent = true;
    const qenSharedPtr<qenJSONObject> stats = Object(heapObject, "Stats");
    heap.blocks = static_cast<uint32_t>(Number(stats, "Blocks"));
    heap.pCounter->Set(CounterValue(Number(stats, "UsedBytes")));
    for (int32_t t = 0; t < NUM_TYPES; t++) {
      const qenSharedPtr<qenJSONObject> typeObject = Object(heapObject, qenStr::Format("Type %i", t));
      if (!typeObject) {
        continue;
      }
      type_t& type = m_types[t];
      type.bPresent = true;
      // Type counters start directly under the group and move below the heap that lists them,
      // together with their dedicated bar. The test saves doing this again on later texts.
      if (type.pCounter->GetParent() != heap.pCounter) {
        qenStatBase::SetParent(type.pCounter, heap.pCounter);
        qenStatBase::SetParent(type.pDedicated, heap.pCounter);
      }
      const qenSharedPtr<qenJSONObject> typeStats = Object(typeObject, "Stats");
      type.blocks = static_cast<uint32_t>(Number(typeStats, "Blocks"));
      type.pCounter->Set(CounterValue(Number(typeStats, "UsedBytes")));
    }
  }

  const qenSharedPtr<qenJSONObject> dedicated = Object(root, "DedicatedAllocations");
  for (int32_t t = 0; t < NUM_TYPES; t++) {
    qenJSONArray entries;
    if (!Array(dedicated, qenStr::Format("Type %i", t), entries)) {
      m_types[t].pDedicated->ClearBlocks();
      continue;
    }
    qenStatMemoryBlock* bar = m_types[t].pDedicated;
    bar->ClearBlocks();
    // Dedicated allocations share no block, so they are laid end to end: sizes 256 and 1024 get
    // offsets 0 and 256, and the bar's total becomes 1280.
    uint64_t offset = 0;
    for (const qenJSONValuePtr& entry : entries) {
      qenSharedPtr<qenJSONObject> fields;
      if (!entry || !entry->GetObject(fields)) {
        continue;
      }
      qenStr kind;
      qenJSONValuePtr kindValue = fields->Find("Type");
      if (!kindValue || !kindValue->GetString(kind)) {
        kind = "";
      }
      const uint64_t size = static_cast<uint64_t>(Number(fields, "Size"));
      bar->AddBlock(size, offset, ColourOf(SegmentColour(kind.c_str())));
      offset += size;
    }
    bar->SetTotal(offset);
  }

  const qenSharedPtr<qenJSONObject> pools = Object(root, "DefaultPools");
  // Runs on across the types: two blocks of type 0 and one of type 1 take bars 0, 1 and 2.
  uint32_t running = 0;
  for (int32_t t = 0; t < NUM_TYPES; t++) {
    const qenSharedPtr<qenJSONObject> pool = Object(pools, qenStr::Format("Type %i", t));
    qenJSONArray list;
    if (!Array(pool, "Blocks", list)) {
      continue;
    }
    for (const qenJSONValuePtr& entry : list) {
      qenSharedPtr<qenJSONObject> fields;
      if (!entry || !entry->GetObject(fields)) {
        continue;
      }
      // Keeps the index below valid when the pools list more blocks than the total announced.
      if (running >= m_blocks.Length()) {
        m_blocks.Append(nullptr);
      }
      // A reference, so that a new bar lands in the array; it is taken after the Append, which may
      // move the storage.
      qenStatMemoryBlock*& bar = m_blocks[running];
      if (bar == nullptr) {
        bar = new qenStatMemoryBlock(qenStr::Format("Memory Block %02u", running), m_types[t].pCounter);
        bar->SetRowHeight(kBarScale);
      }
      bar->ClearBlocks();
      qenJSONArray suballocations;
      if (Array(fields, "Suballocations", suballocations)) {
        for (const qenJSONValuePtr& sub : suballocations) {
          qenSharedPtr<qenJSONObject> subFields;
          if (!sub || !sub->GetObject(subFields)) {
            continue;
          }
          qenStr kind;
          qenJSONValuePtr kindValue = subFields->Find("Type");
          if (!kindValue || !kindValue->GetString(kind)) {
            kind = "";
          }
          // Offsets come from the text here, as these allocations do lie in one block.
          bar->AddBlock(static_cast<uint64_t>(Number(subFields, "Size")),
                        static_cast<uint64_t>(Number(subFields, "Offset")), ColourOf(SegmentColour(kind.c_str())));
        }
      }
      bar->SetTotal(static_cast<uint64_t>(Number(fields, "TotalBytes")));
      running++;
    }
  }

  // Visibility is settled last, when values and segments are final. An overflowed counter is
  // nonzero and stays visible.
  for (heap_t& heap : m_heaps) {
    heap.pCounter->SetEnabledFlag(heap.bPresent && heap.pCounter->Get() != 0);
  }
  for (type_t& type : m_types) {
    type.pCounter->SetEnabledFlag(type.bPresent && type.pCounter->Get() != 0);
    const bool bSegments = type.pDedicated->GetBlockCount() > 0;
    type.pDedicated->SetEnabledFlag(bSegments);
    for (qenStatBase* child : type.pCounter->GetChildren()) {
      // Pool bars were made as children of the type's counter and are found here; the dedicated
      // bar hangs below the heap and was handled above.
      if (auto* bar = dynamic_cast<qenStatMemoryBlock*>(child)) {
        bar->SetEnabledFlag(bar->GetBlockCount() > 0);
      }
    }
  }
  // Nothing above returns early; a new return would have to release the parser too.
  qenParser::Release(parser);
}
