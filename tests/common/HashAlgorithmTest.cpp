/*
 * Checks a CRC-32 routine and four digest algorithms against known values. A HashState goes
 * through Start, any number of Update calls and Final, and is then read as hex text or as digest
 * words. Digest runs that path in one go, and its result serves as the yardstick for messages fed
 * in pieces or from a copied state. The CRC routine is also compared with a plain bit-by-bit
 * version over many alignments and lengths.
 */
#include "engine/common/HashAlgorithm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/base/TaggedMemory.h"

namespace {

std::string HexOf(const HashState& state) {
  // The caller owns this text and must release it with QEN_FREE, so it is copied into a
  // std::string first.
  char* text = state.ToHexString();
  std::string result(text);
  QEN_FREE(text);
  return result;
}

std::string Digest(int32_t algorithm, const std::string& message) {
  HashState state;
  state.Start(algorithm);
  state.Update(message.data(), message.size());
  state.Final();
  return HexOf(state);
}

// Reference CRC-32, one bit at a time.
uint32_t BitwiseCrc(const uint8_t* p, size_t count, uint32_t crc) {
  // Inverting on entry and again on exit lets calls be chained: the second inversion is undone by
  // the next call, which carries on from the same register.
  crc = ~crc;
  for (size_t i = 0; i < count; i++) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; bit++) {
      // Works from the lowest bit up, so the polynomial is in its bit-reversed form and the
      // register shifts right.
      crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
  }
  return ~crc;
}

}  // namespace

TEST(CRC32UpdateTest, CheckValueWholeAndChained) {
  const char* digits = "123456789";
  EXPECT_EQ(CRC32_Update(digits, 9, 0), 0xCBF43926u);
  const uint32_t first = CRC32_Update(digits, 4, 0);
  // Passing the first result as the start value must equal one pass over all nine digits.
  EXPECT_EQ(CRC32_Update(digits + 4, 5, first), 0xCBF43926u);
  EXPECT_EQ(CRC32_Update(digits, 0, 0x12345678u), 0x12345678u);
}

TEST(CRC32UpdateTest, MatchesBitwiseAtEveryAlignmentAndLength) {
  // The 16 spare bytes keep the long run inside the buffer at the largest offset, 7 + 4096.
  std::vector<uint8_t> data(4096 + 16);
  uint32_t seed = 12345;
  for (uint8_t& b : data) {
    seed = seed * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat after short periods. The
    // fixed seed gives the same data on every run.
    b = uint8_t(seed >> 24);
  }
  for (size_t offset = 0; offset < 8; offset++) {
    // Short lengths at each offset cover runs that are all unaligned head or tail, including none
    // at all.
    for (size_t length = 0; length <= 16; length++) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << length);
      EXPECT_EQ(CRC32_Update(data.data() + offset, length, 0x5A5A5A5Au),
                BitwiseCrc(data.data() + offset, length, 0x5A5A5A5Au));
    }
    EXPECT_EQ(CRC32_Update(data.data() + offset, 4096, 0), BitwiseCrc(data.data() + offset, 4096, 0));
  }
}

TEST(HashAlgorithmTest, TableAndDigestWords) {
  // Counted in 32-bit words: MD5's 128 bits make 4 and SHA-1's 160 bits make 5.
  const int expectedWords[HASH_NUM_ALGORITHMS] = {1, 1, 4, 5};
  for (int i = 0; i < HASH_NUM_ALGORITHMS; i++) {
    ASSERT_NE(HashAlgorithm::Get(i), nullptr);
    EXPECT_EQ(HashAlgorithm::Get(i)->GetDigestWords(), expectedWords[i]);
  }
  // The word counts can't tell CRC-32 from Adler-32, as both have one, so the class behind each
  // index is checked as well.
  EXPECT_NE(dynamic_cast<CRC32Hash*>(HashAlgorithm::Get(HASH_CRC32)), nullptr);
  EXPECT_NE(dynamic_cast<Adler32Hash*>(HashAlgorithm::Get(HASH_ADLER32)), nullptr);
  EXPECT_NE(dynamic_cast<MD5Hash*>(HashAlgorithm::Get(HASH_MD5)), nullptr);
  EXPECT_NE(dynamic_cast<SHA1Hash*>(HashAlgorithm::Get(HASH_SHA1)), nullptr);
}

TEST(HashAlgorithmTest, StandardVectors) {
  struct row_t {
    int32_t algorithm;
    std::string message;
    const char* expected;
  };
  const std::string abc56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // The lengths sit around the 64-byte block of MD5 and SHA-1. Padding needs one marker byte and
  // eight length bytes, so 55 + 1 + 8 = 64 just fits, while 56 spills into another block. 119 and
  // 120 repeat that edge one block later.
  const row_t rows[] = {
      {HASH_CRC32, "123456789", "cbf43926"},
      {HASH_CRC32, "", "00000000"},
      {HASH_ADLER32, "", "00000001"},
      {HASH_ADLER32, "Wikipedia", "11e60398"},
      {HASH_ADLER32, std::string(120, 'a'), "bfea2d79"},
      {HASH_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {HASH_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {HASH_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {HASH_MD5, std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {HASH_MD5, std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {HASH_MD5, std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {HASH_MD5, std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {HASH_MD5, std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {HASH_MD5, std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
      {HASH_SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {HASH_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {HASH_SHA1, abc56, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {HASH_SHA1, std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {HASH_SHA1, std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {HASH_SHA1, std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {HASH_SHA1, std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {HASH_SHA1, std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
      {HASH_SHA1, std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
      {HASH_SHA1, std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << "algorithm " << row.algorithm << " length " << row.message.size());
    EXPECT_EQ(Digest(row.algorithm, row.message), row.expected);
  }
}

TEST(HashAlgorithmTest, PiecesAndForkedStatesGiveTheWholeDigest) {
  const std::string message = std::string(100, 'x') + "tail of the message";
  for (int32_t algorithm = 0; algorithm < HASH_NUM_ALGORITHMS; algorithm++) {
    SCOPED_TRACE(algorithm);
    HashState state;
    state.Start(algorithm);
    // 37 bytes leave a block partly filled, so the copy has to carry the buffered bytes and not
    // only the running digest.
    state.Update(message.data(), 37);
    HashState fork = state;  // plain data: a copy continues independently
    state.Update(message.data() + 37, message.size() - 37);
    state.Final();
    EXPECT_EQ(HexOf(state), Digest(algorithm, message));
    fork.Update("other", 5);
    fork.Final();
    EXPECT_EQ(HexOf(fork), Digest(algorithm, message.substr(0, 37) + "other"));
  }
}

TEST(HashAlgorithmTest, StateSetUpByHandMatchesStart) {
  // Zeroed record, algorithm index, Init: the documented way of making a state.
  HashState state;
  // Must come before the algorithm is set, as it would wipe the index.
  memset(&state, 0, sizeof(state));
  state.algorithm = HASH_SHA1;
  HashAlgorithm::Get(HASH_SHA1)->Init(state);
  HashAlgorithm::Get(HASH_SHA1)->Update(state, reinterpret_cast<const uint8_t*>("abc"), 3);
  HashAlgorithm::Get(HASH_SHA1)->Final(state);
  // Each word holds its four digest bytes with the first one highest, so the words read like the
  // hex text.
  EXPECT_EQ(state.digest[0], 0xa9993e36u);
  EXPECT_EQ(state.digest[4], 0x9cd0d89du);
}

TEST(HashAlgorithmTest, BitCountOverflowNeverYieldsADigest) {
  for (int32_t algorithm : {HASH_MD5, HASH_SHA1}) {
    SCOPED_TRACE(algorithm);
    HashState state;
    state.Start(algorithm);
    // As after 2^29 - 1 bytes: the next byte wraps the 32-bit bit count.
    state.bitCount = 0xFFFFFFF8u;
    // With 63 bytes waiting, the next one also fills the block, which would normally be compressed
    // at once.
    state.blockFill = 63;
    state.Update("z", 1);
    EXPECT_TRUE(state.IsCorrupted());
    EXPECT_EQ(state.blockFill, 64);  // the byte stays in the block, uncompressed
    state.Update("more", 4);         // ignored
    // Had the four bytes been counted, this would be 32.
    EXPECT_EQ(state.bitCount, 0u);
    state.Final();
    EXPECT_TRUE(state.IsCorrupted());
    for (uint32_t word : state.digest) {
      EXPECT_EQ(word, 0u);
    }
    // A corrupted state gives empty text, so it can't be mistaken for a digest of zeros.
    EXPECT_EQ(HexOf(state), "");
  }
}
