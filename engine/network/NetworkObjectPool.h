#pragma once
// Network object ids: game objects that a host and its clients must agree on are named
// on the wire by a 16-bit id instead of a pointer. The pool maps ids to objects; the host
// hands out the next free id (reusing released ids, last released first), and a client
// forces the id from the host's snapshot onto the object it creates. Ids run from 0 to
// 32766 and live per process and per level.
//
// Threading: the game thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

// What the pool needs of a game object: its id, -1 for none. Game objects derive from it.
class qenNetworkObject {
 public:
  int16_t GetNetID() const { return m_netID; }

 protected:
  ~qenNetworkObject() = default;

 private:
  friend class qenNetworkObjectPool;
  int16_t m_netID = -1;
};

class qenNetworkObjectPool {
 public:
  // The pool never hands out this id or above.
  static constexpr int MAX_IDS = 32767;

  // Gives the object exactly this id: the id, or -1 for no object, a negative id, an id
  // above 32766 (a peer cannot grow the table past the limit) or one held by another
  // object (both objects stay as they were).
  int AssignNetIDForce(qenNetworkObject* object, int id);
  // An id of the pool's choosing unless the object has one: the id, or -1 when all
  // 32,767 are in use.
  int NetObjAssignID(qenNetworkObject* object);
  // Gives the object's id back; the object's id becomes -1.
  void ReleaseNetID(qenNetworkObject* object);
  // The object with that id, or null.
  qenNetworkObject* GetObjectByNetID(int id) const;

  // The length of the id table: the highest id ever used + 1.
  int GetLength() const { return static_cast<int>(m_objects.size()); }

  // Every held object's id becomes -1 and both arrays' storage is freed (capacity 0):
  // a level stops, or a saved game is about to be loaded.
  void Clear();
  // The storage held by the id table and the free list, in entries.
  std::size_t GetTableCapacity() const { return m_objects.capacity(); }
  std::size_t GetFreeListCapacity() const { return m_freeIds.capacity(); }

  // An empty pool, for tests (the objects keep their ids).
  void ResetForTest();

 private:
  std::vector<qenNetworkObject*> m_objects;
  std::vector<int16_t> m_freeIds;
};

// The process's one pool.
qenNetworkObjectPool& NetworkObjectPool();
