// The hand-over between the game thread, which records, and the main thread, which swaps
// and executes, driven the way the main loop drives it. Runs under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "engine/rendering/RenderCommands.h"
#include "tests/rendering/RenderTestSupport.h"

namespace {

using qenTest::RenderCommandTest;

TEST_F(RenderCommandTest, EveryRecordedCommandRunsOnceInOrderOnTheMainThread) {
  constexpr int kFrames = 12;
  constexpr int kPerFrame = 200;
  std::vector<int> ran;  // touched only by the main thread, inside command bodies
  std::atomic<int> wrongThread{0};
  std::atomic<int> flushMismatch{0};
  int frame = 0;  // the game thread's own frame counter
  int destroyed = 0;

  struct counted_t {
    int* pCount;
    explicit counted_t(int* count) : pCount(count) {}
    counted_t(counted_t&& other) noexcept : pCount(other.pCount) { other.pCount = nullptr; }
    ~counted_t() {
      if (pCount) {
        (*pCount)++;
      }
    }
  };

  m_host.draw = [&] {
    for (int i = 0; i < kPerFrame; i++) {
      const int value = frame * kPerFrame + i;
      EnqueueRenderCommand([&ran, &wrongThread, value, c = counted_t(&destroyed)] {
        if (!qenPlatform::cThread->IsInMainThread()) {
          wrongThread++;
        }
        ran.push_back(value);
      });
      // Every third frame asks for a flush halfway: what was recorded so far has run
      // when it returns, on the main thread.
      if (frame % 3 == 1 && i == kPerFrame / 2) {
        std::atomic<int> seen{0};
        EnqueueRenderCommand([&seen, &ran] { seen = static_cast<int>(ran.size()); });
        qenRenderCommandList::FlushCommands();
        if (seen.load() != frame * kPerFrame + i + 1) {
          flushMismatch++;
        }
      }
    }
    frame++;
  };

  StartGameThread();
  for (int pass = 0; pass < kFrames; pass++) {
    // The main loop's order: swap while the game thread is idle, wake it, execute the
    // previous frame's commands, then wait for the frame while serving flushes.
    qenRenderCommandList::SwapFrames();
    m_pGameThread->Wake();
    qenRenderCommandList::RunFrameCommands();
    m_pGameThread->WaitForFrame();
  }
  qenRenderCommandList::SwapFrames();
  qenRenderCommandList::RunFrameCommands();

  std::vector<int> expected(kFrames * kPerFrame);
  for (int i = 0; i < kFrames * kPerFrame; i++) {
    expected[i] = i;
  }
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(destroyed, kFrames * kPerFrame);
  EXPECT_EQ(wrongThread.load(), 0);
  EXPECT_EQ(flushMismatch.load(), 0);
  EXPECT_TRUE(m_app.Warnings().empty());
}

}  // namespace
