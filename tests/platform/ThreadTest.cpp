/*
 * Checks the platform thread layer: creating, naming, joining and detaching threads, recursive
 * mutexes, conditions, and use of the services while the process exits. The tests hand a thread
 * function a pointer to data on the test's own stack. Where a thread needs its own handle, the
 * creator publishes it through an atomic after CreateThread returns, and the thread spins until it
 * is there. Results come back through the same data or the exit code, so the test has to join the
 * thread, or wait for its last store, before that data goes out of scope.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/Thread.h"
#include "engine/platform/Timer.h"
#include "engine/platform/generic/ThreadGeneric.h"
#include "tests/support/QenTest.h"

namespace {

using namespace std::chrono_literals;
using clock_t_ = std::chrono::steady_clock;

qenPlatformThread* T() { return qenPlatform::cThread; }

// Spins (yielding) until `done` holds or a generous limit passes.
template <class Pred>
bool WaitFor(Pred done, std::chrono::milliseconds limit = 10s) {
  const auto end = clock_t_::now() + limit;
  // The condition is tested before the clock, so one that already holds succeeds whatever the
  // limit. Returning false at the limit lets the caller's assertion fail instead of hanging the
  // run.
  while (!done()) {
    if (clock_t_::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Shared between a test and ProbeThread. The flags start with the opposite of the expected values,
// so a thread that did not run cannot pass. osName and result need no atomics: result is set
// before the thread starts, and osName is read after the join.
struct probe_t {
  std::atomic<qenThreadHandle> self{nullptr};
  std::atomic<bool> inMain{true};
  std::atomic<bool> isCurrent{false};
  std::string osName;
  int32_t result = 0;
};

int32_t ProbeThread(void* argument) {
  auto* probe = static_cast<probe_t*>(argument);
  probe->inMain = T()->IsInMainThread();
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  probe->osName = name;
  qenThreadHandle self;
  // The thread may run before CreateThread has returned its handle to the creator, so it waits for
  // the handle to be published.
  while ((self = probe->self.load()) == nullptr) {
    std::this_thread::yield();
  }
  probe->isCurrent = T()->IsCurrentThread(self);
  return probe->result;
}

TEST(qenPlatformThread, RunsNamedThreadAndJoinsWithExitCode) {
  EXPECT_TRUE(T()->IsInMainThread());

  probe_t probe;
  probe.result = 1234;
  // The name has 17 characters. The record returns all of them, while the name seen by the OS ends
  // after "qthread_job_123".
  qenThreadHandle thread = T()->CreateThread("qthread_job_12345", &probe, ProbeThread);
  ASSERT_NE(thread, nullptr);
  EXPECT_STREQ(T()->GetThreadName(thread), "qthread_job_12345");
  EXPECT_FALSE(T()->IsCurrentThread(thread));
  // Without this store ProbeThread would spin forever and the join below would hang.
  probe.self = thread;

  int32_t exitCode = 0;
  T()->JoinThread(thread, &exitCode);
  EXPECT_EQ(exitCode, 1234);
  EXPECT_FALSE(probe.inMain);
  EXPECT_TRUE(probe.isCurrent);
  // The OS keeps 15 bytes of a name.
  EXPECT_EQ(probe.osName, "qthread_job_123");
}

TEST(qenPlatformThread, UnnamedThreadAndNullRecords) {
  probe_t probe;
  qenThreadHandle thread = T()->CreateThread(nullptr, &probe, ProbeThread);
  ASSERT_NE(thread, nullptr);
  EXPECT_STREQ(T()->GetThreadName(thread), "");
  probe.self = thread;
  T()->JoinThread(thread, nullptr);

  // A null record has no name at all and gives a null pointer, unlike the unnamed thread above,
  // which gives an empty string.
  EXPECT_EQ(T()->GetThreadName(nullptr), nullptr);
  EXPECT_FALSE(T()->DetachThread(nullptr));
  T()->JoinThread(nullptr, nullptr);

  // A null handle here raises an assertion as well as returning false; the capture collects the
  // text of the failed condition.
  qenTest::AssertionCapture capture;
  EXPECT_FALSE(T()->IsCurrentThread(nullptr));
  EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"thread"});
}

TEST(qenPlatformThread, SystemNameIsCutToTheLimitOnCharacterBoundaries) {
  struct row_t {
    const char* name;
    const char* expected;
  } rows[] = {
      {"", ""},
      {"game_thread", "game_thread"},
      {"async_anonymous", "async_anonymous"},  // exactly 15
      {"QenAudioThreadXY", "QenAudioThreadX"},
      {"abcdefghijklm\xC3\xA9xyz", "abcdefghijklm\xC3\xA9"},  // é ends at 15
      {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},        // é would be cut in half
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // Room for 15 bytes and the terminating zero. After 13 letters the two-byte é just fits; after
    // 14 it would need byte 16, so both of its bytes are dropped and 14 remain.
    char out[16];
    qenPlatformThreadGeneric::MakeSystemThreadName(row.name, out);
    EXPECT_STREQ(out, row.expected);
  }
}

struct detachProbe_t {
  std::atomic<qenThreadHandle> self{nullptr};
  std::atomic<bool> detached{false};
  std::atomic<bool> done{false};
};

int32_t SelfDetachingThread(void* argument) {
  auto* probe = static_cast<detachProbe_t*>(argument);
  qenThreadHandle self;
  while ((self = probe->self.load()) == nullptr) {
    std::this_thread::yield();
  }
  probe->detached = T()->DetachThread(self);
  // This store must come last: once done is true the test may leave the loop pass and destroy the
  // probe.
  probe->done = true;
  return 0;
}

int32_t ReturnSeven(void* argument) {
  static_cast<std::atomic<bool>*>(argument)->store(true);
  return 7;
}

// The threads of this process now.
size_t ThreadCount() {
  // Linux lists one directory entry per live thread here, so the number of entries is the number
  // of threads.
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                           std::filesystem::directory_iterator()));
}

TEST(qenPlatformThread, DetachBeforeTheEndReleasesTheRecordOnExit) {
  // Run under the leak checker: a record that is not freed by its thread shows up.
  const size_t before = ThreadCount();
  for (int i = 0; i < 8; i++) {
    detachProbe_t probe;
    qenThreadHandle thread = T()->CreateThread("detacher", &probe, SelfDetachingThread);
    ASSERT_NE(thread, nullptr);
    probe.self = thread;
    ASSERT_TRUE(WaitFor([&] { return probe.done.load(); }));
    EXPECT_TRUE(probe.detached);
  }
  // The last ones leave their trampolines before the test ends.
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= before; }));
}

TEST(qenPlatformThread, DetachAfterTheEndAsksForJoin) {
  std::atomic<bool> ran{false};
  qenThreadHandle thread = T()->CreateThread("finisher", &ran, ReturnSeven);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(WaitFor([&] { return ran.load(); }));
  // ran is set inside the thread function, before the layer has marked the record as finished.
  // Detaching on ran alone could still come too early and succeed, so the test waits for the state
  // itself.
  ASSERT_TRUE(WaitFor([&] {
    return qenPlatformThreadGeneric::GetReleaseState(thread) == qenPlatformThreadGeneric::RELEASE_FINISHED;
  }));
  // A false result means the thread has already ended and the record still belongs to the caller,
  // who must join it. The exit code is still there to collect.
  EXPECT_FALSE(T()->DetachThread(thread));
  int32_t exitCode = 0;
  T()->JoinThread(thread, &exitCode);
  EXPECT_EQ(exitCode, 7);
}

int32_t JoinsItself(void* argument) {
  auto* self = static_cast<std::atomic<qenThreadHandle>*>(argument);
  qenThreadHandle record;
  while ((record = self->load()) == nullptr) {
    std::this_thread::yield();
  }
  int32_t exitCode = 0;
  T()->JoinThread(record, &exitCode);  // refused: the record must outlive this function
  return 5;
}

TEST(qenPlatformThread, JoiningItselfIsRefusedAndKeepsTheRecord) {
  // The assertion is raised on the new thread and is still seen by this capture. The later join
  // from the test's thread gets exit code 5, which shows that the refused one did not consume the
  // record.
  qenTest::AssertionCapture capture;
  std::atomic<qenThreadHandle> self{nullptr};
  qenThreadHandle thread = T()->CreateThread("selfjoin", &self, JoinsItself);
  ASSERT_NE(thread, nullptr);
  self = thread;
  int32_t exitCode = 0;
  T()->JoinThread(thread, &exitCode);
  EXPECT_EQ(exitCode, 5);
  EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"!IsCurrentThread(thread)"});
}

struct mutexProbe_t {
  qenMutexHandle mutex;
  // Starts at a value that differs from the lock results tested here: 0 for taken, 1 for held
  // elsewhere and -1 for a null mutex.
  int32_t tryResult = -2;
};

int32_t TryLockOnce(void* argument) {
  auto* probe = static_cast<mutexProbe_t*>(argument);
  probe->tryResult = T()->LockMutex(probe->mutex, true);
  // Gives back what it took, so the probe leaves the mutex as it found it.
  if (probe->tryResult == 0) {
    T()->UnlockMutex(probe->mutex);
  }
  return 0;
}

// Asks from a second thread because the mutex is recursive: a try from the thread that holds it
// would succeed and prove nothing. The join makes it valid to keep the probe on this stack and to
// read its result.
int32_t TryLockFromThread(qenMutexHandle mutex) {
  mutexProbe_t probe{mutex};
  qenThreadHandle thread = T()->CreateThread("trylock", &probe, TryLockOnce);
  T()->JoinThread(thread, nullptr);
  return probe.tryResult;
}

TEST(qenPlatformThread, MutexesAreRecursiveAndTryLockable) {
  qenMutexHandle mutex = T()->CreateMutex();
  ASSERT_NE(mutex, nullptr);

  EXPECT_EQ(T()->LockMutex(mutex), 0);
  EXPECT_EQ(T()->LockMutex(mutex, true), 0);  // recursion
  EXPECT_EQ(TryLockFromThread(mutex), 1);
  EXPECT_EQ(T()->UnlockMutex(mutex), 0);
  EXPECT_EQ(TryLockFromThread(mutex), 1);  // still held once
  EXPECT_EQ(T()->UnlockMutex(mutex), 0);
  EXPECT_EQ(TryLockFromThread(mutex), 0);

  EXPECT_EQ(T()->LockMutex(nullptr), -1);
  EXPECT_EQ(T()->LockMutex(nullptr, true), -1);
  EXPECT_EQ(T()->UnlockMutex(nullptr), -1);
  T()->DestroyMutex(mutex);
  T()->DestroyMutex(nullptr);
}

TEST(qenPlatformThread, MutexSerialisesCounters) {
  struct shared_t {
    qenMutexHandle mutex;
    int64_t counter = 0;
  } shared{T()->CreateMutex()};
  // Captures nothing, so it converts to the plain function pointer that CreateThread takes; the
  // shared data travels through the argument.
  auto body = [](void* argument) -> int32_t {
    auto* s = static_cast<shared_t*>(argument);
    for (int i = 0; i < 20000; i++) {
      T()->LockMutex(s->mutex);
      // The nested lock makes the mutex recurse under contention. The counter is a plain integer,
      // so a lapse in exclusion could lose increments and leave the total below 4 × 20000 = 80000.
      T()->LockMutex(s->mutex);
      s->counter++;
      T()->UnlockMutex(s->mutex);
      T()->UnlockMutex(s->mutex);
    }
    return 0;
  };
  std::vector<qenThreadHandle> threads;
  for (int i = 0; i < 4; i++) {
    threads.push_back(T()->CreateThread("counter", &shared, body));
  }
  for (qenThreadHandle thread : threads) {
    T()->JoinThread(thread, nullptr);
  }
  EXPECT_EQ(shared.counter, 80000);
  T()->DestroyMutex(shared.mutex);
}

struct conditionProbe_t {
  qenMutexHandle mutex = T()->CreateMutex();
  qenConditionHandle condition = T()->CreateCondition();
  // waiting and go are guarded by the mutex. go counts the permits to leave that have not been
  // used yet. woken is atomic because it is raised after the mutex is released.
  int waiting = 0;
  int go = 0;
  std::atomic<int> woken{0};
  // Runs at the end of the test's scope, so threads using the probe must have been joined by then.
  ~conditionProbe_t() {
    T()->DestroyCondition(condition);
    T()->DestroyMutex(mutex);
  }
};

int32_t WaitForGo(void* argument) {
  auto* probe = static_cast<conditionProbe_t*>(argument);
  T()->LockMutex(probe->mutex);
  probe->waiting++;
  int32_t result = 0;
  // A wake-up alone is not enough: the thread leaves when it finds a permit or when the wait
  // reports an error. This covers spurious wake-ups and a signal that lets more than one thread
  // through.
  while (probe->go == 0 && result == 0) {
    result = T()->WaitCondition(probe->condition, probe->mutex, 0, true);
  }
  // Uses up one permit while still holding the mutex, so that with go at 1 a second woken thread
  // sees 0 and waits again.
  probe->go--;
  T()->UnlockMutex(probe->mutex);
  probe->woken++;
  return result;
}

int WaitingCount(conditionProbe_t& probe) {
  T()->LockMutex(probe.mutex);
  int n = probe.waiting;
  T()->UnlockMutex(probe.mutex);
  return n;
}

TEST(qenPlatformThread, ConditionSignalWakesOneAndBroadcastWakesAll) {
  conditionProbe_t probe;
  std::vector<qenThreadHandle> threads;
  for (int i = 0; i < 3; i++) {
    threads.push_back(T()->CreateThread("waiter", &probe, WaitForGo));
  }
  // A waiter raises the count under the mutex and gives the mutex up only inside WaitCondition.
  // Reading 3 under the same mutex therefore means that all three are waiting, and the signal
  // below cannot be lost.
  ASSERT_TRUE(WaitFor([&] { return WaitingCount(probe) == 3; }));

  T()->LockMutex(probe.mutex);
  probe.go = 1;
  T()->UnlockMutex(probe.mutex);
  EXPECT_EQ(T()->SignalCondition(probe.condition), 0);
  ASSERT_TRUE(WaitFor([&] { return probe.woken.load() == 1; }));

  T()->LockMutex(probe.mutex);
  // One permit for each of the two threads still waiting; with fewer, a join below would hang.
  probe.go = 2;
  T()->UnlockMutex(probe.mutex);
  EXPECT_EQ(T()->BroadcastCondition(probe.condition), 0);
  for (qenThreadHandle thread : threads) {
    int32_t exitCode = -1;
    T()->JoinThread(thread, &exitCode);
    EXPECT_EQ(exitCode, 0);
  }
  EXPECT_EQ(probe.woken.load(), 3);
}

TEST(qenPlatformThread, ConditionWaitTimesOut) {
  conditionProbe_t probe;
  T()->LockMutex(probe.mutex);
  // With the last argument false, a timeout of 0 gives up at once with 1; WaitForGo passes true
  // with the same 0 to wait without limit.
  EXPECT_EQ(T()->WaitCondition(probe.condition, probe.mutex, 0, false), 1);
  const auto start = clock_t_::now();
  EXPECT_EQ(T()->WaitCondition(probe.condition, probe.mutex, 30, false), 1);
  // Just an upper bound, kept wide so that a busy machine does not fail the test.
  EXPECT_LT(clock_t_::now() - start, 5s);
  // The mutex is held again, exactly once: another thread cannot take it.
  EXPECT_EQ(TryLockFromThread(probe.mutex), 1);
  T()->UnlockMutex(probe.mutex);
  EXPECT_EQ(TryLockFromThread(probe.mutex), 0);

  EXPECT_EQ(T()->WaitCondition(nullptr, probe.mutex, 0, false), -1);
  EXPECT_EQ(T()->WaitCondition(probe.condition, nullptr, 0, false), -1);
  EXPECT_EQ(T()->SignalCondition(nullptr), -1);
  EXPECT_EQ(T()->BroadcastCondition(nullptr), -1);
  T()->DestroyCondition(nullptr);
}

TEST(qenPlatformThread, AffinityIsUnsupported) {
  qenPlatformThreadAffinity* affinity = T()->GetAffinity();
  ASSERT_NE(affinity, nullptr);
  // The affinity object exists, but its calls answer -1, even for a null thread.
  EXPECT_EQ(affinity->GetProcessorCount(), -1);
  EXPECT_EQ(affinity->GetCurrentProcessor(), -1);
  EXPECT_EQ(affinity->SetThreadAffinity(nullptr, 1), -1);
  EXPECT_EQ(affinity->SetThreadPriority(nullptr, 1), -1);
}

}  // namespace

namespace {

// Set in the death test's child, so other runs exit without the delay. An atomic bool has no
// destructor to run, so the flag can still be read after static destruction.
std::atomic<bool> g_lingerAtExit{false};

// Runs after every static destructor of the program: the looping thread below then gets
// time to use the services once every ordinary static object is gone.
__attribute__((destructor)) void LingerAfterStaticDestruction() {
  if (g_lingerAtExit) {
    std::this_thread::sleep_for(100ms);
  }
}

// Threads still running while the process ends keep using the thread layer and the
// timer after every ordinary static object is gone.
TEST(qenPlatformThreadDeathTest, ServicesOutliveStaticDestructionAtExit) {
  // The threadsafe style runs the program anew for the child instead of going on in a fork of a
  // process that may already have had other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The thread holds a reference to the local started flag. That works because std::exit does not
  // unwind this block, so the flag stays alive while the detached thread keeps looping. A crash
  // during the exit would end the child by a signal instead of code 0 and fail the test.
  EXPECT_EXIT(
      {
        std::atomic<bool> started{false};
        std::thread([&started] {
          qenMutexHandle mutex = qenPlatform::cThread->CreateMutex();
          for (;;) {
            qenPlatform::cThread->LockMutex(mutex);
            qenPlatform::cThread->UnlockMutex(mutex);
            (void)qenPlatform::cThread->IsInMainThread();
            (void)qenPlatform::cTimer->GetPerformanceCounter();
            // Set after a full round, so the exit begins once each service has been used.
            started = true;
          }
        }).detach();
        while (!started) {
          std::this_thread::yield();
        }
        g_lingerAtExit = true;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
