#pragma once
// Descriptor sets of the Vulkan back end: each program's set layouts from the reflection
// of its stages, pools of sets taken one per frame by the command buffer that records it,
// and groups of sets written and bound before a draw whose textures, program or uniform
// data changed. Queries and the GPU memory statistics live here too. Main thread only.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/rhi/vulkan/VKShader.h"

class qenRHIShaderVK;
class qenStatGroup;
class qenStatMemoryCounter;
class qenStatMemoryBlock;

// The layouts of one program.
class qenVKDescriptorSets {
 public:
  static constexpr int32_t NUM_TYPES = 11;

  explicit qenVKDescriptorSets(qenVKDevice* device);
  ~qenVKDescriptorSets();
  qenVKDescriptorSets(const qenVKDescriptorSets&) = delete;
  qenVKDescriptorSets& operator=(const qenVKDescriptorSets&) = delete;

  // The stage's bindings go into the set its reflection names (a vertex stage without
  // bindings leaves set 0 empty, so the fragment stage's set 1 stays set 1).
  void AddStageBindings(int32_t stage, const qenVKReflectModule_t& module);
  // Checks the device limits and creates one layout per set.
  void CreateLayouts();
  // False when a count reaches its device limit (the assertion's condition).
  static bool WithinLimits(const int32_t counts[NUM_TYPES], const VkPhysicalDeviceLimits& limits);

  const qenArray<VkDescriptorSetLayout>& Layouts() const { return m_layouts; }
  const qenArray<qenArray<VkDescriptorSetLayoutBinding>>& Bindings() const { return m_bindings; }
  const VkDescriptorSetAllocateInfo& AllocateInfo() const { return m_allocateInfo; }
  uint32_t NumSets() const { return m_layouts.Length(); }

  int32_t m_nNumLayouts[NUM_TYPES] = {};

 private:
  void ReleaseLayouts();

  qenArray<qenArray<VkDescriptorSetLayoutBinding>> m_bindings;
  qenVKDevice* m_pDevice;
  qenArray<VkDescriptorSetLayout> m_layouts;
  VkDescriptorSetAllocateInfo m_allocateInfo{};
};

class qenVKDescriptorSetGroup {
 public:
  static constexpr uint32_t MAX_WRITES = 128;

  qenVKDescriptorSetGroup(qenVKDevice* device, uint32_t numSets);

  // Writes the sets from the bound units and uniform buffers and binds them. False (with
  // an assertion) when the program needs more writes than the array holds: nothing is
  // written or bound then.
  bool Update(qenRHIShaderVK& program);

  qenVKDevice* m_pDevice;
  qenArray<VkDescriptorSet> m_sets;
  qenVKCommandBuffer* m_pCommandBuffer = nullptr;
  uint64_t m_useCount = 0;
  bool m_bAllocated = false;
  VkDescriptorImageInfo m_imageInfos[2][MAX_TEXTURE_UNITS]{};
};

class qenVKDescriptorPool {
 public:
  static constexpr uint32_t MAX_SETS = 16384;

  explicit qenVKDescriptorPool(qenVKDevice* device);
  ~qenVKDescriptorPool();
  qenVKDescriptorPool(const qenVKDescriptorPool&) = delete;
  qenVKDescriptorPool& operator=(const qenVKDescriptorPool&) = delete;

  // A group for the program's layouts, reused once its command buffer has completed;
  // null when the pool has no room for a new one.
  qenVKDescriptorSetGroup* AllocateSets(const qenVKDescriptorSets& sets);
  // The sizes every pool is made with.
  static const VkDescriptorPoolSize* Sizes(uint32_t& count);
  static bool IsReusable(const qenVKDescriptorSetGroup& group);
  // A program that goes leaves its groups unused (its sets stay in the pool).
  void Forget(const qenVKDescriptorSets* sets);

  uint32_t NumGroups() const { return m_groups.Length(); }
  // Tests: pools made with room for this many sets (0: the full size).
  static uint32_t s_maxSetsForTests;

  qenVKDevice* m_pDevice;
  VkDescriptorPool m_cPool = VK_NULL_HANDLE;
  bool m_bInUse = false;
  uint32_t m_numSets = 0;

 private:
  struct entry_t {
    const qenVKDescriptorSets* pSets;
    qenVKDescriptorSetGroup* pGroup;
  };
  qenArray<entry_t> m_groups;
};

class qenVKDescriptorPoolManager {
 public:
  explicit qenVKDescriptorPoolManager(qenVKDevice* device) : m_pDevice(device) {}
  ~qenVKDescriptorPoolManager();
  qenVKDescriptorPoolManager(const qenVKDescriptorPoolManager&) = delete;
  qenVKDescriptorPoolManager& operator=(const qenVKDescriptorPoolManager&) = delete;

  // A free pool (or a new one) held by the command buffer until it is recycled.
  qenVKDescriptorPool* GetPool(qenVKCommandBuffer* commandBuffer);
  void ReturnPools(qenVKCommandBuffer& commandBuffer);
  void ForgetProgram(const qenVKDescriptorSets* sets);

  uint32_t NumFree() const { return m_free.Length(); }
  uint32_t NumInUse() const { return m_inUse.Length(); }

 private:
  qenVKDevice* m_pDevice;
  qenArray<qenVKDescriptorPool*> m_free;
  qenArray<qenVKDescriptorPool*> m_inUse;
};

// ---------------------------------------------------------------------------------------
// Queries.

class qenVKQueryPool {
 public:
  qenVKQueryPool(qenVKDevice* device, VkQueryType type);
  ~qenVKQueryPool();
  qenVKQueryPool(const qenVKQueryPool&) = delete;
  qenVKQueryPool& operator=(const qenVKQueryPool&) = delete;

  bool Allocate(uint32_t& index);
  void Free(uint32_t index);
  void SetBegun(uint32_t index) { Set(m_begun, index, true); }
  // A slot used before is reset (outside any render pass) before it is used again.
  void ResetIfUsed(uint32_t index);
  bool IsFull() const { return m_nextFree >= m_capacity; }

  static bool Test(const qenArray<uint64_t>& bits, uint32_t index) { return (bits[index >> 6] >> (index & 63)) & 1u; }
  static void Set(qenArray<uint64_t>& bits, uint32_t index, bool value) {
    if (value) {
      bits[index >> 6] |= uint64_t{1} << (index & 63);
    } else {
      bits[index >> 6] &= ~(uint64_t{1} << (index & 63));
    }
  }

  VkQueryPool m_cPool = VK_NULL_HANDLE;
  qenVKDevice* m_pDevice;
  VkQueryType m_type;
  uint32_t m_capacity;
  qenArray<uint64_t> m_allocated;
  qenArray<uint64_t> m_begun;
  qenArray<uint64_t> m_read;
  uint32_t m_nextFree = 0;
  qenArray<uint64_t> m_results;
  uint64_t m_lastResult = ~uint64_t{0};
};

class qenVKQueryPoolManager {
 public:
  explicit qenVKQueryPoolManager(qenVKDevice* device) : m_pDevice(device) {}
  ~qenVKQueryPoolManager();
  qenVKQueryPool* GetPool(VkQueryType type);
  uint32_t NumPools(VkQueryType type) const;

 private:
  qenVKDevice* m_pDevice;
  qenArray<qenVKQueryPool*> m_occlusion;
  qenArray<qenVKQueryPool*> m_timestamp;
};

// Three slots a query cycles through, one per frame in flight.
class qenVKQuery {
 public:
  static constexpr int32_t NUM_SLOTS = 3;
  struct slot_t {
    qenVKCommandBuffer* pCommandBuffer = nullptr;
    qenVKQueryPool* pPool = nullptr;
    int32_t index = -1;
  };

  explicit qenVKQuery(VkQueryType type) : m_type(type) {}
  ~qenVKQuery();

  // The next slot (a pool index taken when it has none), recorded with the active buffer.
  slot_t& Advance();
  // The result of the slot begun before the latest begin: -1 while there is none; false
  // when it is not ready (or the wait gave up).
  bool GetResult(uint64_t& out, bool wait);
  int32_t CurrentQueryIndex() const { return m_slots[m_current].index; }
  slot_t& Current() { return m_slots[m_current]; }

  VkQueryType m_type;
  slot_t m_slots[NUM_SLOTS];
  int32_t m_previous = -1;
  int32_t m_current = 0;
  bool m_bEnded = false;
};

// The program's layouts (the shader's pipeline layout takes them) and their end.
void qenVKCreateDescriptorSets(qenRHIShaderVK& shader, qenArray<VkDescriptorSetLayout>& layouts);
void qenVKDestroyDescriptorSets(qenRHIShaderVK& shader);

class qenRHIOcclusionQueryVK final : public qenRHIOcclusionQuery {
 public:
  explicit qenRHIOcclusionQueryVK(qenRefResourceList* list)
      : qenRHIOcclusionQuery(list), m_query(VK_QUERY_TYPE_OCCLUSION) {}
  void BeginQuery() override;
  void EndQuery() override;
  // The samples (-1 while there is no result); true when a result is there. The
  // occluded flag and the visible fraction are kept.
  bool GetResult(uint64_t& samples, bool wait) override;
  bool IsOccluded() const { return m_bOccluded; }
  bool IsSupported() override { return true; }
  void Reset() override;
  // Samples over the window's pixels; 0 for a window without pixels.
  static float VisibleFraction(uint64_t samples, int32_t windowWidth, int32_t windowHeight);

  uint64_t m_lastSamples = 0x7FFFFFFF;
  uint64_t m_threshold = 0;
  float m_visibleFraction = 0.0f;
  bool m_bOccluded = false;
  qenVKQuery m_query;
  bool m_bInProgress = false;
  uint64_t m_lastBeginFrame = ~uint64_t{0};
};

class qenRHITimerQueryVK final : public qenRHITimerQuery {
 public:
  explicit qenRHITimerQueryVK(qenRefResourceList* list)
      : qenRHITimerQuery(list), m_begin(VK_QUERY_TYPE_TIMESTAMP), m_end(VK_QUERY_TYPE_TIMESTAMP) {}
  void BeginQuery() override;
  void EndQuery() override;
  double GetElapsedMS() override;
  bool IsPending() override { return m_bPending; }
  // Timestamp ticks to milliseconds with the device's period (nanoseconds a tick).
  static double ElapsedMS(uint64_t begin, uint64_t end, float periodNs);

  qenVKQuery m_begin;
  qenVKQuery m_end;
  uint64_t m_lastBeginFrame = ~uint64_t{0};
  uint64_t m_lastEndFrame = ~uint64_t{0};
  bool m_bPending = false;
  double m_elapsedMS = 0.0;
  // Tests: a recorded timestamp period in place of the device's (0: the device's).
  static float s_periodForTests;
};

// ---------------------------------------------------------------------------------------
// GPU memory statistics.

class qenVKMemoryStats {
 public:
  static constexpr int32_t NUM_HEAPS = 16;
  static constexpr int32_t NUM_TYPES = 32;
  static constexpr float kBarScale = 64.0f;

  explicit qenVKMemoryStats(qenVKDevice* device);
  ~qenVKMemoryStats();
  qenVKMemoryStats(const qenVKMemoryStats&) = delete;
  qenVKMemoryStats& operator=(const qenVKMemoryStats&) = delete;

  // Only while the group is shown and the used bytes changed; true when the text was read.
  bool Update();
  // Reads the allocator's statistics text.
  void Parse(const char* text);

  // "Vulkan GPU Memory", key "rhi.vulkan.mem".
  static qenStatGroup* Group();
  // ARGB of an allocation kind's segments.
  static uint32_t SegmentColour(const char* kind);

  struct heap_t {
    qenStatMemoryCounter* pCounter = nullptr;
    uint32_t blocks = 0;
    bool bPresent = false;
  };
  struct type_t {
    qenStatMemoryCounter* pCounter = nullptr;
    qenStatMemoryBlock* pDedicated = nullptr;
    uint32_t blocks = 0;
    bool bPresent = false;
    int32_t typeIndex = 0;
  };

  qenStatMemoryCounter* m_pTotal = nullptr;
  heap_t m_heaps[NUM_HEAPS];
  type_t m_types[NUM_TYPES];
  qenArray<qenStatMemoryBlock*> m_blocks;
  qenVKDevice* m_pDevice;
  uint32_t m_numTextsBuilt = 0;
  uint32_t m_numRebuilds = 0;

 private:
  void ClearBlocks();
  bool m_bHaveText = false;
};
