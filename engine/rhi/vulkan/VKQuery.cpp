// Occlusion and timer queries: slots in shared query pools, three per query, read without
// stalling unless asked to wait.

#include "engine/common/Assert.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Timer.h"
#include "engine/rhi/vulkan/VKRHI.h"

using namespace qenVK;

// ---------------------------------------------------------------------------------------
// Pools.

qenVKQueryPool::qenVKQueryPool(qenVKDevice* device, VkQueryType type)
    : m_pDevice(device), m_type(type), m_capacity(type == VK_QUERY_TYPE_OCCLUSION ? 4096u : 1024u) {
  // One bit per query, rounded up to whole 64-bit words: 4096 queries need 64 words and 1024 need
  // 16.
  const uint32_t words = (m_capacity + 63) / 64;
  for (qenArray<uint64_t>* bits : {&m_allocated, &m_begun, &m_read}) {
    bits->SetGranularity(64);
    bits->SetLength(words);
    for (uint64_t& word : *bits) {
      word = 0;
    }
  }
  m_results.SetLength(m_capacity);
  for (uint64_t& result : m_results) {
    result = 0;
  }
  VkQueryPoolCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
  create.queryType = type;
  create.queryCount = m_capacity;
  QEN_VK_FATAL_IF_FAILED("Error", vkCreateQueryPool(device->Handle(), &create, nullptr, &m_cPool));
  // Every query starts reset, so its first begin is valid.
  qenVKCommandBuffer* active = device->CommandBuffers()->GetActiveCommandBuffer();
  if (active != nullptr) {
    // Vulkan forbids resetting queries inside a render pass, so an open pass is ended around the
    // reset and reopened after it.
    const bool bInPass = active->IsInsideRenderPass();
    if (bInPass) {
      qenRHIVulkan::State().EndRenderPass();
    }
    vkCmdResetQueryPool(active->Handle(), m_cPool, 0, m_capacity);
    if (bInPass) {
      qenRHIVulkan::State().ReopenRenderPass();
    }
  }
}

// Destroys the pool at once, without the deletion queue, so no pending command buffer may still
// use it.
qenVKQueryPool::~qenVKQueryPool() { vkDestroyQueryPool(m_pDevice->Handle(), m_cPool, nullptr); }

// Finds the lowest free query. Queries below m_nextFree are all taken, so the search can start at
// that word: with m_nextFree at 130 it begins at word 2, bit 0. Returns false and leaves index
// alone when the pool is full.
bool qenVKQueryPool::Allocate(uint32_t& index) {
  const uint32_t words = m_allocated.Length();
  for (uint32_t word = m_nextFree / 64; word < words; word++) {
    if (m_allocated[word] == ~uint64_t{0}) {
      continue;
    }
    for (uint32_t bit = 0; bit < 64; bit++) {
      const uint32_t candidate = word * 64 + bit;
      if (candidate < m_capacity && !Test(m_allocated, candidate)) {
        Set(m_allocated, candidate, true);
        // Drops the read mark so that a result cached for an earlier owner is not handed to the
        // new one.
        Set(m_read, candidate, false);
        m_nextFree = candidate + 1;
        index = candidate;
        return true;
      }
    }
  }
  // The next search then starts past the last word and fails at once, until Free lowers the mark
  // again.
  m_nextFree = m_capacity;
  return false;
}

void qenVKQueryPool::Free(uint32_t index) {
  Set(m_allocated, index, false);
  Set(m_read, index, false);
  Set(m_begun, index, false);
  // Keeps the rule that everything below m_nextFree is taken: freeing 10 while the mark is at 200
  // moves it back to 10.
  if (index < m_nextFree) {
    m_nextFree = index;
  }
}

// Records a reset for a query whose begun or read bit is set. It may end and reopen the render
// pass, so it has to run before the query is begun or written.
void qenVKQueryPool::ResetIfUsed(uint32_t index) {
  // A query written before must be reset before it is written again, timestamps too.
  if (!Test(m_read, index) && !Test(m_begun, index)) {
    return;
  }
  qenRHIStateVK& state = qenRHIVulkan::State();
  qenVKCommandBuffer* active = state.ActiveCommandBuffer();
  if (active != nullptr) {
    const bool bInPass = active->IsInsideRenderPass();
    state.EndRenderPass();
    vkCmdResetQueryPool(active->Handle(), m_cPool, index, 1);
    if (bInPass) {
      state.ReopenRenderPass();
    }
  }
  // With the read bit gone GetResult fetches the new value instead of returning the cached one.
  Set(m_read, index, false);
  Set(m_begun, index, false);
}

qenVKQueryPoolManager::~qenVKQueryPoolManager() {
  for (qenArray<qenVKQueryPool*>* list : {&m_occlusion, &m_timestamp}) {
    for (qenVKQueryPool* pool : *list) {
      delete pool;
    }
    list->Clear();
  }
}

// Returns the first pool with room and adds a pool when all are full, so the caller can allocate
// from the result straight away. The manager owns the pools; queries keep plain pointers to them.
qenVKQueryPool* qenVKQueryPoolManager::GetPool(VkQueryType type) {
  qenArray<qenVKQueryPool*>& list = type == VK_QUERY_TYPE_OCCLUSION ? m_occlusion : m_timestamp;
  for (qenVKQueryPool* pool : list) {
    if (!pool->IsFull()) {
      return pool;
    }
  }
  list.Append(new qenVKQueryPool(m_pDevice, type));
  return list.Last();
}

uint32_t qenVKQueryPoolManager::NumPools(VkQueryType type) const {
  return type == VK_QUERY_TYPE_OCCLUSION ? m_occlusion.Length() : m_timestamp.Length();
}

// ---------------------------------------------------------------------------------------
// The three-slot ring.

qenVKQuery::~qenVKQuery() {
  for (slot_t& slot : m_slots) {
    // The pools go with the device, so with no device left the slot's pool pointer must not be
    // followed.
    if (slot.pPool != nullptr && slot.index >= 0 && qenRHIVulkan::Context().Device() != nullptr) {
      slot.pPool->Free(static_cast<uint32_t>(slot.index));
    }
  }
}

// Moves to the next of the three slots: from 2 it wraps to 0, and from -1 it goes to 0 with
// previous left at -1. Results are read from the previous slot, one step behind the one being
// recorded.
qenVKQuery::slot_t& qenVKQuery::Advance() {
  qenVKDevice* device = qenRHIVulkan::Context().Device();
  m_previous = m_current;
  m_current = (m_current + 1) % NUM_SLOTS;
  slot_t& slot = m_slots[m_current];
  // A slot takes its query on first use and keeps it until the destructor frees it; later rounds
  // reuse the same index.
  if (slot.index < 0) {
    slot.pPool = device->QueryPools()->GetPool(m_type);
    uint32_t index = 0;
    const bool bSuccess = slot.pPool->Allocate(index);
    QEN_ASSERT(bSuccess);
    slot.index = bSuccess ? static_cast<int32_t>(index) : -1;
  }
  // Remembered because the query has to end in the command buffer it began in, and because
  // GetResult checks this buffer's progress.
  slot.pCommandBuffer = device->CommandBuffers()->GetActiveCommandBuffer();
  return slot;
}

// Reads the previous slot's value. All bits set in out stands for "no result", so callers must
// test the value and not only the return, which is false just when polling gave up.
bool qenVKQuery::GetResult(uint64_t& out, bool wait) {
  if (m_previous < 0 || m_slots[m_previous].index < 0) {
    out = ~uint64_t{0};
    return true;
  }
  slot_t& slot = m_slots[m_previous];
  qenVKQueryPool* pool = slot.pPool;
  const uint32_t index = static_cast<uint32_t>(slot.index);
  qenVKDevice* device = qenRHIVulkan::Context().Device();
  const qenVKCommandBuffer* active = device->CommandBuffers()->GetActiveCommandBuffer();
  if (!qenVKQueryPool::Test(pool->m_begun, index) || slot.pCommandBuffer == nullptr ||
      active->UseCount() < slot.pCommandBuffer->UseCount() || slot.pCommandBuffer->IsSubmitted()) {
    out = ~uint64_t{0};
    return true;
  }
  // A value already fetched is served from m_results without asking the driver again.
  if (!qenVKQueryPool::Test(pool->m_read, index)) {
    if (!m_bEnded) {
      return true;
    }
    m_bEnded = false;
    const int64_t start = Timer_Microseconds();
    // The driver is asked at least once, even without wait. No wait flag is passed, so an
    // unfinished query answers VK_NOT_READY instead of blocking, and the loop itself can stop
    // after 500000 microseconds, half a second.
    for (;;) {
      uint64_t value = 0;
      const VkResult result = vkGetQueryPoolResults(device->Handle(), pool->m_cPool, index, 1, sizeof(value), &value,
                                                    sizeof(value), VK_QUERY_RESULT_64_BIT);
      if (result == VK_SUCCESS) {
        pool->m_results[index] = value;
        qenVKQueryPool::Set(pool->m_read, index, true);
        break;
      }
      // Anything but success or not ready, such as a lost device, is fatal.
      if (result != VK_NOT_READY) {
        qenVKCheckFatal("qenVKQueryPool::GetResult", result, __FILE__, __LINE__);
      }
      if (!wait || Timer_Microseconds() - start > 500000) {
        out = ~uint64_t{0};
        return false;
      }
    }
  }
  out = pool->m_results[index];
  pool->m_lastResult = out;
  return true;
}

// ---------------------------------------------------------------------------------------
// Occlusion queries.

float qenRHIOcclusionQueryVK::VisibleFraction(uint64_t samples, int32_t windowWidth, int32_t windowHeight) {
  // Widened before multiplying, so large sizes cannot overflow 32 bits. For 1920 x 1080 that is
  // 2073600 pixels, and 518400 samples give 0.25. No samples, no result or an empty window give 0,
  // and the fraction is not capped at 1.
  const int64_t pixels = static_cast<int64_t>(windowWidth) * windowHeight;
  if (samples == 0 || samples == ~uint64_t{0} || pixels <= 0) {
    return 0.0f;
  }
  return static_cast<float>(samples) * (1.0f / static_cast<float>(pixels));
}

void qenRHIOcclusionQueryVK::BeginQuery() {
  qenRHIStateVK& state = qenRHIVulkan::State();
  // Checked before Advance, so a refused second begin leaves the ring where it was.
  if (state.FrameNumber() == m_lastBeginFrame) {
    qenPlatform::cApp->Warning("qenRHIOcclusionQueryVK::BeginQuery: Attempted to begin the same query on the same frame\n");
    return;
  }
  qenVKCommandBuffer* active = state.ActiveCommandBuffer();
  if (active == nullptr) {
    return;
  }
  qenVKQuery::slot_t& slot = m_query.Advance();
  if (slot.index < 0) {
    return;
  }
  // Comes before vkCmdBeginQuery because it may break the render pass, and a query begun inside a
  // pass has to end in that same pass.
  slot.pPool->ResetIfUsed(static_cast<uint32_t>(slot.index));
  slot.pPool->SetBegun(static_cast<uint32_t>(slot.index));
  // Flags of 0 ask for no precise count: the driver may report any non-zero number when something
  // was visible.
  vkCmdBeginQuery(active->Handle(), slot.pPool->m_cPool, static_cast<uint32_t>(slot.index), 0);
  state.m_bPassRestartable = false;  // the pass must not begin again inside the query
  m_query.m_bEnded = false;
  m_bInProgress = true;
  // Set only after a real begin, so a call that returned early can be tried again in the same
  // frame.
  m_lastBeginFrame = state.FrameNumber();
}

void qenRHIOcclusionQueryVK::EndQuery() {
  if (!m_bInProgress) {
    return;
  }
  QEN_ASSERT(m_query.CurrentQueryIndex() != -1);
  qenVKQuery::slot_t& slot = m_query.Current();
  if (slot.index >= 0 && slot.pCommandBuffer != nullptr) {
    // Recorded into the buffer the query began in, not into whichever is active now.
    vkCmdEndQuery(slot.pCommandBuffer->Handle(), slot.pPool->m_cPool, static_cast<uint32_t>(slot.index));
  }
  m_bInProgress = false;
  m_query.m_bEnded = true;
}

// The marker in count decides the outcome, not the ring's return value: samples gets all bits set
// and the call returns false when there is no result. A count equal to the threshold is occluded,
// so with a threshold of 10, 10 samples are hidden and 11 are not.
bool qenRHIOcclusionQueryVK::GetResult(uint64_t& samples, bool wait) {
  uint64_t count = ~uint64_t{0};
  if (m_query.CurrentQueryIndex() != -1) {
    m_query.GetResult(count, wait);
  }
  m_lastSamples = count;
  // Compared as unsigned: -1 is never occluded.
  m_bOccluded = m_threshold >= count;
  qenPlatformApp* app = qenPlatform::cApp;
  m_visibleFraction = VisibleFraction(count, app->GetWindowWidth(), app->GetWindowHeight());
  samples = count;
  return count != ~uint64_t{0};
}

void qenRHIOcclusionQueryVK::Reset() {
  if (m_bInProgress) {
    EndQuery();
  }
  // Must follow EndQuery, which sets this flag.
  m_query.m_bEnded = false;
  m_bOccluded = false;
}

// ---------------------------------------------------------------------------------------
// Timer queries.

float qenRHITimerQueryVK::s_periodForTests = 0.0f;

// Ticks times nanoseconds per tick, divided by a million: 500000 ticks of 2 ns are 1 ms. The
// subtraction is unsigned, so end must not lie before begin; GetElapsedMS checks that.
double qenRHITimerQueryVK::ElapsedMS(uint64_t begin, uint64_t end, float periodNs) {
  return static_cast<double>(end - begin) * static_cast<double>(periodNs) / 1000000.0;
}

namespace {

// Shared by both ends of a timer, each with its own ring and last frame. Returns false, with
// lastFrame unchanged, when nothing was recorded.
bool WriteTimestamp(qenVKQuery& ring, uint64_t& lastFrame, const char* warning) {
  qenRHIStateVK& state = qenRHIVulkan::State();
  if (state.FrameNumber() == lastFrame) {
    qenPlatform::cApp->Warning("%s", warning);
    return false;
  }
  qenVKCommandBuffer* active = state.ActiveCommandBuffer();
  if (active == nullptr) {
    return false;
  }
  qenVKQuery::slot_t& slot = ring.Advance();
  if (slot.index < 0) {
    return false;
  }
  slot.pPool->ResetIfUsed(static_cast<uint32_t>(slot.index));
  slot.pPool->SetBegun(static_cast<uint32_t>(slot.index));
  // A timestamp is a single write with no end command, so the query counts as ended at once.
  ring.m_bEnded = true;
  // Bottom of pipe takes the time once the commands recorded before it have finished.
  vkCmdWriteTimestamp(active->Handle(), VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, slot.pPool->m_cPool,
                      static_cast<uint32_t>(slot.index));
  lastFrame = state.FrameNumber();
  return true;
}

}  // namespace

void qenRHITimerQueryVK::BeginQuery() {
  WriteTimestamp(m_begin, m_lastBeginFrame,
                 "qenRHITimerQueryVK::BeginQuery: Attempted to begin the same query on the same frame\n");
}

void qenRHITimerQueryVK::EndQuery() {
  WriteTimestamp(m_end, m_lastEndFrame,
                 "qenRHITimerQueryVK::EndQuery: Attempted to begin the same query on the same frame\n");
}

// Never waits. Until both timestamps are there it returns the last known time and leaves
// m_bPending set.
double qenRHITimerQueryVK::GetElapsedMS() {
  m_bPending = true;
  uint64_t begin = ~uint64_t{0};
  uint64_t end = ~uint64_t{0};
  m_begin.GetResult(begin, false);
  m_end.GetResult(end, false);
  if (begin == ~uint64_t{0} || end == ~uint64_t{0}) {
    return m_elapsedMS;
  }
  m_bPending = false;
  // Equal or reversed timestamps keep the earlier time, since the unsigned difference would wrap
  // to a huge value.
  if (begin < end) {
    const float period = s_periodForTests > 0.0f
                             ? s_periodForTests
                             : qenRHIVulkan::Context().Device()->Properties().limits.timestampPeriod;
    m_elapsedMS = ElapsedMS(begin, end, period);
  }
  return m_elapsedMS;
}

qenRHIOcclusionQuery* qenRHIStateVK::CreateOcclusionQuery() { return new qenRHIOcclusionQueryVK(&m_occlusionQueries); }

qenRHITimerQuery* qenRHIStateVK::CreateTimerQuery() { return new qenRHITimerQueryVK(&m_timerQueries); }
