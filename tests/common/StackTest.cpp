#include "engine/common/Stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/QenTest.h"

namespace {

using Conditions = std::vector<std::string>;

// The job-list record: 24 bytes filled in place through the slot form of Push.
struct record_t {
  void* pFunc;
  void* pData;
  int32_t index;
  int32_t flags;
};
static_assert(sizeof(record_t) == 24);

TEST(qenStackTest, GrowsByOneBlockWhenFull) {
  qenStack<void*> s(32);
  EXPECT_EQ(s.Allocated(), 0u);  // nothing until the first push

  struct row_t {
    uint32_t pushes, allocated;
  } rows[] = {{1, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 96}};
  uintptr_t done = 0;
  for (const row_t& r : rows) {
    while (done < r.pushes) {
      s.Push(reinterpret_cast<void*>(done + 1));
      done++;
    }
    SCOPED_TRACE(r.pushes);
    EXPECT_EQ(s.Length(), r.pushes);
    EXPECT_EQ(s.Allocated(), r.allocated);
  }
  for (uint32_t i = 0; i < s.Length(); i++) {
    ASSERT_EQ(s[i], reinterpret_cast<void*>(uintptr_t(i) + 1));
  }
  EXPECT_EQ(s.Top(), reinterpret_cast<void*>(uintptr_t(65)));

  // Emptying keeps the storage.
  s.Clear();
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.Allocated(), 96u);
}

TEST(qenStackTest, InitAllocatesOneBlock) {
  qenStack<float> s;
  s.Init(128);
  EXPECT_EQ(s.Allocated(), 128u);
  EXPECT_EQ(s.Length(), 0u);
  s.Push(1.5f);
  s.Init(16);  // starts over
  EXPECT_EQ(s.Allocated(), 16u);
  EXPECT_EQ(s.Length(), 0u);
}

TEST(qenStackTest, SlotFormAndPop) {
  qenStack<record_t> s(2);
  record_t& r = s.Push();
  EXPECT_EQ(r.pFunc, nullptr);
  EXPECT_EQ(r.index, 0);
  r.index = 7;
  s.Push().index = 8;
  s.Push().index = 9;  // grows: the filled records come along
  EXPECT_EQ(s.Allocated(), 4u);
  EXPECT_EQ(s[0].index, 7);
  EXPECT_EQ(s.Pop().index, 9);
  EXPECT_EQ(s.Top().index, 8);
  EXPECT_EQ(s.Length(), 2u);
}

TEST(qenStackTest, OwningElementsAreMovedAndReleased) {
  qenStack<std::string> s(3);
  for (int i = 0; i < 10; i++) {
    s.Push(std::string(50, char('a' + i)));
  }
  s.Push(s[0]);  // from its own storage while it grows
  EXPECT_EQ(s.Allocated(), 12u);
  EXPECT_EQ(s.Top(), std::string(50, 'a'));
  EXPECT_EQ(s.Pop(), std::string(50, 'a'));
  EXPECT_EQ(s[9], std::string(50, 'j'));
  // The sanitizer's leak check sees that cleared strings were freed.
  s.Clear();
  s.Push("again");
  EXPECT_EQ(s.Length(), 1u);
}

TEST(qenStackTest, OutOfRangeAccessStaysInsideTheStorage) {
  qenStack<int> s(4);
  s.Push(1);
  EXPECT_EQ(s[3], 0);  // the bound is the allocated count

  qenTest::AssertionCapture capture;
  s[4] = 77;
  EXPECT_EQ(s[4], 0);
  EXPECT_EQ(capture.Conditions(), (Conditions{"index < length", "index < length"}));
  capture.Clear();

  qenStack<int> empty(4);
  empty.Top() = 5;
  EXPECT_EQ(empty.Pop(), 0);
  EXPECT_EQ(capture.Conditions(), (Conditions{"index < length", "m_dwCount != 0"}));
  capture.Clear();

  qenStack<std::string> names(4);
  names.Push("x");
  names[2] = "free slot";
  EXPECT_EQ(capture.Conditions(), Conditions{"index < m_dwCount"});
  EXPECT_EQ(names.Length(), 1u);
}

TEST(qenStackTest, ZeroBlockSizeIsReportedAndStillSafe) {
  qenTest::AssertionCapture capture;
  qenStack<int> s;
  s.Push(4);
  s.Push(5);
  // Reported once; the stack then grows one element at a time.
  EXPECT_EQ(capture.Conditions(), Conditions{"size != 0"});
  EXPECT_EQ(s.StackSize(), 1u);
  EXPECT_EQ(s.Length(), 2u);
  EXPECT_EQ(s[1], 5);
  capture.Clear();

  qenStack<int> t;
  t.Init(0);
  EXPECT_EQ(capture.Conditions(), Conditions{"stackSize != 0"});
}

}  // namespace
