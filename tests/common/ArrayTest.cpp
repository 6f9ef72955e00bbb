#include "engine/common/Array.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "engine/common/FixedArray.h"
#include "engine/common/SizedArray.h"
#include "tests/support/QenTest.h"

namespace {

using Conditions = std::vector<std::string>;

// An element that knows its own address: a bytewise move would leave `self` pointing at
// the old storage. Counts live instances so leaks and double destruction show.
struct tracked_t {
  static int s_live;
  int value = 0;
  tracked_t* self = this;

  tracked_t() { s_live++; }
  explicit tracked_t(int v) : value(v) { s_live++; }
  tracked_t(const tracked_t& o) : value(o.value) { s_live++; }
  tracked_t(tracked_t&& o) noexcept : value(o.value) {
    o.value = -1;
    s_live++;
  }
  tracked_t& operator=(const tracked_t& o) {
    value = o.value;
    return *this;
  }
  tracked_t& operator=(tracked_t&& o) noexcept {
    value = o.value;
    o.value = -1;
    return *this;
  }
  ~tracked_t() {
    EXPECT_EQ(self, this) << "element was relocated bytewise";
    s_live--;
  }
  bool operator==(const tracked_t& o) const { return value == o.value; }
};
int tracked_t::s_live = 0;
static_assert(!std::is_trivially_copyable_v<tracked_t>);

std::vector<std::string> Contents(const qenArray<std::string>& a) { return {a.begin(), a.end()}; }

TEST(qenArrayTest, RoundToGranularity) {
  struct row_t {
    uint32_t granularity, n, expected;
  } rows[] = {{64, 0, 0}, {64, 1, 64}, {64, 63, 64}, {64, 64, 64}, {64, 65, 128}, {128, 129, 256}, {1, 7, 7}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(testing::Message() << r.granularity << " " << r.n);
    qenArray<int> a(r.granularity);
    EXPECT_EQ(a.RoundToGranularity(r.n), r.expected);
  }
}

TEST(qenArrayTest, AppendGrowsOneStepWhenNoFreeSlotWouldRemain) {
  qenArray<int> a;
  EXPECT_EQ(a.Granularity(), 64u);
  EXPECT_EQ(a.Size(), 0u);

  struct row_t {
    uint32_t appends, size;
  } rows[] = {{1, 64}, {63, 64}, {64, 128}, {127, 128}, {128, 192}};
  uint32_t done = 0;
  for (const row_t& r : rows) {
    while (done < r.appends) {
      a.Append(int(done));
      done++;
    }
    SCOPED_TRACE(r.appends);
    EXPECT_EQ(a.Length(), r.appends);
    EXPECT_EQ(a.Size(), r.size);
  }
  for (uint32_t i = 0; i < a.Length(); i++) {
    ASSERT_EQ(a[i], int(i));
  }

  qenArray<int> stepped(128);
  stepped.Append(1);
  EXPECT_EQ(stepped.Size(), 128u);
}

TEST(qenArrayTest, AppendOfOwnElementSurvivesGrowth) {
  qenArray<std::string> a;
  for (int i = 0; i < 63; i++) {
    a.Append(std::string(40, char('a' + i % 26)));
  }
  a.Append(a[0]);  // this append moves the storage
  EXPECT_EQ(a.Size(), 128u);
  EXPECT_EQ(a.Last(), std::string(40, 'a'));
}

TEST(qenArrayTest, Resize) {
  qenArray<int> a;
  a.Resize(1);
  EXPECT_EQ(a.Size(), 64u);
  EXPECT_EQ(a.Length(), 0u);

  for (int i = 0; i < 100; i++) {
    a.Append(i);
  }
  ASSERT_EQ(a.Size(), 128u);
  // A smaller size that rounds to the current storage changes nothing, not even the length.
  a.Resize(70);
  EXPECT_EQ(a.Size(), 128u);
  EXPECT_EQ(a.Length(), 100u);
  // One that rounds lower cuts the elements past it.
  a.Resize(10);
  EXPECT_EQ(a.Size(), 64u);
  EXPECT_EQ(a.Length(), 10u);
  EXPECT_EQ(a.Last(), 9);
  // Growing keeps the elements and the new slots read as zero.
  a.Resize(300);
  EXPECT_EQ(a.Size(), 320u);
  EXPECT_EQ(a[5], 5);
  EXPECT_EQ(a[319], 0);
  a.Resize(0);
  EXPECT_EQ(a.Size(), 0u);
  EXPECT_EQ(a.Length(), 0u);
  EXPECT_EQ(a.begin(), a.end());
}

TEST(qenArrayTest, ElementsThatOwnResourcesAreMovedNotCopiedBytewise) {
  {
    qenArray<tracked_t> a;
    for (int i = 0; i < 200; i++) {
      a.Emplace(i);
    }
    EXPECT_EQ(a.Size(), 256u);
    EXPECT_EQ(tracked_t::s_live, 200);
    for (uint32_t i = 0; i < a.Length(); i++) {
      ASSERT_EQ(a[i].self, &a[i]);
      ASSERT_EQ(a[i].value, int(i));
    }
    a.RemoveIndex(3);
    EXPECT_EQ(a[3].value, 4);
    EXPECT_EQ(tracked_t::s_live, 199);
    a.Insert(0, tracked_t(-5));
    EXPECT_EQ(a[0].value, -5);
    EXPECT_EQ(a[1].value, 0);
    EXPECT_EQ(a.Last().value, 199);
    EXPECT_EQ(tracked_t::s_live, 200);
    a.Resize(10);  // cuts and moves to a smaller block
    EXPECT_EQ(tracked_t::s_live, 10);

    qenArray<tracked_t> copy(a);
    EXPECT_EQ(tracked_t::s_live, 20);
    qenArray<tracked_t> moved(std::move(copy));
    EXPECT_EQ(copy.Length(), 0u);
    EXPECT_EQ(moved.Length(), 10u);
    EXPECT_EQ(tracked_t::s_live, 20);
  }
  EXPECT_EQ(tracked_t::s_live, 0);
}

TEST(qenArrayTest, RemoveIndexKeepsOrderAndTrimsStorage) {
  qenArray<std::string> a;
  a.Append("a");
  a.Append("b");
  a.Append("c");
  a.RemoveIndex(0);
  EXPECT_EQ(Contents(a), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(a.Size(), 64u);
  a.RemoveIndex(1);
  EXPECT_EQ(Contents(a), (std::vector<std::string>{"b"}));

  // The only element goes; the storage stays.
  a.RemoveIndex(0);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.Size(), 64u);

  // Dropping below a step boundary gives the step back.
  qenArray<int> b;
  for (int i = 0; i < 65; i++) {
    b.Append(i);
  }
  ASSERT_EQ(b.Size(), 128u);
  b.RemoveIndex(64);
  EXPECT_EQ(b.Length(), 64u);
  EXPECT_EQ(b.Size(), 64u);
  EXPECT_EQ(b.Last(), 63);
  b.Append(64);  // and the next append takes it again
  EXPECT_EQ(b.Size(), 128u);

  // An empty array has nothing to remove.
  qenArray<int> empty;
  empty.RemoveIndex(0);
  EXPECT_EQ(empty.Size(), 0u);
}

TEST(qenArrayTest, RemoveTakesTheFirstOccurrenceOnly) {
  int x = 0, y = 0;
  qenArray<int*> a;
  a.Append(&x);
  a.Append(&y);
  a.Append(&x);
  EXPECT_TRUE(a.Remove(&x));
  ASSERT_EQ(a.Length(), 2u);
  EXPECT_EQ(a[0], &y);
  EXPECT_EQ(a[1], &x);
  EXPECT_EQ(a.IndexOf(&x), 1);

  int z = 0;
  EXPECT_FALSE(a.Remove(&z));
  EXPECT_EQ(a.Length(), 2u);

  qenArray<int*> empty;
  EXPECT_FALSE(empty.Remove(&z));
}

TEST(qenArrayTest, SetLengthValueInitialises) {
  qenArray<uint8_t> bytes;
  bytes.SetLength(1000);
  EXPECT_EQ(bytes.Length(), 1000u);
  EXPECT_EQ(bytes.Size(), 1024u);
  for (uint8_t b : bytes) {
    ASSERT_EQ(b, 0);
  }
  bytes[10] = 7;
  bytes.SetLength(5);
  EXPECT_EQ(bytes.Size(), 1024u);
  bytes.SetLength(20);
  EXPECT_EQ(bytes[10], 0);  // a slot given back and taken again starts from zero

  qenArray<std::string> names;
  names.SetLength(3);
  names[2] = "x";
  EXPECT_EQ(Contents(names), (std::vector<std::string>{"", "", "x"}));
}

TEST(qenArrayTest, CopyAndMove) {
  qenArray<std::string> a(128);
  a.Append("one");
  a.Append("two");
  qenArray<std::string> b;
  b = a;
  EXPECT_EQ(Contents(b), Contents(a));
  EXPECT_EQ(b.Size(), 128u);
  EXPECT_EQ(b.Granularity(), 128u);
  b.Append(a);
  EXPECT_EQ(Contents(b), (std::vector<std::string>{"one", "two", "one", "two"}));
  b.Append(b);
  EXPECT_EQ(b.Length(), 8u);

  qenArray<std::string> c;
  c = std::move(b);
  EXPECT_EQ(c.Length(), 8u);
  EXPECT_EQ(b.Length(), 0u);
  EXPECT_EQ(b.Size(), 0u);
}

// The bound of indexing is the storage, so a filled-by-index table works; beyond the
// storage the check fires and the access stays inside memory the array owns (ASan
// would report anything else).
TEST(qenArrayTest, IndexingIsBoundedByStorage) {
  qenArray<int> a;
  a.Append(5);
  EXPECT_EQ(a[1], 0);  // free slot: passes the check
  a[63] = 9;
  EXPECT_EQ(a[63], 9);

  qenTest::AssertionCapture capture;
  a[64] = 1234;
  EXPECT_EQ(capture.Conditions(), Conditions{"index < m_dwSize"});
  EXPECT_EQ(a[64], 0);  // the stand-in does not keep what was written
  EXPECT_EQ(a[0], 5);
  capture.Clear();

  const qenArray<int>& ca = a;
  EXPECT_EQ(ca[0xFFFFFFFFu], 0);
  EXPECT_EQ(capture.Conditions(), Conditions{"index < m_dwSize"});
  capture.Clear();

  qenArray<int> empty;
  empty[0] = 3;
  EXPECT_EQ(empty.Ptr(), nullptr);
  EXPECT_EQ(empty.First(), 0);
  EXPECT_EQ(empty.Last(), 0);
  EXPECT_EQ(capture.Conditions(),
            (Conditions{"index < m_dwSize", "m_dwSize > 0", "m_dwLength != 0", "m_dwLength > 0"}));
}

TEST(qenArrayTest, FreeSlotsOfOwningElementsAreNotReached) {
  qenArray<std::string> a;
  a.Append("live");
  qenTest::AssertionCapture capture;
  a[1] = "nothing lives here";
  EXPECT_EQ(capture.Conditions(), Conditions{"index < m_dwLength"});
  EXPECT_EQ(a.Length(), 1u);
  EXPECT_EQ(a[0], "live");
}

TEST(qenArrayTest, RemoveIndexPastTheLengthIsRefused) {
  qenArray<std::string> a;
  a.Append("a");
  a.Append("b");
  qenTest::AssertionCapture capture;
  a.RemoveIndex(5);
  EXPECT_EQ(capture.Conditions(), Conditions{"index + nCount <= m_dwLength"});
  EXPECT_EQ(Contents(a), (std::vector<std::string>{"a", "b"}));
  capture.Clear();
  a.RemoveIndex(500);
  EXPECT_EQ(capture.Conditions(), (Conditions{"index < m_dwSize", "index + nCount <= m_dwLength"}));
  EXPECT_EQ(a.Length(), 2u);
}

TEST(qenArrayTest, ZeroGranularityIsReportedWithoutDividingByIt) {
  qenTest::AssertionCapture capture;
  qenArray<int> a(0);
  a.Append(1);
  a.Append(2);
  EXPECT_GE(capture.Count(), 1u);
  EXPECT_EQ(capture.Conditions()[0], "m_dwGranularity > 0");
  EXPECT_EQ(a.Length(), 2u);
  EXPECT_EQ(a.Size(), 2u);  // without a step each growth adds one slot
  EXPECT_EQ(a[1], 2);
}

// Rounding 0xFFFFFFF0 up to 64 wraps to 0: the array must not shrink to nothing and
// keep its elements beyond the storage.
TEST(qenArrayDeathTest, SizeBeyondThirtyTwoBitsIsOutOfMemory) {
  EXPECT_DEATH(
      {
        qenArray<std::string> a;
        a.Append("a");
        a.Resize(0xFFFFFFF0u);
      },
      "qenHeapAllocator: out of memory");
}

TEST(qenSizedArrayTest, ZeroFilledAndBoundedByLength) {
  qenSizedArray<int> a;
  EXPECT_EQ(a.Length(), 0u);
  a.SetLength(4);
  EXPECT_EQ(a.Length(), 4u);
  for (int v : a) {
    EXPECT_EQ(v, 0);
  }
  a[3] = 8;
  a.SetLength(6);  // a new length starts over
  EXPECT_EQ(a[3], 0);

  qenTest::AssertionCapture capture;
  a[6] = 1;
  EXPECT_EQ(a[6], 0);
  EXPECT_EQ(capture.Conditions(), (Conditions{"index < m_dwLength", "index < m_dwLength"}));

  qenSizedArray<std::string> s(2);
  s[1] = "b";
  qenSizedArray<std::string> copy(s);
  EXPECT_EQ(copy[1], "b");
  EXPECT_EQ(copy[0], "");
}

TEST(qenFixedArrayTest, InlineAndBoundedByN) {
  static_assert(sizeof(qenFixedArray<float, 12>) == 12 * sizeof(float));
  static_assert(std::is_trivially_copyable_v<qenFixedArray<float, 12>>);
  qenFixedArray<int, 4> a{};
  EXPECT_EQ(a.Length(), 4u);
  a[3] = 7;
  EXPECT_EQ(a.m_data[3], 7);
  qenFixedArray<int, 4> b = a;
  EXPECT_TRUE(a == b);

  qenTest::AssertionCapture capture;
  a[4] = 99;
  EXPECT_EQ(capture.Conditions(), Conditions{"index < N"});
  EXPECT_TRUE(a == b);
}

}  // namespace
