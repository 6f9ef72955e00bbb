#include "game/level/LinkList.h"

#include "engine/common/Assert.h"

namespace {

void Fill(qenArray<int32_t>& array, uint32_t from, int32_t value) {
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
}

void qenSkarnLinkList::Insert(int item, int list) {
  const uint32_t i = static_cast<uint32_t>(item);
  if (i >= m_prev.Length() || i >= m_next.Length()) {
    const uint32_t oldPrev = m_prev.Length();
    const uint32_t oldNext = m_next.Length();
    m_prev.SetLength(i + 1);
    m_next.SetLength(i + 1);
    Fill(m_prev, oldPrev, -1);
    Fill(m_next, oldNext, -1);
  }
  const int32_t h = m_heads[static_cast<uint32_t>(list)];
  if (h >= 0) {
    m_prev[i] = m_prev[h];
    m_next[i] = -1;
    m_next[m_prev[h]] = item;
    m_prev[h] = item;
  } else {
    m_prev[i] = item;
    m_next[i] = -1;
    m_heads[list] = item;
  }
  m_niCount[list]++;
}

void qenSkarnLinkList::Remove(int item, int iTargIndex) {
  const int list = iTargIndex;
  const uint32_t i = static_cast<uint32_t>(item);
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
}

void qenSkarnLinkList::Free() {
  m_heads.Clear();
  m_prev.Clear();
  m_next.Clear();
  m_niCount.Clear();
}
