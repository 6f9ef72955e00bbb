#include "engine/common/Delegate.h"

#include <utility>

qenDelegateCallbackBase::~qenDelegateCallbackBase() = default;

void AddDelegate(qenEventMap& map, const qenSharedPtr<qenDelegateCallbackBase>& delegate) {
  if (!delegate) {
    return;
  }
  // A delegate already in its chain would be linked after itself and firing would run
  // round in a circle for ever.
  const qenEventMap::node_t* existing = map.Find(delegate->m_eventName);
  bool alreadySubscribed = false;
  for (const qenDelegateCallbackBase* link = existing != nullptr ? existing->value.Get() : nullptr;
       link != nullptr && !alreadySubscribed; link = link->m_pNext.Get()) {
    alreadySubscribed = link == delegate.Get();
  }
  QEN_ASSERT(!alreadySubscribed);
  if (alreadySubscribed) {
    return;
  }
  // A delegate that was removed earlier may still lead to its old successors; those
  // links would make the new chain run into the old one (or round in a circle).
  delegate->m_pNext.Reset();
  delegate->m_pLast.Reset();

  if (existing == nullptr) {
    map.Add(delegate->m_eventName, delegate);
    return;
  }
  qenDelegateCallbackBase* first = existing->value.Get();
  if (!first->m_pNext) {
    first->m_pNext = delegate;
    first->m_pLast = delegate;
    return;
  }
  QEN_ASSERT(first->m_pLast.Get());
  if (!first->m_pLast) {
    return;
  }
  first->m_pLast->m_pNext = delegate;
  first->m_pLast = delegate;
}

qenDelegateCallbackBase* FindDelegate(const qenEventMap& map, const char* name) {
  qenEventMap::node_t* node = map.Find(name);
  return node != nullptr ? node->value.Get() : nullptr;
}

void RemoveDelegate(qenEventMap& map, const char* name, const void* owner) {
  qenEventMap::node_t* node = map.Find(name);
  if (node == nullptr) {
    return;
  }
  // Held until the end: the chain below must stay reachable while it is relinked.
  qenSharedPtr<qenDelegateCallbackBase> first = node->value;

  if (first->GetOwner() == owner) {
    qenSharedPtr<qenDelegateCallbackBase> successor = first->m_pNext;
    map.Remove(node);
    if (successor) {
      map.Add(successor->m_eventName, successor);
      if (successor->m_pNext) {
        successor->m_pLast = first->m_pLast;
      }
    }
    // The removed delegate keeps its next link for a walk that may be standing on it.
    first->m_pLast.Reset();
    return;
  }

  qenSharedPtr<qenDelegateCallbackBase> previous = first;
  for (qenSharedPtr<qenDelegateCallbackBase> current = first->m_pNext; current; current = current->m_pNext) {
    if (current->GetOwner() != owner) {
      previous = current;
      continue;
    }
    const bool wasLast = !current->m_pNext;
    if (previous == first) {
      // Without a successor the first delegate is alone again.
      first->m_pNext = current->m_pNext;
      if (wasLast) {
        first->m_pLast.Reset();
      }
    } else {
      previous->m_pNext = current->m_pNext;
      if (wasLast) {
        first->m_pLast = previous;
      }
    }
    // The removed delegate keeps its next link for a walk that may be standing on it.
    return;
  }
}

namespace {

template <int N>
qenEventMap& EventMap() {
  static qenEventMap s_map;
  return s_map;
}

}  // namespace

qenEventMap& EngineEvents() { return EventMap<0>(); }
qenEventMap& ScriptEvents() { return EventMap<1>(); }
qenEventMap& SocialEvents() { return EventMap<2>(); }
qenEventMap& GameEvents() { return EventMap<3>(); }
qenEventMap& ArtTileEvents() { return EventMap<4>(); }
