#pragma once
// The render-target and texture caches: scratch render targets and colour textures of the
// current screen size, shared by post effects and the game's drawing instead of being
// created per use.
//
// A request names the properties it needs; the cache hands out an object with exactly
// those properties that nobody else holds (reference count 1: only the cache's own), or
// creates one through the RHI and keeps it. The returned pointer carries no reference of
// the caller's: the caller takes its own at once (before any other request) and drops it
// when done. Objects nobody has held for more than the cache's idle age (80 frames for
// render targets, 60 for textures) are released once per frame; "OnRHIRelease" and
// "OnRestart" empty both caches, since RHI objects must not outlive the RHI.
//
// Threading: main thread only (RHI calls, render-command bodies, the per-frame and event
// handlers). Reference counts are atomic because handles on other threads drop them.

#include <cstdint>
#include <vector>

#include "engine/common/Assert.h"
#include "engine/common/Delegate.h"
#include "engine/common/Map.h"
#include "engine/common/RefCount.h"
#include "engine/rhi/RHI.h"

// The integer mix of one key field.
inline uint32_t RTCacheMix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x45D9F3Bu;
  x ^= x >> 16;
  x *= 0x45D9F3Bu;
  x ^= x >> 16;
  return x;
}

template <class T>
class qenRTCacheKey {
 public:
  virtual ~qenRTCacheKey() = default;
  virtual uint32_t GetHash() const = 0;
  T* Object() const { return m_pObject; }

  T* m_pObject = nullptr;
  uint64_t m_lastUsedFrame = 0;
};

class qenRenderTargetCacheKey : public qenRTCacheKey<qenRHIRenderTarget> {
 public:
  qenRenderTargetCacheKey() = default;
  qenRenderTargetCacheKey(int32_t w, int32_t h, int32_t s, uint8_t f)
      : width(w), height(h), samples(s), flags(f) {}

  uint32_t GetHash() const override {
    return RTCacheMix(static_cast<uint32_t>(width)) ^ RTCacheMix(static_cast<uint32_t>(height)) ^
           RTCacheMix(static_cast<uint32_t>(samples)) ^ RTCacheMix(flags);
  }
  bool SameFields(const qenRenderTargetCacheKey& o) const {
    return width == o.width && height == o.height && samples == o.samples && flags == o.flags;
  }

  int32_t width = 0;
  int32_t height = 0;
  int32_t samples = 1;
  uint8_t flags = 0;
};

class qenTextureCacheKey : public qenRTCacheKey<qenRHITexture> {
 public:
  qenTextureCacheKey() = default;
  qenTextureCacheKey(int32_t w, int32_t h, int32_t s, int32_t m, int32_t format, int32_t f)
      : width(w), height(h), samples(s), mips(m), pixelFormat(format), filter(f) {}

  uint32_t GetHash() const override {
    return RTCacheMix(static_cast<uint32_t>(width)) ^ RTCacheMix(static_cast<uint32_t>(height)) ^
           RTCacheMix(static_cast<uint32_t>(samples)) ^ RTCacheMix(static_cast<uint32_t>(mips)) ^
           RTCacheMix(static_cast<uint32_t>(pixelFormat)) ^ RTCacheMix(static_cast<uint32_t>(filter));
  }
  bool SameFields(const qenTextureCacheKey& o) const {
    return width == o.width && height == o.height && samples == o.samples && mips == o.mips &&
           pixelFormat == o.pixelFormat && filter == o.filter;
  }

  int32_t width = 0;
  int32_t height = 0;
  int32_t samples = 1;
  int32_t mips = 1;
  int32_t pixelFormat = 0;
  int32_t filter = 0;
};

// One cache entry: the key (with its object and last-used frame), the cache's reference.
template <class T, class Key>
struct qenRTCacheInfo {
  Key key;
  qenRefCountPtr<T> object;
  qenRTCacheInfo* next = nullptr;
  uint32_t hash = 0;
};

// A chained hash table of entries shaped like qenTMap (53 buckets at start, grown through
// the same primes, new entries at the head of their chain). Several entries may share a
// key: one per object that was needed at the same time.
template <class Key, class Info, class T>
class qenRTCache {
 public:
  explicit qenRTCache(uint64_t maxIdleFrames) : m_maxIdleFrames(maxIdleFrames) {
    m_ppBuckets = new Info*[m_hashSize]();
    m_pOnRelease = qenMakeDelegate(this, &qenRTCache::Clear, "OnRHIRelease");
    m_pOnRestart = qenMakeDelegate(this, &qenRTCache::Clear, "OnRestart");
    AddDelegate(EngineEvents(), m_pOnRelease);
    AddDelegate(EngineEvents(), m_pOnRestart);
  }
  ~qenRTCache() {
    RemoveDelegate(EngineEvents(), "OnRHIRelease", this);
    RemoveDelegate(EngineEvents(), "OnRestart", this);
    Clear();
    delete[] m_ppBuckets;
  }
  qenRTCache(const qenRTCache&) = delete;
  qenRTCache& operator=(const qenRTCache&) = delete;

  // The first free entry (count exactly 1) with the key's fields, or null.
  Info* Find(const Key& key) const {
    for (Info* entry = m_ppBuckets[key.GetHash() % m_hashSize]; entry != nullptr; entry = entry->next) {
      if (!entry->key.SameFields(key)) {
        continue;
      }
      const Key& B = entry->key;
      QEN_ASSERT(B.m_pObject);
      if (B.m_pObject != nullptr && B.m_pObject->GetRefCount() == 1) {
        return entry;
      }
    }
    return nullptr;
  }

  // Keeps object (taking the cache's reference) under a copy of the key.
  Info* Add(const Key& key, T* object, uint64_t frame) {
    Grow();
    Info* entry = new Info;
    entry->key = key;
    entry->key.m_pObject = object;
    entry->key.m_lastUsedFrame = frame;
    entry->object = object;
    entry->hash = key.GetHash();
    Info** head = &m_ppBuckets[entry->hash % m_hashSize];
    entry->next = *head;
    *head = entry;
    m_numEntries++;
    return entry;
  }

  // Releases the entries that nobody holds and that have been idle for longer than the
  // cache's idle age.
  void PurgeStale(uint64_t frame) {
    std::vector<Key> stale;
    for (uint64_t b = 0; b < m_hashSize; b++) {
      for (Info* entry = m_ppBuckets[b]; entry != nullptr; entry = entry->next) {
        const Key* pKey = &entry->key;
        QEN_ASSERT(pKey->Object());
        T* object = pKey->Object();
        if ((object == nullptr || object->GetRefCount() < 2) &&
            frame - entry->key.m_lastUsedFrame > m_maxIdleFrames) {
          stale.push_back(entry->key);
        }
      }
    }
    for (const Key& key : stale) {
      Remove(key);
    }
  }

  // Drops every entry; the bucket array stays.
  void Clear() {
    for (uint64_t b = 0; b < m_hashSize; b++) {
      Info* entry = m_ppBuckets[b];
      m_ppBuckets[b] = nullptr;
      while (entry != nullptr) {
        Info* next = entry->next;
        delete entry;
        entry = next;
      }
    }
    m_numEntries = 0;
  }

  uint64_t Num() const { return m_numEntries; }
  uint64_t HashSize() const { return m_hashSize; }
  uint64_t MaxIdleFrames() const { return m_maxIdleFrames; }

 private:
  // Unlinks and frees the first free entry of the key (or an entry without an object).
  void Remove(const Key& key) {
    Info** link = &m_ppBuckets[key.GetHash() % m_hashSize];
    for (Info* entry = *link; entry != nullptr; link = &entry->next, entry = entry->next) {
      if (!entry->key.SameFields(key)) {
        continue;
      }
      if (entry->key.m_pObject == nullptr || entry->key.m_pObject->GetRefCount() == 1) {
        *link = entry->next;
        delete entry;
        m_numEntries--;
        return;
      }
    }
  }

  void Grow() {
    const float load = static_cast<float>(m_numEntries) / static_cast<float>(m_hashSize);
    if (!(load > qenMapHash::MAX_LOAD) || m_hashSize >= qenMapHash::MAX_SIZE) {
      return;
    }
    const uint64_t newSize = qenMapHash::NextSize(m_hashSize);
    Info** buckets = new Info*[newSize]();
    for (uint64_t b = 0; b < m_hashSize; b++) {
      Info* entry = m_ppBuckets[b];
      while (entry != nullptr) {
        Info* next = entry->next;
        Info** head = &buckets[entry->hash % newSize];
        entry->next = *head;
        *head = entry;
        entry = next;
      }
    }
    delete[] m_ppBuckets;
    m_ppBuckets = buckets;
    m_hashSize = newSize;
  }

  Info** m_ppBuckets = nullptr;
  uint64_t m_hashSize = qenMapHash::INITIAL_SIZE;
  uint64_t m_numEntries = 0;
  uint64_t m_maxIdleFrames;
  qenSharedPtr<qenDelegateCallbackBase> m_pOnRelease;
  qenSharedPtr<qenDelegateCallbackBase> m_pOnRestart;
};

using qenRenderTargetCache =
    qenRTCache<qenRenderTargetCacheKey, qenRTCacheInfo<qenRHIRenderTarget, qenRenderTargetCacheKey>,
               qenRHIRenderTarget>;
using qenTextureCache =
    qenRTCache<qenTextureCacheKey, qenRTCacheInfo<qenRHITexture, qenTextureCacheKey>, qenRHITexture>;

constexpr uint64_t RENDER_TARGET_CACHE_IDLE_FRAMES = 80;
constexpr uint64_t TEXTURE_CACHE_IDLE_FRAMES = 60;

// The two process-wide caches, made on first use.
qenRenderTargetCache& RenderTargetCache();
qenTextureCache& TextureCache();

// Render target of the size with samples 1 and the attachment flags.
qenRHIRenderTarget* GetCachedRenderTarget(int32_t width, int32_t height, uint8_t flags);
// Multisampled render target with every attachment (flags 7).
qenRHIRenderTarget* GetCachedMultisampleRenderTarget(int32_t width, int32_t height, int32_t samples);
// Render-target 2D texture, clamped to the edge.
qenRHITexture* GetCachedTexture(int32_t width, int32_t height, int32_t samples, int32_t pixelFormat,
                                int32_t filter, int32_t mips);

// The per-frame upkeep of each cache (the renderer's post-frame step).
void RenderTargetCache_PurgeStale();
void TextureCache_PurgeStale();
