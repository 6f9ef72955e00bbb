/*
 * Implements a chained hash table from string to string and the getters that convert its text. Add
 * links entries into bucket chains, growing the bucket array first when the stored load factor is
 * over the limit, and every lookup, getter and list reader goes through Find. Bucket count, entry
 * count and load factor change together, because the load factor decides when the next Add grows
 * the table. Walking with First and Next relies on each entry's stored hash to locate its bucket.
 */
#include "engine/common/Dict.h"

#include <cstdio>
#include <cstdlib>

#include "engine/common/Map.h"
#include "engine/math/Vector.h"

qenDict::qenDict()
    : m_dwHashSize(qenMapHash::INITIAL_SIZE), m_ppBuckets(new entry_t*[qenMapHash::INITIAL_SIZE]()) {}

qenDict::qenDict(const qenDict& other) : m_dwHashSize(other.m_dwHashSize), m_ppBuckets(nullptr) {
  CopyFrom(other);
}

// Without the self check, Empty would destroy the entries that CopyFrom is about to read.
qenDict& qenDict::operator=(const qenDict& other) {
  if (this != &other) {
    Empty();
    delete[] m_ppBuckets;
    m_ppBuckets = nullptr;
    CopyFrom(other);
  }
  return *this;
}

qenDict::~qenDict() {
  Empty();
  delete[] m_ppBuckets;
}

// Overwrites the bucket pointer without freeing it, so callers must have released the old array
// and its entries. Each copy is appended at the tail of its chain, which keeps the order and
// therefore which of several duplicate keys is found first. The stored hashes are reused.
void qenDict::CopyFrom(const qenDict& other) {
  m_dwHashSize = other.m_dwHashSize;
  m_ppBuckets = new entry_t*[m_dwHashSize]();
  for (uint64_t i = 0; i < m_dwHashSize; ++i) {
    entry_t** link = &m_ppBuckets[i];
    for (const entry_t* source = other.m_ppBuckets[i]; source != nullptr; source = source->next) {
      entry_t* entry = new entry_t{source->key, source->value, nullptr, link, source->hash};
      *link = entry;
      link = &entry->next;
    }
  }
  m_dwNumEntries = other.m_dwNumEntries;
  m_fLoadFactor = other.m_fLoadFactor;
}

qenDict::entry_t* qenDict::Add(const char* key, const char* value) {
  QEN_ASSERT(m_dwHashSize != 0);
  entry_t* entry = new entry_t{qenStr(key), qenStr(value), nullptr, nullptr, qenMapHash::String(key)};
  Rehash();
  // The index must be computed after Rehash, since the bucket count may just have changed. The
  // load tested there does not yet include this entry.
  entry_t** head = &m_ppBuckets[static_cast<uint64_t>(entry->hash) % m_dwHashSize];
  entry->next = *head;
  if (entry->next != nullptr) {
    entry->next->prevLink = &entry->next;
  }
  // prevLink holds the address of whichever pointer leads to the entry, either the bucket slot or
  // the predecessor's next field.
  entry->prevLink = head;
  *head = entry;
  ++m_dwNumEntries;
  UpdateLoad();
  return entry;
}

qenDict::entry_t* qenDict::Find(const char* key) const {
  QEN_ASSERT(m_dwHashSize != 0);
  if (m_dwHashSize == 0 || key == nullptr) {
    return nullptr;
  }
  uint32_t hash = qenMapHash::String(key);
  for (entry_t* entry = m_ppBuckets[static_cast<uint64_t>(hash) % m_dwHashSize]; entry != nullptr;
       entry = entry->next) {
    // Comparing hashes first skips the text comparison for most keys that merely share the bucket.
    if (entry->hash == hash && entry->key == key) {
      return entry;
    }
  }
  return nullptr;
}

void qenDict::SetValue(const char* key, const char* value) {
  if (entry_t* entry = Find(key)) {
    entry->value = value;
  }
}

void qenDict::Empty() {
  for (uint64_t i = 0; i < m_dwHashSize; ++i) {
    entry_t* entry = m_ppBuckets[i];
    m_ppBuckets[i] = nullptr;
    while (entry != nullptr) {
      // The successor must be read before the entry is deleted.
      entry_t* next = entry->next;
      delete entry;
      entry = next;
    }
  }
  m_dwNumEntries = 0;
  m_fLoadFactor = 0.0f;
}

bool qenDict::GetString(const char* key, qenStr& out) const {
  const entry_t* entry = Find(key);
  if (entry == nullptr) {
    return false;
  }
  out = entry->value;
  return true;
}

// The default stands only for a missing key: a present "abc" gives 0 and returns true.
bool qenDict::GetInt(const char* key, int& out, int defaultValue) const {
  out = defaultValue;
  const entry_t* entry = Find(key);
  if (entry == nullptr) {
    return false;
  }
  out = std::atoi(entry->value.c_str());
  return true;
}

bool qenDict::GetFloat(const char* key, float& out, float defaultValue) const {
  out = defaultValue;
  const entry_t* entry = Find(key);
  if (entry == nullptr) {
    return false;
  }
  out = static_cast<float>(std::atof(entry->value.c_str()));
  return true;
}

bool qenDict::GetBool(const char* key, bool& out, bool defaultValue) const {
  out = defaultValue;
  const entry_t* entry = Find(key);
  if (entry == nullptr) {
    return false;
  }
  out = std::atoi(entry->value.c_str()) != 0;
  return true;
}

bool qenDict::GetVec3(const char* key, qenVec3& out) const {
  out = qenVec3(0.0f, 0.0f, 0.0f);
  const entry_t* entry = Find(key);
  if (entry == nullptr) {
    return false;
  }
  // Components that cannot be read keep the zero set above, so "1 2" gives (1, 2, 0).
  std::sscanf(entry->value.c_str(), "%f %f %f", &out.x, &out.y, &out.z);
  return true;
}

// Numbering starts at 1 and a gap ends the list: with "tile_1", "tile_2" and "tile_4", two values
// are appended.
bool qenDict::GetStringList(const char* name, qenArray<qenStr>& out) const {
  bool found = false;
  for (int i = 1;; ++i) {
    const entry_t* entry = Find(qenStr::Format("%s_%i", name, i));
    if (entry == nullptr) {
      return found;
    }
    out.Append(entry->value);
    found = true;
  }
}

bool qenDict::GetShortList(const char* name, qenArray<int16_t>& out) const {
  bool found = false;
  for (int i = 1;; ++i) {
    const entry_t* entry = Find(qenStr::Format("%s_%i", name, i));
    if (entry == nullptr) {
      return found;
    }
    // Values outside the 16-bit range wrap, so "70000" is appended as 4464.
    out.Append(static_cast<int16_t>(std::atoi(entry->value.c_str())));
    found = true;
  }
}

qenDict::entry_t* qenDict::FirstFrom(uint64_t index) const {
  for (; index < m_dwHashSize; ++index) {
    if (m_ppBuckets[index] != nullptr) {
      return m_ppBuckets[index];
    }
  }
  return nullptr;
}

qenDict::entry_t* qenDict::First() const { return FirstFrom(0); }

qenDict::entry_t* qenDict::Next(const entry_t* entry) const {
  if (entry->next != nullptr) {
    return entry->next;
  }
  // The chain is finished, so the walk resumes one bucket further: with 53 buckets a hash of 110
  // lies in bucket 4 and the search goes on from 5. An Add during a walk may change the bucket
  // count and so skip or repeat entries.
  return FirstFrom(static_cast<uint64_t>(entry->hash) % m_dwHashSize + 1);
}

void qenDict::Rehash() {
  // At the maximum size the table stops growing and chains simply get longer.
  if (!(m_fLoadFactor > qenMapHash::MAX_LOAD) || m_dwHashSize >= qenMapHash::MAX_SIZE) {
    return;
  }
  uint64_t newSize = qenMapHash::NextSize(m_dwHashSize);
  entry_t** buckets = qenMapHash::Relink(m_ppBuckets, m_dwHashSize, newSize);
  delete[] m_ppBuckets;
  m_ppBuckets = buckets;
  m_dwHashSize = newSize;
  UpdateLoad();
}

void qenDict::UpdateLoad() {
  // Both counts are converted before dividing, as an integer quotient would stay 0 until there
  // were as many entries as buckets.
  m_fLoadFactor = static_cast<float>(m_dwNumEntries) / static_cast<float>(m_dwHashSize);
}
