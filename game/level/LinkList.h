#pragma once
// Doubly linked lists over small integer items (sprite numbers), many lists in one
// container: one list per sector, or one per status number. Following next from a head
// walks the list in insertion order and ends at -1; prev of the head is the list's last
// item (the backward link is circular, the forward one open). An item is in at most one
// list of a container; the entries of an item in no list are stale.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Array.h"

class qenSkarnLinkList {
 public:
  // Sizes the container for items and lists and empties every list.
  void Init(int itemCount, int listCount);
  // Appends the item at the end of the list; the per-item arrays grow when the item is
  // past their end.
  void Insert(int item, int list);
  // Unlinks the item from the list it is in.
  void Remove(int item, int list);
  void Free();

  // The list's items in walking order, as one array that stays valid until the next
  // change of the container; for loops that visit every item of a long list, where
  // following next waits on one load per item. Kept beside the links: an insertion
  // appends to it, anything else makes it again from the links at the next call.
  const int32_t* Items(int list, int& count) const;
  // Where the item stands in the walking order it was last put in, -1 when in none: right
  // after Items(list), the item is in the list exactly when that place of the order holds
  // it. For a spatial index that visits the items it finds in walking order.
  int ItemsPosition(int item) const {
    return static_cast<uint32_t>(item) < m_itemPos.Length() ? m_itemPos[static_cast<uint32_t>(item)] : -1;
  }
  // Whether the walking order last made for the list holds each item once (links that
  // loop repeat items until the walk gives up).
  bool ItemsUnique(int list) const {
    return static_cast<uint32_t>(list) < m_itemsKept.Length() && m_itemsKept[static_cast<uint32_t>(list)] == 1;
  }
  // Counts the changes that replace the links wholesale (Init, Free, the archive's arrays).
  uint32_t Generation() const { return m_generation; }
  // While logging, every inserted item is noted for the one reader that drains the log.
  void LogInserts(bool on) {
    m_logInserts = on;
    m_inserted.SetLength(0);
  }
  qenArray<int32_t>& InsertedLog() { return m_inserted; }

  int Head(int list) const { return m_heads[list]; }
  // The first item of a list, or -1 (an empty walk) for a number outside the lists.
  int First(int list) const { return list >= 0 && list < ListCount() ? m_heads[list] : -1; }
  int Next(int item) const { return m_next[item]; }
  int Prev(int item) const { return m_prev[item]; }
  int Count(int list) const { return m_niCount[list]; }
  int ListCount() const { return static_cast<int>(m_heads.Length()); }
  int ItemCount() const { return static_cast<int>(m_prev.Length()); }

  // The four arrays in the order saves keep them: counts, heads (one entry per list),
  // next, prev (one per item). For the level-state archive.
  static constexpr int ARCHIVED_ARRAYS = 4;
  qenArray<int32_t>& ArchivedArray(int which) {
    // The caller may write the links: every walking order is made again.
    m_itemsKept.Clear();
    m_generation++;
    return *Arrays(which);
  }
  const qenArray<int32_t>& ArchivedArray(int which) const {
    return *const_cast<qenSkarnLinkList*>(this)->Arrays(which);
  }

 private:
  qenArray<int32_t>* Arrays(int which) {
    qenArray<int32_t>* arrays[ARCHIVED_ARRAYS] = {&m_niCount, &m_heads, &m_next, &m_prev};
    return arrays[which];
  }
  // Forgets the walking order of the list, when one is kept.
  void DropItems(int list) const;
  void SetPosition(int item, int position) const;

  qenArray<int32_t> m_heads;
  qenArray<int32_t> m_prev;
  qenArray<int32_t> m_next;
  qenArray<int32_t> m_niCount;
  // Items(): one walking order per list that asked for one (empty when none is kept),
  // and the list each item was last inserted into, so that a removal naming another
  // list still drops the order of the list the item left.
  mutable qenArray<qenArray<int32_t>> m_itemsLists;
  mutable qenArray<uint8_t> m_itemsKept;  // 0 none, 1 kept, 2 kept with repeated items
  mutable qenArray<int32_t> m_itemList;
  mutable qenArray<int32_t> m_itemPos;
  uint32_t m_generation = 0;
  bool m_logInserts = false;
  qenArray<int32_t> m_inserted;
};
