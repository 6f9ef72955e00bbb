#pragma once
// qenDict: a string-to-string dictionary with typed getters, used for key/value
// definitions and passed to event listeners; shared through qenSharedPtr.
//
// Keys are case-sensitive and hashed like every string key (h = h * 65599 + c over
// signed bytes). Adding never looks for the key: the newest entry of a key is the one
// found. The entries live in a qenTMap, so buckets grow through its primes (53 up to
// 98317) and iteration follows its order.
//
// A missing key is never an error: the getters leave their default (or zero) and return
// false. Numbers are read with atoi / atof / "%f", so text that is no number gives 0.
//
// Takes no locks: a dictionary belongs to one thread at a time.

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Map.h"
#include "engine/common/Str.h"

class qenVec3;

class qenDict {
 public:
  using map_t = qenTMap<qenStr, qenStr, const char*>;
  using entry_t = map_t::node_t;
  using iterator = map_t::iterator;

  qenDict() = default;
  // An exact copy: same buckets, same chain order.
  qenDict(const qenDict& other) { m_map.CopyFrom(other.m_map); }
  qenDict& operator=(const qenDict& other) {
    m_map.CopyFrom(other.m_map);
    return *this;
  }

  // A new entry with copies of both, at the head of its chain; no duplicate check.
  entry_t* Add(const char* key, const char* value) { return m_map.Add(qenStr(key), value); }
  entry_t* Add(const qenStr& key, const qenStr& value) { return m_map.Add(key, value); }
  // The newest entry of the key, or null.
  entry_t* Find(const char* key) const { return key != nullptr ? m_map.Find(key) : nullptr; }
  entry_t* Find(const qenStr& key) const { return Find(key.c_str()); }
  bool HasKey(const char* key) const { return Find(key) != nullptr; }
  // Replaces the value of the key's entry; nothing when the key is missing.
  void SetValue(const char* key, const char* value);
  // Removes and frees every entry; the buckets are kept.
  void Empty() { m_map.Clear(); }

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

  uint64_t HashSize() const { return m_map.HashSize(); }
  uint64_t Num() const { return m_map.Num(); }
  float LoadFactor() const { return m_map.LoadFactor(); }

  // Iteration: buckets in index order, each chain from its head (newest first).
  entry_t* First() const { return m_map.First(); }
  entry_t* Next(const entry_t* entry) const { return m_map.Next(entry); }
  iterator begin() const { return m_map.begin(); }
  iterator end() const { return m_map.end(); }

 private:
  map_t m_map;
};
