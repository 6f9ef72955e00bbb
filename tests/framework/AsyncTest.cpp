/*
 * Exercises background tasks and the promise and future pair that carries their results, plus the
 * shared byte buffers. Tasks go through LaunchAsync, which hands back a future whose Get waits for
 * the value. The thread layer is a process-wide pointer, so one test swaps in a layer that starts
 * no threads and must put the old one back. The protocol tests compare the exact assertion
 * conditions recorded by a capture object, in the order they fire.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/framework/Async.h"
#include "engine/platform/generic/ThreadGeneric.h"
#include "tests/support/QenTest.h"

namespace {

using namespace std::chrono_literals;

// Waits until no task thread of an earlier launch still uses the thread layer.
bool NoTaskRunning() {
  // Polls up to 10000 times with a 1 ms sleep, so a stuck task makes this return false after ten
  // seconds or more instead of hanging the run.
  for (int i = 0; i < 10000; i++) {
    if (qenAsync::GetRunningTaskCount() == 0) {
      return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

struct taskReport_t {
  std::string osName;
  bool inMain = true;
};

TEST(LaunchAsync, RunsTheTaskOnAnAsyncThread) {
  qenFuture<taskReport_t> future = LaunchAsync([] {
    taskReport_t report;
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    report.osName = name;
    report.inMain = qenPlatform::cThread->IsInMainThread();
    return report;
  });
  ASSERT_TRUE(future.IsValid());
  taskReport_t report = future.Get();
  EXPECT_EQ(report.osName, "async_anonymous");
  EXPECT_FALSE(report.inMain);
}

bool OpenLike(std::string path, int size, std::atomic<int>* calls) {
  calls->fetch_add(1);
  return path == "movie/intro.ogv" && size == 3;
}

TEST(LaunchAsync, CopiesArgumentsAndHandsBackResults) {
  std::atomic<int> calls{0};
  std::vector<qenFuture<bool>> futures;
  for (int i = 0; i < 16; i++) {
    std::string path = i % 2 ? "movie/intro.ogv" : "movie/other.ogv";
    // The path is a loop local, so each task must own a copy, while calls is passed by pointer and
    // outlives the tasks because every future is read below.
    futures.push_back(LaunchAsync(OpenLike, path, 3, &calls));
  }  // the argument text is gone before the tasks run
  for (int i = 0; i < 16; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(futures[i].Get(), i % 2 == 1);
  }
  EXPECT_EQ(calls.load(), 16);
  EXPECT_TRUE(NoTaskRunning());
}

TEST(LaunchAsync, FinishedTaskGivesItsValueAtOnce) {
  qenFuture<int> future = LaunchAsync([] { return 42; });
  for (int i = 0; i < 10000 && !future.IsReady(); i++) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(future.IsReady());
  EXPECT_EQ(future.Get(), 42);
  // Reading does not consume the value, so a second Get returns it again.
  EXPECT_EQ(future.Get(), 42);
}

// A thread layer that cannot start threads.
class noThreads_t : public qenPlatformThreadWindows {
 public:
  qenThreadHandle CreateThread(const char*, void*, qenThreadFunc_t) override { return nullptr; }
};

TEST(LaunchAsync, RunsOnTheCallerWhenNoThreadStarts) {
  // A task still running from an earlier test could reach the thread layer while it is being
  // replaced, so the swap waits for the count to reach zero.
  ASSERT_TRUE(NoTaskRunning());
  noThreads_t noThreads;
  qenPlatformThread* previous = qenPlatform::cThread;
  qenPlatform::cThread = &noThreads;
  std::thread::id ranOn;
  qenFuture<bool> future = LaunchAsync([&ranOn] {
    ranOn = std::this_thread::get_id();
    return true;
  });
  // Restored before the assertions, because a failing ASSERT_TRUE returns at once and would leave
  // the global pointing at a destroyed local.
  qenPlatform::cThread = previous;
  ASSERT_TRUE(future.IsReady());
  EXPECT_TRUE(future.Get());
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(qenPromise, ValueCrossesThreads) {
  qenPromise<std::string> promise;
  qenFuture<std::string> future = promise.GetFuture();
  EXPECT_FALSE(future.IsReady());
  std::thread setter([&promise] {
    std::this_thread::sleep_for(10ms);
    promise.SetValue("done");
  });
  EXPECT_EQ(future.Get(), "done");
  setter.join();
}

TEST(qenPromise, BrokenProtocolAsserts) {
  qenTest::AssertionCapture capture;
  {
    qenPromise<int> promise;
    qenFuture<int> first = promise.GetFuture();
    // The second call asserts but still yields a future on the same state, which is why both read
    // 1 below.
    qenFuture<int> second = promise.GetFuture();
    EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"!m_bFutureRetrieved"});
    capture.Clear();

    promise.SetValue(1);
    promise.SetValue(2);  // dropped
    EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"!IsComplete()"});
    EXPECT_EQ(first.Get(), 1);
    EXPECT_EQ(second.Get(), 1);
    capture.Clear();
  }
  EXPECT_EQ(capture.Count(), 0u);

  {
    qenPromise<int> unfulfilled;
    qenFuture<int> future = unfulfilled.GetFuture();
    (void)future;
  }  // the future, then the promise, go away without a value
  EXPECT_EQ(capture.Conditions(),
            (std::vector<std::string>{"m_pState->IsComplete()", "m_pState->IsComplete()"}));
  capture.Clear();

  qenFuture<int> empty;
  EXPECT_EQ(empty.Get(), 0);
  EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"m_pState.IsValid()"});
}

TEST(qenSharedBuffer, MakesZeroedAndUninitialisedBlocks) {
  qenSharedPtr<qenSharedBuffer> zeroed = MakeSharedBuffer(4096);
  ASSERT_TRUE(zeroed.IsValid());
  EXPECT_EQ(zeroed->Size(), 4096u);
  const auto* bytes = static_cast<const unsigned char*>(zeroed->Data());
  for (int i = 0; i < 4096; i++) {
    ASSERT_EQ(bytes[i], 0) << i;
  }
  qenSharedPtr<qenSharedBuffer> raw = MakeSharedBufferUninitialized(100);
  ASSERT_TRUE(raw.IsValid());
  EXPECT_EQ(raw->Size(), 100u);
  memset(raw->Data(), 0xAB, 100);
  // The second reference keeps the block alive once raw is cleared.
  qenSharedPtr<qenSharedBuffer> copy = raw;
  raw = nullptr;
  EXPECT_EQ(static_cast<unsigned char*>(copy->Data())[99], 0xAB);
}

}  // namespace
