/*
 * Checks the byte layout, the limits and the error rules of two network buffers, one of fixed
 * capacity and one that grows. Tests put down known bytes through Fill or the write calls, move
 * the position back, then compare what is read or what Written returns. One position serves both
 * writing and reading, so a test has to set it back before it reads what it wrote. An error stays
 * set until Reset, or a resize up from 0, clears it, and meanwhile reads give 0 or an empty
 * string. The last tests cover XOR deltas, where a frame is combined with a baseline and later
 * restored from it.
 */
#include "engine/network/NetBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/QenTest.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// Copies GetSize() bytes from the start whatever the position is, so contents can be compared
// before or after reading. It is a template so that both kinds of buffer fit.
template <class B>
bytes_t Written(const B& buffer) {
  return bytes_t(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Reset comes first because it drops old bytes and any error, under which reads would give 0.
// Writing leaves the position at the end, so it goes back to 0 for the reads that follow.
template <class B>
void Fill(B& buffer, const bytes_t& bytes) {
  buffer.Reset();
  buffer.WriteBytes(bytes.data(), bytes.size());
  buffer.SetPosition(0);
}

TEST(NetBufferTest, EncodingsAreBigEndianAndReadBack) {
  struct row_t {
    const char* name;
    void (*write)(qenNetBuffer&);
    bytes_t bytes;
  };
  // Varints hold seven bits a byte, lowest group first, with the top bit set on every byte but the
  // last. 300 is 2 * 128 + 44, so it gives 44 | 0x80 = 0xAC, then 0x02. UINT64_MAX fills nine
  // bytes with 63 bits and leaves one bit for a tenth. A string is its length as such a number,
  // then its characters without a terminator.
  const row_t rows[] = {
      {"byte", [](qenNetBuffer& b) { b.WriteByte(0xAB); }, {0xAB}},
      {"short", [](qenNetBuffer& b) { b.WriteShort(-2); }, {0xFF, 0xFE}},
      {"ushort", [](qenNetBuffer& b) { b.WriteUShort(0x1234); }, {0x12, 0x34}},
      {"long", [](qenNetBuffer& b) { b.WriteLong(0x01020304); }, {1, 2, 3, 4}},
      {"longlong", [](qenNetBuffer& b) { b.WriteLongLong(0x0102030405060708); }, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"float", [](qenNetBuffer& b) { b.WriteFloat(1.0f); }, {0x3F, 0x80, 0, 0}},
      {"vector", [](qenNetBuffer& b) { b.WriteVector(qenVec3(1.0f, -2.0f, 0.5f)); },
       {0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0x3F, 0, 0, 0}},
      {"varint 0", [](qenNetBuffer& b) { b.WriteVarint(0); }, {0x00}},
      {"varint 127", [](qenNetBuffer& b) { b.WriteVarint(127); }, {0x7F}},
      {"varint 128", [](qenNetBuffer& b) { b.WriteVarint(128); }, {0x80, 0x01}},
      {"varint 300", [](qenNetBuffer& b) { b.WriteVarint(300); }, {0xAC, 0x02}},
      {"varint max", [](qenNetBuffer& b) { b.WriteVarint(UINT64_MAX); },
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"string", [](qenNetBuffer& b) { b.WriteString(qenStr("abc")); }, {3, 'a', 'b', 'c'}},
      {"zeros", [](qenNetBuffer& b) { b.WriteZeros(3); }, {0, 0, 0}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenNetBuffer buffer;
    row.write(buffer);
    EXPECT_FALSE(buffer.HasError());
    EXPECT_EQ(Written(buffer), row.bytes);
    EXPECT_EQ(buffer.GetPosition(), row.bytes.size());
  }

  // Everything read back in one message, with both kinds.
  auto roundTrip = [](auto& b) {
    b.WriteByte(200);
    b.WriteShort(-300);
    b.WriteLong(-70000);
    b.WriteLongLong(-5);
    b.WriteFloat(-1.5f);
    b.WriteVector(qenVec3(3.0f, 4.0f, 5.0f));
    // Above 32 bits on purpose: a reader that shifted in 32-bit arithmetic would lose the value.
    // Bit 40 lands in the sixth byte, as five bytes carry 35 bits.
    b.WriteVarint(uint64_t{1} << 40);
    b.WriteString(qenStr("hello"));
    b.SetPosition(0);
    EXPECT_EQ(b.ReadByte(), 200);
    EXPECT_EQ(b.ReadShort(), -300);
    EXPECT_EQ(b.ReadLong(), -70000);
    EXPECT_EQ(b.ReadLongLong(), -5);
    EXPECT_EQ(b.ReadFloat(), -1.5f);
    const qenVec3 v = b.ReadVector();
    EXPECT_EQ(v.x, 3.0f);
    EXPECT_EQ(v.y, 4.0f);
    EXPECT_EQ(v.z, 5.0f);
    EXPECT_EQ(b.ReadVarint(), uint64_t{1} << 40);
    EXPECT_STREQ(b.ReadString().c_str(), "hello");
    EXPECT_FALSE(b.HasError());
    EXPECT_EQ(b.BytesLeft(), 0u);
  };
  qenNetBuffer fixed;
  roundTrip(fixed);
  // The message takes 1 + 2 + 4 + 8 + 4 + 12 + 6 + 6 = 43 bytes, so this buffer has to grow past
  // its 16 bytes in the middle of writing and keep what it already holds.
  qenBitDeltaBuffer growing(16);
  roundTrip(growing);
}

TEST(NetBufferTest, BadVarintsSetErrorAndReadZero) {
  // The limit is ten bytes. Nine carry 63 bits, so the tenth may add just bit 63; a 0x02 there
  // would be bit 64 and is refused instead of being cut off. The lone 0x80 promises another byte
  // that does not come.
  const struct {
    const char* name;
    bytes_t bytes;
  } rows[] = {
      {"cut after a continuation byte", {0x80}},
      {"eleven bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
      {"bits beyond 64", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}},
      {"empty", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    qenNetBuffer buffer;
    Fill(buffer, row.bytes);
    EXPECT_EQ(buffer.ReadVarint(), 0u);
    EXPECT_TRUE(buffer.HasError());
    // A failed read may move the position, but not beyond the size.
    EXPECT_LE(buffer.GetPosition(), buffer.GetSize());
  }
}

TEST(NetBufferTest, GrowingBufferDoublesInAlignedBlocks) {
  qenBitDeltaBuffer buffer(1024);
  EXPECT_EQ(buffer.GetCapacity(), 1024u);
  std::vector<uint8_t> bytes(1025, 7);
  // One byte more than the capacity, so 1024 doubles to 2048 while the size becomes exactly 1025.
  EXPECT_TRUE(buffer.WriteBytes(bytes.data(), bytes.size()));
  EXPECT_EQ(buffer.GetCapacity(), 2048u);
  EXPECT_EQ(buffer.GetSize(), 1025u);
  EXPECT_EQ(buffer.GetPosition(), 1025u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 16, 0u);
  // Index 1024 is the first byte beyond the old capacity.
  EXPECT_EQ(buffer.GetData()[1024], 7);

  qenBitDeltaBuffer odd(10);
  EXPECT_EQ(odd.GetCapacity(), 16u);

  // Resize keeps the bytes and clips size and position; 0 frees the data and sets error.
  buffer.Resize(100);
  // 100 rounds up to seven blocks of 16, which is 112. The size is clipped to that rounded
  // capacity and not to the 100 asked for.
  EXPECT_EQ(buffer.GetCapacity(), 112u);
  EXPECT_EQ(buffer.GetSize(), 112u);
  EXPECT_EQ(buffer.GetData()[0], 7);
  buffer.Resize(0);
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_TRUE(buffer.HasError());
  EXPECT_EQ(buffer.ReadByte(), 0);
  // Getting memory again clears the error, but the old bytes are gone, so the size starts from 0.
  buffer.Resize(32);
  EXPECT_FALSE(buffer.HasError());
  EXPECT_EQ(buffer.GetSize(), 0u);

  // Copy takes capacity, bytes, size, position and error.
  qenBitDeltaBuffer source(64);
  source.WriteLong(0x11223344);
  source.SetPosition(1);
  // Starts smaller than the source, so Copy has to change the capacity from 16 to 64 too. With
  // position 1 taken over, the next byte read is 0x22, the second of the long.
  qenBitDeltaBuffer copy(16);
  copy.Copy(source);
  EXPECT_EQ(copy.GetCapacity(), 64u);
  EXPECT_EQ(Written(copy), Written(source));
  EXPECT_EQ(copy.GetPosition(), 1u);
  EXPECT_EQ(copy.ReadByte(), 0x22);
}

TEST(NetBufferTest, FixedBufferRefusesWhatDoesNotFitAndErrorSticks) {
  qenNetBuffer buffer(3);
  EXPECT_TRUE(buffer.WriteUShort(0x0102));
  // Two bytes are used and two more would need 4 of 3. The write is refused whole: the one free
  // byte stays unused, and the capacity stays 3, neither grown nor rounded to 16.
  EXPECT_FALSE(buffer.WriteUShort(0x0304));
  EXPECT_TRUE(buffer.HasError());
  EXPECT_EQ(Written(buffer), (bytes_t{1, 2}));
  EXPECT_EQ(buffer.GetCapacity(), 3u);
  // Reads give 0 while error is set, though bytes remain.
  buffer.SetPosition(0);
  EXPECT_EQ(buffer.ReadByte(), 0);
  EXPECT_EQ(buffer.ReadLong(), 0);
  EXPECT_STREQ(buffer.ReadString().c_str(), "");
  // Reads refused because of the error do not move the position either.
  EXPECT_EQ(buffer.GetPosition(), 0u);
  // The refusing writers refuse even where the bytes would fit.
  buffer.Reset();
  buffer.SetError();
  EXPECT_FALSE(buffer.WriteString(qenStr("")));
  EXPECT_FALSE(buffer.WriteVarint(1));
  EXPECT_FALSE(buffer.WriteVector(qenVec3()));
  EXPECT_FALSE(buffer.WriteFloat(1.0f));
  EXPECT_EQ(buffer.GetSize(), 0u);
  // Reset clears error and keeps the allocation.
  buffer.Reset();
  EXPECT_TRUE(buffer.WriteByte(9));

  // A string or varint that does not fit whole writes nothing.
  qenNetBuffer small(4);
  // The length byte counts as well: 1 + 4 characters is 5 bytes for a capacity of 4.
  EXPECT_FALSE(small.WriteString(qenStr("abcd")));
  EXPECT_EQ(small.GetSize(), 0u);
  small.Reset();
  // Bit 35 is the first bit of the sixth varint byte, so this needs 6 bytes and must not leave the
  // first four behind.
  EXPECT_FALSE(small.WriteVarint(uint64_t{1} << 35));
  EXPECT_EQ(small.GetSize(), 0u);

  qenNetBuffer freed(8);
  freed.Resize(0);
  EXPECT_TRUE(freed.HasError());
  EXPECT_FALSE(freed.WriteByte(1));
}

TEST(NetBufferTest, StringLongerThanTheBytesLeftReadsEmpty) {
  qenNetBuffer buffer;
  Fill(buffer, {5, 'a', 'b'});
  EXPECT_STREQ(buffer.ReadString().c_str(), "");
  EXPECT_TRUE(buffer.HasError());
  EXPECT_LE(buffer.GetPosition(), buffer.GetSize());
  // A length that would overflow the position.
  qenNetBuffer huge;
  // The ten length bytes decode to UINT64_MAX. Position 10 plus that length wraps round to 9,
  // which is below the size of 11, so a bounds check that adds the two would let it through. The
  // length has to be compared with the bytes left.
  Fill(huge, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 'x'});
  EXPECT_STREQ(huge.ReadString().c_str(), "");
  EXPECT_TRUE(huge.HasError());
}

TEST(NetBufferTest, ReadIntoChecksBothEnds) {
  qenNetBuffer source;
  Fill(source, {1, 2, 3, 4, 5});
  source.ReadByte();
  qenNetBuffer target(8);
  // This byte has to disappear: ReadInto replaces the target's contents and does not append to
  // them.
  target.WriteByte(99);
  EXPECT_TRUE(source.ReadInto(target, 3));
  EXPECT_EQ(Written(target), (bytes_t{2, 3, 4}));
  EXPECT_EQ(source.GetPosition(), 4u);

  // In the first row position 2 plus 2 bytes passes the size of 3. In the second the source has
  // enough, but the target holds one byte. Either way both buffers get the error, and neither the
  // source's position nor the target's size changes.
  const struct {
    const char* name;
    uint64_t position;
    uint64_t n;
    uint64_t targetCapacity;
  } bad[] = {{"past the source's size", 2, 2, 8}, {"beyond the target's capacity", 0, 2, 1}};
  for (const auto& row : bad) {
    SCOPED_TRACE(row.name);
    qenNetBuffer from;
    Fill(from, {7, 8, 9});
    from.SetPosition(row.position);
    qenNetBuffer to(row.targetCapacity);
    EXPECT_FALSE(from.ReadInto(to, row.n));
    EXPECT_TRUE(from.HasError());
    EXPECT_TRUE(to.HasError());
    EXPECT_EQ(to.GetSize(), 0u);
    EXPECT_EQ(from.GetPosition(), row.position);
  }
}

TEST(NetBufferTest, XorDeltaModesAndApply) {
  qenBitDeltaBuffer frame(16);
  const bytes_t frameBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  Fill(frame, frameBytes);
  const bytes_t baseline = {1, 1, 1, 1, 1, 1};

  struct row_t {
    int mode;
    bytes_t expected;
  };
  // The first six bytes are frame ^ 1 in each mode, and the modes differ in the tail after the
  // shorter input. Mode 0 stops there, mode 1 fills up to the frame's length with zeros, and mode
  // 2 copies the rest of the frame. Mode 3 takes its length from the baseline, so it ends at six
  // here.
  const row_t rows[] = {
      {0, {0, 3, 2, 5, 4, 7}},
      {1, {0, 3, 2, 5, 4, 7, 0, 0, 0, 0}},
      {2, {0, 3, 2, 5, 4, 7, 7, 8, 9, 10}},
      {3, {0, 3, 2, 5, 4, 7}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.mode);
    qenBitDeltaBuffer out(16);
    out.WriteZeros(16);  // stale bytes must not show through
    std::memset(out.GetData(), 0xEE, 16);
    out.XorDelta(frame, baseline.data(), baseline.size(), row.mode);
    EXPECT_EQ(Written(out), row.expected);
    EXPECT_EQ(out.GetPosition(), row.expected.size());
  }
  // Mode 3 with the longer b copies b's tail.
  qenBitDeltaBuffer shortA(16);
  Fill(shortA, {1, 1});
  qenBitDeltaBuffer out3(4);
  out3.XorDelta(shortA, frameBytes.data(), frameBytes.size(), 3);
  EXPECT_EQ(Written(out3), (bytes_t{0, 3, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(out3.GetCapacity(), 16u);

  // Mode 2 then XorApply with the same baseline gives the frame back.
  qenBitDeltaBuffer delta(16);
  delta.XorDelta(frame, baseline.data(), baseline.size(), 2);
  qenBitDeltaBuffer base(16);
  Fill(base, baseline);
  // Set on purpose, to show that XorApply clears an earlier error. The bytes past the six of the
  // baseline were copied by mode 2 and must come through unchanged.
  delta.SetError();
  delta.XorApply(base);
  EXPECT_FALSE(delta.HasError());
  EXPECT_EQ(Written(delta), frameBytes);
}

TEST(NetBufferTest, XorDeltaWordsMatchBytes) {
  // Lengths around the 8-byte step, odd offsets of the tail.
  for (uint64_t aLen : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 65u, 1000u}) {
    for (uint64_t bLen : {0u, 5u, 8u, 17u, 64u, 999u}) {
      qenBitDeltaBuffer a(16);
      bytes_t b(bLen);
      for (uint64_t i = 0; i < aLen; i++) {
        a.WriteByte(static_cast<uint8_t>(i * 31 + 7));
      }
      for (uint64_t i = 0; i < bLen; i++) {
        b[i] = static_cast<uint8_t>(i * 17 + 3);
      }
      qenBitDeltaBuffer out(16);
      out.XorDelta(a, b.data(), bLen, 2);
      ASSERT_EQ(out.GetSize(), aLen);
      for (uint64_t i = 0; i < aLen; i++) {
        // Mode 2 worked out byte by byte, as the reference for whatever step width XorDelta uses.
        const uint8_t expected = i < bLen ? static_cast<uint8_t>(a.GetData()[i] ^ b[i]) : a.GetData()[i];
        ASSERT_EQ(out.GetData()[i], expected) << aLen << " " << bLen << " " << i;
      }
    }
  }
}

}  // namespace
