/*
 * Exercises the tagged heaps: how Malloc lays out and links blocks, how Free and Purge release
 * them and clear pointers registered with SetUser, and which misuse ends in a fatal error. A block
 * carries a 64 byte header in front of the address handed out, and tests step back by 64 to
 * inspect or damage it. The fixture installs its own application object and purges the script heap
 * before and after its tests, so byte totals and block lists start from empty. Serials and
 * allocation counts survive a purge and are therefore compared with a saved value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

namespace {

using qenTest::FatalOf;

class TaggedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qenPlatform::cApp = &m_app;
    Heap().Purge(__FILE__, __LINE__);
  }
  // Shutdown mode is switched off first, so this purge writes null through pointers that are still
  // registered. A test must therefore free or purge a block whose registered pointer is a local
  // before it returns.
  void TearDown() override {
    m_app.SetShuttingDown(false);
    Heap().Purge(__FILE__, __LINE__);
    qenPlatform::ResetApp();
  }
  static qenTaggedMemory& Heap() { return qenMemory::ScriptHeap(); }

  qenTest::ThrowingApp m_app;
};

TEST_F(TaggedMemoryTest, TheFiveHeapsAreNumberedInOrderAndCountedInTheirStatGroup) {
  qenTaggedMemory* heaps[] = {&qenMemory::SoundHeap(), &qenMemory::StaticHeap(), &qenMemory::AutoHeap(),
                              &qenMemory::ObjectHeap(), &qenMemory::ScriptHeap()};
  const char* names[] = {"sound", "static", "auto", "object", "script"};

  qenStatGroupMap::node_t* node = GetStatGroupMap().Find("taggedmem");
  ASSERT_NE(node, nullptr);
  qenStatGroup* group = node->value;
  EXPECT_STREQ(group->GetName(), "Tagged Memory");
  // Further stats may follow in the group, hence at least 5, but heap i has to sit at index i.
  ASSERT_GE(group->GetStats().Length(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(heaps[i]->GetName(), names[i]);
    EXPECT_EQ(heaps[i]->GetHeapId(), i);
    EXPECT_EQ(group->GetStats()[i], &heaps[i]->GetStat());
    EXPECT_STREQ(group->GetStats()[i]->GetName().c_str(), names[i]);
  }
}

TEST_F(TaggedMemoryTest, MallocPutsAHeaderInFrontAndLinksTheNewestBlockFirst) {
  uint64_t serial = Heap().GetSerial();
  uint32_t count = Heap().GetAllocationCount();

  void* a = QEN_MALLOC(100, Heap());
  void* b = QEN_MALLOC(28, Heap());
  // Filling both blocks to their last byte would damage the headers checked below if a user area
  // overlapped one.
  std::memset(a, 0xAB, 100);
  std::memset(b, 0xCD, 28);

  const qenTaggedMemory::block_t* first = Heap().GetFirstBlock();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(first) + 64, b);
  EXPECT_EQ(first->marker, 0x3151983u);
  EXPECT_EQ(first->heapId, Heap().GetHeapId());
  EXPECT_EQ(first->serial, serial + 2);
  EXPECT_EQ(first->size, 28u);
  EXPECT_EQ(first->heap, &Heap());
  EXPECT_EQ(first->user, nullptr);
  EXPECT_EQ(first->prev, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(first->next) + 64, a);
  EXPECT_EQ(first->next->serial, serial + 1);
  EXPECT_EQ(first->next->prev, first);
  // Only the requested sizes are counted, 100 + 28, without the headers.
  EXPECT_EQ(Heap().GetStat().Get(), 128);
  EXPECT_EQ(Heap().GetAllocationCount(), count + 2);

  QEN_FREE(b);
  EXPECT_EQ(Heap().GetStat().Get(), 100);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(Heap().GetFirstBlock()) + 64, a);
  EXPECT_EQ(Heap().GetFirstBlock()->prev, nullptr);
  QEN_FREE(a);
  EXPECT_EQ(Heap().GetFirstBlock(), nullptr);
  EXPECT_EQ(Heap().GetStat().Get(), 0);
  EXPECT_EQ(Heap().GetAllocationCount(), count + 2);  // never decreases
}

TEST_F(TaggedMemoryTest, PurgeFreesEveryBlockOnceAndClearsRegisteredPointers) {
  char* cached = static_cast<char*>(QEN_MALLOC(10, Heap()));
  void* middle = QEN_MALLOC(20, Heap());
  void* other = QEN_MALLOC(30, Heap());
  char* alsoCached = static_cast<char*>(QEN_MALLOC(40, Heap()));
  QEN_SETUSER(&cached);
  QEN_SETUSER(&alsoCached);
  QEN_FREE(middle);
  EXPECT_EQ(Heap().GetStat().Get(), 80);
  uint64_t serial = Heap().GetSerial();

  Heap().Purge(__FILE__, __LINE__);
  EXPECT_EQ(cached, nullptr);
  EXPECT_EQ(alsoCached, nullptr);
  // other was not registered, so it keeps its old address, which must not be read any more.
  EXPECT_NE(other, nullptr);
  EXPECT_EQ(Heap().GetFirstBlock(), nullptr);
  EXPECT_EQ(Heap().GetStat().Get(), 0);
  EXPECT_EQ(Heap().GetSerial(), serial);

  // Free clears the registered pointer too.
  cached = static_cast<char*>(QEN_MALLOC(10, Heap()));
  QEN_SETUSER(&cached);
  QEN_FREE(cached);
  EXPECT_EQ(cached, nullptr);
}

// A cache kept inside a newer block of the same heap: the purge reaches the holder
// first, and must not write the cached pointer into it after freeing it.
TEST_F(TaggedMemoryTest, PurgeClearsPointersHeldInsideOtherBlocksBeforeFreeingThem) {
  void* cachedBlock = QEN_MALLOC(16, Heap());
  void** holder = static_cast<void**>(QEN_MALLOC(sizeof(void*), Heap()));
  *holder = cachedBlock;
  // The block is found through *holder, while the address stored as its user lies in holder's own
  // memory. Purge must therefore clear the registered pointers before it frees the first block.
  QEN_SETUSER(holder);
  Heap().Purge(__FILE__, __LINE__);  // AddressSanitizer reports a write after free here otherwise
  EXPECT_EQ(Heap().GetFirstBlock(), nullptr);
}

TEST_F(TaggedMemoryTest, DuringShutdownRegisteredPointersAreLeftAlone) {
  void* cached = QEN_MALLOC(10, Heap());
  void* freed = QEN_MALLOC(10, Heap());
  QEN_SETUSER(&cached);
  QEN_SETUSER(&freed);
  m_app.SetShuttingDown(true);
  // Keeps the address for comparison only; after the free nothing may be read through it.
  void* before = freed;
  QEN_FREE(freed);
  EXPECT_EQ(freed, before);
  before = cached;
  Heap().Purge(__FILE__, __LINE__);
  EXPECT_EQ(cached, before);
  EXPECT_EQ(Heap().GetStat().Get(), 0);
}

TEST_F(TaggedMemoryTest, TheAutoHeapIsPurgedByTheFramePurge) {
  // The fixture purges only the script heap, so this test has to leave the auto heap empty itself.
  qenTaggedMemory& heap = qenMemory::AutoHeap();
  void* scratch = QEN_MALLOC(64, heap);
  QEN_SETUSER(&scratch);
  qenTaggedMemory::PurgeAutoHeap(__FILE__, __LINE__);
  EXPECT_EQ(scratch, nullptr);
  EXPECT_EQ(heap.GetFirstBlock(), nullptr);
  EXPECT_EQ(heap.GetStat().Get(), 0);
}

TEST_F(TaggedMemoryTest, ZeroSizeAssertsAndStillGivesABlock) {
  // The capture records the failed condition and lets execution go on, so Malloc still returns a
  // block with a header and a size of 0.
  qenTest::AssertionCapture capture;
  void* p = QEN_MALLOC(0, Heap());
  EXPECT_EQ(capture.Conditions(), (std::vector<std::string>{"size > 0"}));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Heap().GetFirstBlock()->size, 0u);
  QEN_FREE(p);
}

TEST_F(TaggedMemoryTest, BrokenPointersAndImpossibleSizesAreFatal) {
  // Free looks for a header 64 bytes before the pointer; passing foreign + 64 keeps that read
  // inside the array, where the zero bytes hold no marker.
  alignas(16) uint8_t foreign[128] = {};
  EXPECT_EQ(FatalOf([&] { qenTaggedMemory::Free(foreign + 64, "sound.cpp", 7); }),
            "qenTaggedMemory::GetBlock: found a pointer without heap tag (sound.cpp:7)");
  // Unlike free in the C library, a null pointer is an error here and gets the same message as a
  // foreign one.
  EXPECT_EQ(FatalOf([&] { qenTaggedMemory::Free(nullptr, "sound.cpp", 8); }),
            "qenTaggedMemory::GetBlock: found a pointer without heap tag (sound.cpp:8)");
  void* user = foreign + 64;
  EXPECT_EQ(FatalOf([&] { qenTaggedMemory::SetUser(&user, "cache.cpp", 9); }),
            "qenTaggedMemory::GetBlock: found a pointer without heap tag (cache.cpp:9)");

  // size + header would wrap around: refused instead of handing out a tiny block.
  EXPECT_EQ(FatalOf([&] { qenTaggedMemory::Malloc(UINT64_MAX, Heap(), "big.cpp", 10); }),
            "qenTaggedMemory::Malloc: failed on allocation of 18446744073709551615 bytes (big.cpp:10)");
  // UINT64_MAX plus the 64 byte header would wrap around to 63; the refused call must leave no
  // block in the list.
  EXPECT_EQ(Heap().GetFirstBlock(), nullptr);

  // A block whose header was overwritten stops the purge.
  uint8_t* p = static_cast<uint8_t*>(QEN_MALLOC(16, Heap()));
  uint32_t saved;
  // The first four bytes of the header are saved here and put back at the end, because the purge
  // in TearDown would otherwise stop at the same block.
  std::memcpy(&saved, p - 64, sizeof(saved));
  std::memset(p - 64, 0, sizeof(saved));
  EXPECT_EQ(FatalOf([&] { Heap().Purge("main.cpp", 11); }),
            "qenTaggedMemory::Purge: Purging without heap tag (main.cpp:11)");
  std::memcpy(p - 64, &saved, sizeof(saved));
}

// Runs without the fixture, whose application object lets FatalOf catch a fatal error. Here the
// process really has to end, with exit code 3 and the message on stderr.
TEST(TaggedMemoryDeathTest, AForeignPointerEndsTheProcessThroughError) {
  // In this style the child process runs the test binary afresh instead of just continuing from a
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  alignas(16) static uint8_t foreign[128] = {};
  EXPECT_EXIT(qenTaggedMemory::Free(foreign + 64, "render.cpp", 42), ::testing::ExitedWithCode(3),
              "Error - qenTaggedMemory::GetBlock: found a pointer without heap tag \\(render\\.cpp:42\\)");
}

TEST_F(TaggedMemoryTest, ThreadsShareTheHeapsSafely) {
  constexpr int THREADS = 4;
  constexpr int ROUNDS = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < ROUNDS; ++i) {
        void* keep = QEN_MALLOC(8 + t, Heap());
        void* gone = QEN_MALLOC(16, Heap());
        QEN_FREE(gone);
        (void)keep;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  // Each round leaves one block of 8 + t bytes, so 500 * 38 = 19000 bytes remain, in 4 * 500 =
  // 2000 blocks.
  EXPECT_EQ(Heap().GetStat().Get(), ROUNDS * (8 + 9 + 10 + 11));
  int blocks = 0;
  // The walk takes no lock, so it has to wait until the threads have been joined.
  for (const qenTaggedMemory::block_t* b = Heap().GetFirstBlock(); b != nullptr; b = b->next) {
    ++blocks;
  }
  EXPECT_EQ(blocks, THREADS * ROUNDS);
}

}  // namespace
