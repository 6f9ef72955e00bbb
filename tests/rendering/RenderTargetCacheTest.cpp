/*
 * Checks the caches that hand out render targets and textures by their properties. A cache holds
 * one reference to its object, so an object counts as free once no caller holds another, and a
 * request with equal properties then gets it back instead of creating a new one. Entries go away
 * when they have been idle too long or when the renderer restarts or releases the RHI. The tests
 * move the null state's frame counter by hand and use its call log to tell reuse from creation.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rhi/null/NullRHI.h"
#include "tests/rendering/RenderTestSupport.h"

namespace {

using targetRef_t = qenRefCountPtr<qenRHIRenderTarget>;
using textureRef_t = qenRefCountPtr<qenRHITexture>;

// The caches are shared by the whole program, so they are emptied on both sides of a test. At the
// end this happens before the RHI pointers are cleared, while the state that created the objects
// is still installed.
class RenderTargetCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pPrevious = qenPlatform::cApp;
    qenPlatform::cApp = &m_app;
    qenRHI::UseNullAdapterForTests();
    RenderTargetCache().Clear();
    TextureCache().Clear();
  }
  void TearDown() override {
    RenderTargetCache().Clear();
    TextureCache().Clear();
    qenRHI::cCtx = nullptr;
    qenRHI::cState = nullptr;
    qenRHI::cShaders = nullptr;
    qenPlatform::cApp = m_pPrevious;
  }

  // Moves only the counter. Nothing is released until a purge compares it with the entries' last
  // use.
  static void AdvanceFrames(uint64_t frames) { qenRHINull::State().m_frameCount += frames; }
  static int32_t LiveTargets() { return qenRHINull::State().m_renderTargets.m_nCount; }

  qenTest::RecordingApp m_app;
  qenPlatformApp* m_pPrevious = nullptr;
};

TEST_F(RenderTargetCacheTest, HeldObjectsAreNotSharedAndFreedOnesAreReused) {
  // Plain pointers used only to compare identity. They stay valid after the scope because the
  // cache's own references keep the objects alive.
  qenRHIRenderTarget* first;
  qenRHIRenderTarget* second;
  {
    targetRef_t a = GetCachedRenderTarget(320, 200, 3);
    targetRef_t b = GetCachedRenderTarget(320, 200, 3);
    first = a.Get();
    second = b.Get();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->Width(), 320);
    EXPECT_EQ(first->GetClearFlags(), 3);
    EXPECT_EQ(RenderTargetCache().Num(), 2u);
  }
  EXPECT_EQ(qenRHINull::CountCalls("CreateRenderTarget"), 2);
  targetRef_t c = GetCachedRenderTarget(320, 200, 3);
  targetRef_t d = GetCachedRenderTarget(320, 200, 3);
  // Compared as sets because the order in which free objects are handed out again does not matter.
  EXPECT_EQ((std::set<qenRHIRenderTarget*>{c.Get(), d.Get()}),
            (std::set<qenRHIRenderTarget*>{first, second}));
  EXPECT_EQ(qenRHINull::CountCalls("CreateRenderTarget"), 2);

  // Other properties are other objects.
  targetRef_t otherFlags = GetCachedRenderTarget(320, 200, 1);
  targetRef_t otherSize = GetCachedRenderTarget(321, 200, 3);
  EXPECT_EQ(qenRHINull::CountCalls("CreateRenderTarget"), 4);
  EXPECT_EQ(RenderTargetCache().Num(), 4u);
}

TEST_F(RenderTargetCacheTest, ZeroSamplesAndMipsFindTheEntriesMadeWithOne) {
  qenRHIRenderTarget* multisampled;
  {
    targetRef_t held = GetCachedMultisampleRenderTarget(64, 64, 1);
    multisampled = held.Get();
    EXPECT_EQ(held->GetClearFlags(), 7);
  }
  // Zero samples is treated as one, so the key equals that of the first request. The result is not
  // held, which leaves the object free for the next line to find.
  EXPECT_EQ(GetCachedMultisampleRenderTarget(64, 64, 0), multisampled);
  // The plain request with the same flags is the same key.
  EXPECT_EQ(GetCachedRenderTarget(64, 64, 7), multisampled);

  qenRHITexture* texture;
  {
    textureRef_t held = GetCachedTexture(64, 32, 1, PF_RGBA16F, RTF_NEAREST, 1);
    texture = held.Get();
    EXPECT_EQ(held->GetWrapMode(), RTW_CLAMP_TO_EDGE);
    EXPECT_EQ(held->GetFilterMode(), RTF_NEAREST);
    EXPECT_EQ(held->GetPixelFormat(), PF_RGBA16F);
    EXPECT_EQ(held->GetAttributeFlags(), RTA_RENDERTARGET);
    EXPECT_EQ(held->Width(), 64);
    EXPECT_EQ(held->Height(), 32);
  }
  EXPECT_EQ(GetCachedTexture(64, 32, 0, PF_RGBA16F, RTF_NEAREST, 0), texture);
  // Differs only in the filter mode, so it is a second texture, and the total below is 2 rather
  // than 3.
  EXPECT_NE(GetCachedTexture(64, 32, 1, PF_RGBA16F, RTF_LINEAR, 1), texture);
  EXPECT_EQ(qenRHINull::CountCalls("Create2DTexture"), 2);
}

TEST_F(RenderTargetCacheTest, TargetFromTheCacheHasNoColourAttachments) {
  qenRHITexture* colour =
      qenRHI::cState->Create2DTexture(nullptr, 1, 0, PF_RGBA8, RTA_RENDERTARGET, 16, 16, 1, 1, 1);
  // The test's own reference keeps the texture alive, so its count can be read at the end. An
  // attachment left on the cached target would show up there as an extra reference.
  textureRef_t colourRef = colour;
  {
    targetRef_t target = GetCachedRenderTarget(16, 16, 1);
    // Uses slots 0 and 3 so that clearing just the first slot would not be enough.
    target->AttachColorTexture(0, colour, 1, 0, 0);
    target->AttachColorTexture(3, colour, 1, 0, 0);
    ASSERT_EQ(target->GetColorAttachment(0), colour);
  }
  targetRef_t again = GetCachedRenderTarget(16, 16, 1);
  for (int32_t i = 0; i < RHI_MAX_COLORATTACHMENTS; i++) {
    EXPECT_EQ(again->GetColorAttachment(i), nullptr) << i;
  }
  EXPECT_EQ(colour->GetRefCount(), 1);  // only our own reference is left
}

TEST_F(RenderTargetCacheTest, IdleEntriesAreReleasedOneFrameAfterTheirAge) {
  struct row_t {
    const char* name;
    bool texture;
    uint64_t age;
  };
  const row_t rows[] = {{"render target", false, 80}, {"texture", true, 60}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // Returns the common base pointer, so both caches go through the same steps.
    auto request = [&row]() -> qenRefResource* {
      return row.texture ? static_cast<qenRefResource*>(GetCachedTexture(8, 8, 1, PF_RGBA8, 0, 1))
                         : static_cast<qenRefResource*>(GetCachedRenderTarget(8, 8, 1));
    };
    auto count = [&row]() { return row.texture ? TextureCache().Num() : RenderTargetCache().Num(); };
    auto purge = [] { Renderer_PostFrame(); };  // the renderer's per-frame upkeep

    // This one has to be held before the next request, which would otherwise get the same object
    // back, and the count would be 1.
    qenRefCountPtr<qenRefResource> held = request();
    qenRefResource* idle = request();  // made, then free at once
    ASSERT_EQ(count(), 2u);

    // For render targets the age is 80: an entry last used at frame F is still there at F + 80 and
    // is gone at F + 81.
    AdvanceFrames(row.age);
    purge();
    EXPECT_EQ(count(), 2u);  // idle for exactly the age: kept
    AdvanceFrames(1);
    purge();
    EXPECT_EQ(count(), 1u);  // one frame more: released; the held one stays
    (void)idle;

    // Age alone does not remove an entry; one that a caller still holds survives any number of
    // frames.
    AdvanceFrames(1000);
    purge();
    EXPECT_EQ(count(), 1u);
    // Using it again restarts its idle time.
    held = nullptr;
    // No purge runs between letting go and asking again, so the old entry is found and its last
    // use becomes the current frame.
    held = request();
    AdvanceFrames(row.age);
    held = nullptr;
    purge();
    EXPECT_EQ(count(), 1u);
    // The entry has been free for only one frame here, yet it goes. Its idle time counts from the
    // last request, not from the moment the caller let go.
    AdvanceFrames(1);
    purge();
    EXPECT_EQ(count(), 0u);
  }
}

TEST_F(RenderTargetCacheTest, ReleasedObjectsAreDestroyed) {
  const int32_t before = LiveTargets();
  { targetRef_t held = GetCachedRenderTarget(8, 8, 1); }
  EXPECT_EQ(LiveTargets(), before + 1);
  // One frame past the render target age of 80. The live count then shows that the object itself
  // is destroyed, not just its entry.
  AdvanceFrames(81);
  RenderTargetCache_PurgeStale();
  EXPECT_EQ(LiveTargets(), before);
}

TEST_F(RenderTargetCacheTest, RestartAndRHIReleaseEmptyBothCaches) {
  for (const char* event : {"OnRestart", "OnRHIRelease"}) {
    SCOPED_TRACE(event);
    targetRef_t held = GetCachedRenderTarget(8, 8, 1);
    ASSERT_NE(GetCachedRenderTarget(8, 8, 1), held.Get());  // a second one, left free
    GetCachedTexture(8, 8, 1, PF_RGBA8, 0, 1);
    // One reference is the caller's and one is the cache's. Emptying the cache gives up only the
    // second.
    EXPECT_EQ(held->GetRefCount(), 2);

    InvokeDelegate(EngineEvents(), event);
    EXPECT_EQ(RenderTargetCache().Num(), 0u);
    EXPECT_EQ(TextureCache().Num(), 0u);
    // The caller's reference keeps its object alive.
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(held->Width(), 8);

    const int32_t created = qenRHINull::CountCalls("CreateRenderTarget");
    targetRef_t fresh = GetCachedRenderTarget(8, 8, 1);
    // The held object is no longer known to the cache, so the same request has to create a new
    // one.
    EXPECT_NE(fresh.Get(), held.Get());
    EXPECT_EQ(qenRHINull::CountCalls("CreateRenderTarget"), created + 1);
    // Removes the fresh entry so that the second event also starts from an empty cache.
    RenderTargetCache().Clear();
  }
}

TEST_F(RenderTargetCacheTest, TableGrowsAndKeepsEveryEntryReachable) {
  std::vector<textureRef_t> held;
  // Sixty different sizes make sixty different keys, enough to check that entries are still found
  // after the table has grown to 97 slots.
  for (int32_t i = 1; i <= 60; i++) {
    held.emplace_back(GetCachedTexture(i, i, 1, PF_RGBA8, 0, 1));
  }
  EXPECT_EQ(TextureCache().Num(), 60u);
  EXPECT_EQ(TextureCache().HashSize(), 97u);
  std::vector<qenRHITexture*> objects;
  for (textureRef_t& ref : held) {
    objects.push_back(ref.Get());
  }
  // Gives up the references so the entries become free. While held they would not be shared, and
  // the requests below would create new textures.
  held.clear();
  for (int32_t i = 1; i <= 60; i++) {
    EXPECT_EQ(GetCachedTexture(i, i, 1, PF_RGBA8, 0, 1), objects[i - 1]) << i;
  }
}

TEST_F(RenderTargetCacheTest, RequestsWithoutTheRHIAreRefused) {
  qenRHI::cState = nullptr;
  EXPECT_EQ(GetCachedRenderTarget(8, 8, 1), nullptr);
  EXPECT_EQ(GetCachedTexture(8, 8, 1, PF_RGBA8, 0, 1), nullptr);
  EXPECT_EQ(RenderTargetCache().Num(), 0u);
  EXPECT_EQ(TextureCache().Num(), 0u);
  const std::vector<std::string> warnings = m_app.Warnings();
  // Stops the test here if the count is wrong, since the next line reads the first element.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "qenRTCache::Get: no render hardware interface for a 8x8 render target\n");
}

}  // namespace
