/*
 * Looks up scratch render targets and textures by their properties and makes one through the RHI
 * on a miss. Both request paths build a key, search the matching cache for an entry nobody else
 * holds, refresh its frame stamp or add a new entry, and return a bare pointer. The purge
 * functions compare the same stamps with the current frame to drop idle entries.
 */
#include "engine/rendering/RenderTargetCache.h"

#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/RenderResource.h"

namespace {

// Set on first use, so that the per-frame purge does not construct a cache nobody has asked for.
bool g_bRenderTargetCacheMade = false;
bool g_bTextureCacheMade = false;

uint64_t CurrentFrame() { return qenRHI::cState != nullptr ? qenRHI::cState->GetFrameCount() : 0; }

int32_t AtLeast1(int32_t value) { return value < 1 ? 1 : value; }

}  // namespace

qenRenderTargetCache& RenderTargetCache() {
  // Built on the first call; the constructor also subscribes the cache to the RHI release and
  // restart events.
  static qenRenderTargetCache cache(RENDER_TARGET_CACHE_IDLE_FRAMES);
  g_bRenderTargetCacheMade = true;
  return cache;
}

qenTextureCache& TextureCache() {
  static qenTextureCache cache(TEXTURE_CACHE_IDLE_FRAMES);
  g_bTextureCacheMade = true;
  return cache;
}

namespace {

qenRHIRenderTarget* GetRenderTarget(const qenRenderTargetCacheKey& key, int32_t requestedSamples) {
  if (qenRHI::cState == nullptr) {
    qenPlatform::cApp->Warning("qenRTCache::Get: no render hardware interface for a %dx%d render target\n",
                               key.width, key.height);
    return nullptr;
  }
  qenRenderTargetCache& cache = RenderTargetCache();
  if (auto* entry = cache.Find(key)) {
    // Idle time counts from this stamp, not from when the holder lets go: a target requested at
    // frame 100 and held until frame 200 can go at the next purge, as 100 exceeds 80.
    entry->key.m_lastUsedFrame = CurrentFrame();
    qenRHIRenderTarget* target = entry->key.m_pObject;
    // The caller starts with no colour textures, whatever the previous user attached.
    for (int32_t i = 0; i < RHI_MAX_COLORATTACHMENTS; i++) {
      target->DetachColorTexture(i);
    }
    return target;
  }
  qenRHIRenderTarget* target =
      qenRHI::cState->CreateRenderTarget(key.width, key.height, key.flags, requestedSamples);
  if (target == nullptr) {
    qenPlatform::cApp->Warning("qenRTCache::Get: the RHI made no %dx%d render target\n", key.width,
                               key.height);
    return nullptr;
  }
  const auto* pHashType = cache.Add(key, target, CurrentFrame());
  QEN_ASSERT(pHashType);
  return target;
}

}  // namespace

qenRHIRenderTarget* GetCachedRenderTarget(int32_t width, int32_t height, uint8_t flags) {
  return GetRenderTarget(qenRenderTargetCacheKey(width, height, 1, flags), 1);
}

qenRHIRenderTarget* GetCachedMultisampleRenderTarget(int32_t width, int32_t height, int32_t samples) {
  // The key holds at least 1 sample while the RHI gets the number as requested, so requests for 0
  // and 1 samples share entries.
  return GetRenderTarget(qenRenderTargetCacheKey(width, height, AtLeast1(samples), 7), samples);
}

qenRHITexture* GetCachedTexture(int32_t width, int32_t height, int32_t samples, int32_t pixelFormat,
                                int32_t filter, int32_t mips) {
  const qenTextureCacheKey key(width, height, AtLeast1(samples), AtLeast1(mips), pixelFormat, filter);
  if (qenRHI::cState == nullptr) {
    qenPlatform::cApp->Warning("qenRTCache::Get: no render hardware interface for a %dx%d texture\n", width,
                               height);
    return nullptr;
  }
  qenTextureCache& cache = TextureCache();
  if (auto* entry = cache.Find(key)) {
    entry->key.m_lastUsedFrame = CurrentFrame();
    return entry->key.m_pObject;
  }
  qenRHITexture* texture = qenRHI::cState->Create2DTexture(nullptr, RTW_CLAMP_TO_EDGE, filter, pixelFormat,
                                                           RTA_RENDERTARGET, width, height, samples, mips, 1);
  if (texture == nullptr) {
    qenPlatform::cApp->Warning("qenRTCache::Get: the RHI made no %dx%d texture\n", width, height);
    return nullptr;
  }
  // The new entry's only reference is the cache's, so an equal request made before the caller
  // takes its own would return this same texture.
  const auto* pHashType = cache.Add(key, texture, CurrentFrame());
  QEN_ASSERT(pHashType);
  return texture;
}

void RenderTargetCache_PurgeStale() {
  if (g_bRenderTargetCacheMade) {
    RenderTargetCache().PurgeStale(CurrentFrame());
  }
}

void TextureCache_PurgeStale() {
  if (g_bTextureCacheMade) {
    TextureCache().PurgeStale(CurrentFrame());
  }
}
