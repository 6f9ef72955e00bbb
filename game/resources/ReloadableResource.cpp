/*
 * Every live resource sits in one linked list in construction order, and subscribing ties it to
 * the game's two events. SubscribeAll turns s_bSubscribing on and UnsubscribeAll turns it off, and
 * that flag decides whether a new resource subscribes itself or waits. m_bSubscribed makes a
 * repeated call in either direction do nothing.
 */
#include "game/resources/ReloadableResource.h"

#include "engine/common/Delegate.h"

// Constant initialisation sets the head before static constructors run, so none of them can have
// its link wiped.
constinit qenSkarnReloadableResource* qenSkarnReloadableResource::s_pFirst = nullptr;
constinit bool qenSkarnReloadableResource::s_bSubscribing = false;

qenSkarnReloadableResource::qenSkarnReloadableResource(order_e order) : m_order(order) {
  // Appended, so that resources of one order keep the order they were made in.
  qenSkarnReloadableResource** link = &s_pFirst;
  while (*link != nullptr) {
    link = &(*link)->m_pNext;
  }
  *link = this;
  // The derived part is not built yet, so neither event may fire before construction ends.
  if (s_bSubscribing) {
    Subscribe();
  }
}

qenSkarnReloadableResource::~qenSkarnReloadableResource() {
  Unsubscribe();
  // Walking the links rather than the objects lets the head be removed like any other element.
  for (qenSkarnReloadableResource** link = &s_pFirst; *link != nullptr; link = &(*link)->m_pNext) {
    if (*link == this) {
      *link = m_pNext;
      break;
    }
  }
}

void qenSkarnReloadableResource::Subscribe() {
  if (m_bSubscribed) {
    return;
  }
  AddDelegate(GameEvents(), qenMakeDelegate(this, &qenSkarnReloadableResource::CallStart, "OnGameStart"));
  AddDelegate(GameEvents(), qenMakeDelegate(this, &qenSkarnReloadableResource::CallRestart, "OnGameRestart"));
  m_bSubscribed = true;
}

void qenSkarnReloadableResource::Unsubscribe() {
  if (!m_bSubscribed) {
    return;
  }
  RemoveDelegate(GameEvents(), "OnGameStart", this);
  RemoveDelegate(GameEvents(), "OnGameRestart", this);
  m_bSubscribed = false;
}

void qenSkarnReloadableResource::SubscribeAll() {
  s_bSubscribing = true;
  for (int32_t order = 0; order <= ORDER_OTHER; order++) {
    for (qenSkarnReloadableResource* resource = s_pFirst; resource != nullptr; resource = resource->m_pNext) {
      if (resource->m_order == order) {
        resource->Subscribe();
      }
    }
  }
}

void qenSkarnReloadableResource::UnsubscribeAll() {
  s_bSubscribing = false;
  for (qenSkarnReloadableResource* resource = s_pFirst; resource != nullptr; resource = resource->m_pNext) {
    resource->Unsubscribe();
  }
}
