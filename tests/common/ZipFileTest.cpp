/*
 * Builds small ZIP archives, some whole and some damaged at chosen bytes, and checks what
 * qenZipReader makes of them. ZipWriter produces the bytes and reports record positions in a
 * zipLayout_t, Archive puts the bytes in a temp folder, and the reader opens that path. Reading
 * has a fixed order: Open, GoToFirstEntry, OpenEntry, ReadEntry, CloseEntry, GoToNextEntry, Close.
 * The damage tests add ZIP header field offsets to the layout positions in order to patch known
 * fields. Several tests loop over inMemory, because both ways of reading must give the same
 * results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/common/ZipFile.h"
#include "tests/fixtures/ZipWriter.h"
#include "tests/support/QenTest.h"

using qenFixture::zipEntry_t;
using qenFixture::zipLayout_t;
using qenFixture::ZipWriter;

namespace {

// Text that deflates well but is not trivial.
std::string SampleText(size_t bytes) {
  // The text depends only on the length asked for, so a test can call this again to get its
  // expected data. The line numbers run 0, 919, 838 and so on, since 7919 % 1000 is 919 and 15838
  // % 1000 is 838.
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) {
    text += "line " + std::to_string(i * 7919 % 1000) + " of the sample\r\n";
  }
  // The loop adds whole lines and can overshoot, so the last line is cut to reach the exact
  // length.
  text.resize(bytes);
  return text;
}

// Holds the temp folder together with the path of the file inside it. Keep the object in scope for
// as long as a reader uses the path.
struct Archive {
  qenTest::TempDir dir;
  std::string path;

  explicit Archive(const std::string& bytes) { path = dir.Write("test.qpk", bytes); }
};

// Result keeps the raw return value of ReadEntry, so an empty entry (0) can still be told from an
// error (negative), while data is empty in both cases.
struct readEntry_t {
  std::string name;
  qenZipEntryInfo info;
  std::string data;
  int64_t result;
};

// Walks every entry and reads it whole with one ReadEntry call.
std::vector<readEntry_t> ReadAll(qenZipReader* reader) {
  std::vector<readEntry_t> out;
  int result = qenZipReader::GoToFirstEntry(reader);
  while (result == qenZipReader::ZIP_OK) {
    readEntry_t entry{};
    char name[512];
    EXPECT_EQ(qenZipReader::GetEntryInfo(reader, &entry.info, nullptr, name, sizeof(name)),
              qenZipReader::ZIP_OK);
    entry.name = name;
    EXPECT_EQ(qenZipReader::OpenEntry(reader), qenZipReader::ZIP_OK);
    // The extra byte lets ReadEntry return more than the declared size if the entry holds more,
    // which would then show up in the data comparison. It also gives an empty entry a real buffer
    // of one byte.
    std::string data(entry.info.uncompressedSize + 1, '\0');
    entry.result = qenZipReader::ReadEntry(reader, data.data(), entry.info.uncompressedSize + 1);
    // A negative code must not be used as a length, so a failed read leaves the data empty.
    data.resize(entry.result > 0 ? static_cast<size_t>(entry.result) : 0);
    entry.data = data;
    EXPECT_EQ(qenZipReader::CloseEntry(reader), qenZipReader::ZIP_OK);
    out.push_back(entry);
    result = qenZipReader::GoToNextEntry(reader);
  }
  // The loop ends on any code other than ZIP_OK. This check tells the normal end of the list from
  // a walk that broke off on an error.
  EXPECT_EQ(result, qenZipReader::ZIP_END_OF_LIST);
  return out;
}

}  // namespace

// Four entries cover the stored, deflated, data descriptor and empty cases in one archive, and
// each combination of leading bytes and inMemory must deliver the same content.
TEST(ZipReader, ReadsStoredDeflatedAndDescriptorEntriesFromFileAndMemory) {
  ZipWriter writer;
  // The length 12 is given because the text holds a zero byte. Without it the string would end
  // after "stored".
  writer.AddStored("readme.txt", std::string("stored\0bytes", 12));
  writer.AddDeflated("defs/big.txt", SampleText(200000));  // more than one 64 KiB refill
  zipEntry_t described;
  described.name = "Sounds/Boom.WAV";
  described.data = SampleText(5000);
  described.deflate = true;
  // With a data descriptor the ZIP format places CRC and sizes behind the entry data. The entry is
  // marked by flag bit 3, which is the value 8 expected in info.flags below.
  described.dataDescriptor = true;
  described.extra = std::string("\x01\x02\x03\x04", 4);
  described.comment = "entry comment";
  writer.Add(described);
  writer.AddStored("empty.txt", "");
  writer.SetComment("archive comment");

  // The second pass puts 1000 junk bytes in front of the archive. The reader has to report that
  // count and still find the entries behind them.
  for (const std::string& leading : {std::string(), std::string(1000, 'J')}) {
    writer.SetLeadingBytes(leading);
    Archive archive(writer.Build());
    for (bool inMemory : {false, true}) {
      SCOPED_TRACE(testing::Message() << "leading " << leading.size() << " inMemory " << inMemory);
      qenZipReader* reader = qenZipReader::Open(archive.path.c_str(), inMemory);
      // ASSERT leaves the test here on failure, because the lines below dereference the reader.
      ASSERT_NE(reader, nullptr);
      EXPECT_EQ(reader->GetEntryCount(), 4u);
      EXPECT_EQ(reader->GetLeadingBytes(), leading.size());
      EXPECT_EQ(reader->GetCommentLength(), 15u);
      EXPECT_EQ(reader->IsInMemory(), inMemory);
      const std::vector<readEntry_t> entries = ReadAll(reader);
      ASSERT_EQ(entries.size(), 4u);
      EXPECT_EQ(entries[0].name, "readme.txt");
      EXPECT_EQ(entries[0].data, std::string("stored\0bytes", 12));
      EXPECT_EQ(entries[1].name, "defs/big.txt");
      EXPECT_EQ(entries[1].data, SampleText(200000));
      EXPECT_EQ(entries[1].info.compressionMethod, 8u);
      // Shows that the entry really was stored compressed, so the comparison above did go through
      // inflating.
      EXPECT_LT(entries[1].info.compressedSize, 200000u);
      EXPECT_EQ(entries[2].name, "Sounds/Boom.WAV");
      EXPECT_EQ(entries[2].data, SampleText(5000));
      EXPECT_EQ(entries[2].info.flags, 8u);
      EXPECT_EQ(entries[2].info.extraLength, 4u);
      EXPECT_EQ(entries[2].info.commentLength, 13u);
      // An empty entry reads as 0 bytes, which is a success and not an error code.
      EXPECT_EQ(entries[3].result, 0);
      qenZipReader::Close(reader);
    }
  }
}

// Sets the header fields to distinct values and checks that each comes back in its own member,
// then checks the parts that the packed date is split into.
TEST(ZipReader, EntryInfoSplitsTheDosDate) {
  zipEntry_t entry;
  entry.name = "a.txt";
  entry.data = "abc";
  entry.versionMadeBy = 0x031e;
  entry.versionNeeded = 10;
  entry.internalAttributes = 1;
  entry.externalAttributes = 0x81a40000;
  // 2019-08-05 12:34:28
  entry.dosDate = ((39u << 9 | 8u << 5 | 5u) << 16) | (12u << 11 | 34u << 5 | 14u);
  Archive archive(ZipWriter().Add(entry).Build());
  qenZipReader* reader = qenZipReader::Open(archive.path.c_str(), false);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(qenZipReader::GoToFirstEntry(reader), qenZipReader::ZIP_OK);
  qenZipEntryInfo info{};
  // Starts at 99 so that the expected 0 proves the call wrote it.
  uint32_t localOffset = 99;
  // The name is optional: a null buffer with size 0 is accepted, and the other outputs are still
  // filled.
  ASSERT_EQ(qenZipReader::GetEntryInfo(reader, &info, &localOffset, nullptr, 0), qenZipReader::ZIP_OK);
  EXPECT_EQ(localOffset, 0u);
  EXPECT_EQ(info.versionMadeBy, 0x031eu);
  EXPECT_EQ(info.versionNeeded, 10u);
  EXPECT_EQ(info.internalAttributes, 1u);
  EXPECT_EQ(info.externalAttributes, 0x81a40000u);
  EXPECT_EQ(info.crc, 0x352441c2u);  // CRC-32 of "abc"
  EXPECT_EQ(info.nameLength, 5u);
  EXPECT_EQ(info.dosDate, entry.dosDate);
  // The year field holds 39 and counts from 1980, giving 2019.
  EXPECT_EQ(info.year, 2019u);
  EXPECT_EQ(info.month, 7u);  // August, January being 0
  EXPECT_EQ(info.day, 5u);
  EXPECT_EQ(info.hours, 12u);
  EXPECT_EQ(info.minutes, 34u);
  // DOS time keeps seconds in steps of two, so the stored 14 comes back as 28.
  EXPECT_EQ(info.seconds, 28u);
  qenZipReader::Close(reader);
}

// Each row must make Open return null, from file and from memory alike. The tail of the test holds
// the counterpart that must open, then paths that are no readable file.
TEST(ZipReader, RefusesArchivesWithoutAUsableEndRecord) {
  ZipWriter one;
  one.AddStored("a.txt", "a");
  zipLayout_t layout;
  const std::string good = one.Build(&layout);
  const uint64_t end = layout.endPosition;

  struct row_t {
    const char* what;
    std::string bytes;
  };
  std::vector<row_t> rows;
  {
    ZipWriter longComment;
    longComment.AddStored("a.txt", "a");
    // 65520 still fits the 16-bit comment length of the format, yet it pushes the 22-byte end
    // record further from the end of the file than the reader looks.
    longComment.SetComment(std::string(65520, 'c'));
    rows.push_back({"comment over 65500 bytes", longComment.Build()});
  }
  // The end record is well formed here, but an archive with no entries is refused too.
  rows.push_back({"only an end record", ZipWriter().Build()});
  rows.push_back({"not a zip", std::string(5000, 'x')});
  // Keeps 10 of the 22 bytes, so the signature is there while the rest of the record is cut off.
  rows.push_back({"cut inside the end record", good.substr(0, end + 10)});
  {
    std::string bytes = good;
    qenFixture::PutU16(bytes, end + 8, 2);  // entries on this disk differ from the total
    rows.push_back({"entry counts differ", bytes});
  }
  {
    std::string bytes = good;
    // Offset 4 is the number of this disk. Archives split over several disks are not supported.
    qenFixture::PutU16(bytes, end + 4, 1);
    rows.push_back({"second disk", bytes});
  }
  {
    std::string bytes = good;
    // Offset 6 is the disk on which the central directory starts.
    qenFixture::PutU16(bytes, end + 6, 1);
    rows.push_back({"central directory on another disk", bytes});
  }
  {
    std::string bytes = good;
    qenFixture::PutU32(bytes, end + 16, 0xfffffff0u);  // offset + size past the end record, no wrap
    // Added in 32 bits, 0xfffffff0 + 0x20 would wrap to 0x10 and seem to lie before the end
    // record, so the row guards against a sum taken in too small a type.
    qenFixture::PutU32(bytes, end + 12, 0x20u);
    rows.push_back({"central directory beyond the end record", bytes});
  }
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    Archive archive(row.bytes);
    for (bool inMemory : {false, true}) {
      qenZipReader* reader = qenZipReader::Open(archive.path.c_str(), inMemory);
      EXPECT_EQ(reader, nullptr);
      // The reader is null when the row passes, so this also relies on Close accepting null.
      qenZipReader::Close(reader);
    }
  }
  // A comment that still leaves the end record inside the searched tail is fine.
  ZipWriter longButFine;
  longButFine.AddStored("a.txt", "a");
  longButFine.SetComment(std::string(65000, 'c'));
  Archive fine(longButFine.Build());
  qenZipReader* reader = qenZipReader::Open(fine.path.c_str(), false);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->GetCommentLength(), 65000u);
  qenZipReader::Close(reader);

  qenTest::TempDir dir;
  // A missing file and a folder give null like a damaged archive does, so a caller has one result
  // to check.
  EXPECT_EQ(qenZipReader::Open((dir.Str() + "/missing.qpk").c_str(), false), nullptr);
  EXPECT_EQ(qenZipReader::Open(dir.Str().c_str(), false), nullptr);  // a folder
}

// Damage to one entry must show when that entry is opened, not earlier in Open, and must not spoil
// the entry after it.
TEST(ZipReader, DamagedEntriesGiveCodesAndTheReaderStaysUsable) {
  ZipWriter writer;
  writer.AddStored("first.txt", "first");
  writer.AddDeflated("second.txt", SampleText(3000));
  zipLayout_t layout;
  const std::string good = writer.Build(&layout);
  // Refers into layout, which the patch lambdas below use through this reference as well.
  const qenFixture::zipRecord_t& first = layout.records[0];

  struct row_t {
    const char* what;
    std::string bytes;
    int openResult;  // of the first entry
  };
  std::vector<row_t> rows;
  // Starts from a fresh copy of the good archive each time, so a row holds its own damage and
  // nothing from the rows before.
  auto patched = [&](auto patch) {
    std::string bytes = good;
    patch(bytes);
    return bytes;
  };
  rows.push_back({"local signature", patched([&](std::string& b) { b[first.localPosition] = 'X'; }),
                  qenZipReader::ZIP_BADZIPFILE});
  rows.push_back({"local method differs",
                  patched([&](std::string& b) { qenFixture::PutU16(b, first.localPosition + 8, 8); }),
                  qenZipReader::ZIP_BADZIPFILE});
  // Both headers agree in this row, so comparing them finds nothing and the method itself has to
  // be refused.
  rows.push_back({"method 12 in both headers", patched([&](std::string& b) {
                    qenFixture::PutU16(b, first.localPosition + 8, 12);
                    qenFixture::PutU16(b, first.centralPosition + 10, 12);
                  }),
                  qenZipReader::ZIP_BADZIPFILE});
  rows.push_back({"local CRC differs",
                  patched([&](std::string& b) { qenFixture::PutU32(b, first.localPosition + 14, 1); }),
                  qenZipReader::ZIP_BADZIPFILE});
  rows.push_back({"local name length differs",
                  patched([&](std::string& b) { qenFixture::PutU16(b, first.localPosition + 26, 3); }),
                  qenZipReader::ZIP_BADZIPFILE});
  rows.push_back({"encrypted", patched([&](std::string& b) {
                    // Bit 0 of the flags marks an encrypted entry. It is set in both headers to
                    // keep them in agreement.
                    qenFixture::PutU16(b, first.localPosition + 6, 1);
                    qenFixture::PutU16(b, first.centralPosition + 8, 1);
                  }),
                  qenZipReader::ZIP_BADZIPFILE});
  // Patches compressed and uncompressed size in both headers, so the sizes agree with each other
  // and only the range check can refuse them.
  rows.push_back({"sizes past the central directory", patched([&](std::string& b) {
                    for (uint64_t at : {first.localPosition + 18, first.localPosition + 22,
                                        first.centralPosition + 20, first.centralPosition + 24}) {
                      qenFixture::PutU32(b, at, 0xffffffffu);
                    }
                  }),
                  qenZipReader::ZIP_BADZIPFILE});
  // The compressed size stays at 5 bytes while the uncompressed size claims almost 4 GiB, which a
  // stored entry cannot deliver.
  rows.push_back({"uncompressed size that the data cannot give", patched([&](std::string& b) {
                    qenFixture::PutU32(b, first.localPosition + 22, 0xffffffffu);
                    qenFixture::PutU32(b, first.centralPosition + 24, 0xffffffffu);
                  }),
                  qenZipReader::ZIP_BADZIPFILE});
  rows.push_back({"local header offset past the end", patched([&](std::string& b) {
                    // Offset 42 of the central record says where the local header starts. The
                    // value points far behind the file, so there is no header to read.
                    qenFixture::PutU32(b, first.centralPosition + 42, 0x7fffffffu);
                  }),
                  qenZipReader::ZIP_BADZIPFILE});

  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    Archive archive(row.bytes);
    for (bool inMemory : {false, true}) {
      qenZipReader* reader = qenZipReader::Open(archive.path.c_str(), inMemory);
      // Open still succeeds, since these rows leave the end record alone.
      ASSERT_NE(reader, nullptr);
      ASSERT_EQ(qenZipReader::GoToFirstEntry(reader), qenZipReader::ZIP_OK);
      EXPECT_EQ(qenZipReader::OpenEntry(reader), row.openResult);
      char byte;
      // A failed OpenEntry must leave no entry open, so reading is a parameter error and gives no
      // data.
      EXPECT_EQ(qenZipReader::ReadEntry(reader, &byte, 1), qenZipReader::ZIP_PARAMERROR);
      // The next entry still reads.
      ASSERT_EQ(qenZipReader::GoToNextEntry(reader), qenZipReader::ZIP_OK);
      ASSERT_EQ(qenZipReader::OpenEntry(reader), qenZipReader::ZIP_OK);
      std::string data(3000, '\0');
      EXPECT_EQ(qenZipReader::ReadEntry(reader, data.data(), data.size()), 3000);
      EXPECT_EQ(data, SampleText(3000));
      qenZipReader::Close(reader);
    }
  }
}

// The first record is intact in each row, so the walk can start and must fail at a later step.
TEST(ZipReader, DamagedCentralDirectoryStopsTheWalk) {
  ZipWriter writer;
  writer.AddStored("a.txt", "a").AddStored("b.txt", "b");
  zipLayout_t layout;
  const std::string good = writer.Build(&layout);
  const uint64_t second = layout.records[1].centralPosition;

  struct row_t {
    const char* what;
    std::string bytes;
  };
  std::vector<row_t> rows;
  {
    std::string bytes = good;
    qenFixture::PutU16(bytes, second + 28, 0xffff);  // name runs past the central directory
    rows.push_back({"name length past the end", bytes});
  }
  {
    std::string bytes = good;
    // The signature of a record starts with 'P', so changing one byte is enough to break it.
    bytes[second] = 'Q';
    rows.push_back({"bad central signature", bytes});
  }
  {
    // The end record claims three entries but the directory holds two.
    std::string bytes = good;
    // Both counts are raised from 2 to 3 together. If they differed, Open would already refuse the
    // archive.
    qenFixture::PutU16(bytes, layout.endPosition + 8, 3);
    qenFixture::PutU16(bytes, layout.endPosition + 10, 3);
    rows.push_back({"more entries than records", bytes});
  }
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    Archive archive(row.bytes);
    qenZipReader* reader = qenZipReader::Open(archive.path.c_str(), true);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(qenZipReader::GoToFirstEntry(reader), qenZipReader::ZIP_OK);
    // The first two rows damage the second record and fail here. In the third row this step
    // succeeds, and the next one meets the end record where a third entry should be.
    const int next = qenZipReader::GoToNextEntry(reader);
    if (next == qenZipReader::ZIP_OK) {
      EXPECT_LT(qenZipReader::GoToNextEntry(reader), 0);
    } else {
      EXPECT_EQ(next, qenZipReader::ZIP_BADZIPFILE);
    }
    // An invalid current entry cannot be opened, and the walk does not go on.
    if (next != qenZipReader::ZIP_OK) {
      EXPECT_EQ(qenZipReader::OpenEntry(reader), qenZipReader::ZIP_PARAMERROR);
      // Asking again after the failure gives the end of the list, so a loop that keeps calling
      // cannot run on through damaged records.
      EXPECT_EQ(qenZipReader::GoToNextEntry(reader), qenZipReader::ZIP_END_OF_LIST);
    }
    qenZipReader::Close(reader);
  }
}

TEST(ZipReader, DeflateStreamEndingEarlyDeliversWhatItInflated) {
  const std::string text = SampleText(20000);
  ZipWriter writer;
  writer.AddDeflated("cut.txt", text);
  zipLayout_t layout;
  std::string bytes = writer.Build(&layout);
  const qenFixture::zipRecord_t& record = layout.records[0];
  const uint32_t half = record.compressedSize / 2;
  // The new compressed size goes into both headers, because a mismatch would make OpenEntry fail.
  // The uncompressed size stays at 20000, so the stream ends before the promised text does.
  qenFixture::PutU32(bytes, record.localPosition + 18, half);
  qenFixture::PutU32(bytes, record.centralPosition + 20, half);
  Archive archive(bytes);

  qenZipReader* reader = qenZipReader::Open(archive.path.c_str(), false);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(qenZipReader::GoToFirstEntry(reader), qenZipReader::ZIP_OK);
  ASSERT_EQ(qenZipReader::OpenEntry(reader), qenZipReader::ZIP_OK);
  std::string data(text.size(), '\0');
  const int64_t count = qenZipReader::ReadEntry(reader, data.data(), data.size());
  // A short read returns the count of good bytes instead of an error, so callers have to compare
  // it with the size they expected.
  EXPECT_GT(count, 0);
  EXPECT_LT(count, static_cast<int64_t>(text.size()));
  EXPECT_EQ(data.substr(0, static_cast<size_t>(count)), text.substr(0, static_cast<size_t>(count)));
  qenZipReader::Close(reader);
}

TEST(ZipReader, CorruptDeflateDataGivesZlibsCode) {
  ZipWriter writer;
  writer.AddDeflated("bad.txt", SampleText(4000));
  zipLayout_t layout;
  std::string bytes = writer.Build(&layout);
  // The low three bits of a deflate block are the last-block flag and the two-bit type. In 0xff
  // they are all set, which gives type 3.
  bytes[layout.records[0].dataPosition] = static_cast<char>(0xff);  // reserved block type 3
  Archive archive(bytes);
  qenZipReader* reader = qenZipReader::Open(archive.path.c_str(), false);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(qenZipReader::GoToFirstEntry(reader), qenZipReader::ZIP_OK);
  // Opening does not inflate far enough to notice the damage. It shows in ReadEntry.
  ASSERT_EQ(qenZipReader::OpenEntry(reader), qenZipReader::ZIP_OK);
  std::string data(4000, '\0');
  EXPECT_EQ(qenZipReader::ReadEntry(reader, data.data(), data.size()), -3);  // Z_DATA_ERROR
  qenZipReader::Close(reader);
}

TEST(ZipReader, LongNamesAreCutAndTerminated) {
  const std::string name(600, 'n');
  Archive archive(ZipWriter().AddStored(name, "x").Build());
  qenZipReader* reader = qenZipReader::Open(archive.path.c_str(), false);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(qenZipReader::GoToFirstEntry(reader), qenZipReader::ZIP_OK);
  char buffer[513];
  // Guard byte just behind the 512 bytes that the call is told about. It must survive.
  buffer[512] = '#';
  qenZipEntryInfo info{};
  ASSERT_EQ(qenZipReader::GetEntryInfo(reader, &info, nullptr, buffer, 512), qenZipReader::ZIP_OK);
  // The full length is reported even though the name is cut, so a caller can detect the cut by
  // comparing it with the buffer size.
  EXPECT_EQ(info.nameLength, 600u);
  // 511 characters and the terminator fill the 512 bytes.
  EXPECT_EQ(std::string(buffer), name.substr(0, 511));
  EXPECT_EQ(buffer[512], '#');
  qenZipReader::Close(reader);
}

// Calls made with null or in the wrong order must return a code and leave the reader usable for
// the correct calls that follow.
TEST(ZipReader, NullAndClosedStatesGiveParameterErrors) {
  EXPECT_EQ(qenZipReader::GoToFirstEntry(nullptr), qenZipReader::ZIP_PARAMERROR);
  EXPECT_EQ(qenZipReader::GoToNextEntry(nullptr), qenZipReader::ZIP_PARAMERROR);
  EXPECT_EQ(qenZipReader::OpenEntry(nullptr), qenZipReader::ZIP_PARAMERROR);
  EXPECT_EQ(qenZipReader::ReadEntry(nullptr, nullptr, 1), qenZipReader::ZIP_PARAMERROR);
  EXPECT_EQ(qenZipReader::CloseEntry(nullptr), qenZipReader::ZIP_PARAMERROR);
  EXPECT_EQ(qenZipReader::Open(nullptr, false), nullptr);

  Archive archive(ZipWriter().AddStored("a.txt", "abc").Build());
  qenZipReader* reader = qenZipReader::Open(archive.path.c_str(), false);
  ASSERT_NE(reader, nullptr);
  // No current entry before GoToFirstEntry.
  EXPECT_EQ(qenZipReader::OpenEntry(reader), qenZipReader::ZIP_PARAMERROR);
  ASSERT_EQ(qenZipReader::GoToFirstEntry(reader), qenZipReader::ZIP_OK);
  EXPECT_EQ(qenZipReader::GoToNextEntry(reader), qenZipReader::ZIP_END_OF_LIST);
  // No entry has been opened yet, so there is nothing to close.
  EXPECT_EQ(qenZipReader::CloseEntry(reader), qenZipReader::ZIP_PARAMERROR);
  // Reaching the end of the list keeps the last entry current, so it can still be opened.
  ASSERT_EQ(qenZipReader::OpenEntry(reader), qenZipReader::ZIP_OK);
  char data[8] = {};
  // Reading 0 bytes consumes nothing: the next call still starts at 'a'.
  EXPECT_EQ(qenZipReader::ReadEntry(reader, data, 0), 0);
  EXPECT_EQ(qenZipReader::ReadEntry(reader, data, 2), 2);
  // Asks for 6 bytes with one left and gets 1. The zeros in data then terminate the text for the
  // comparison below.
  EXPECT_EQ(qenZipReader::ReadEntry(reader, data + 2, 6), 1);
  EXPECT_STREQ(data, "abc");
  // Closed with the entry still open.
  qenZipReader::Close(reader);
}
