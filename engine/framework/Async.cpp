/*
 * Counts the running tasks, starts their threads and builds shared buffers on the C heap. The
 * header's LaunchAsync raises the count before it starts a thread, and the task's entry function
 * lowers it as its last step. Buffers come from calloc or malloc, which matches the free in the
 * destructor.
 */
#include "engine/framework/Async.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace qenAsync {

namespace {
std::atomic<int32_t> s_runningTasks{0};
}

void TaskStarted() { s_runningTasks.fetch_add(1); }
void TaskFinished() { s_runningTasks.fetch_sub(1); }
int32_t GetRunningTaskCount() { return s_runningTasks.load(); }

qenThreadHandle StartTaskThread(void* task, qenThreadFunc_t entry) {
  return qenPlatform::cThread->CreateThread("async_anonymous", task, entry);
}

}  // namespace qenAsync

qenSharedBuffer::~qenSharedBuffer() { free(m_pData); }

namespace {

// Takes over data: it ends up in the returned buffer, or is freed here when the record cannot be
// allocated.
qenSharedPtr<qenSharedBuffer> WrapBuffer(void* data, uint64_t size) {
  if (!data) {
    return qenSharedPtr<qenSharedBuffer>();
  }
  qenSharedBuffer* buffer = new (std::nothrow) qenSharedBuffer(data, size);
  if (!buffer) {
    free(data);
    return qenSharedPtr<qenSharedBuffer>();
  }
  return qenSharedPtr<qenSharedBuffer>(buffer);
}

}  // namespace

qenSharedPtr<qenSharedBuffer> MakeSharedBuffer(uint64_t size) {
  // One byte at least, so that an empty buffer is still a valid block.
  return WrapBuffer(calloc(size ? size : 1, 1), size);
}

qenSharedPtr<qenSharedBuffer> MakeSharedBufferUninitialized(uint64_t size) {
  return WrapBuffer(malloc(size ? size : 1), size);
}
