/*
 * Checks how a message is wrapped for sending and unwrapped on arrival, and how it is compressed
 * when that helps. A datagram is a four-byte checksum of the plain message followed by the message
 * XORed with the session key. Unwrapping therefore has to undo the key before it can compare the
 * checksum, which is how a wrong key is noticed. Compression puts an id byte in front of a zlib
 * stream, and inflating is limited to what one message may hold. The last test checks the zlib
 * state that is kept and reused from one message to the next.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "engine/network/NetFraming.h"

namespace {

using bytes_t = std::vector<uint8_t>;

bytes_t Bytes(const qenNetBufferBase& b) { return bytes_t(b.GetData(), b.GetData() + b.GetSize()); }

// The position is left at the end of the bytes, yet the tests expect the message to be wrapped or
// compressed from its first byte.
qenNetBuffer Message(const bytes_t& bytes) {
  qenNetBuffer m;
  m.WriteBytes(bytes.data(), bytes.size());
  return m;
}

TEST(NetFramingTest, WrapChecksumAndKeyBytes) {
  // The checksum is a CRC-32 written with its highest byte first: "abc" gives 0x352441C2. It is
  // not keyed itself, so an empty message gives four zero bytes whatever the key is.
  const struct {
    const char* name;
    bytes_t message;
    uint32_t key;
    bytes_t datagram;
  } rows[] = {
      {"empty", {}, 0x11223344, {0, 0, 0, 0}},
      {"abc, key 0", {'a', 'b', 'c'}, 0, {0x35, 0x24, 0x41, 0xC2, 'a', 'b', 'c'}},
      // Key byte 0 is the most significant byte, and the key repeats every four bytes.
      {"abcde",
       {'a', 'b', 'c', 'd', 'e'},
       0x01020304,
       {0x85, 0x87, 0xD8, 0x65, 'a' ^ 1, 'b' ^ 2, 'c' ^ 3, 'd' ^ 4, 'e' ^ 1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    qenNetBuffer message = Message(row.message);
    qenNetBuffer out(qenNetBuffer::DATAGRAM_CAPACITY);
    ASSERT_TRUE(qenNetFraming::WrapDatagram(message, row.key, out));
    EXPECT_EQ(Bytes(out), row.datagram);
    EXPECT_EQ(Bytes(message), row.message);  // the message is not changed

    // The same key brings the message back; another leaves the buffer as it was.
    qenNetBuffer in(qenNetBuffer::DATAGRAM_CAPACITY);
    in.WriteBytes(out.GetData(), out.GetSize());
    // The changed bit lies in the third key byte, so a message needs at least three bytes to be
    // affected, as "abc" has. The empty message is left out because it has nothing to XOR, and its
    // checksum of 0 matches under any key.
    EXPECT_FALSE(qenNetFraming::UnwrapDatagram(in, row.key ^ 0x00000100) && !row.message.empty());
    qenNetBuffer again(qenNetBuffer::DATAGRAM_CAPACITY);
    again.WriteBytes(out.GetData(), out.GetSize());
    ASSERT_TRUE(qenNetFraming::UnwrapDatagram(again, row.key));
    EXPECT_EQ(Bytes(again), row.message);
    EXPECT_EQ(again.GetPosition(), 0u);
  }
}

TEST(NetFramingTest, UnwrapRefusesDamage) {
  qenNetBuffer message = Message({1, 2, 3, 4, 5});
  qenNetBuffer out(qenNetBuffer::DATAGRAM_CAPACITY);
  qenNetFraming::WrapDatagram(message, 7, out);
  const bytes_t datagram = Bytes(out);
  // Key 8 in place of 7 alters just the fourth message byte, from 4 to 4 ^ 7 ^ 8 = 11, and the
  // checksum still catches it. Index 6 is the third message byte, after four of checksum. Three
  // bytes cannot even hold the checksum.
  const struct {
    const char* name;
    bytes_t bytes;
    uint32_t key;
  } rows[] = {
      {"wrong key", datagram, 8},
      {"flipped byte",
       [&] {
         bytes_t b = datagram;
         b[6] ^= 0x40;
         return b;
       }(),
       7},
      {"three bytes", {0, 0, 0}, 7},
      {"cut short", bytes_t(datagram.begin(), datagram.end() - 1), 7},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    qenNetBuffer in(qenNetBuffer::DATAGRAM_CAPACITY);
    in.WriteBytes(row.bytes.data(), row.bytes.size());
    EXPECT_FALSE(qenNetFraming::UnwrapDatagram(in, row.key));
    // A refused datagram is left as it arrived, with the key not half applied, so it can be tried
    // again with another key.
    EXPECT_EQ(Bytes(in), row.bytes);
  }
}

TEST(NetFramingTest, CompressionOnlyWhenSmaller) {
  qenNetBuffer zeros(qenNetBuffer::MESSAGE_CAPACITY);
  zeros.WriteZeros(qenNetBuffer::MESSAGE_CAPACITY);
  qenNetFraming::CompressMessage(zeros);
  ASSERT_GT(zeros.GetSize(), 1u);
  EXPECT_LT(zeros.GetSize(), 64u);
  EXPECT_EQ(zeros.GetData()[0], qenNetFraming::MSG_COMPRESSED);
  // The position ends behind the compressed bytes, as it would after writing them.
  EXPECT_EQ(zeros.GetPosition(), zeros.GetSize());

  // Inflated after the id byte was read.
  zeros.SetPosition(1);
  ASSERT_TRUE(qenNetFraming::DecompressMessage(zeros));
  // The result replaces the whole buffer, id byte included.
  EXPECT_EQ(Bytes(zeros), bytes_t(qenNetBuffer::MESSAGE_CAPACITY, 0));

  qenNetBuffer small = Message({4, 4, 4});
  // A zlib stream spends six bytes on its header and checksum alone, so three bytes cannot shrink
  // and stay as they are, with no id in front.
  qenNetFraming::CompressMessage(small);
  EXPECT_EQ(Bytes(small), (bytes_t{4, 4, 4}));
}

TEST(NetFramingTest, InflateRefusesBombsAndDamage) {
  // Builds a compressed message without qenNetFraming's own size limits. The length goes in as the
  // room, for the worst case, and comes back as the bytes used, so the vector is cut to it before
  // the id is put in front.
  auto packed = [](const bytes_t& plain) {
    uLongf length = compressBound(plain.size());
    bytes_t out(length);
    compress(out.data(), &length, plain.data(), plain.size());
    out.resize(length);
    out.insert(out.begin(), qenNetFraming::MSG_COMPRESSED);
    return out;
  };
  const struct {
    const char* name;
    bytes_t bytes;
  } rows[] = {
      {"inflates past a message", packed(bytes_t(1197, 0))},
      {"bomb", packed(bytes_t(1 << 20, 0))},
      {"not zlib", {10, 1, 2, 3, 4}},
      {"nothing after the id", {10}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A row too large for a datagram could not arrive and is passed over. The check after the loop
    // makes sure that this does not quietly drop the bomb, whose 1048576 zeros pack to about a
    // thousandth of their size.
    if (row.bytes.size() > qenNetBuffer::DATAGRAM_CAPACITY) {
      continue;
    }
    qenNetBuffer in(qenNetBuffer::DATAGRAM_CAPACITY);
    in.WriteBytes(row.bytes.data(), row.bytes.size());
    in.SetPosition(1);
    EXPECT_FALSE(qenNetFraming::DecompressMessage(in));
  }
  // The bomb is small enough to arrive.
  EXPECT_LE(packed(bytes_t(1 << 20, 0)).size(), qenNetBuffer::DATAGRAM_CAPACITY);
}

// One state kept over many messages must give every message zlib's own compress2() bytes
// at its level, each a stream that uncompress() reads, even after a message that failed.
TEST(NetFramingTest, KeptZlibStateGivesCompressBytes) {
  bytes_t text;
  for (int i = 0; i < 1196; i++) {
    // Repeats every eight bytes but moves up by one every 300, so it compresses well without being
    // uniform.
    text.push_back(static_cast<uint8_t>("snapshot"[i % 8] + i / 300));
  }
  bytes_t noise(1196);
  // A fixed seed gives the same bytes on every run. They hardly compress, so 16 bytes of room is
  // sure to fail.
  uint32_t seed = 7;
  for (uint8_t& b : noise) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  const struct {
    const char* name;
    bytes_t plain;
    uint64_t room;  // output room offered
  } rows[] = {
      {"text", text, 2000},
      {"zeros", bytes_t(1196, 0), 2000},
      {"noise, no room", noise, 16},
      {"text again", text, 2000},
      {"one byte", {42}, 2000},
      {"noise", noise, 2000},
      {"zeros, no room", bytes_t(1196, 0), 4},
      {"tail of text", bytes_t(text.begin() + 900, text.end()), 2000},
  };
  // Both states live through all the rows. The rows without room stand between others, so whatever
  // a failed call leaves behind would show in the next output.
  qenNetZlib defaultLevel, fastest(qenNetZlib::FASTEST_LEVEL);
  for (const auto& row : rows) {
    for (int level : {Z_DEFAULT_COMPRESSION, Z_BEST_SPEED}) {
      SCOPED_TRACE(row.name);
      SCOPED_TRACE(level);
      qenNetZlib& zlib = level == Z_BEST_SPEED ? fastest : defaultLevel;
      uLongf expectedLength = static_cast<uLongf>(row.room);
      bytes_t expected(row.room);
      const int expectedResult =
          compress2(expected.data(), &expectedLength, row.plain.data(), row.plain.size(), level);
      // Holds the room on the way in and the bytes written on the way out.
      uint64_t length = row.room;
      bytes_t out(row.room);
      const int result = zlib.Compress(out.data(), length, row.plain.data(), row.plain.size());
      // Compares success with success; the error codes themselves may differ.
      EXPECT_EQ(result == Z_OK, expectedResult == Z_OK);
      if (expectedResult != Z_OK) {
        continue;
      }
      ASSERT_EQ(result, Z_OK);
      expected.resize(expectedLength);
      out.resize(length);
      EXPECT_EQ(out, expected);

      bytes_t back(row.plain.size());
      uint64_t backLength = back.size();
      ASSERT_EQ(zlib.Uncompress(back.data(), backLength, out.data(), out.size()), Z_OK);
      EXPECT_EQ(back, row.plain);
      // Cut short or with too little room, then whole again.
      backLength = back.size();
      EXPECT_NE(zlib.Uncompress(back.data(), backLength, out.data(), out.size() - 1), Z_OK);
      // One byte too few; for the one-byte row this offers no room at all.
      backLength = back.size() - 1;
      EXPECT_NE(zlib.Uncompress(back.data(), backLength, out.data(), out.size()), Z_OK);
      backLength = back.size();
      ASSERT_EQ(zlib.Uncompress(back.data(), backLength, out.data(), out.size()), Z_OK);
      EXPECT_EQ(backLength, row.plain.size());
    }
  }
}

}  // namespace
