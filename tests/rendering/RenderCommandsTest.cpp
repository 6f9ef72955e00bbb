/*
 * Exercises the render command list, which has two memory blocks: commands issued off the main
 * thread are recorded into the current block, and SwapFrames makes the other block current so that
 * RunFrameCommands can execute the recorded one. The tests cover the block allocator, the cases
 * where a command runs at once instead, the destruction of captures whether or not a command ran,
 * and flushes and fences between the game thread and the main thread. The test body acts as the
 * main thread, while OnOtherThread or the fixture's game thread does the recording.
 */
#include "engine/rendering/RenderCommands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/framework/base/Stats.h"
#include "engine/platform/Timer.h"
#include "tests/rendering/RenderTestSupport.h"

namespace {

using qenTest::FatalOf;
using qenTest::RenderCommandTest;

constexpr const char* kExhausted = "qenRenderCommandList::AllocateFromFrameData: Exceeded max allocated memory\n";

uint32_t UsedBytes() { return qenRenderCommandList::GetCurrentFrameData()->offset.load(); }

// Issues from a thread that is not the main thread, as the game thread does.
template <class Fn>
void OnOtherThread(Fn fn) {
  // Joining before returning keeps captured references to the caller's locals valid and makes the
  // thread's writes visible to the checks that follow.
  std::thread thread(fn);
  thread.join();
}

// Counts how often a capture is destroyed (moved-from copies do not count).
struct destroyCounter_t {
  explicit destroyCounter_t(int* counter) : pCounter(counter) {}
  // Clears the source, so however often a capture is moved on its way into the command memory,
  // only the last holder counts. The deleted copy constructor keeps a second counting holder from
  // appearing.
  destroyCounter_t(destroyCounter_t&& other) noexcept : pCounter(other.pCounter) { other.pCounter = nullptr; }
  destroyCounter_t(const destroyCounter_t&) = delete;
  ~destroyCounter_t() {
    if (pCounter) {
      (*pCounter)++;
    }
  }
  int* pCounter;
};

TEST_F(RenderCommandTest, AllocationRoundsToBlocksOf128) {
  struct row_t {
    uint32_t size;
    uint32_t consumed;
  };
  // Sizes round up to the next multiple of 128: 129 takes two blocks, 1000 takes eight. A request
  // for 0 bytes consumes nothing but still returns a pointer.
  const row_t rows[] = {{0, 0}, {1, 128}, {127, 128}, {128, 128}, {129, 256}, {1000, 1024}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.size);
    const uint32_t before = UsedBytes();
    uint8_t* block = static_cast<uint8_t*>(qenRenderCommandList::AllocateFromFrameData(row.size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(UsedBytes() - before, row.consumed);
    // The returned address is the old offset into the buffer, so allocations follow each other
    // without gaps.
    EXPECT_EQ(block, qenRenderCommandList::GetCurrentFrameData()->buffer + before);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 128, 0u);
  }
}

TEST_F(RenderCommandTest, AllocationUpToTheEndSucceedsAndBeyondIsFatal) {
  const uint32_t start = UsedBytes();
  const uint32_t rest = qenRenderCommandFrameData::BUFFER_SIZE - start;
  EXPECT_EQ(FatalOf([&] { qenRenderCommandList::AllocateFromFrameData(rest + 1); }), kExhausted);
  EXPECT_EQ(UsedBytes(), start);  // a refused request takes nothing
  // Together with the next request this fills the buffer to its last byte, which shows that the
  // limit itself is allowed and only going past it is fatal.
  EXPECT_EQ(FatalOf([&] { EXPECT_NE(qenRenderCommandList::AllocateFromFrameData(rest - 128), nullptr); }), "");
  EXPECT_EQ(FatalOf([&] { EXPECT_NE(qenRenderCommandList::AllocateFromFrameData(128), nullptr); }), "");
  EXPECT_EQ(UsedBytes(), qenRenderCommandFrameData::BUFFER_SIZE);
  EXPECT_EQ(FatalOf([&] { qenRenderCommandList::AllocateFromFrameData(1); }), kExhausted);
  // Requests near 4 GiB neither wrap the rounding nor the offset.
  EXPECT_EQ(FatalOf([&] { qenRenderCommandList::AllocateFromFrameData(0xFFFFFFFFu); }), kExhausted);
  EXPECT_EQ(UsedBytes(), qenRenderCommandFrameData::BUFFER_SIZE);
}

TEST_F(RenderCommandTest, SwapRecordsTheUsedBytesAndStartsTheOtherBlockEmpty) {
  const int32_t before = qenRenderCommandList::GetCurrentIndex();
  // Rounded up to 384 bytes; the statistic is expected to hold the rounded offset, not the 300
  // asked for.
  qenRenderCommandList::AllocateFromFrameData(300);
  const uint32_t used = UsedBytes();
  qenRenderCommandList::SwapFrames();
  // The index is 0 or 1, and the exclusive or with 1 switches between them.
  EXPECT_EQ(qenRenderCommandList::GetCurrentIndex(), before ^ 1);
  EXPECT_EQ(GetRenderCommandMemoryStat().Get(), static_cast<int32_t>(used));
  qenRenderCommandFrameData* data = qenRenderCommandList::GetCurrentFrameData();
  EXPECT_EQ(data, &qenRenderCommandList::GetFrameData(before ^ 1));
  EXPECT_EQ(data->head, nullptr);
  EXPECT_EQ(data->tail, nullptr);
  void* first = qenRenderCommandList::AllocateFromFrameData(1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 128, 0u);
}

TEST_F(RenderCommandTest, GameThreadCommandsRunInOrderOneFrameLater) {
  std::vector<int> ran;
  int destroyed = 0;
  OnOtherThread([&] {
    for (int i = 0; i < 5; i++) {
      EnqueueRenderCommand([&ran, i, counter = destroyCounter_t(&destroyed)] { ran.push_back(i); });
    }
  });
  EXPECT_TRUE(ran.empty());
  qenRenderCommandList::RunFrameCommands();  // the other block: nothing of this frame
  EXPECT_TRUE(ran.empty());
  // The swap turns the recorded block into the one that RunFrameCommands executes; before it, the
  // run above found only the other block.
  qenRenderCommandList::SwapFrames();
  qenRenderCommandList::RunFrameCommands();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  // Each capture is destroyed exactly once, after its command has run.
  EXPECT_EQ(destroyed, 5);
  qenRenderCommandFrameData& executed = qenRenderCommandList::GetFrameData(qenRenderCommandList::GetCurrentIndex() ^ 1);
  EXPECT_EQ(executed.head, nullptr);
  EXPECT_EQ(executed.tail, nullptr);
}

TEST_F(RenderCommandTest, MainThreadAndShutdownAndSwitchOffRunAtOnce) {
  std::vector<int> ran;
  EnqueueRenderCommand([&ran] { ran.push_back(1); });  // main thread, switch on
  EXPECT_EQ(ran, std::vector<int>{1});

  // During shutdown even another thread's command runs immediately. The flag is taken back before
  // the next step, so that the step tests the switch alone.
  m_app.SetShuttingDown(true);
  OnOtherThread([&] { EnqueueRenderCommand([&ran] { ran.push_back(2); }); });
  m_app.SetShuttingDown(false);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));

  cvarGameThreadRenderCommands.Set("0");  // the change callback updates the cache
  EXPECT_FALSE(qenRenderCommandList::IsGameThreadRenderCommands());
  OnOtherThread([&] { EnqueueRenderCommand([&ran] { ran.push_back(3); }); });
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  // None of the three commands went through the list; they ran inside EnqueueRenderCommand.
  EXPECT_EQ(qenRenderCommandList::GetCurrentFrameData()->head, nullptr);

  // Off: a flush executes the (empty) current list and returns; fences are complete.
  qenRenderCommandList::FlushCommands();
  qenRenderCommandFence fence;
  fence.BeginFence();
  EXPECT_EQ(fence.frame, -1);
  EXPECT_TRUE(fence.IsFenceComplete());
}

TEST_F(RenderCommandTest, SwitchOffExecutesTheCurrentList) {
  std::vector<int> ran;
  // The switch is still on here, so the command is recorded and not run.
  OnOtherThread([&] { EnqueueRenderCommand([&ran] { ran.push_back(7); }); });
  // Turned off after issuing: the next RunFrameCommands executes the current block.
  cvarGameThreadRenderCommands.Set("0");
  // No swap is needed: with the switch off this executes the current block instead of the other
  // one, so a command recorded before the change is not left behind.
  qenRenderCommandList::RunFrameCommands();
  EXPECT_EQ(ran, std::vector<int>{7});
}

TEST_F(RenderCommandTest, DroppedCommandsAreDestroyedWithoutRunning) {
  int destroyed = 0;
  bool ran = false;
  OnOtherThread([&] {
    EnqueueRenderCommand([&ran, counter = destroyCounter_t(&destroyed)] { ran = true; });
    EnqueueRenderCommand([&ran, counter = destroyCounter_t(&destroyed)] { ran = true; });
  });
  // Two swaps without executing reuse the block that held them.
  qenRenderCommandList::SwapFrames();
  qenRenderCommandList::SwapFrames();
  EXPECT_FALSE(ran);
  EXPECT_EQ(destroyed, 2);

  OnOtherThread([&] { EnqueueRenderCommand([&ran, counter = destroyCounter_t(&destroyed)] { ran = true; }); });
  qenRenderCommandList::DiscardCommands(qenRenderCommandList::GetCurrentIndex());
  EXPECT_FALSE(ran);
  EXPECT_EQ(destroyed, 3);
}

TEST_F(RenderCommandTest, FlushOffTheGameThreadExecutesTheCurrentList) {
  std::vector<int> ran;
  OnOtherThread([&] { EnqueueRenderCommand([&ran] { ran.push_back(1); }); });
  // Called on the main thread, the flush has nobody to wait for and executes the current block
  // itself, without a swap.
  qenRenderCommandList::FlushCommands();
  EXPECT_EQ(ran, std::vector<int>{1});
}

TEST_F(RenderCommandTest, FlushFromTheGameThreadIsServedWhileTheMainThreadWaits) {
  std::atomic<int> ran{0};
  // Starts at -1 so that a draw callback that never ran differs from a flush that executed
  // nothing.
  std::atomic<int> seenAfterFlush{-1};
  m_host.draw = [&] {
    EnqueueRenderCommand([&ran] { ran.fetch_add(1); });
    EnqueueRenderCommand([&ran] { ran.fetch_add(1); });
    qenRenderCommandList::FlushCommands();
    seenAfterFlush = ran.load();
  };
  StartGameThread();
  RunGameFrame();
  EXPECT_EQ(seenAfterFlush.load(), 2);
  EXPECT_FALSE(qenRenderCommandList::IsFlushRequested());
  EXPECT_TRUE(m_app.Warnings().empty());
}

std::atomic<int64_t> g_fakeNanoseconds{0};
// Every reading moves the clock on by one second.
int64_t SteppingClock() { return g_fakeNanoseconds.fetch_add(1000000000) + 1000000000; }

TEST_F(RenderCommandTest, UnservedFlushWarnsAfterFiveSeconds) {
  std::atomic<int> readings{0};
  m_host.draw = [&] {
    // The stepping clock goes in before the reset so that the flush measures its wait on it, and
    // the previous clock is restored before the callback returns.
    const timerClockSource_t previous = Timer_SetClockSource(SteppingClock);
    Timer_ResetClocks();
    qenRenderCommandList::FlushCommands();
    // The clock advances one second per reading, so its total in seconds is the number of
    // readings.
    readings = static_cast<int>(g_fakeNanoseconds.load() / 1000000000);
    Timer_SetClockSource(previous);
    Timer_ResetClocks();
  };
  StartGameThread();
  m_pGameThread->Wake();
  m_pGameThread->WaitIdle();  // never serves the flush
  EXPECT_EQ(m_app.Warnings(),
            std::vector<std::string>{
                "qenRenderCommandList::FlushCommands: Hanged for 5 seconds waiting on the main thread\n"});
  // Start at 0, then 1 s per check: the first reading above 4999 ms is the sixth.
  EXPECT_GE(readings.load(), 6);
  EXPECT_TRUE(qenRenderCommandList::IsFlushRequested());  // the request stays pending
}

TEST_F(RenderCommandTest, FencesCompleteWhenTheMainThreadReachesThem) {
  qenRenderCommandFence fence;
  std::atomic<bool> beforeExecute{true};
  std::atomic<bool> neverBegun{false};
  m_host.draw = [&] {
    // A fence that was never begun counts as complete, so waiting on it cannot block.
    neverBegun = fence.IsFenceComplete();
    fence.BeginFence();
    beforeExecute = fence.IsFenceComplete();
  };
  StartGameThread();
  RunGameFrame();
  EXPECT_TRUE(neverBegun.load());
  EXPECT_FALSE(beforeExecute.load());
  // The fence remembers the block its command was recorded into. It still equals the current index
  // because no swap has happened yet.
  EXPECT_EQ(fence.frame, qenRenderCommandList::GetCurrentIndex());

  std::atomic<bool> afterExecute{false};
  m_host.draw = [&] { afterExecute = fence.IsFenceComplete(); };
  // Swapping and executing on the main thread runs the command that the fence recorded, which is
  // what completes it. The next game frame then only asks for the result.
  qenRenderCommandList::SwapFrames();
  qenRenderCommandList::RunFrameCommands();
  RunGameFrame();
  EXPECT_TRUE(afterExecute.load());
}

TEST_F(RenderCommandTest, FencesOffTheGameThreadAreAssertions) {
  qenTest::AssertionCapture capture;
  qenRenderCommandFence fence;
  fence.BeginFence();
  EXPECT_EQ(fence.frame, -1);  // did nothing
  // Off the game thread the query asserts and answers false, although the fence was never begun.
  EXPECT_FALSE(fence.IsFenceComplete());
  // One entry comes from BeginFence and one from IsFenceComplete.
  EXPECT_EQ(capture.Conditions(), (std::vector<std::string>{"bInGameThread == true", "bInGameThread == true"}));
}

}  // namespace
