#pragma once
// Render commands: how the game thread hands drawing and GPU-side work to the main
// thread, which alone talks to the RHI back end.
//
// A command is a small object holding a lambda. The game thread places it in per-frame
// memory and appends it to the current frame's list; the main thread runs the list in
// issue order during its next pass. Two frame-data blocks alternate: while the game
// thread fills one, the main thread executes the other; they change places in
// SwapFrames, which the main loop calls while the game thread is parked between frames.
//
// With r_gameThreadRenderCommands off, on the main thread, or while the application
// shuts down, EnqueueRenderCommand runs the body at once and creates no command.
//
// Threading: only the game thread appends (single producer); the allocator itself is
// safe from several threads. SwapFrames, RunFrameCommands, ExecuteCommands and ServeFlush
// are main-thread calls. FlushCommands may be called from any thread. Fences belong to
// the game thread.
//
// Ownership: commands live in the frame block and are destroyed in place, never freed one
// by one. A command that is dropped without running (a list cleared by a video restart,
// or left over when its block is reused) still has its destructor run, so captures that
// own memory do not leak.

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

class qenCvar;
class qenStatMemoryCounter;
class qenStatPerformanceTimer;

// r_gameThreadRenderCommands
extern qenCvar cvarGameThreadRenderCommands;

class qenRenderCommandBase {
 public:
  qenRenderCommandBase() = default;
  virtual ~qenRenderCommandBase() = default;
  qenRenderCommandBase(const qenRenderCommandBase&) = delete;
  qenRenderCommandBase& operator=(const qenRenderCommandBase&) = delete;

  virtual void Execute() = 0;

  // The following command of the same list; null at the tail.
  qenRenderCommandBase* next = nullptr;
};

// One class per issuing site: the lambda's captures are stored right after `next`.
template <class Lambda>
class qenRenderCommand final : public qenRenderCommandBase {
 public:
  explicit qenRenderCommand(Lambda&& lambda) : m_lambda(std::move(lambda)) {}
  void Execute() override { m_lambda(); }

 private:
  Lambda m_lambda;
};

struct qenRenderCommandFrameData {
  static constexpr uint32_t BUFFER_SIZE = 0x4000000;  // 64 MiB
  static constexpr uint32_t BLOCK_ALIGNMENT = 128;

  std::atomic<uint32_t> offset{0};  // next free byte of buffer
  uint8_t* buffer = nullptr;        // allocated once by Init, never freed
  qenRenderCommandBase* head = nullptr;
  qenRenderCommandBase* tail = nullptr;
};

class qenRenderCommandList {
 public:
  // Main thread, first step of the renderer's start-up: clears the flush request, sets up
  // both frame blocks (allocated on the first call only), refreshes the cached switch and
  // swaps once so that a current block exists.
  static void Init();

  // `size` bytes rounded up to a multiple of 128 from the current block, every block
  // starting on a 128-byte address. Exhausting the block is a fatal error (the
  // application's Error); null is returned only if that error returns.
  static void* AllocateFromFrameData(uint32_t size);

  // Main thread, once per frame while the game thread is idle: records the bytes used in
  // the block just handed over, then makes the other block current and empty.
  static void SwapFrames();

  // Runs and destroys every command of frame block `index` (0 or 1) in issue order.
  static void ExecuteCommands(int32_t index);
  // Destroys every command of frame block `index` without running it.
  static void DiscardCommands(int32_t index);

  // Main thread, once per frame after the game thread was woken: executes the block the
  // game thread filled during the previous frame (or the current one with the switch off).
  static void RunFrameCommands();

  // Any thread. Off the game thread: executes the current list now. On the game thread:
  // asks the main thread to execute it and waits (at most 5 seconds) until it has.
  static void FlushCommands();

  // Main thread, while it waits for the game thread's frame: serves a pending flush.
  static void ServeFlush();

  // The cached value of r_gameThreadRenderCommands.
  static bool IsGameThreadRenderCommands() { return s_bGameThreadCommands.load(std::memory_order_relaxed) != 0; }
  static void RefreshCachedFlag();

  // True when EnqueueRenderCommand would record a command rather than run it now.
  static bool ShouldRecord();

  // Appends a constructed command to the current list (game thread).
  static void Append(qenRenderCommandBase* command);

  static int32_t GetCurrentIndex() { return s_currentIndex; }
  static qenRenderCommandFrameData& GetFrameData(int32_t index);
  static qenRenderCommandFrameData* GetCurrentFrameData() { return s_pCurrent; }
  static bool IsFlushRequested() { return s_flushRequested.load() == 1; }

  // Tests: both lists discarded (destructors run), offsets at 0, no current block, flush
  // request cleared, the cached switch refreshed. The blocks stay allocated.
  static void ResetForTests();

 private:
  static inline uint8_t s_currentIndex = 0;
  static inline qenRenderCommandFrameData* s_pCurrent = nullptr;
  static inline std::atomic<uint8_t> s_bGameThreadCommands{1};
  static inline std::atomic<uint32_t> s_flushRequested{0};
};

// "Render Command Time" and "Render Command Memory" of the engine's statistics.
qenStatPerformanceTimer& GetRenderCommandTimeStat();
qenStatMemoryCounter& GetRenderCommandMemoryStat();

// The issuing pattern: records the lambda as a command of the current frame, or runs it at
// once (switch off, main thread, shutdown).
template <class Lambda>
inline void EnqueueRenderCommand(Lambda&& lambda) {
  using lambda_t = std::remove_cvref_t<Lambda>;
  using command_t = qenRenderCommand<lambda_t>;
  static_assert(alignof(command_t) <= qenRenderCommandFrameData::BLOCK_ALIGNMENT);
  if (qenRenderCommandList::ShouldRecord()) {
    void* memory = qenRenderCommandList::AllocateFromFrameData(static_cast<uint32_t>(sizeof(command_t)));
    if (memory == nullptr) {
      return;
    }
    lambda_t body(std::forward<Lambda>(lambda));
    qenRenderCommandList::Append(new (memory) command_t(std::move(body)));
  } else {
    lambda_t body(std::forward<Lambda>(lambda));
    body();
  }
}

// Lets the game thread learn when the main thread has reached a point in the command
// stream. Game thread only.
class qenRenderCommandFence {
 public:
  void BeginFence();
  bool IsFenceComplete();

  int32_t frame = -1;  // -1: never begun
  std::atomic<uint32_t> signalled{0};
};
