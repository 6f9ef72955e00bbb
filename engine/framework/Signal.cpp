/*
 * Builds an event from a mutex, a condition, a flag and a count of waiters. Raise either leaves
 * the event in the flag or passes it to a sleeping thread, and Wait first looks at the flag, then
 * sleeps. The mutex covers both, so Raise cannot slip in between a waiter's test and its sleep.
 */
#include "engine/framework/Signal.h"

#include "engine/common/Assert.h"

qenSignal::qenSignal(bool manualReset) : m_bManualReset(manualReset) {
  m_pMutex = qenPlatform::cThread->CreateMutex();
  m_pCondition = qenPlatform::cThread->CreateCondition();
}

qenSignal::~qenSignal() {
  qenPlatform::cThread->DestroyCondition(m_pCondition);
  qenPlatform::cThread->DestroyMutex(m_pMutex);
}

void qenSignal::Raise() {
  QEN_ASSERT(m_pMutex);
  if (!m_pMutex) {
    return;
  }
  qenPlatform::cThread->LockMutex(m_pMutex);
  if (m_bManualReset) {
    m_bSignalled = true;
    qenPlatform::cThread->BroadcastCondition(m_pCondition);
  } else if (m_nWaiters == 0) {
    m_bSignalled = true;
  } else {
    // The flag stays clear, since the woken thread takes this event.
    qenPlatform::cThread->SignalCondition(m_pCondition);
  }
  qenPlatform::cThread->UnlockMutex(m_pMutex);
}

void qenSignal::Clear() {
  QEN_ASSERT(m_pMutex);
  if (!m_pMutex) {
    return;
  }
  qenPlatform::cThread->LockMutex(m_pMutex);
  m_bSignalled = false;
  qenPlatform::cThread->UnlockMutex(m_pMutex);
}

bool qenSignal::Wait(int32_t milliseconds) {
  QEN_ASSERT(m_pMutex);
  if (!m_pMutex) {
    return false;
  }
  qenPlatform::cThread->LockMutex(m_pMutex);
  bool result;
  if (m_bSignalled) {
    if (!m_bManualReset) {
      m_bSignalled = false;
    }
    result = true;
  } else {
    m_nWaiters++;
    const bool forever = milliseconds < 0;
    // The condition releases the mutex while sleeping, which lets Raise in; zero means woken, not
    // timed out.
    const int32_t wait = qenPlatform::cThread->WaitCondition(
        m_pCondition, m_pMutex, forever ? 0u : static_cast<uint32_t>(milliseconds), forever);
    m_nWaiters--;
    result = wait == 0;
  }
  qenPlatform::cThread->UnlockMutex(m_pMutex);
  return result;
}
