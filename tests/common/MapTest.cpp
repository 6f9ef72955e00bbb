/*
 * Pins the exact hashes, bucket layout, growth and removal of a chained hash map. Iteration goes
 * through the buckets in index order and down each chain, so its order follows from the hash
 * values and the bucket count, and a change to either shows up here. A new node goes to the front
 * of its chain, while growth hangs nodes at the tail of their new one. Several tests label nodes
 * with letters and read the chain back as a string.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/common/Map.h"

namespace {

// A record key whose hash the test chooses, to place nodes in known buckets.
struct chosenKey_t {
  uint32_t hash;
  int id;
  uint32_t Hash() const { return hash; }
  // Only the id decides equality, so keys that share a hash or bucket remain different keys.
  bool operator==(const chosenKey_t& other) const { return id == other.id; }
};

TEST(qenTMapHash, StringAndIntegerHashes) {
  struct row_t {
    const char* text;
    uint32_t expected;
  };
  // "\xE9" is byte 233, which counts as the signed value 233 - 256 = -23 before it is widened.
  const row_t strings[] = {{"", 0}, {"a", 97}, {"opengl", 3865696591u}, {"\xE9", static_cast<uint32_t>(-23)}};
  for (const row_t& row : strings) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(qenMapHash::Of(row.text), row.expected);
    EXPECT_EQ(qenMapHash::Of(qenStr(row.text)), row.expected);
  }
  // Case counts, except for names hashed without regard to it.
  EXPECT_NE(qenMapHash::Of("OpenGL"), qenMapHash::Of("opengl"));
  EXPECT_EQ(qenMapHash::StringNoCase("OpenGL"), 3865696591u);
  // Byte 201 hashes as 201 - 256 = -55. It is not folded to "\xE9", the lower-case letter in
  // Latin-1.
  EXPECT_EQ(qenMapHash::StringNoCase("\xC9"), static_cast<uint32_t>(-55));

  struct intRow_t {
    uint32_t key;
    uint32_t expected;
  };
  const intRow_t ints[] = {{0, 0}, {1, 824515495u}, {12345, 1747545881u}, {0xFFFFFFFFu, 539527247u}};
  for (const intRow_t& row : ints) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(qenMapHash::Of(row.key), row.expected);
    // Signed and unsigned keys with the same bits must hash alike, so -1 matches 0xFFFFFFFF.
    EXPECT_EQ(qenMapHash::Of(static_cast<int32_t>(row.key)), row.expected);
  }
  // 64-bit keys fold their halves before the mix.
  EXPECT_EQ(qenMapHash::Of(uint64_t(1) << 32), qenMapHash::Of(uint32_t(1)));
  // The halves 5 and 7 are added to give 12; an exclusive or would give 2.
  EXPECT_EQ(qenMapHash::Of(int64_t(0x0000000500000007)), qenMapHash::Of(uint32_t(12)));
}

TEST(qenTMap, BackEndNamesFallIntoKnownBucketsAndIterateInBucketOrder) {
  qenTMap<int, qenStr, qenStr> map;
  EXPECT_EQ(map.HashSize(), 53u);
  // Added in the reverse of the expected order, so the iteration check can't pass by following
  // insertion order.
  map.Add("d3d11", 3);
  map.Add("vulkan", 2);
  map.Add("opengl", 1);
  EXPECT_EQ(map.BucketOf("opengl"), 28u);
  EXPECT_EQ(map.BucketOf("vulkan"), 40u);
  EXPECT_EQ(map.BucketOf("d3d11"), 47u);

  std::vector<std::string> order;
  for (auto& node : map) {
    order.push_back(node.key.c_str());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"opengl", "vulkan", "d3d11"}));
  // Lookups may take a plain text.
  ASSERT_NE(map.Find("vulkan"), nullptr);
  EXPECT_EQ(map.Find("vulkan")->value, 2);
  EXPECT_EQ(map.Find("Vulkan"), nullptr);
}

TEST(qenTMap, GrowsOnTheFortyFirstAddAndKeepsEveryNode) {
  qenTMap<int, int> map;
  for (int i = 0; i < 40; ++i) {
    map.Add(i * 7, i);
  }
  EXPECT_EQ(map.HashSize(), 53u);
  EXPECT_EQ(map.Num(), 40u);
  EXPECT_FLOAT_EQ(map.LoadFactor(), 40.0f / 53.0f);

  // Forty nodes in 53 buckets is a load of about 0.755 and is still allowed; the 41st add triggers
  // growth.
  map.Add(1000, 40);
  EXPECT_EQ(map.HashSize(), 97u);
  EXPECT_EQ(map.Num(), 41u);
  EXPECT_FLOAT_EQ(map.LoadFactor(), 41.0f / 97.0f);

  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(map.Find(i * 7), nullptr);
    EXPECT_EQ(map.Find(i * 7)->value, i);
  }
  // Iteration meets the buckets in index order.
  uint64_t lastBucket = 0;
  size_t visited = 0;
  for (auto& node : map) {
    uint64_t bucket = map.BucketOf(node.key);
    // Equal is allowed because several nodes may share a bucket.
    EXPECT_GE(bucket, lastBucket);
    lastBucket = bucket;
    ++visited;
  }
  EXPECT_EQ(visited, 41u);
}

TEST(qenTMap, GrowthAppendsNodesToTheTailOfTheirNewBucketInWalkOrder) {
  qenTMap<char, chosenKey_t> map;
  // Old bucket 0 (hash % 53) holds C then A; B sits in old bucket 44. All three meet in
  // new bucket 0 (hash % 97).
  map.Add(chosenKey_t{0, 1}, 'A');
  // 97 * 53 is divisible by both sizes, so C is in bucket 0 before and after growth. Added after
  // A, it stands in front of it.
  map.Add(chosenKey_t{97 * 53, 2}, 'C');
  map.Add(chosenKey_t{97, 3}, 'B');
  // The fillers hash to 1 through 37, staying out of bucket 0 at both sizes, and bring the map to
  // 40 nodes, one short of growing.
  for (int i = 0; i < 37; ++i) {
    map.Add(chosenKey_t{static_cast<uint32_t>(1 + i), 100 + i}, '.');
  }
  ASSERT_EQ(map.HashSize(), 53u);
  EXPECT_EQ(map.First()->value, 'C');

  map.Add(chosenKey_t{38, 200}, '.');
  ASSERT_EQ(map.HashSize(), 97u);
  std::string firstBucket;
  for (auto* node = map.First(); node != nullptr && node->hash % 97 == 0; node = map.Next(node)) {
    firstBucket += node->value;
  }
  // The old buckets are walked in order, giving C, A and then B from bucket 44. Appending keeps
  // that order; pushing to the front would give "BAC".
  EXPECT_EQ(firstBucket, "CAB");
}

TEST(qenTMap, StopsGrowingAtTheLastPrime) {
  qenTMap<int, uint32_t> map;
  std::vector<uint64_t> sizes{map.HashSize()};
  for (uint32_t i = 0; i < 100000; ++i) {
    map.Add(i, 0);
    if (map.HashSize() != sizes.back()) {
      sizes.push_back(map.HashSize());
    }
  }
  EXPECT_EQ(sizes,
            (std::vector<uint64_t>{53, 97, 193, 389, 769, 1543, 3079, 6151, 12289, 24593, 49157, 98317}));
  // 100000 nodes in 98317 buckets: past the last size the chains simply get longer.
  EXPECT_GT(map.LoadFactor(), 1.0f);
  EXPECT_EQ(map.Num(), 100000u);
  ASSERT_NE(map.Find(99999u), nullptr);
}

TEST(qenTMap, DuplicateKeysFindTheNewestUntilItIsRemoved) {
  qenTMap<int, qenStr, qenStr> map;
  auto* first = map.Add("key", 1);
  auto* second = map.Add("key", 2);
  EXPECT_EQ(map.Num(), 2u);
  // The newer node hides the older one, which is found again once the newer is removed.
  EXPECT_EQ(map.Find("key"), second);

  map.Remove(second);
  EXPECT_EQ(map.Num(), 1u);
  EXPECT_FLOAT_EQ(map.LoadFactor(), 1.0f / 53.0f);
  EXPECT_EQ(map.Find("key"), first);
  EXPECT_TRUE(map.RemoveKey("key"));
  EXPECT_FALSE(map.RemoveKey("key"));
  EXPECT_EQ(map.Find("key"), nullptr);
  EXPECT_EQ(map.Num(), 0u);
}

TEST(qenTMap, RemovingFromTheMiddleOfAChainKeepsItLinked) {
  qenTMap<char, chosenKey_t> map;
  // Three nodes in bucket 5; the chain is c, b, a.
  map.Add(chosenKey_t{5, 1}, 'a');
  auto* b = map.Add(chosenKey_t{5 + 53, 2}, 'b');
  map.Add(chosenKey_t{5 + 106, 3}, 'c');
  // b has neighbours on both sides, so c has to be joined to a.
  map.Remove(b);
  std::string order;
  for (auto& node : map) {
    order += node.value;
  }
  EXPECT_EQ(order, "ca");
  map.Remove(map.Find(chosenKey_t{5 + 106, 3}));
  // The head was just removed, so d must go in front of a, which now leads the chain.
  map.Add(chosenKey_t{5, 4}, 'd');
  order.clear();
  for (auto& node : map) {
    order += node.value;
  }
  EXPECT_EQ(order, "da");
  EXPECT_EQ(map.Num(), 2u);
}

TEST(qenTMap, IntegerZeroLivesInBucketZeroAndClearKeepsTheBuckets) {
  qenTMap<int, int> map;
  map.Add(0, 5);
  EXPECT_EQ(map.BucketOf(0), 0u);
  // Key 0 hashes to 0, so its node is in the first bucket, where iteration starts.
  EXPECT_EQ(map.First(), map.Find(0));
  for (int i = 1; i < 50; ++i) {
    map.Add(i, i);
  }
  ASSERT_EQ(map.HashSize(), 97u);
  map.Clear();
  EXPECT_EQ(map.HashSize(), 97u);
  EXPECT_EQ(map.Num(), 0u);
  EXPECT_EQ(map.LoadFactor(), 0.0f);
  EXPECT_EQ(map.First(), nullptr);
  EXPECT_EQ(map.Find(0), nullptr);
}

TEST(qenTMap, TextPointerKeysAreStoredNotCopied) {
  qenTMap<int, const char*> map;
  static const char kName[] = "RenderView";
  auto* node = map.Add(kName, 7);
  // Compares addresses: the map keeps the caller's pointer, so the text must live as long as the
  // node. The lookup below uses another buffer with the same characters and still finds it.
  EXPECT_EQ(node->key, kName);
  std::string other = "RenderView";
  ASSERT_EQ(map.Find(other.c_str()), node);
}

TEST(qenTMap, NodesReachTheirMapThroughTheReference) {
  qenTMap<qenStr, int> map;
  auto* node = map.Add(1, qenStr("one"));
  map.Add(2, qenStr("two"));
  // Takes the node out and updates its map's count and load without freeing it, so the caller has
  // to delete it.
  node->Unlink();
  EXPECT_EQ(map.Num(), 1u);
  EXPECT_FLOAT_EQ(map.LoadFactor(), 1.0f / 53.0f);
  EXPECT_EQ(map.Find(1), nullptr);
  delete node;
}

}  // namespace
