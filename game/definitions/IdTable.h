#pragma once
// A definition table whose ids index an array every player keeps (the ammo counts, the
// weapon objects): records by id, never removed and never moved, and the number of
// definitions the last load counted, which is the length of those arrays. The derived
// table loads its blocks and sets the count.
//
// Threading: game thread only (loaded at game start and restart).

#include <cstdint>

#include "engine/common/Map.h"
#include "game/resources/ReloadableResource.h"

template <typename Data>
class qenSkarnIdTable : public qenSkarnReloadableResource {
 public:
  using data_s = Data;
  using map_t = qenTMap<Data, int32_t>;

  explicit qenSkarnIdTable(order_e order) : qenSkarnReloadableResource(order) {}

  // The record of an id, or null.
  const Data* Find(int32_t id) const {
    const typename map_t::node_t* node = m_map.Find(id);
    return node ? &node->value : nullptr;
  }
  // Forgets every record and the count (tests).
  void Clear() {
    m_map.Clear();
    m_nCount = 0;
  }
  // Definitions counted by the last load: the length of every player's array of them.
  int32_t GetCount() const { return m_nCount; }

 protected:
  map_t m_map;
  int32_t m_nCount = 0;
};
