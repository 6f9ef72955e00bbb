#pragma once
// qenTMap: the engine's chained hash map. Nodes are added at the head of their chain
// without looking for the key, so a key may be present more than once and a lookup
// finds the most recently added node of it; callers that need unique keys look up
// first. Nodes never move once added (growth relinks them into a new bucket array),
// so pointers to nodes and their values stay valid until the node is removed.
//
// Bucket counts walk a fixed list of primes, starting at 53. Every add first checks the
// load factor left by the previous change: above 0.75 the map grows to the next prime
// of the list; at 98317 buckets it stops growing and its chains lengthen instead.
//
// Keys hash as follows: texts and qenStr as h = h * 65599 + c over the bytes (c a signed
// byte, case-sensitive); integers of up to 32 bits with the integer mix below; 64-bit
// integers (and pointers) fold their halves and then mix; any other key type supplies
// a `uint32_t Hash() const` member and equality with the key type lookups take.
//
// A map whose Key is a zero-terminated text pointer stores the pointer itself: the
// caller keeps the text alive while the node lives.
//
// Maps take no locks: each belongs to one thread at a time or is guarded by its owner.
// Nodes and bucket arrays come from the global allocator.

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/common/Assert.h"
#include "engine/common/Str.h"

namespace qenMapHash {

constexpr uint64_t INITIAL_SIZE = 53;
constexpr uint64_t MAX_SIZE = 98317;
constexpr float MAX_LOAD = 0.75f;
constexpr uint64_t PRIMES[] = {53, 97, 193, 389, 769, 1543, 3079, 6151, 12289, 24593, 49157, 98317};

// The next bucket count after `size`; `size` itself when there is none.
inline uint64_t NextSize(uint64_t size) {
  for (uint64_t prime : PRIMES) {
    if (prime > size) {
      return prime;
    }
  }
  return size;
}

// h = h * 65599 + c, c taken as a signed byte: the string's own hash.
inline uint32_t String(const char* text) { return qenStr::Hash(text); }

// The same over the lower-cased bytes, for names that match ignoring case (console
// variables and commands). Only 'A'..'Z' change, as the standard tolower does in the C locale.
inline uint32_t StringNoCase(const char* text) {
  uint32_t h = 0;
  if (text != nullptr) {
    for (; *text != 0; ++text) {
      char c = (*text >= 'A' && *text <= 'Z') ? static_cast<char>(*text - 'A' + 'a') : *text;
      h = h * 65599u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    }
  }
  return h;
}

inline uint32_t Int32(uint32_t x) {
  x ^= x >> 16;
  x *= 73244475u;
  x ^= x >> 16;
  x *= 73244475u;
  x ^= x >> 16;
  return x;
}

inline uint32_t Int64(uint64_t x) { return Int32(static_cast<uint32_t>(x) + static_cast<uint32_t>(x >> 32)); }

template <class K>
constexpr bool IsText =
    std::is_same_v<std::decay_t<K>, const char*> || std::is_same_v<std::decay_t<K>, char*>;

// The hash of any key or lookup argument.
template <class K>
uint32_t Of(const K& key) {
  if constexpr (IsText<K>) {
    return String(key);
  } else if constexpr (std::is_same_v<K, qenStr>) {
    return key.Hash();
  } else if constexpr (std::is_enum_v<K>) {
    return Of(static_cast<std::underlying_type_t<K>>(key));
  } else if constexpr (std::is_integral_v<K>) {
    if constexpr (sizeof(K) <= 4) {
      return Int32(static_cast<uint32_t>(key));
    } else {
      return Int64(static_cast<uint64_t>(key));
    }
  } else if constexpr (std::is_pointer_v<K>) {
    return Int64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)));
  } else {
    return key.Hash();
  }
}

// Whether a stored key matches a lookup argument (texts compare byte-wise).
template <class Key, class Arg>
bool Equal(const Key& key, const Arg& arg) {
  if constexpr (IsText<Key> && IsText<Arg>) {
    return std::strcmp(key, arg) == 0;
  } else if constexpr (IsText<Key> && std::is_same_v<Arg, qenStr>) {
    return arg == key;
  } else {
    return key == arg;
  }
}

// Used by qenTMap's growth: relinks every node of `buckets` into a new zeroed
// array of `newSize` buckets. Old buckets are walked in index order and each chain from
// its head; each node is appended at the tail of its new bucket, so nodes that meet in
// a new bucket keep the order in which they were walked. Node needs `next`, `prevLink`
// (address of the pointer that points at it) and `hash`. Returns the new array.
template <class Node>
Node** Relink(Node** buckets, uint64_t size, uint64_t newSize) {
  Node** newBuckets = new Node*[newSize]();
  Node** tails = new Node*[newSize]();
  for (uint64_t i = 0; i < size; ++i) {
    Node* node = buckets[i];
    while (node != nullptr) {
      Node* next = node->next;
      uint64_t index = static_cast<uint64_t>(node->hash) % newSize;
      Node** link = tails[index] != nullptr ? &tails[index]->next : &newBuckets[index];
      *link = node;
      node->prevLink = link;
      node->next = nullptr;
      tails[index] = node;
      node = next;
    }
  }
  delete[] tails;
  return newBuckets;
}

}  // namespace qenMapHash

// Lets a node reach its map without knowing the map's type.
class qenTMapRefBase {
 public:
  virtual ~qenTMapRefBase() = default;
  // Entry count - 1, load factor recomputed (the node has already been unlinked).
  virtual void DecrementCount() = 0;
};

template <class Map>
class qenTMapRef final : public qenTMapRefBase {
 public:
  explicit qenTMapRef(Map* map) : m_pMap(map) {}
  void DecrementCount() override { m_pMap->DecrementCount(); }
  Map* GetMap() const { return m_pMap; }

 private:
  Map* m_pMap;
};

template <class Value, class Key>
struct qenTMapNode {
  Key key;
  Value value;
  qenTMapNode* next = nullptr;
  qenTMapNode** prevLink = nullptr;  // the bucket slot or the previous node's next
  uint32_t hash = 0;
  qenTMapRefBase* mapRef = nullptr;

  template <class K, class... V>
  qenTMapNode(K&& k, V&&... v) : key(std::forward<K>(k)), value(std::forward<V>(v)...) {}

  // Takes the node out of its chain and tells its map; the caller frees it.
  void Unlink() {
    if (prevLink != nullptr) {
      *prevLink = next;
      if (next != nullptr) {
        next->prevLink = prevLink;
      }
      next = nullptr;
      prevLink = nullptr;
      if (mapRef != nullptr) {
        mapRef->DecrementCount();
      }
    }
  }
};

template <class Value, class Key, class KeyArg = Key>
class qenTMap {
 public:
  using node_t = qenTMapNode<Value, Key>;

  qenTMap() : m_ppBuckets(new node_t*[qenMapHash::INITIAL_SIZE]()), m_ref(this) {}
  ~qenTMap() {
    Clear();
    delete[] m_ppBuckets;
  }
  qenTMap(const qenTMap&) = delete;
  qenTMap& operator=(const qenTMap&) = delete;

  // Adds a node with copies of key and value at the head of its chain, growing the map
  // first when the load is above 0.75. Never looks for the key. Returns the node.
  template <class V>
  node_t* Add(const Key& key, V&& value) {
    return Link(new node_t(key, std::forward<V>(value)));
  }
  // Adds a node whose value is value-initialised (zero for plain records).
  node_t* Add(const Key& key) { return Link(new node_t(key)); }

  // The most recently added node whose key equals `key`, or null.
  template <class A = KeyArg>
  node_t* Find(const A& key) const {
    QEN_ASSERT(m_dwHashSize != 0);
    if (m_dwHashSize == 0) {
      return nullptr;
    }
    uint32_t hash = qenMapHash::Of(key);
    for (node_t* node = m_ppBuckets[static_cast<uint64_t>(hash) % m_dwHashSize]; node != nullptr;
         node = node->next) {
      if (node->hash == hash && qenMapHash::Equal(node->key, key)) {
        return node;
      }
    }
    return nullptr;
  }

  // Unlinks, destroys and frees the node.
  void Remove(node_t* node) {
    if (node == nullptr) {
      return;
    }
    QEN_ASSERT(node->mapRef == &m_ref);
    node->Unlink();
    delete node;
  }
  // Removes the node that Find gives; returns whether there was one.
  template <class A = KeyArg>
  bool RemoveKey(const A& key) {
    node_t* node = Find(key);
    Remove(node);
    return node != nullptr;
  }

  // Makes this map an exact copy of `other`: same bucket count, same chain order, same
  // load factor. Nodes are copied from the key and value (Value must be copyable).
  void CopyFrom(const qenTMap& other) {
    if (this == &other) {
      return;
    }
    Clear();
    if (m_dwHashSize != other.m_dwHashSize) {
      delete[] m_ppBuckets;
      m_ppBuckets = new node_t*[other.m_dwHashSize]();
      m_dwHashSize = other.m_dwHashSize;
    }
    for (uint64_t i = 0; i < m_dwHashSize; ++i) {
      node_t** link = &m_ppBuckets[i];
      for (const node_t* source = other.m_ppBuckets[i]; source != nullptr; source = source->next) {
        node_t* node = new node_t(source->key, source->value);
        node->hash = source->hash;
        node->mapRef = &m_ref;
        node->prevLink = link;
        *link = node;
        link = &node->next;
      }
    }
    m_dwNumEntries = other.m_dwNumEntries;
    m_fLoadFactor = other.m_fLoadFactor;
  }

  // Removes every node; the buckets are kept.
  void Clear() {
    for (uint64_t i = 0; i < m_dwHashSize; ++i) {
      node_t* node = m_ppBuckets[i];
      m_ppBuckets[i] = nullptr;
      while (node != nullptr) {
        node_t* next = node->next;
        delete node;
        node = next;
      }
    }
    m_dwNumEntries = 0;
    m_fLoadFactor = 0.0f;
  }

  uint64_t HashSize() const { return m_dwHashSize; }
  uint64_t Num() const { return m_dwNumEntries; }
  bool IsEmpty() const { return m_dwNumEntries == 0; }
  float LoadFactor() const { return m_fLoadFactor; }
  uint64_t BucketOf(const KeyArg& key) const {
    return static_cast<uint64_t>(qenMapHash::Of(key)) % m_dwHashSize;
  }

  // Iteration: buckets in index order, each chain from its head. The next node is read
  // after the current one is handed out, so `Next` of a node that is about to be removed
  // must be taken before removing it.
  node_t* First() const { return FirstFrom(0); }
  node_t* Next(const node_t* node) const {
    if (node->next != nullptr) {
      return node->next;
    }
    return FirstFrom(static_cast<uint64_t>(node->hash) % m_dwHashSize + 1);
  }

  class iterator {
   public:
    iterator(const qenTMap* map, node_t* node) : m_pMap(map), m_pNode(node) {}
    node_t& operator*() const { return *m_pNode; }
    node_t* operator->() const { return m_pNode; }
    iterator& operator++() {
      m_pNode = m_pMap->Next(m_pNode);
      return *this;
    }
    bool operator==(const iterator& other) const { return m_pNode == other.m_pNode; }
    bool operator!=(const iterator& other) const { return m_pNode != other.m_pNode; }

   private:
    const qenTMap* m_pMap;
    node_t* m_pNode;
  };
  iterator begin() const { return iterator(this, First()); }
  iterator end() const { return iterator(this, nullptr); }

 private:
  friend class qenTMapRef<qenTMap>;

  node_t* FirstFrom(uint64_t index) const {
    for (; index < m_dwHashSize; ++index) {
      if (m_ppBuckets[index] != nullptr) {
        return m_ppBuckets[index];
      }
    }
    return nullptr;
  }

  node_t* Link(node_t* node) {
    QEN_ASSERT(m_dwHashSize != 0);
    node->hash = qenMapHash::Of(node->key);
    node->mapRef = &m_ref;
    Rehash();
    node_t** head = &m_ppBuckets[static_cast<uint64_t>(node->hash) % m_dwHashSize];
    node->next = *head;
    if (node->next != nullptr) {
      node->next->prevLink = &node->next;
    }
    node->prevLink = head;
    *head = node;
    ++m_dwNumEntries;
    UpdateLoad();
    return node;
  }

  // Grows to the next prime when the load left by the previous change is above 0.75.
  void Rehash() {
    if (!(m_fLoadFactor > qenMapHash::MAX_LOAD) || m_dwHashSize >= qenMapHash::MAX_SIZE) {
      return;
    }
    uint64_t newSize = qenMapHash::NextSize(m_dwHashSize);
    node_t** buckets = qenMapHash::Relink(m_ppBuckets, m_dwHashSize, newSize);
    delete[] m_ppBuckets;
    m_ppBuckets = buckets;
    m_dwHashSize = newSize;
    UpdateLoad();
  }

  void DecrementCount() {
    --m_dwNumEntries;
    UpdateLoad();
  }
  void UpdateLoad() { m_fLoadFactor = static_cast<float>(m_dwNumEntries) / static_cast<float>(m_dwHashSize); }

  uint64_t m_dwHashSize = qenMapHash::INITIAL_SIZE;
  uint64_t m_dwNumEntries = 0;
  float m_fLoadFactor = 0.0f;
  node_t** m_ppBuckets;
  qenTMapRef<qenTMap> m_ref;
};
