/*
 * Hands out integer ids to network objects and finds an object by its id. The id is an index into
 * m_objects, and the object keeps the same number in m_netID, negative when it has none.
 * NetObjAssignID chooses a released id or the next one past the end and leaves the storing to
 * AssignNetIDForce. The pool does not own the objects, so one must be released before it is
 * destroyed.
 */
#include "engine/network/NetworkObjectPool.h"

#include "engine/platform/services/PlatformApp.h"

qenNetworkObjectPool& NetworkObjectPool() {
  static qenNetworkObjectPool s_pool;
  return s_pool;
}

int qenNetworkObjectPool::AssignNetIDForce(qenNetworkObject* object, int id) {
  if (object == nullptr || id < 0) {
    return -1;
  }
  if (id >= MAX_IDS) {
    qenPlatform::cApp->Warning("qenNetworkObjectPool::AssignNetIDForce: network id %d out of range\n", id);
    return -1;
  }
  if (static_cast<size_t>(id) >= m_objects.size()) {
    m_objects.resize(static_cast<size_t>(id) + 1, nullptr);
  }
  qenNetworkObject*& entry = m_objects[static_cast<size_t>(id)];
  // Asking again for the id an object already holds succeeds and changes nothing.
  if (entry == object) {
    return id;
  }
  if (entry != nullptr) {
    qenPlatform::cApp->Warning("qenNetworkObjectPool::AssignNetIDForce: network id %d already assigned\n",
                               id);
    return -1;
  }
  entry = object;
  object->m_netID = static_cast<int16_t>(id);
  return id;
}

int qenNetworkObjectPool::NetObjAssignID(qenNetworkObject* object) {
  if (object == nullptr) {
    return -1;
  }
  if (object->m_netID >= 0) {
    return object->m_netID;
  }
  if (m_freeIds.empty()) {
    if (m_objects.size() >= static_cast<size_t>(MAX_IDS)) {
      qenPlatform::cApp->Warning(
          "qenNetwork::NetObjAssignID: Unable to assign any more net object slots, Maximum %d reached\n",
          MAX_IDS);
      return -1;
    }
    return AssignNetIDForce(object, static_cast<int>(m_objects.size()));
  }
  // The id released last is used first.
  const int id = m_freeIds.back();
  m_freeIds.pop_back();
  return AssignNetIDForce(object, id);
}

void qenNetworkObjectPool::ReleaseNetID(qenNetworkObject* object) {
  if (object == nullptr || object->m_netID < 0) {
    return;
  }
  const size_t id = static_cast<size_t>(object->m_netID);
  // Only the entry that holds this object: a stale id must not free another object's.
  if (id < m_objects.size() && m_objects[id] == object) {
    m_freeIds.push_back(object->m_netID);
    m_objects[id] = nullptr;
  }
  object->m_netID = -1;
}

qenNetworkObject* qenNetworkObjectPool::GetObjectByNetID(int id) const {
  if (id < 0 || static_cast<size_t>(id) >= m_objects.size()) {
    return nullptr;
  }
  return m_objects[static_cast<size_t>(id)];
}

void qenNetworkObjectPool::Clear() {
  // Writes to each object still listed, so these must be alive.
  for (qenNetworkObject* object : m_objects) {
    if (object != nullptr) {
      object->m_netID = -1;
    }
  }
  std::vector<qenNetworkObject*>().swap(m_objects);
  std::vector<int16_t>().swap(m_freeIds);
}

void qenNetworkObjectPool::ResetForTest() {
  // Leaves the objects untouched, so it also works when they are already gone.
  m_objects.clear();
  m_freeIds.clear();
}
