/*
 * Holds the links of many lists in flat arrays indexed by item or list number, with -1 for no
 * link. Insert and Remove edit links and counts directly, while Items turns a list into a
 * contiguous array on request and keeps it with a state per list. Init has to size the lists
 * first, because Insert grows only the per-item arrays and indexes the heads unchecked.
 */
#include "game/level/LinkList.h"

#include "engine/common/Assert.h"

namespace {

template <typename T>
void Fill(qenArray<T>& array, uint32_t from, T value) {
  for (uint32_t i = from; i < array.Length(); i++) {
    array[i] = value;
  }
}

}  // namespace

void qenSkarnLinkList::Init(int itemCount, int listCount) {
  m_prev.SetLength(static_cast<uint32_t>(itemCount));
  m_next.SetLength(static_cast<uint32_t>(itemCount));
  m_heads.SetLength(static_cast<uint32_t>(listCount));
  m_niCount.SetLength(static_cast<uint32_t>(listCount));
  Fill(m_heads, 0, -1);
  Fill(m_prev, 0, -1);
  Fill(m_next, 0, -1);
  Fill(m_niCount, 0, 0);
  m_itemsLists.Clear();
  m_itemsKept.Clear();
  m_itemList.SetLength(static_cast<uint32_t>(itemCount));
  Fill(m_itemList, 0, -1);
  m_itemPos.Clear();
  m_generation++;
}

void qenSkarnLinkList::Insert(int item, int list) {
  const uint32_t i = static_cast<uint32_t>(item);
  if (i >= m_prev.Length() || i >= m_next.Length()) {
    const uint32_t oldPrev = m_prev.Length();
    const uint32_t oldNext = m_next.Length();
    m_prev.SetLength(i + 1);
    m_next.SetLength(i + 1);
    // Only the new end is filled, so links already stored survive the growth.
    Fill(m_prev, oldPrev, -1);
    Fill(m_next, oldNext, -1);
  }
  const int32_t h = m_heads[static_cast<uint32_t>(list)];
  if (h >= 0) {
    // The head's prev is the tail, so no walk is needed: appending 9 to 5, 8 gives prev[9] = 8,
    // next[8] = 9 and prev[5] = 9. The old tail has to be read before prev of the head is
    // overwritten.
    m_prev[i] = m_prev[h];
    m_next[i] = -1;
    m_next[m_prev[h]] = item;
    m_prev[h] = item;
  } else {
    // A lone item is its own prev, which makes the head double as the tail for the next Insert.
    m_prev[i] = item;
    m_next[i] = -1;
    m_heads[list] = item;
  }
  m_niCount[list]++;
  if (i >= m_itemList.Length()) {
    const uint32_t old = m_itemList.Length();
    m_itemList.SetLength(i + 1);
    Fill(m_itemList, old, -1);
  }
  m_itemList[i] = list;
  // The links append at the end, and so does the walking order.
  if (static_cast<uint32_t>(list) < m_itemsKept.Length() && m_itemsKept[static_cast<uint32_t>(list)]) {
    qenArray<int32_t>& items = m_itemsLists[static_cast<uint32_t>(list)];
    const int at = ItemsPosition(item);
    if (at >= 0 && static_cast<uint32_t>(at) < items.Length() && items[static_cast<uint32_t>(at)] == item) {
      m_itemsKept[static_cast<uint32_t>(list)] = 2;
    }
    SetPosition(item, static_cast<int>(items.Length()));
    items.Append(item);
  }
  if (m_logInserts) {
    m_inserted.Append(item);
  }
}

void qenSkarnLinkList::Remove(int item, int iTargIndex) {
  const int list = iTargIndex;
  const uint32_t i = static_cast<uint32_t>(item);
  // Removing the tail hands its prev to the head, which keeps the backward circle closed; this
  // must happen while the old head is still in place. The item's own links are left as they were.
  if (m_next[i] < 0) {
    m_prev[m_heads[list]] = m_prev[i];
  } else {
    m_prev[m_next[i]] = m_prev[i];
  }
  if (m_heads[list] == item) {
    m_heads[list] = m_next[i];
  } else {
    m_next[m_prev[i]] = m_next[i];
  }
  m_niCount[iTargIndex]--;
  QEN_ASSERT(m_niCount[iTargIndex] >= 0);
  DropItems(list);
  if (i < m_itemList.Length() && m_itemList[i] >= 0) {
    DropItems(m_itemList[i]);
    m_itemList[i] = -1;
  }
}

void qenSkarnLinkList::SetPosition(int item, int position) const {
  const uint32_t i = static_cast<uint32_t>(item);
  if (i >= m_itemPos.Length()) {
    const uint32_t old = m_itemPos.Length();
    m_itemPos.SetLength(i + 1);
    Fill(m_itemPos, old, -1);
  }
  m_itemPos[i] = position;
}

void qenSkarnLinkList::DropItems(int list) const {
  if (static_cast<uint32_t>(list) < m_itemsKept.Length()) {
    m_itemsKept[static_cast<uint32_t>(list)] = 0;
  }
}

const int32_t* qenSkarnLinkList::Items(int list, int& count) const {
  count = 0;
  const uint32_t l = static_cast<uint32_t>(list);
  if (list < 0 || l >= m_heads.Length()) {
    return nullptr;
  }
  if (m_itemsKept.Length() != m_heads.Length()) {
    m_itemsKept.SetLength(m_heads.Length());
    // uint8_t is named because the literal 0 would deduce int and clash with the array's element
    // type.
    Fill<uint8_t>(m_itemsKept, 0, 0);
    m_itemsLists.SetLength(m_heads.Length());
  }
  qenArray<int32_t>& items = m_itemsLists[l];
  if (!m_itemsKept[l]) {
    items.SetLength(0);
    items.SetGranularity(64);
    if (m_niCount[l] > 0) {
      items.Resize(static_cast<uint32_t>(m_niCount[l]) + 1);
    }
    // At most every item once: broken links end the walk instead of looping.
    const uint32_t limit = m_next.Length();
    // The walk ends at -1 on intact links. If they loop 3, 4, 3 in a container of six items, it
    // stops at six entries with i still valid, and the order is marked 2.
    int32_t i = m_heads[l];
    for (; i >= 0 && items.Length() < limit; i = m_next[static_cast<uint32_t>(i)]) {
      SetPosition(i, static_cast<int>(items.Length()));
      items.Append(i);
      if (static_cast<uint32_t>(i) < m_itemList.Length()) {
        m_itemList[static_cast<uint32_t>(i)] = list;
      }
    }
    m_itemsKept[l] = i >= 0 ? 2 : 1;
  }
  count = static_cast<int>(items.Length());
  return count > 0 ? items.Ptr() : nullptr;
}

void qenSkarnLinkList::Free() {
  m_heads.Clear();
  m_prev.Clear();
  m_next.Clear();
  m_niCount.Clear();
  m_itemsLists.Clear();
  m_itemsKept.Clear();
  m_itemList.Clear();
  m_itemPos.Clear();
  m_inserted.Clear();
  m_generation++;
}
