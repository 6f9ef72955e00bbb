/*
 * Keeps two blocks of command memory and the lists threaded through them. Recording takes space by
 * advancing an offset and links the command at the tail; SwapFrames then flips s_currentIndex and
 * s_pCurrent, which must name the same block, and RunFrameCommands executes the other one. Init
 * has to run before anything is recorded, as it provides the current block. A flush from the game
 * thread is a handshake on s_flushRequested: FlushCommands sets it to 1 and ServeFlush returns it
 * to 0 once the list has run. Fences are ordinary commands that set a flag when reached.
 */
#include "engine/rendering/RenderCommands.h"

#include <sys/mman.h>

#include <cstdlib>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/framework/base/Stats.h"
#include "engine/framework/WorkThread.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/Thread.h"
#include "engine/platform/Timer.h"

namespace {

// Recording decisions read the cached atomic, not the cvar, so a change has to be copied across.
void OnGameThreadRenderCommandsChanged(qenCvar* /*cvar*/) { qenRenderCommandList::RefreshCachedFlag(); }

qenRenderCommandFrameData g_frameData[2];

// The test uses a strict greater-than on whole milliseconds, so waiting ends once 5000 have
// passed.
constexpr int64_t FLUSH_TIMEOUT_MS = 4999;

// The block is reserved, not committed: pages the commands never touch cost nothing.
uint8_t* AllocateFrameBuffer() {
  void* memory = mmap(nullptr, qenRenderCommandFrameData::BUFFER_SIZE, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap reports failure with MAP_FAILED, which is not a null pointer, so a null test would miss
  // it.
  if (memory == MAP_FAILED) {
    qenPlatform::cApp->Error("qenRenderCommandList::Init: unable to allocate %u bytes of frame data\n",
                             qenRenderCommandFrameData::BUFFER_SIZE);
  }
  return static_cast<uint8_t*>(memory);
}

}  // namespace

qenCvar cvarGameThreadRenderCommands(
    "r_gameThreadRenderCommands", "1",
    "Render commands are issued from the game thread. If disabled, both game and renderer will operate on the "
    "main thread",
    CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f, false, OnGameThreadRenderCommandsChanged);

qenStatPerformanceTimer& GetRenderCommandTimeStat() {
  // Built on first use, so the start-up initialiser below does not depend on the order of static
  // construction.
  static qenStatPerformanceTimer stat("Render Command Time", GetEngineStatGroup());
  return stat;
}

qenStatMemoryCounter& GetRenderCommandMemoryStat() {
  static qenStatMemoryCounter stat("Render Command Memory", GetEngineStatGroup());
  return stat;
}

// The statistics exist before the first frame, so the overlay lists them from the start.
[[maybe_unused]] static const bool g_renderCommandStatsTouched = [] {
  GetRenderCommandTimeStat();
  GetRenderCommandMemoryStat();
  return true;
}();

qenRenderCommandFrameData& qenRenderCommandList::GetFrameData(int32_t index) { return g_frameData[index & 1]; }

void qenRenderCommandList::RefreshCachedFlag() {
  // Relaxed order is enough because the flag publishes no other data.
  s_bGameThreadCommands.store(cvarGameThreadRenderCommands.GetBool() ? 1 : 0, std::memory_order_relaxed);
}

// The swap comes last because it needs both buffers. The first call finds no current block, so it
// records no memory figure, and index 0 becomes 1.
void qenRenderCommandList::Init() {
  s_flushRequested.store(0);
  for (qenRenderCommandFrameData& data : g_frameData) {
    data.offset.store(0);
    if (data.buffer == nullptr) {
      data.buffer = AllocateFrameBuffer();
    }
  }
  RefreshCachedFlag();
  SwapFrames();
}

void* qenRenderCommandList::AllocateFromFrameData(uint32_t size) {
  qenRenderCommandFrameData* data = s_pCurrent;
  QEN_ASSERT(data != nullptr && data->buffer != nullptr);
  if (data == nullptr || data->buffer == nullptr) {
    return nullptr;
  }
  // Rounding up in 64 bits keeps a size near the 32-bit limit from wrapping. 40 bytes take 128 and
  // 129 take 256.
  const uint64_t aligned = (static_cast<uint64_t>(size) + 127u) & ~static_cast<uint64_t>(127u);
  // A compare-exchange rather than a plain add: the offset never moves past the end, so
  // requests after an exhausted block cannot wrap it round to the start.
  uint32_t old = data->offset.load();
  for (;;) {
    if (static_cast<uint64_t>(old) + aligned > qenRenderCommandFrameData::BUFFER_SIZE) {
      qenPlatform::cApp->Error("qenRenderCommandList::AllocateFromFrameData: Exceeded max allocated memory\n");
      return nullptr;
    }
    // On failure the exchange reloads old with the present offset, so the next pass repeats the
    // limit check on a fresh value.
    if (data->offset.compare_exchange_weak(old, static_cast<uint32_t>(old + aligned))) {
      return data->buffer + old;
    }
  }
}

void qenRenderCommandList::SwapFrames() {
  if (s_pCurrent != nullptr) {
    // Read before the flip, while s_pCurrent still names the block just filled; the figure
    // includes rounding.
    GetRenderCommandMemoryStat().Set(static_cast<int32_t>(s_pCurrent->offset.load()));
  }
  s_currentIndex ^= 1;
  qenRenderCommandFrameData& data = g_frameData[s_currentIndex];
  // Whatever the executor left in the block being reused is dropped, but its captures
  // must still be destroyed.
  DiscardCommands(s_currentIndex);
  s_pCurrent = &data;
  // Offsets advance in multiples of 128, so aligning the first one aligns the rest. An address 48
  // bytes past a boundary starts at offset 80.
  const uintptr_t misalignment = reinterpret_cast<uintptr_t>(data.buffer) % qenRenderCommandFrameData::BLOCK_ALIGNMENT;
  data.offset.store(misalignment == 0 ? 0 : static_cast<uint32_t>(qenRenderCommandFrameData::BLOCK_ALIGNMENT - misalignment));
  data.head = nullptr;
  data.tail = nullptr;
}

void qenRenderCommandList::ExecuteCommands(int32_t index) {
  qenRenderCommandFrameData& data = g_frameData[index & 1];
  qenRenderCommandBase* command = data.head;
  while (command != nullptr) {
    // Taken before the command runs and is destroyed, since its link may not be read afterwards.
    // The block's offset is untouched, so commands recorded after a mid-frame flush go behind the
    // old ones.
    qenRenderCommandBase* next = command->next;
    command->Execute();
    command->~qenRenderCommandBase();
    command = next;
  }
  data.tail = nullptr;
  data.head = nullptr;
}

void qenRenderCommandList::DiscardCommands(int32_t index) {
  qenRenderCommandFrameData& data = g_frameData[index & 1];
  qenRenderCommandBase* command = data.head;
  // The list is emptied first, so the block never points at a command already destroyed.
  data.tail = nullptr;
  data.head = nullptr;
  while (command != nullptr) {
    qenRenderCommandBase* next = command->next;
    command->~qenRenderCommandBase();
    command = next;
  }
}

void qenRenderCommandList::RunFrameCommands() {
  RefreshCachedFlag();
  qenStatScopedTimer timer(GetRenderCommandTimeStat());
  // With current index 1, the switch on selects block 0, filled in the previous frame; the switch
  // off selects block 1.
  ExecuteCommands(s_currentIndex ^ (IsGameThreadRenderCommands() ? 1 : 0));
}

void qenRenderCommandList::FlushCommands() {
  if (!qen::cEngine->InGameThread()) {
    ExecuteCommands(s_currentIndex);
    return;
  }
  // The game thread only asks and then polls for the 0 that ServeFlush stores. After a timeout the
  // request is still pending, so returning is no proof that the commands ran.
  s_flushRequested.exchange(1);
  const int64_t start = Timer_Milliseconds();
  for (;;) {
    if (s_flushRequested.load() != 1) {
      return;
    }
    if (Timer_Milliseconds() - start > FLUSH_TIMEOUT_MS) {
      qenPlatform::cApp->Warning("qenRenderCommandList::FlushCommands: Hanged for 5 seconds waiting on the main thread\n");
      return;
    }
    qenPlatform::cTimer->Sleep(1);
  }
}

void qenRenderCommandList::ServeFlush() {
  if (!IsGameThreadRenderCommands()) {
    return;
  }
  if (s_flushRequested.load() == 1) {
    ExecuteCommands(s_currentIndex);
    // Cleared only after execution, because this store releases the waiting game thread.
    s_flushRequested.exchange(0);
  }
}

bool qenRenderCommandList::ShouldRecord() {
  return IsGameThreadRenderCommands() && !qenPlatform::cThread->IsInMainThread() &&
         !qenPlatform::cApp->IsShuttingDown();
}

void qenRenderCommandList::Append(qenRenderCommandBase* command) {
  qenRenderCommandFrameData* data = s_pCurrent;
  // The command's contents must be visible before it can be reached through the list.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (data->tail == nullptr) {
    data->tail = command;
    data->head = command;
  } else {
    // The link is written before the tail moves, so the tail is reachable from head.
    data->tail->next = command;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    data->tail = command;
  }
}

void qenRenderCommandList::ResetForTests() {
  // Destructors run on objects inside the blocks, so both lists go before the offsets are reset.
  // With no current block, recording needs Init or SwapFrames again.
  DiscardCommands(0);
  DiscardCommands(1);
  for (qenRenderCommandFrameData& data : g_frameData) {
    data.offset.store(0);
  }
  s_pCurrent = nullptr;
  s_currentIndex = 0;
  s_flushRequested.store(0);
  RefreshCachedFlag();
}

void qenRenderCommandFence::BeginFence() {
  if (!qenRenderCommandList::IsGameThreadRenderCommands()) {
    return;
  }
  const bool bInGameThread = qen::cEngine->InGameThread();
  QEN_ASSERT(bInGameThread == true);
  if (!bInGameThread) {
    return;
  }
  // Reset before the command is queued; the other way round could erase a signal already given.
  signalled.store(0);
  frame = qenRenderCommandList::GetCurrentIndex();
  // The command keeps a bare pointer into the fence, so the fence must outlive it.
  std::atomic<uint32_t>* flag = &signalled;
  EnqueueRenderCommand([flag] { flag->exchange(1); });
}

bool qenRenderCommandFence::IsFenceComplete() {
  if (!qenRenderCommandList::IsGameThreadRenderCommands()) {
    return true;
  }
  const bool bInGameThread = qen::cEngine->InGameThread();
  QEN_ASSERT(bInGameThread == true);
  if (!bInGameThread) {
    return false;
  }
  // A fence that was never begun counts as complete, so callers need no separate check.
  if (frame == -1) {
    return true;
  }
  return signalled.load() == 1;
}
