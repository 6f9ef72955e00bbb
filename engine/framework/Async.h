#pragma once
// One-shot asynchronous tasks with promises and futures, and shared memory buffers.
//
// LaunchAsync runs a function on a short-lived thread named "async_anonymous" and hands
// its result back through a future; the thread frees itself when the task is done and
// nobody joins it. A promise must be fulfilled before it goes away, and a future must
// not be dropped before its value is there: both are checked.
//
// A future's value is written before its state is marked complete and its signal
// raised, and read only after the state is seen complete, so the state needs no lock
// of its own beyond the signal's.

#include <atomic>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/common/Assert.h"
#include "engine/common/SharedPtr.h"
#include "engine/framework/Signal.h"
#include "engine/platform/Thread.h"

// The state a promise and its future share.
template <class T>
class qenFutureState {
 public:
  qenFutureState() : m_signal(true) {}

  bool IsComplete() const { return m_bCompleted.load(std::memory_order_acquire); }

  void Complete(T value) {
    m_value = std::move(value);
    m_bCompleted.store(true, std::memory_order_release);
    m_signal.Raise();
  }

  // Waits until the state is complete, then gives the value.
  const T& Get() {
    while (!IsComplete()) {
      m_signal.Wait(qenSignal::WAIT_INFINITE);
    }
    return m_value;
  }

 private:
  qenSignal m_signal;  // manual reset: once raised it stays raised
  std::atomic<bool> m_bCompleted{false};
  T m_value{};
};

template <class T>
class qenFuture {
 public:
  qenFuture() = default;
  explicit qenFuture(qenSharedPtr<qenFutureState<T>> state) : m_pState(std::move(state)) {}
  qenFuture(qenFuture&&) noexcept = default;
  qenFuture& operator=(qenFuture&& other) noexcept {
    CheckComplete();
    m_pState = std::move(other.m_pState);
    return *this;
  }
  qenFuture(const qenFuture&) = delete;
  qenFuture& operator=(const qenFuture&) = delete;
  ~qenFuture() { CheckComplete(); }

  bool IsValid() const { return m_pState.IsValid(); }
  bool IsReady() const { return m_pState.IsValid() && m_pState->IsComplete(); }

  // Waits for the value; a future without a state is an assertion and gives T().
  T Get() {
    QEN_ASSERT(m_pState.IsValid());
    if (!m_pState.IsValid()) {
      return T();
    }
    return m_pState->Get();
  }

 private:
  void CheckComplete() {
    if (m_pState.IsValid()) {
      QEN_ASSERT(m_pState->IsComplete());
    }
  }

  qenSharedPtr<qenFutureState<T>> m_pState;
};

template <class T>
class qenPromise {
 public:
  // A new state: signal created, manual-reset and clear; not complete.
  qenPromise() : m_pState(new qenFutureState<T>()) {}
  qenPromise(qenPromise&& other) noexcept
      : m_pState(std::move(other.m_pState)), m_bFutureRetrieved(other.m_bFutureRetrieved) {}
  qenPromise& operator=(qenPromise&& other) noexcept {
    CheckComplete();
    m_pState = std::move(other.m_pState);
    m_bFutureRetrieved = other.m_bFutureRetrieved;
    return *this;
  }
  qenPromise(const qenPromise&) = delete;
  qenPromise& operator=(const qenPromise&) = delete;
  ~qenPromise() { CheckComplete(); }

  // The one future of this promise.
  qenFuture<T> GetFuture() {
    QEN_ASSERT(!m_bFutureRetrieved);
    QEN_ASSERT(m_pState.IsValid());
    m_bFutureRetrieved = true;
    return qenFuture<T>(m_pState);
  }

  // Completes the state; a value is set once only (a second one is dropped).
  void SetValue(T value) {
    QEN_ASSERT(m_pState.IsValid());
    if (!m_pState.IsValid()) {
      return;
    }
    QEN_ASSERT(!IsComplete());
    if (IsComplete()) {
      return;
    }
    m_pState->Complete(std::move(value));
  }

  bool IsComplete() const { return m_pState.IsValid() && m_pState->IsComplete(); }

 private:
  void CheckComplete() {
    if (m_pState.IsValid()) {
      QEN_ASSERT(m_pState->IsComplete());
    }
  }

  qenSharedPtr<qenFutureState<T>> m_pState;
  bool m_bFutureRetrieved = false;
};

namespace qenAsync {

// Starts the thread that runs a task record; null when no thread could be started.
qenThreadHandle StartTaskThread(void* task, qenThreadFunc_t entry);
// Bracket a task from its launch to the last thing its thread does with it.
void TaskStarted();
void TaskFinished();
// Tasks launched whose threads have not yet finished with them; 0 means no task thread
// touches the engine any more (tests wait for it before replacing services).
int32_t GetRunningTaskCount();

// What one launch hands to its thread: the function, copies of its arguments, the
// promise of the result and a future of the thread's own handle.
template <class R, class F, class... Args>
struct asyncTask_s {
  F function;
  std::tuple<Args...> arguments;
  qenPromise<R> result;
  qenFuture<qenThreadHandle> thread;

  static int32_t Entry(void* data) {
    QEN_ASSERT(data);
    if (!data) {
      return 0;
    }
    auto* task = static_cast<asyncTask_s*>(data);
    task->result.SetValue(std::apply(task->function, std::move(task->arguments)));
    // The launcher may not have our handle yet when the work is already done: wait for
    // it before asking to be released on exit.
    qenPlatform::cThread->DetachThread(task->thread.Get());
    delete task;
    TaskFinished();
    return 0;
  }
};

}  // namespace qenAsync

// Runs `function(arguments...)` on a new "async_anonymous" thread; the future gives its
// result. Arguments are copied (or moved) into the task. When no thread can be started
// the task runs at once on the calling thread, so the future is complete either way.
template <class F, class... Args>
auto LaunchAsync(F&& function, Args&&... arguments)
    -> qenFuture<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>> {
  using result_t = std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>;
  static_assert(!std::is_void_v<result_t>, "an asynchronous task returns a value");
  using task_t = qenAsync::asyncTask_s<result_t, std::decay_t<F>, std::decay_t<Args>...>;

  qenPromise<result_t> result;
  qenFuture<result_t> future = result.GetFuture();
  qenPromise<qenThreadHandle> handle;
  qenAsync::TaskStarted();
  auto* task = new task_t{std::forward<F>(function),
                          std::tuple<std::decay_t<Args>...>(std::forward<Args>(arguments)...),
                          std::move(result), handle.GetFuture()};
  qenThreadHandle thread = qenAsync::StartTaskThread(task, &task_t::Entry);
  handle.SetValue(thread);
  if (!thread) {
    task_t::Entry(task);
  }
  return future;
}

// A plain block of memory from the process heap, freed with its last shared reference.
class qenSharedBuffer {
 public:
  qenSharedBuffer(void* data, uint64_t size) : m_pData(data), m_nSize(size) {}
  ~qenSharedBuffer();
  qenSharedBuffer(const qenSharedBuffer&) = delete;
  qenSharedBuffer& operator=(const qenSharedBuffer&) = delete;

  void* Data() const { return m_pData; }
  uint64_t Size() const { return m_nSize; }

 private:
  void* m_pData;
  uint64_t m_nSize;
};

// Null when the memory cannot be had.
qenSharedPtr<qenSharedBuffer> MakeSharedBuffer(uint64_t size);
qenSharedPtr<qenSharedBuffer> MakeSharedBufferUninitialized(uint64_t size);
