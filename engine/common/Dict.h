#pragma once
// qenDict: a string-to-string dictionary with typed getters, used for key/value
// definitions and passed to event listeners; shared through qenSharedPtr.
//
// Keys are case-sensitive and hashed like every string key (h = h * 65599 + c over
// signed bytes). Adding never looks for the key: the newest entry of a key is the one
// found. Buckets grow through the same primes as qenTMap (53 up to 98317).
//
// A missing key is never an error: the getters leave their default (or zero) and return
// false. Numbers are read with atoi / atof / "%f", so text that is no number gives 0.
//
// Takes no locks: a dictionary belongs to one thread at a time.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Str.h"

class qenVec3;

class qenDict {
 public:
  struct entry_t {
    qenStr key;
    qenStr value;
    entry_t* next = nullptr;
    entry_t** prevLink = nullptr;  // the bucket slot or the previous entry's next
    uint32_t hash = 0;
  };

  qenDict();
  // An exact copy: same buckets, same chain order.
  qenDict(const qenDict& other);
  qenDict& operator=(const qenDict& other);
  ~qenDict();

  // A new entry with copies of both, at the head of its chain; no duplicate check.
  entry_t* Add(const char* key, const char* value);
  entry_t* Add(const qenStr& key, const qenStr& value) { return Add(key.c_str(), value.c_str()); }
  // The newest entry of the key, or null.
  entry_t* Find(const char* key) const;
  entry_t* Find(const qenStr& key) const { return Find(key.c_str()); }
  bool HasKey(const char* key) const { return Find(key) != nullptr; }
  // Replaces the value of the key's entry; nothing when the key is missing.
  void SetValue(const char* key, const char* value);
  // Removes and frees every entry; the buckets are kept.
  void Empty();

  // Each returns whether the key is present.
  bool GetString(const char* key, qenStr& out) const;                           // out untouched when missing
  bool GetInt(const char* key, int& out, int defaultValue = 0) const;           // atoi
  bool GetFloat(const char* key, float& out, float defaultValue = 0.0f) const;  // atof
  bool GetBool(const char* key, bool& out, bool defaultValue = false) const;    // atoi != 0
  // out = (0, 0, 0), then up to three floats read with "%f %f %f".
  bool GetVec3(const char* key, qenVec3& out) const;
  bool GetVector(const char* key, qenVec3& out) const { return GetVec3(key, out); }

  // The values of "<name>_1", "<name>_2", ... appended in order up to the first missing
  // number; out is not emptied first. True when at least one was appended.
  bool GetStringList(const char* name, qenArray<qenStr>& out) const;
  // As GetStringList, appending atoi of each value cut to 16 bits.
  bool GetShortList(const char* name, qenArray<int16_t>& out) const;

  uint64_t HashSize() const { return m_dwHashSize; }
  uint64_t Num() const { return m_dwNumEntries; }
  float LoadFactor() const { return m_fLoadFactor; }

  // Iteration: buckets in index order, each chain from its head (newest first).
  entry_t* First() const;
  entry_t* Next(const entry_t* entry) const;

  class iterator {
   public:
    iterator(const qenDict* dict, entry_t* entry) : m_pDict(dict), m_pEntry(entry) {}
    entry_t& operator*() const { return *m_pEntry; }
    entry_t* operator->() const { return m_pEntry; }
    iterator& operator++() {
      m_pEntry = m_pDict->Next(m_pEntry);
      return *this;
    }
    bool operator==(const iterator& other) const { return m_pEntry == other.m_pEntry; }
    bool operator!=(const iterator& other) const { return m_pEntry != other.m_pEntry; }

   private:
    const qenDict* m_pDict;
    entry_t* m_pEntry;
  };
  iterator begin() const { return iterator(this, First()); }
  iterator end() const { return iterator(this, nullptr); }

 private:
  entry_t* FirstFrom(uint64_t index) const;
  void CopyFrom(const qenDict& other);
  void Rehash();
  void UpdateLoad();

  uint64_t m_dwHashSize;
  uint64_t m_dwNumEntries = 0;
  float m_fLoadFactor = 0.0f;
  entry_t** m_ppBuckets;
};
