#pragma once
// The thread layer: the one object through which engine and game code starts threads,
// asks which thread it runs on, and uses mutexes and condition variables. Callers hold
// only opaque handles; records, mutexes and conditions are allocated and freed here.
//
// Every operation may be called from any thread. All mutexes are recursive and timed:
// a thread may lock a mutex it already holds and must unlock it as often. When a work
// thread takes its own mutex and a signal's mutex, its own comes first.
//
// A thread record lives from CreateThread until JoinThread, or, after a successful
// DetachThread, until its function returns (the thread then frees it itself).

#include <atomic>
#include <cstdint>

typedef struct qenThread_s* qenThreadHandle;
typedef struct qenMutex_s* qenMutexHandle;
typedef struct qenCondition_s* qenConditionHandle;

// Runs on the new thread; the result becomes the thread's exit code.
using qenThreadFunc_t = int32_t (*)(void* argument);

// Processor affinity and priorities; nothing of it is supported (every call answers -1).
class qenPlatformThreadAffinity {
 public:
  virtual ~qenPlatformThreadAffinity() = default;
  virtual int32_t GetProcessorCount() = 0;
  virtual int32_t GetCurrentProcessor() = 0;
  virtual int32_t SetThreadAffinity(qenThreadHandle thread, uint64_t mask) = 0;
  virtual int32_t SetThreadPriority(qenThreadHandle thread, int32_t priority) = 0;
};

class qenPlatformThread {
 public:
  virtual ~qenPlatformThread() = default;

  // Binds the calling thread as the main thread. The thread that runs the static
  // initialisers is bound before main; calling this again re-binds.
  virtual void InitMainThread() = 0;
  virtual bool IsInMainThread() = 0;
  // Whether the calling thread is the record's thread; a null record is an assertion.
  virtual bool IsCurrentThread(qenThreadHandle thread) = 0;

  // Starts `function(argument)` on a new thread whose name is `name` ("" for null; the
  // OS sees it cut to its own length limit). Null when the thread cannot be started.
  virtual qenThreadHandle CreateThread(const char* name, void* argument, qenThreadFunc_t function) = 0;
  // The name given at creation ("" when none was given); null for a null record.
  virtual const char* GetThreadName(qenThreadHandle thread) = 0;
  // Waits for the thread to end, stores its exit code (-1 if its function never
  // returned) when `exitCode` is given and frees the record. A thread must not join itself.
  virtual void JoinThread(qenThreadHandle thread, int32_t* exitCode) = 0;
  // Asks the thread to free its own record when its function returns. True on success:
  // the caller must not touch the record again. False (also for null) when the thread
  // has already finished: the caller must then JoinThread.
  virtual bool DetachThread(qenThreadHandle thread) = 0;
  // Gives up the rest of the time slice.
  virtual void Yield() = 0;

  // A new recursive mutex with timed locking; null on failure.
  virtual qenMutexHandle CreateMutex() = 0;
  // Blocks until locked and returns 0. With `tryLock`: 0 when locked, 1 when another
  // thread holds it. -1 for a null mutex or a failure.
  virtual int32_t LockMutex(qenMutexHandle mutex, bool tryLock = false) = 0;
  // 0; -1 for a null mutex.
  virtual int32_t UnlockMutex(qenMutexHandle mutex) = 0;
  virtual void DestroyMutex(qenMutexHandle mutex) = 0;

  // A condition usable with any of our mutexes; null on failure.
  virtual qenConditionHandle CreateCondition() = 0;
  virtual void DestroyCondition(qenConditionHandle condition) = 0;
  // Wake one waiter / every waiter. 0; -1 for a null condition.
  virtual int32_t SignalCondition(qenConditionHandle condition) = 0;
  virtual int32_t BroadcastCondition(qenConditionHandle condition) = 0;
  // The caller holds `mutex` exactly once. Waits until notified (0) or, unless `forever`
  // is set, until `milliseconds` have passed (1; 0 ms times out at once). -1 for a null
  // condition or mutex, or a failure. The mutex is held again on return. A wake-up may
  // be spurious: callers re-check their own state.
  virtual int32_t WaitCondition(qenConditionHandle condition, qenMutexHandle mutex, uint32_t milliseconds,
                                bool forever) = 0;

  virtual qenPlatformThreadAffinity* GetAffinity() = 0;
};

namespace qenPlatform {
// The thread layer. Points at the process's one instance from before main; tests may
// point it elsewhere and must restore it.
extern qenPlatformThread* cThread;
}  // namespace qenPlatform

// Holds a mutex for the lifetime of the object (recursion is allowed).
class qenScopedMutexLock {
 public:
  explicit qenScopedMutexLock(qenMutexHandle mutex) : m_pMutex(mutex) {
    qenPlatform::cThread->LockMutex(m_pMutex);
  }
  ~qenScopedMutexLock() { qenPlatform::cThread->UnlockMutex(m_pMutex); }
  qenScopedMutexLock(const qenScopedMutexLock&) = delete;
  qenScopedMutexLock& operator=(const qenScopedMutexLock&) = delete;

 private:
  qenMutexHandle m_pMutex;
};

// A process-wide mutex made on first use. A spin flag guards its creation so that threads
// racing on first use agree on one mutex; it can live in constant-initialised storage and
// is never destroyed, since code may lock it while the process ends.
class qenLazyMutex {
 public:
  constexpr qenLazyMutex() = default;
  qenLazyMutex(const qenLazyMutex&) = delete;
  qenLazyMutex& operator=(const qenLazyMutex&) = delete;

  qenMutexHandle Get() {
    qenMutexHandle mutex = m_mutex.load(std::memory_order_acquire);
    if (mutex != nullptr) {
      return mutex;
    }
    int32_t expected = 0;
    while (!m_spin.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
      expected = 0;
    }
    mutex = m_mutex.load(std::memory_order_relaxed);
    if (mutex == nullptr) {
      mutex = qenPlatform::cThread->CreateMutex();
      m_mutex.store(mutex, std::memory_order_release);
    }
    m_spin.store(0, std::memory_order_release);
    return mutex;
  }

 private:
  std::atomic<int32_t> m_spin{0};
  std::atomic<qenMutexHandle> m_mutex{nullptr};
};
