/*
 * Pins the byte layout of the buffer streams and their behaviour at the end of the data, for
 * streams over caller memory, over a growing array, and for reading and writing files. Round trips
 * write into a growable stream and read its buffer back through a direct stream, whose length is
 * given by hand because the growable stream's own size stays 0. Two kinds of trouble are told
 * apart: data that ends early gives a warning and zero, collected by ScopedWarningApp, while
 * misuse such as writing out of bounds or using an unopened file fails a check, collected by
 * AssertionCapture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/common/vectors/BufferStream.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

namespace {

// Compared as text with the condition the stream reports, so it has to match the spelling of that
// check exactly.
const char* const kBoundCheck = "m_dwReadOffset >= 0 && m_dwReadOffset < m_dwSize";

// The array is longer than what was written (4096 bytes after the first one), so the caller passes
// the count, which must not exceed the array's length.
std::vector<uint8_t> Bytes(const qenBufferStreamGrowable& stream, uint32_t count) {
  const uint8_t* data = stream.GetArray().begin();
  return std::vector<uint8_t>(data, data + count);
}

TEST(qenBufferStream, ReadsLittleEndianValues) {
  uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x34, 0x12, 0x00, 0x00,
                    0x80, 0x3f, 0x07, 0x00, 0xfe, 0xff, 0xff, 0xff};
  // The reads take 4, 2, 4, 1, 1 and 2 bytes, so the float starts at the unaligned offset 6 and
  // the last two bytes stay unread.
  qenBufferStreamDirect stream(data, sizeof(data));
  EXPECT_EQ(stream.ReadInt(), 0x04030201);
  EXPECT_EQ(stream.ReadShort(), 0x1234);
  EXPECT_EQ(stream.ReadFloat(), 1.0f);
  EXPECT_TRUE(stream.ReadBool());  // any non-zero byte
  EXPECT_FALSE(stream.ReadBool());
  EXPECT_EQ(stream.ReadShort(), -2);
  int value = 0;
  stream.SetOffset(0);
  stream >> value;
  EXPECT_EQ(value, 0x04030201);
}

TEST(qenBufferStream, WritesExactBytesAndReadsThemBack) {
  qenBufferStreamGrowable out;
  out.WriteShort(0x1234);
  out.WriteInt(-2);
  out.WriteFloat(1.0f);
  out.WriteBool(true);
  out.WriteInt32Pair(1, 2);
  out.WriteVec3(qenVec3(1.0f, -2.0f, 0.5f));
  out.WriteString("abc");
  out.WriteString(qenStr(""));
  const std::vector<uint8_t> expected = {0x34, 0x12, 0xfe, 0xff, 0xff, 0xff, 0x00, 0x00, 0x80,
                                         0x3f, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0xc0,
                                         0x00, 0x00, 0x00, 0x3f, 0x61, 0x62, 0x63, 0x00, 0x00};
  // The writes add up to 2 + 4 + 4 + 1 + 8 + 12 + 4 + 1 = 36 bytes; each string brings its
  // terminating zero, so the empty one takes a single byte.
  ASSERT_EQ(out.GetOffset(), expected.size());
  // Writing moves the offset but leaves the size at 0.
  EXPECT_EQ(out.GetSize(), 0u);
  EXPECT_EQ(Bytes(out, static_cast<uint32_t>(expected.size())), expected);

  qenBufferStreamDirect in(out.GetBuffer(), expected.size());
  EXPECT_EQ(in.ReadShort(), 0x1234);
  EXPECT_EQ(in.ReadInt(), -2);
  EXPECT_EQ(in.ReadFloat(), 1.0f);
  EXPECT_TRUE(in.ReadBool());
  int32_t a = 0, b = 0;
  in.ReadInt32Pair(a, b);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  const qenVec3 v = in.ReadVec3();
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, -2.0f);
  EXPECT_EQ(v.z, 0.5f);
  qenStr text;
  in >> text;
  EXPECT_STREQ(text.c_str(), "abc");
  // The numbers end at offset 31 and "abc" with its zero takes 4 more, which leaves just the zero
  // of the empty string.
  EXPECT_EQ(in.GetOffset(), 35u);
  EXPECT_STREQ(in.ReadString().c_str(), "");
  EXPECT_TRUE(in.IsEndOfStream());
}

TEST(qenBufferStream, ReadStringConsumesTheZeroAndStopsAtTheEndOfData) {
  uint8_t data[] = {'a', 'b', 'c', 0, 'x', 'y'};
  qenBufferStreamDirect stream(data, sizeof(data));
  EXPECT_STREQ(stream.ReadString().c_str(), "abc");
  EXPECT_EQ(stream.GetOffset(), 4u);
  // No terminator before the end: the text up to the end, and no read past it.
  EXPECT_STREQ(stream.ReadString().c_str(), "xy");
  EXPECT_EQ(stream.GetOffset(), 6u);

  std::string longText(1000, 'q');
  // The extra byte is the terminating zero that std::string keeps behind its characters.
  qenBufferStreamDirect longStream(longText.data(), longText.size() + 1);
  EXPECT_EQ(std::string(longStream.ReadString().c_str()), longText);
}

TEST(qenBufferStream, ReadAngleWrapsIntoPlusMinusPi) {
  struct row_t {
    float input;
    float expected;
  };
  // 7.0 loses one full turn (7 - 6.2831853) and -3.5 gains one. The third row is pi as a float,
  // which must keep its sign and not flip to -pi.
  const row_t rows[] = {{7.0f, 0.7168145f}, {-3.5f, 2.7831855f}, {3.1415927f, 3.1415927f}, {0.25f, 0.25f}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.input);
    qenBufferStreamGrowable out;
    out.WriteFloat(row.input);
    qenBufferStreamDirect in(out.GetBuffer(), 4);
    EXPECT_NEAR(in.ReadAngle(), row.expected, 1e-5f);
  }
  // Values the wrapping loops could never bring into range come back as they are.
  for (float odd : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
    // Taking a turn off infinity or NaN leaves it unchanged, and at 1e30 neighbouring floats lie
    // so far apart that subtracting 2 pi is lost in rounding.
    qenBufferStreamGrowable out;
    out.WriteFloat(odd);
    qenBufferStreamDirect in(out.GetBuffer(), 4);
    const float angle = in.ReadAngle();
    // NaN is unequal to itself, so it needs its own test.
    EXPECT_TRUE(std::isnan(odd) ? std::isnan(angle) : angle == odd);
  }
}

TEST(qenBufferStream, EndOfStreamAndBytesLeft) {
  uint8_t data[4] = {};
  qenBufferStreamDirect stream(data, sizeof(data));
  EXPECT_FALSE(stream.IsEndOfStream());
  EXPECT_TRUE(stream.HasBytesLeft(4));
  EXPECT_FALSE(stream.HasBytesLeft(5));
  stream.SetOffset(4);
  EXPECT_TRUE(stream.IsEndOfStream());
  // Zero bytes still fit at the exact end; only beyond it, as with offset 9 below, does this turn
  // false.
  EXPECT_TRUE(stream.HasBytesLeft(0));
  EXPECT_FALSE(stream.HasBytesLeft(1));
  // An offset beyond the size has no bytes left (the difference must not wrap).
  stream.SetOffset(9);
  EXPECT_TRUE(stream.IsEndOfStream());
  EXPECT_FALSE(stream.HasBytesLeft(0));
  EXPECT_FALSE(stream.HasBytesLeft(1000));
}

// Data from outside that ends early: a warning naming the kind and method, zero, and no
// failed check, in every build.
TEST(qenBufferStream, ReadPastTheEndWarnsAndGivesZero) {
  uint8_t data[] = {0x11, 0x22};
  qenBufferStreamDirect stream(data, sizeof(data));
  qenTest::ScopedWarningApp app;
  qenTest::AssertionCapture capture;
  // Two of the four bytes are there, yet the result is 0 and not the partial 0x2211.
  EXPECT_EQ(stream.ReadInt(), 0);
  EXPECT_EQ(stream.GetOffset(), 2u);  // stopped at the end
  EXPECT_EQ(stream.ReadByte(), 0);
  EXPECT_EQ(stream.GetOffset(), 2u);
  EXPECT_EQ(capture.Count(), 0u);
  const std::string warning = "qenBufferStreamDirect::ReadByte: read past the end of the data (offset 2 of 2 bytes)\n";
  // One warning comes from ReadInt, although it lacks two bytes, and one from the ReadByte after
  // it. Both name ReadByte, the method that ran out of data.
  EXPECT_EQ(app.warnings, (std::vector<std::string>{warning, warning}));
}

TEST(qenBufferStreamDirect, WritePastTheEndGoesIntoTheLastByte) {
  uint8_t data[4] = {0, 0, 0, 0xAA};  // the last byte is a guard
  {
    qenBufferStreamDirect stream(data, 3);
    stream.WriteShort(0x0201);
    qenTest::AssertionCapture capture;
    // The low byte 0x03 lands in data[2], the last valid place. The high byte 0x04 is out of
    // bounds, fails the check once and replaces it there, while the guard in data[3] stays
    // untouched.
    stream.WriteShort(0x0403);
    EXPECT_EQ(capture.Conditions(), std::vector<std::string>{kBoundCheck});
    EXPECT_EQ(data[0], 0x01);
    EXPECT_EQ(data[1], 0x02);
    EXPECT_EQ(data[2], 0x04);
    EXPECT_EQ(data[3], 0xAA);
  }
  // A stream of no bytes has no last byte to take the write.
  qenBufferStreamDirect empty(data, 0);
  qenTest::AssertionCapture capture;
  empty.WriteByte(0x55);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(data[3], 0xAA);
  EXPECT_EQ(data[0], 0x01);
}

TEST(qenBufferStreamDirect, WriteToFileWritesTheWholeBuffer) {
  qenTest::TempDir dir;
  uint8_t data[] = {'h', 'i', 0, '!'};
  qenBufferStreamDirect stream(data, sizeof(data));
  const std::string path = dir.Str() + "/out.bin";
  ASSERT_TRUE(stream.WriteToFile(path.c_str()));
  // The explicit length keeps the bytes after the embedded zero, where a plain C string would end.
  EXPECT_EQ(qenTest::ReadFileText(path), std::string("hi\0!", 4));
  // The folder does not exist, so the file cannot be created.
  EXPECT_FALSE(stream.WriteToFile((dir.Str() + "/missing/out.bin").c_str()));
}

TEST(qenBufferStreamGrowable, GrowsInStepsOf4096ZeroFilled) {
  qenBufferStreamGrowable stream;
  EXPECT_EQ(stream.GetArray().Length(), 0u);
  stream.WriteByte(0x7f);
  // The array's length counts the storage taken, not the bytes written, so one byte already gives
  // a full step.
  ASSERT_EQ(stream.GetArray().Length(), 4096u);
  const uint8_t* data = stream.GetArray().begin();
  EXPECT_EQ(data[0], 0x7f);
  for (uint32_t i = 1; i < 4096; i++) {
    ASSERT_EQ(data[i], 0) << i;
  }
  // Adds 4095 bytes to the first one and fills the step exactly; growth comes only with the byte
  // after that.
  for (int i = 1; i < 4096; i++) {
    stream.WriteByte(1);
  }
  EXPECT_EQ(stream.GetArray().Length(), 4096u);
  stream.WriteByte(2);
  EXPECT_EQ(stream.GetArray().Length(), 8192u);
  // Asks for the start of the array again, because growth may have moved the storage and left the
  // earlier pointer stale.
  EXPECT_EQ(stream.GetArray().begin()[4096], 2);
  EXPECT_EQ(stream.GetArray().begin()[4097], 0);
  EXPECT_EQ(stream.GetOffset(), 4097u);
  EXPECT_EQ(stream.GetCurrentPointer(), stream.GetBuffer() + 4097);
}

TEST(qenBufferStreamGrowable, ReadingAStreamOfSizeZeroWarns) {
  qenBufferStreamGrowable stream;
  // The four bytes are in the array but the size stays 0, so the read below counts as past the
  // end.
  stream.WriteInt(5);
  stream.SetOffset(0);
  qenTest::ScopedWarningApp app;
  qenTest::AssertionCapture capture;
  EXPECT_EQ(stream.ReadByte(), 0);
  EXPECT_EQ(capture.Count(), 0u);
  EXPECT_EQ(app.warnings, std::vector<std::string>{
                              "qenBufferStreamGrowable::ReadByte: read past the end of the data (offset 0 of 0 bytes)\n"});
}

TEST(qenBufferStreamFileRead, ReadsAFileAtTheOffset) {
  qenTest::TempDir dir;
  // The literal is split after \x04 because a, b and c are hex digits and would join the escape.
  // The length 12 is given because the text contains a zero: 4 + 4 + 4 bytes.
  const std::string path = dir.Write("in.bin", std::string("\x01\x02\x03\x04"
                                                           "abc\0tail",
                                                           12));
  qenBufferStreamFileRead stream;
  ASSERT_TRUE(stream.Open(path.c_str()));
  EXPECT_EQ(stream.GetSize(), 12u);
  // The data stays in the file, so there is no memory to point to.
  EXPECT_EQ(stream.GetBuffer(), nullptr);
  EXPECT_EQ(stream.ReadInt(), 0x04030201);
  EXPECT_STREQ(stream.ReadString().c_str(), "abc");
  char tail[4] = {};
  EXPECT_TRUE(stream.ReadBytes(tail, 4));
  EXPECT_EQ(std::string(tail, 4), "tail");
  EXPECT_TRUE(stream.IsEndOfStream());
  stream.SetOffset(1);
  EXPECT_EQ(stream.ReadByte(), 0x02);
  // A read that comes up short still advances by the count it asked for, and says so.
  qenTest::ScopedWarningApp app;
  stream.SetOffset(10);
  EXPECT_FALSE(stream.ReadBytes(tail, 4));
  // 10 + 4 = 14, two bytes past the end of the file, which is why even zero bytes do not count as
  // left. The warning below reports this offset, not the 10 where the read began.
  EXPECT_EQ(stream.GetOffset(), 14u);
  EXPECT_FALSE(stream.HasBytesLeft(0));
  EXPECT_EQ(stream.ReadByte(), 0);
  EXPECT_EQ(app.warnings,
            (std::vector<std::string>{
                "qenBufferStreamFileRead::ReadBytes: read past the end of the data (offset 14 of 12 bytes)\n",
                "qenBufferStreamFileRead::ReadByte: read past the end of the data (offset 14 of 12 bytes)\n"}));

  qenTest::AssertionCapture capture;
  stream.WriteByte(1);
  EXPECT_EQ(capture.Conditions(),
            std::vector<std::string>{"0 && \"qenBufferStreamFileRead does not support writing\""});
}

TEST(qenBufferStreamFileRead, WithoutAFileReadsAssert) {
  qenTest::TempDir dir;
  // A derived kind (as the movie file is) that knows its size before it has a handle.
  struct sizedFileRead_t : qenBufferStreamFileRead {
    // At size 0 a read would already be past the end of the data. Size 4 makes offset 0 valid, so
    // the missing handle is what the read fails on.
    void SetSize(uint64_t size) { m_dwSize = size; }
  } stream;
  EXPECT_FALSE(stream.Open((dir.Str() + "/missing.bin").c_str()));
  EXPECT_EQ(stream.GetSize(), 0u);
  stream.SetSize(4);
  qenTest::AssertionCapture capture;
  EXPECT_EQ(stream.ReadByte(), 0);
  EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"m_pHandle.IsValid()"});
}

TEST(qenBufferStreamFileWrite, WritesAtTheHandlePosition) {
  qenTest::TempDir dir;
  const std::string path = dir.Str() + "/out.bin";
  {
    // The inner scope destroys the stream before the file is read back below.
    qenBufferStreamFileWrite stream;
    ASSERT_TRUE(stream.Open(path.c_str()));
    // In little-endian order these bytes are the letters "abcd".
    stream.WriteInt(0x64636261);
    stream.SetOffset(0);  // has no effect on where bytes go
    stream.WriteString("ef");
    // Three bytes were written since SetOffset, yet the offset has not moved: this kind of stream
    // does not count what it writes.
    EXPECT_EQ(stream.GetOffset(), 0u);
    EXPECT_EQ(stream.GetSize(), 0u);
    qenTest::AssertionCapture capture;
    EXPECT_EQ(stream.ReadByte(), 0);
    EXPECT_EQ(capture.Conditions(),
              std::vector<std::string>{"0 && \"qenBufferStreamFileWrite does not support reading\""});
  }
  // "ef" and its zero follow "abcd" instead of overwriting it, seven bytes in all.
  EXPECT_EQ(qenTest::ReadFileText(path), std::string("abcdef\0", 7));

  qenBufferStreamFileWrite unopened;
  qenTest::AssertionCapture capture;
  unopened.WriteByte(1);
  EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"m_pHandle.IsValid()"});
}

}  // namespace
