/*
 * Implements intrusive doubly linked lists for counted and for named render resources, plus a
 * search by exact name. Objects link themselves at the head when constructed and unlink when
 * destroyed, so both take constant time and no allocation. The list head is reached through a
 * plain pointer and must therefore outlive its members.
 */
#include "engine/rhi/RHIResource.h"

#include <cstring>

#include "engine/common/Assert.h"

qenRefResource::qenRefResource(qenRefResourceList* owner) : m_pOwner(owner) {
  if (owner == nullptr) {
    return;
  }
  m_pNext = owner->m_pHead;
  if (m_pNext != nullptr) {
    m_pNext->m_pPrev = this;
  }
  owner->m_pHead = this;
  owner->m_nCount++;
}

qenRefResource::~qenRefResource() {
  if (m_pOwner == nullptr) {
    return;
  }
  // Without a predecessor this object is the head, so the list's head pointer moves on instead.
  if (m_pPrev != nullptr) {
    m_pPrev->m_pNext = m_pNext;
  } else {
    QEN_ASSERT(m_pOwner->m_pHead == this);
    m_pOwner->m_pHead = m_pNext;
  }
  if (m_pNext != nullptr) {
    m_pNext->m_pPrev = m_pPrev;
  }
  m_pOwner->m_nCount--;
  m_pOwner = nullptr;
}

qenResource::qenResource(qenResourceList* list, const char* name) : m_name(name ? name : ""), m_pList(list) {
  if (list == nullptr) {
    return;
  }
  m_pNext = list->m_pHead;
  if (m_pNext != nullptr) {
    m_pNext->m_pPrev = this;
  }
  list->m_pHead = this;
}

qenResource::~qenResource() {
  if (m_pList == nullptr) {
    return;
  }
  if (m_pPrev != nullptr) {
    m_pPrev->m_pNext = m_pNext;
  } else {
    m_pList->m_pHead = m_pNext;
  }
  if (m_pNext != nullptr) {
    m_pNext->m_pPrev = m_pPrev;
  }
  m_pList = nullptr;
}

qenResource* FindResourceByName(const char* name, const qenResourceList& list) {
  if (name == nullptr) {
    return nullptr;
  }
  // The list is newest first, so of two resources with the same name the one created later is
  // returned.
  for (qenResource* it = list.m_pHead; it != nullptr; it = it->GetNextInList()) {
    if (std::strcmp(it->GetName().c_str(), name) == 0) {
      return it;
    }
  }
  return nullptr;
}
