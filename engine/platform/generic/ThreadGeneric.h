#pragma once
// The thread layer over the standard library's threads, recursive timed mutexes and
// any-lock condition variables. Only the layer itself and tests that need to stand in
// for it include this header; everything else goes through qenPlatform::cThread.

#include <atomic>
#include <cstdint>

#include "engine/platform/Thread.h"

class qenPlatformThreadAffinityGeneric : public qenPlatformThreadAffinity {
 public:
  int32_t GetProcessorCount() override { return -1; }
  int32_t GetCurrentProcessor() override { return -1; }
  int32_t SetThreadAffinity(qenThreadHandle, uint64_t) override { return -1; }
  int32_t SetThreadPriority(qenThreadHandle, int32_t) override { return -1; }
};

class qenPlatformThreadGeneric : public qenPlatformThread {
 public:
  // The per-thread record behind a qenThreadHandle.
  using localThread_s = qenThread_s;

  // Release states of a record.
  static constexpr int32_t RELEASE_RUNNING = 0;
  static constexpr int32_t RELEASE_ON_EXIT = 1;
  static constexpr int32_t RELEASE_FINISHED = 2;
  static constexpr int32_t RELEASE_SELF = 3;

  void InitMainThread() override;
  bool IsInMainThread() override;
  bool IsCurrentThread(qenThreadHandle thread) override;
  qenThreadHandle CreateThread(const char* name, void* argument, qenThreadFunc_t function) override;
  const char* GetThreadName(qenThreadHandle thread) override;
  void JoinThread(qenThreadHandle thread, int32_t* exitCode) override;
  bool DetachThread(qenThreadHandle thread) override;
  void Yield() override;
  qenMutexHandle CreateMutex() override;
  int32_t LockMutex(qenMutexHandle mutex, bool tryLock = false) override;
  int32_t UnlockMutex(qenMutexHandle mutex) override;
  void DestroyMutex(qenMutexHandle mutex) override;
  qenConditionHandle CreateCondition() override;
  void DestroyCondition(qenConditionHandle condition) override;
  int32_t SignalCondition(qenConditionHandle condition) override;
  int32_t BroadcastCondition(qenConditionHandle condition) override;
  int32_t WaitCondition(qenConditionHandle condition, qenMutexHandle mutex, uint32_t milliseconds,
                        bool forever) override;
  qenPlatformThreadAffinity* GetAffinity() override;

  // A record's release state (one of the RELEASE_ values); -1 for a null record.
  static int32_t GetReleaseState(qenThreadHandle thread);
  // The identifier this layer gives the calling thread (the OS thread id).
  static int32_t CurrentThreadId();
  // The OS-visible form of a thread name: cut to 15 bytes (the kernel keeps 16 with the
  // terminator), never inside a UTF-8 sequence.
  static void MakeSystemThreadName(const char* name, char out[16]);

 private:
  static void Trampoline(localThread_s* record);
  static void FreeRecord(localThread_s* record);

  std::atomic<int32_t> m_nMainThreadId{0};
};

// Changes nothing; it is the class the process's one instance is made of.
class qenPlatformThreadWindows : public qenPlatformThreadGeneric {};
