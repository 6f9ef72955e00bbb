/*
 * Checks a pool that carves blocks out of one fixed region, by comparing its free list with block
 * offsets worked out by hand. MemoryPoolTest gives each test a fresh pool and a tic counter set by
 * hand, so that a block's age is exact. FreeBlocks turns the free list into offset and size pairs
 * and checks the links on its way. CachingPoolTest adds a full region with three owned blocks, so
 * that the next request has to take space from stale ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/MemoryPool.h"
#include "engine/platform/services/PlatformApp.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

namespace {

// The pool reads its time through TestTic, so a test makes blocks older by raising this number.
int32_t g_poolTic = 0;
int32_t TestTic() { return g_poolTic; }

struct freeBlock_t {
  uint64_t offset;  // header offset from the region base
  // Bytes behind the header; the header itself isn't counted.
  uint64_t size;
  bool operator==(const freeBlock_t&) const = default;
};

class MemoryPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_poolTic = 0;
    qenMemoryPool::SetTicCountSource(&TestTic);
    qenPlatform::cApp = &m_app;
    ASSERT_TRUE(m_pool.Init());
  }
  void TearDown() override {
    // Takes the test's counter and application out again, since both outlive no more than the test
    // needs them.
    qenMemoryPool::SetTicCountSource(nullptr);
    qenPlatform::ResetApp();
  }

  // For a header this is where the block starts; for a pointer from Alloc it is H more.
  uint64_t Offset(const void* p) const { return static_cast<const uint8_t*>(p) - m_pool.GetBase(); }

  // Walks from the head and checks every back link, marker and data address, then that the tail is
  // the last block seen. With an empty list both ends must be null.
  std::vector<freeBlock_t> FreeBlocks() const {
    std::vector<freeBlock_t> blocks;
    const qenMemoryPool::block_t* last = nullptr;
    for (const qenMemoryPool::block_t* b = m_pool.GetFreeHead(); b != nullptr; b = b->next) {
      EXPECT_EQ(b->prev, last);
      EXPECT_EQ(b->marker, qenMemoryPool::MARKER);
      EXPECT_EQ(b->data, reinterpret_cast<const uint8_t*>(b) + qenMemoryPool::HeaderSize);
      blocks.push_back({Offset(b), b->size});
      last = b;
    }
    EXPECT_EQ(m_pool.GetFreeTail(), last);
    return blocks;
  }

  // Takes a plain function pointer, so a table row can hold a lambda without captures; pool and
  // pointer come in as arguments.
  std::string FatalOf(void (*call)(qenMemoryPool&, void*), void* p) {
    return qenTest::FatalOf([&] { call(m_pool, p); });
  }

  qenTest::ThrowingApp m_app;
  qenMemoryPool m_pool;
};

// The offsets written out in the tests rest on a header of 64 bytes: a 16-byte block takes 80
// bytes in all.
constexpr uint64_t H = qenMemoryPool::HeaderSize;
constexpr uint64_t R = qenMemoryPool::RegionSize;

TEST_F(MemoryPoolTest, InitMakesOneFreeBlockOfTheWholeRegion) {
  EXPECT_EQ(R, 4194304u);
  EXPECT_EQ(m_pool.GetSize(), R);
  EXPECT_EQ(m_pool.GetEnd() - m_pool.GetBase(), static_cast<int64_t>(R));
  EXPECT_EQ(FreeBlocks(), (std::vector<freeBlock_t>{{0, R - H}}));
  EXPECT_EQ(m_pool.GetUsedHead(), nullptr);
  EXPECT_FALSE(m_pool.Init());  // the region is allocated once
}

TEST_F(MemoryPoolTest, ResetEmptiesTheRegionWithoutWritingThroughOwners) {
  void* owner = nullptr;
  owner = m_pool.Alloc(100, &owner);
  ASSERT_NE(owner, nullptr);
  void* kept = owner;
  m_pool.Reset();
  // Free clears the owner's pointer, but Reset must not touch it, because the owner's memory may
  // no longer exist.
  EXPECT_EQ(owner, kept) << "the owner may already be gone";
  EXPECT_EQ(m_pool.GetUsedHead(), nullptr);
  EXPECT_EQ(FreeBlocks(), (std::vector<freeBlock_t>{{0, R - H}}));
  EXPECT_EQ(Offset(m_pool.Alloc(16, nullptr)), H);
}

TEST_F(MemoryPoolTest, SizesRoundUpToSixteenBytesBehindAHeader) {
  const struct {
    uint64_t size;
    uint64_t taken;
  } rows[] = {{1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}, {1000, 1008}};
  // Header offset of the next block. The first row takes 64 + 16 bytes, so the second header is
  // expected at 80 and its data at 144.
  uint64_t offset = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    void* user = nullptr;
    user = m_pool.Alloc(row.size, &user);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(Offset(user), offset + H);
    // The newest block stands at the head of the used list.
    const qenMemoryPool::block_t* used = m_pool.GetUsedHead();
    EXPECT_EQ(used->data, user);
    EXPECT_EQ(used->size, row.taken);
    EXPECT_EQ(used->user, &user);
    offset += H + row.taken;
    EXPECT_EQ(FreeBlocks(), (std::vector<freeBlock_t>{{offset, R - offset - H}}));
  }
}

TEST_F(MemoryPoolTest, ExactFitLeavesAnEmptyFreeBlock) {
  void* a = m_pool.Alloc(16, nullptr);
  void* b = m_pool.Alloc(80, nullptr);
  void* c = m_pool.Alloc(16, nullptr);
  ASSERT_TRUE(a && b && c);
  m_pool.Free(b);
  // The blocks start at 0, 80 and 224, and the third ends at 304, where the untouched rest begins.
  EXPECT_EQ(FreeBlocks(), (std::vector<freeBlock_t>{{80, 80}, {304, R - 304 - H}}));

  void* again = m_pool.Alloc(16, nullptr);  // 16 + 64 = 80: uses the hole up exactly
  EXPECT_EQ(again, b);
  EXPECT_EQ(FreeBlocks(), (std::vector<freeBlock_t>{{160, 0}, {304, R - 304 - H}}));
}

TEST_F(MemoryPoolTest, FreeingNeighboursMergesThemIntoOneBlock) {
  // Each block takes 64 + 32 = 96 bytes, so the headers lie at 0, 96, 192 and 288 and the rest
  // starts at 384.
  void* p[4];
  for (void*& q : p) {
    q = m_pool.Alloc(32, nullptr);
  }
  m_pool.Free(p[0]);
  m_pool.Free(p[2]);
  EXPECT_EQ(FreeBlocks(), (std::vector<freeBlock_t>{{0, 32}, {192, 32}, {384, R - 384 - H}}));

  m_pool.Free(p[1]);  // joins both neighbours
  // The two headers inside the joined stretch become usable space: 96 + 128 = 224 bytes.
  EXPECT_EQ(FreeBlocks(), (std::vector<freeBlock_t>{{0, 3 * 32 + 2 * H}, {384, R - 384 - H}}));

  m_pool.Free(p[3]);
  EXPECT_EQ(FreeBlocks(), (std::vector<freeBlock_t>{{0, R - H}}));
  EXPECT_EQ(m_pool.GetUsedHead(), nullptr);
}

TEST_F(MemoryPoolTest, FreeClearsTheOwnersPointerAndFirstFitReusesTheLowestHole) {
  void* a = nullptr;
  void* b = nullptr;
  a = m_pool.Alloc(100, &a);
  b = m_pool.Alloc(100, &b);
  m_pool.Free(a);
  EXPECT_EQ(a, nullptr);
  EXPECT_NE(b, nullptr);
  // The request would also fit in the rest behind b, so landing at H shows that the search starts
  // at the low end.
  EXPECT_EQ(Offset(m_pool.Alloc(40, nullptr)), H);
}

TEST_F(MemoryPoolTest, WithoutCachingAFullPoolReturnsNullAndTouchAndPurgeDoNothing) {
  // Header and data take R - H bytes, which leaves room for one more header and no data behind it.
  void* all = m_pool.Alloc(R - 2 * H, nullptr);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(FreeBlocks(), (std::vector<freeBlock_t>{{R - H, 0}}));
  EXPECT_EQ(m_pool.Alloc(1, nullptr), nullptr);

  g_poolTic = 100;
  m_pool.Touch(all);
  // Still the tic of the allocation, 0, although the counter stands at 100.
  EXPECT_EQ(m_pool.GetUsedHead()->lastTouch, 0u);
  m_pool.PurgeStale();
  EXPECT_EQ(m_pool.GetUsedHead()->data, all);

  m_pool.FreeAll();
  EXPECT_EQ(m_pool.GetUsedHead(), nullptr);
  EXPECT_EQ(FreeBlocks(), (std::vector<freeBlock_t>{{0, R - H}}));
}

TEST_F(MemoryPoolTest, RequestsThatCannotFitAreRefused) {
  // The region's full size can't fit, as a header has to go in front. The two huge sizes would
  // wrap round to 0 when rounded up to sixteen, and must not turn into a tiny request.
  EXPECT_EQ(m_pool.Alloc(R, nullptr), nullptr);
  EXPECT_EQ(m_pool.Alloc(UINT64_MAX, nullptr), nullptr);
  EXPECT_EQ(m_pool.Alloc(UINT64_MAX - 8, nullptr), nullptr);
  qenTest::AssertionCapture capture;
  EXPECT_EQ(m_pool.Alloc(0, nullptr), nullptr);
  EXPECT_EQ(capture.Conditions(), (std::vector<std::string>{"size > 0"}));
  EXPECT_EQ(FreeBlocks(), (std::vector<freeBlock_t>{{0, R - H}}));
}

// Leaves m_a at 0 with 32 bytes, m_b at 96 with 128 and the filler at 288, which runs up to the
// last H bytes. The first two are touched at tic 0 and the filler at 10, so they reach the limit
// of 2000 tics before it does.
class CachingPoolTest : public MemoryPoolTest {
 protected:
  void SetUp() override {
    MemoryPoolTest::SetUp();
    m_pool.SetCaching(true, 2000);
    m_a = m_pool.Alloc(32, &m_a);
    m_b = m_pool.Alloc(128, &m_b);
    g_poolTic = 10;
    m_filler = m_pool.Alloc(R - 288 - 2 * H, &m_filler);  // the region is now full
    ASSERT_TRUE(m_a && m_b && m_filler);
    ASSERT_EQ(FreeBlocks(), (std::vector<freeBlock_t>{{R - H, 0}}));
  }

  // Members and not locals, because the pool clears them through their addresses when it takes the
  // blocks back.
  void* m_a = nullptr;
  void* m_b = nullptr;
  void* m_filler = nullptr;
};

TEST_F(CachingPoolTest, AStaleBlockOfTheSameSizeIsHandedOverInPlace) {
  g_poolTic = 1999;
  void* mine = nullptr;
  EXPECT_EQ(m_pool.Alloc(20, &mine), nullptr);  // nothing is stale yet
  EXPECT_NE(m_a, nullptr);

  // Idle for exactly 2000 tics is stale, 1999 was not. m_b is just as old but has another size, so
  // it stays when m_a's block is handed over.
  g_poolTic = 2000;
  void* old = m_a;
  mine = m_pool.Alloc(20, &mine);  // rounds to 32, like m_a
  EXPECT_EQ(mine, old);
  EXPECT_EQ(m_a, nullptr);
  EXPECT_NE(m_b, nullptr);
  EXPECT_NE(m_filler, nullptr);
  const qenMemoryPool::block_t* block =
      reinterpret_cast<const qenMemoryPool::block_t*>(static_cast<uint8_t*>(mine) - H);
  EXPECT_EQ(block->user, &mine);
  EXPECT_EQ(block->lastTouch, 2000u);
}

TEST_F(CachingPoolTest, OtherwiseStaleBlocksAreFreedAndFirstFitRunsAgain) {
  // No stale block has 48 bytes, so both are freed and merge into a hole of 288 - 64 = 224. The
  // request takes 64 + 48 = 112 of it, leaving a header at 112 with 112 bytes.
  g_poolTic = 2005;
  void* mine = nullptr;
  mine = m_pool.Alloc(48, &mine);
  // m_a and m_b (touched at 0) went; the filler (touched at 10) stays.
  EXPECT_EQ(m_a, nullptr);
  EXPECT_EQ(m_b, nullptr);
  EXPECT_NE(m_filler, nullptr);
  EXPECT_EQ(Offset(mine), H);
  EXPECT_EQ(FreeBlocks(), (std::vector<freeBlock_t>{{112, 112}, {R - H, 0}}));
}

TEST_F(CachingPoolTest, TouchKeepsABlockFresh) {
  g_poolTic = 1500;
  // Idle for only 500 tics at the request, m_a is kept although its size would match exactly.
  m_pool.Touch(m_a);
  g_poolTic = 2000;
  void* mine = nullptr;
  mine = m_pool.Alloc(32, &mine);
  EXPECT_NE(m_a, nullptr);
  EXPECT_EQ(m_b, nullptr);  // freed as stale; its hole took the request
  EXPECT_EQ(Offset(mine), 32 + 2 * H);
}

TEST_F(CachingPoolTest, PurgeStaleFreesBlocksIdleForFourTics) {
  g_poolTic = 12;
  m_pool.Touch(m_b);
  // The limit of 2000 given to SetCaching plays no part here: four idle tics are enough, and the
  // filler has exactly four.
  g_poolTic = 14;  // m_a idle 14 tics, m_b 2, the filler 4
  m_pool.PurgeStale();
  EXPECT_EQ(m_a, nullptr);
  EXPECT_NE(m_b, nullptr);
  EXPECT_EQ(m_filler, nullptr);
  EXPECT_EQ(m_pool.GetUsedHead()->data, m_b);
  EXPECT_EQ(m_pool.GetUsedHead()->next, nullptr);
}

TEST_F(MemoryPoolTest, BrokenPointersAreFatal) {
  // Touch does nothing without caching, so its checks would not be reached.
  m_pool.SetCaching(true, 2000);
  void* a = m_pool.Alloc(64, nullptr);
  void* b = m_pool.Alloc(64, nullptr);

  const struct {
    void (*call)(qenMemoryPool&, void*);
    void* pointer;
    const char* message;
  } rows[] = {
      {[](qenMemoryPool& pool, void* p) { pool.Free(p, "game.cpp", 12); }, static_cast<uint8_t*>(a) + 16,
       "qenMemoryPool::Free: tried to free a pointer without a tag ID (game.cpp:12)"},
      {[](qenMemoryPool& pool, void* p) { pool.Free(p, "game.cpp", 13); }, &g_poolTic,
       "qenMemoryPool::Free: tried to free a pointer without a tag ID (game.cpp:13)"},
      {[](qenMemoryPool& pool, void* p) { pool.Free(p, "game.cpp", 14); }, static_cast<uint8_t*>(a) + 3,
       "qenMemoryPool::Free: tried to free a pointer without a tag ID (game.cpp:14)"},
      {[](qenMemoryPool& pool, void* p) { pool.Touch(p, "game.cpp", 15); }, static_cast<uint8_t*>(b) + 32,
       "qenMemoryPool::Touch: tried to touch a pointer without a tag ID (game.cpp:15)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    EXPECT_EQ(FatalOf(row.call, row.pointer), row.message);
  }

  // A header whose data address does not lead back to the pointer.
  auto* header = reinterpret_cast<qenMemoryPool::block_t*>(static_cast<uint8_t*>(b) - H);
  uint8_t* data = header->data;
  // The marker is still intact, so the call gets past the tag check and fails on the address
  // instead.
  header->data = data + 16;
  EXPECT_EQ(FatalOf([](qenMemoryPool& pool, void* p) { pool.Free(p, "x.cpp", 1); }, b),
            "qenMemoryPool::Free: failed (x.cpp:1)");
  EXPECT_EQ(FatalOf([](qenMemoryPool& pool, void* p) { pool.Touch(p, "x.cpp", 2); }, b),
            "qenMemoryPool::Touch: failed (x.cpp:2)");
  // Mended again, as b is properly freed below.
  header->data = data;

  // Freeing twice is caught before the lists are tied into a knot.
  m_pool.Free(a);
  // The message is not the one about the tag: b still separates the freed block from the rest, so
  // its header has not been merged away.
  EXPECT_EQ(FatalOf([](qenMemoryPool& pool, void* p) { pool.Free(p, "x.cpp", 3); }, a),
            "qenMemoryPool::Free: failed (x.cpp:3)");
  m_pool.Free(b);
  // One whole block again, so none of the refused calls damaged the lists.
  EXPECT_EQ(FreeBlocks(), (std::vector<freeBlock_t>{{0, R - H}}));
}

}  // namespace
