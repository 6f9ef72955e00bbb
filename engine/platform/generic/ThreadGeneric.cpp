/*
 * Implements the thread layer on std::thread, a recursive timed mutex and an any-lock condition
 * variable, each wrapped in a heap record that the caller holds as an opaque handle. CreateThread
 * starts Trampoline on the new thread, which names it, runs the caller's function and stores the
 * exit code. Trampoline and DetachThread then compete over the record's release state, which
 * decides whether the thread frees its own record or leaves it for JoinThread. Exceptions from
 * starting threads, locking and waiting are turned into null or -1 results.
 */
#include "engine/platform/generic/ThreadGeneric.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "engine/common/Assert.h"
#include "engine/common/NeverDestroyed.h"

struct qenThread_s {
  int32_t threadId = 0;
  std::thread* pThread = nullptr;
  // Stays -1 until the thread's function has returned.
  int32_t exitCode = -1;
  // The only field both sides change: who frees the record is settled by exchanging it.
  std::atomic<int32_t> releaseState{qenPlatformThreadGeneric::RELEASE_RUNNING};
  std::string name;
  void* argument = nullptr;
  qenThreadFunc_t function = nullptr;
};

struct qenMutex_s {
  std::recursive_timed_mutex mutex;
};

struct qenCondition_s {
  std::condition_variable_any condition;
};

namespace {

// Constant-initialised, so BindMainThread already finds a usable object although it runs before
// the ordinary static initialisers.
constinit qenNeverDestroyed<qenPlatformThreadWindows> s_threadLayerStorage;
constinit qenNeverDestroyed<qenPlatformThreadAffinityGeneric> s_affinityStorage;
constinit qenPlatformThreadWindows& s_threadLayer = s_threadLayerStorage.object;
constinit qenPlatformThreadAffinityGeneric& s_affinity = s_affinityStorage.object;

// Before every ordinary static initialiser, so that any of them may ask for the main thread.
__attribute__((constructor(101))) void BindMainThread() { s_threadLayer.InitMainThread(); }

}  // namespace

namespace qenPlatform {
constinit qenPlatformThread* cThread = &s_threadLayer;
}

int32_t qenPlatformThreadGeneric::CurrentThreadId() {
  // Cached per thread, so the system call is made once for each thread that asks.
  static thread_local int32_t t_id = static_cast<int32_t>(syscall(SYS_gettid));
  return t_id;
}

void qenPlatformThreadGeneric::MakeSystemThreadName(const char* name, char out[16]) {
  size_t length = name ? strnlen(name, 15) : 0;
  // Do not leave half a UTF-8 sequence behind.
  if (name && name[length] != '\0') {
    // name[length] is the first byte left out. While it is a continuation byte (10xxxxxx), the cut
    // lies inside a character and moves back. With 14 ASCII letters and then a two-byte character,
    // length starts at 15, name[15] is a continuation byte, and the cut stops at 14, before the
    // lead byte.
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
      length--;
    }
  }
  if (length) {
    memcpy(out, name, length);
  }
  out[length] = '\0';
}

void qenPlatformThreadGeneric::InitMainThread() { m_nMainThreadId.store(CurrentThreadId()); }

bool qenPlatformThreadGeneric::IsInMainThread() { return m_nMainThreadId.load() == CurrentThreadId(); }

bool qenPlatformThreadGeneric::IsCurrentThread(qenThreadHandle thread) {
  QEN_ASSERT(thread);
  if (!thread || !thread->pThread) {
    return false;
  }
  // Compares the library's ids, because threadId is written by the new thread itself and may still
  // be 0 just after CreateThread returns.
  return thread->pThread->get_id() == std::this_thread::get_id();
}

int32_t qenPlatformThreadGeneric::GetReleaseState(qenThreadHandle thread) {
  return thread ? thread->releaseState.load() : -1;
}

void qenPlatformThreadGeneric::FreeRecord(localThread_s* record) {
  delete record->pThread;
  delete record;
}

void qenPlatformThreadGeneric::Trampoline(localThread_s* record) {
  record->threadId = CurrentThreadId();
  char systemName[16];
  MakeSystemThreadName(record->name.c_str(), systemName);
  if (systemName[0]) {
    pthread_setname_np(pthread_self(), systemName);
  }

  record->exitCode = record->function(record->argument);

  // Succeeds only if DetachThread has not changed the state yet. From then on DetachThread fails
  // and the record belongs to whoever joins.
  int32_t expected = RELEASE_RUNNING;
  if (record->releaseState.compare_exchange_strong(expected, RELEASE_FINISHED)) {
    return;  // the record waits for JoinThread
  }
  // DetachThread came first, so nobody else will free the record and this thread has to do it as
  // its last step.
  expected = RELEASE_ON_EXIT;
  if (record->releaseState.compare_exchange_strong(expected, RELEASE_SELF)) {
    try {
      // Destroying a std::thread that is still joinable terminates the program, so it must be
      // detached before FreeRecord deletes it.
      record->pThread->detach();
    } catch (...) {
    }
    FreeRecord(record);
  }
}

qenThreadHandle qenPlatformThreadGeneric::CreateThread(const char* name, void* argument,
                                                       qenThreadFunc_t function) {
  localThread_s* record = nullptr;
  try {
    record = new localThread_s;
    record->name = name ? name : "";
    record->argument = argument;
    record->function = function;
    // The record is published to anyone else only through our return value, so the
    // new thread cannot reach the fields set below before they are written.
    record->pThread = new std::thread(Trampoline, record);
  } catch (...) {
    if (record) {
      // pThread is still null when starting the thread failed, and deleting null does nothing.
      delete record->pThread;
      delete record;
    }
    return nullptr;
  }
  return record;
}

const char* qenPlatformThreadGeneric::GetThreadName(qenThreadHandle thread) {
  if (!thread) {
    return nullptr;
  }
  return thread->name.c_str();
}

void qenPlatformThreadGeneric::JoinThread(qenThreadHandle thread, int32_t* exitCode) {
  if (!thread) {
    return;
  }
  // A thread cannot wait for its own end, so a call from the record's own thread returns without
  // joining or freeing.
  if (thread->pThread && thread->pThread->joinable()) {
    if (thread->pThread->get_id() == std::this_thread::get_id()) {
      // Freeing the record under our own feet would leave the trampoline on freed memory.
      QEN_ASSERT(!IsCurrentThread(thread));
      return;
    }
    try {
      thread->pThread->join();
    } catch (...) {
    }
  }
  // Read after join(), which makes the thread's write visible here, and before FreeRecord destroys
  // the field.
  if (exitCode) {
    *exitCode = thread->exitCode;
  }
  FreeRecord(thread);
}

bool qenPlatformThreadGeneric::DetachThread(qenThreadHandle thread) {
  if (!thread) {
    return false;
  }
  // Only one of this exchange and the first one in Trampoline can take the record out of
  // RELEASE_RUNNING. If the function has already returned, the state is RELEASE_FINISHED, the
  // exchange fails and the caller still has to join.
  int32_t expected = RELEASE_RUNNING;
  return thread->releaseState.compare_exchange_strong(expected, RELEASE_ON_EXIT);
}

void qenPlatformThreadGeneric::Yield() { std::this_thread::yield(); }

qenMutexHandle qenPlatformThreadGeneric::CreateMutex() { return new (std::nothrow) qenMutex_s; }

int32_t qenPlatformThreadGeneric::LockMutex(qenMutexHandle mutex, bool tryLock) {
  if (!mutex) {
    return -1;
  }
  // The standard mutex reports a failed lock by throwing, which becomes -1 here.
  try {
    if (tryLock) {
      return mutex->mutex.try_lock() ? 0 : 1;
    }
    mutex->mutex.lock();
    return 0;
  } catch (...) {
    return -1;
  }
}

// The calling thread must hold the mutex. Each call undoes one LockMutex, so other threads get in
// only after the last level is released.
int32_t qenPlatformThreadGeneric::UnlockMutex(qenMutexHandle mutex) {
  if (!mutex) {
    return -1;
  }
  mutex->mutex.unlock();
  return 0;
}

void qenPlatformThreadGeneric::DestroyMutex(qenMutexHandle mutex) { delete mutex; }

qenConditionHandle qenPlatformThreadGeneric::CreateCondition() {
  // A non-throwing new would not be enough here, since the condition variable's constructor can
  // itself throw.
  try {
    return new qenCondition_s;
  } catch (...) {
    return nullptr;
  }
}

void qenPlatformThreadGeneric::DestroyCondition(qenConditionHandle condition) { delete condition; }

int32_t qenPlatformThreadGeneric::SignalCondition(qenConditionHandle condition) {
  if (!condition) {
    return -1;
  }
  condition->condition.notify_one();
  return 0;
}

int32_t qenPlatformThreadGeneric::BroadcastCondition(qenConditionHandle condition) {
  if (!condition) {
    return -1;
  }
  condition->condition.notify_all();
  return 0;
}

int32_t qenPlatformThreadGeneric::WaitCondition(qenConditionHandle condition, qenMutexHandle mutex,
                                                uint32_t milliseconds, bool forever) {
  if (!condition || !mutex) {
    return -1;
  }
  // Takes over the lock the caller already holds instead of locking again. The wait unlocks just
  // one level, so with a second level held, other threads could not get the mutex to change the
  // state being waited for.
  std::unique_lock<std::recursive_timed_mutex> lock(mutex->mutex, std::adopt_lock);
  int32_t result = 0;
  try {
    if (forever) {
      condition->condition.wait(lock);
    } else {
      // A deadline in the past for 0 ms: an immediate time-out unless a notification
      // is already on its way.
      std::chrono::system_clock::time_point deadline{};
      if (milliseconds) {
        deadline = std::chrono::system_clock::now() + std::chrono::milliseconds(milliseconds);
      }
      result = condition->condition.wait_until(lock, deadline) == std::cv_status::timeout ? 1 : 0;
    }
  } catch (...) {
    result = -1;
  }
  lock.release();  // the caller still owns its one lock
  return result;
}

qenPlatformThreadAffinity* qenPlatformThreadGeneric::GetAffinity() { return &s_affinity; }
