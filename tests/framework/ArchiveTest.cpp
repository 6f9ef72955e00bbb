/*
 * Pins down the byte layout of qenArchive images and qenChunkList data, and how both react to
 * damage and misuse. An image holds a block count, one start offset per block, an end offset,
 * padding to 8 bytes, and then the blocks, each padded to 8. Dictionaries and nested archives are
 * stored as blocks whose content is again an image. Two kinds of failure are kept apart: misuse by
 * the caller is seen through AssertionCapture, and damaged data through the warnings of
 * RecordingApp. Image and Block copy bytes out for comparison, and Words builds headers by hand.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/vectors/BufferStream.h"
#include "engine/common/Dict.h"
#include "engine/framework/Archive.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// Returns a copy, so a test can keep the state from before a change and compare it afterwards.
bytes_t Image(const qenArchive& archive) {
  return bytes_t(archive.GetData(), archive.GetData() + archive.GetSize());
}

bytes_t Block(const qenArchive& archive, int32_t block) {
  int32_t size = 0;
  // The size reported includes the zero padding, so the result is a multiple of 8 long even when
  // fewer bytes were added.
  const uint8_t* data = archive.GetBlockData(block, &size);
  return bytes_t(data, data + size);
}

// Little-endian 32-bit words, for writing images by hand.
bytes_t Words(std::initializer_list<int32_t> words) {
  bytes_t out;
  for (int32_t w : words) {
    for (int i = 0; i < 4; i++) {
      // Shifting the unsigned value keeps the result well defined for negative words: -1 gives
      // four 0xff bytes, and 16 gives 10 00 00 00 in hex.
      out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * i)));
    }
  }
  return out;
}

using RecordingApp = qenTest::ScopedWarningApp;

TEST(qenArchive, EmptyArchiveIsEightBytes) {
  qenArchive archive;
  // A count of 0 and the end offset 8, which is also the size of the whole image.
  EXPECT_EQ(Image(archive), (bytes_t{0, 0, 0, 0, 8, 0, 0, 0}));
  EXPECT_EQ(archive.GetBlockCount(), 0);
  EXPECT_TRUE(archive.IsAllocated());
  EXPECT_EQ(archive.GetCapacity(), 8);
  // -1 means that no block has been read yet.
  EXPECT_EQ(archive.GetCurrentBlock(), -1);
}

TEST(qenArchive, OneFiveByteBlock) {
  qenArchive archive;
  EXPECT_EQ(archive.AddBlock("hello", 5), 0);
  // Count, start offset and end offset take 12 bytes, and a zero word pads the header to 16. The
  // end is 16 + 5 rounded up to a multiple of 8, so 24.
  bytes_t expected = Words({1, 16, 24, 0});
  for (char c : std::string("hello")) {
    expected.push_back(static_cast<uint8_t>(c));
  }
  expected.insert(expected.end(), 3, 0);
  EXPECT_EQ(Image(archive), expected);
}

TEST(qenArchive, BlocksAreEightAlignedAndZeroPadded) {
  qenArchive archive;
  const uint8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(archive.AddBlock("abcde", 5), 0);
  // A block of size 0 is allowed and still takes an index and an offset.
  EXPECT_EQ(archive.AddBlock(nine, 0), 1);
  EXPECT_EQ(archive.AddBlock(nine, 9), 2);
  ASSERT_EQ(archive.GetBlockCount(), 3);
  // Five header words are 20 bytes, padded to 24. The blocks add 8, 0 and 16, which makes 48.
  EXPECT_EQ(archive.GetSize(), 48);
  struct row_t {
    int32_t block, offset, size;
  };
  // A size is the distance to the next offset, so the original lengths 5 and 9 come back as 8 and
  // 16. Data that needs its exact length has to store it itself. The empty block shares offset 32
  // with the block after it.
  for (const row_t& row : {row_t{0, 24, 8}, row_t{1, 32, 0}, row_t{2, 32, 16}}) {
    SCOPED_TRACE(row.block);
    int32_t size = -1;
    EXPECT_EQ(archive.GetBlock(row.block, &size), row.offset);
    EXPECT_EQ(size, row.size);
  }
  EXPECT_EQ(Block(archive, 0), (bytes_t{'a', 'b', 'c', 'd', 'e', 0, 0, 0}));
  EXPECT_EQ(Block(archive, 2), (bytes_t{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0}));
  const bytes_t header = Words({3, 24, 32, 32, 48});
  EXPECT_EQ(bytes_t(archive.GetData(), archive.GetData() + 20), header);

  // Sequential reading follows the order of adding.
  qenArchive view(archive.GetData(), static_cast<uint64_t>(archive.GetSize()));
  int32_t size = 0;
  EXPECT_EQ(std::memcmp(view.ReadBlock(&size), "abcde", 5), 0);
  // An empty block gives a real pointer with size 0, which keeps null free to mean that there is
  // no such block.
  EXPECT_EQ(view.ReadBlock(&size), view.GetData() + 32);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(view.ReadBlock(&size)[8], 9);
  // Past the last block (a save cut short): a warning and no data, in every build.
  RecordingApp app;
  // The three reads above have used up all blocks, so this one asks for index 3.
  EXPECT_EQ(view.ReadBlock(&size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(app.warnings, std::vector<std::string>{"qenArchive::GetBlock: no block 3 (the archive holds 3)\n"});
}

// The header grows with the block count, from 16 bytes at two blocks to 24 at three, so blocks
// added earlier have to move and must arrive unchanged. Lengths from 0 to 12 cover empty, partly
// filled and full padding units.
TEST(qenArchive, ManyBlocksKeepTheirContents) {
  qenArchive archive;
  for (int32_t i = 0; i < 100; i++) {
    const std::string text(static_cast<size_t>(i % 13), static_cast<char>('a' + i % 26));
    ASSERT_EQ(archive.AddBlock(text.data(), static_cast<int32_t>(text.size())), i);
  }
  ASSERT_TRUE(qenArchive::Validate(archive.GetData(), static_cast<uint64_t>(archive.GetSize())));
  for (int32_t i = 0; i < 100; i++) {
    int32_t size = 0;
    const uint8_t* data = archive.GetBlockData(i, &size);
    const int32_t length = i % 13;
    // Rounds up to a multiple of 8: 0 stays 0, 5 gives 8, 8 stays 8 and 12 gives 16.
    EXPECT_EQ(size, (length + 7) & ~7) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)),
              std::string(static_cast<size_t>(length), static_cast<char>('a' + i % 26)))
        << i;
  }
}

TEST(qenArchive, NestedArchiveReadsBack) {
  qenArchive inner;
  inner.AddBlock("abc", 3);
  inner.AddBlock("0123456789", 10);
  qenArchive outer;
  outer.AddBlock("x", 1);
  EXPECT_EQ(outer.AddArchive(inner), 1);

  // ReadArchive takes the next block in order, so the leading "x" block has to be read first.
  outer.ReadBlock();
  qenArchive view;
  ASSERT_TRUE(outer.ReadArchive(view));
  // The view does not own its bytes. They belong to outer, which must stay alive and unchanged
  // while the view is in use.
  EXPECT_FALSE(view.IsAllocated());
  // An image is a multiple of 8 bytes long, so storing it as a block adds no padding and it comes
  // back exactly as it was.
  EXPECT_EQ(Image(view), Image(inner));
  EXPECT_EQ(view.GetBlockCount(), 2);
  EXPECT_EQ(Block(view, 1), Block(inner, 1));

  // A copy owns its image and can grow.
  qenArchive copy;
  copy = view;
  EXPECT_TRUE(copy.IsAllocated());
  EXPECT_EQ(copy.AddBlock("z", 1), 2);
  EXPECT_EQ(Block(copy, 0), Block(inner, 0));
}

// A nested archive laid out in place and filled there is byte for byte the one built
// block by block and added whole, padding zeroed even over dirty memory.
TEST(qenArchive, ANestedArchiveLaidOutInPlaceMatchesOneAddedWhole) {
  // The rows cover an archive without blocks, a single empty block, a mix with an empty one and a
  // full 8-byte one, and a plain pair.
  const std::vector<std::string> rows[] = {{}, {""}, {"abcd", "", "0123456789abc", "12345678"}, {"x", "yz"}};
  for (const std::vector<std::string>& blocks : rows) {
    SCOPED_TRACE(blocks.size());
    qenArchive inner;
    for (const std::string& block : blocks) {
      inner.AddBlock(block.data(), static_cast<int32_t>(block.size()));
    }
    qenArchive whole;
    whole.AddBlock("lead", 4);
    whole.AddArchive(inner);
    whole.AddBlock("tail", 4);

    qenArchive inPlace;
    inPlace.SetGrowFactor(1);
    // Dirty the memory the image will grow into.
    inPlace.AddBlock(std::string(512, '\xEE').data(), 512);
    inPlace = qenArchive();
    inPlace.AddBlock("lead", 4);
    std::vector<int32_t> sizes;
    for (const std::string& block : blocks) {
      sizes.push_back(static_cast<int32_t>(block.size()));
    }
    std::vector<uint8_t*> at(blocks.size());
    // Receives the sizes up front and fills at with one write position per block. The nested
    // archive becomes block 1, behind "lead".
    ASSERT_EQ(inPlace.AddArchiveInPlace(sizes.data(), static_cast<int32_t>(sizes.size()), at.data()), 1);
    for (size_t i = 0; i < blocks.size(); i++) {
      // Has to happen before the next AddBlock. A third block grows the outer header from 16 to 24
      // bytes, which moves the nested data and leaves the pointers in at outdated.
      std::memcpy(at[i], blocks[i].data(), blocks[i].size());
    }
    inPlace.AddBlock("tail", 4);
    EXPECT_EQ(Image(inPlace), Image(whole));
    qenArchive view(inPlace.GetData(), static_cast<uint64_t>(inPlace.GetSize()));
    view.ReadBlock();
    qenArchive nested;
    ASSERT_TRUE(view.ReadArchive(nested));
    EXPECT_EQ(nested.GetBlockCount(), static_cast<int32_t>(blocks.size()));
  }
  const int32_t bad = -1;
  uint8_t* at = nullptr;
  qenTest::AssertionCapture capture;
  qenArchive archive;
  // One negative size refuses the whole call: it returns -1 and no block is added.
  EXPECT_EQ(archive.AddArchiveInPlace(&bad, 1, &at), -1);
  // The capture holds the text of the failed condition, so renaming a parameter or member inside
  // qenArchive also changes what these tests must expect.
  EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"sizes[i] >= 0"});
  EXPECT_EQ(archive.GetBlockCount(), 0);
}

TEST(qenArchive, AnArchiveAddedToItselfIsCopiedFirst) {
  qenArchive archive;
  archive.AddBlock("abcdefgh", 8);
  // Taken before the call, because adding the archive changes the very image that is being added.
  const bytes_t before = Image(archive);
  EXPECT_EQ(archive.AddArchive(archive), 1);
  // The nested block equals the image as it was with one block, not the grown one that now
  // contains it.
  EXPECT_EQ(Block(archive, 1), before);
}

TEST(qenArchive, ViewsAreNotWritten) {
  qenArchive source;
  source.AddBlock("abc", 3);
  const bytes_t before = Image(source);
  qenArchive view(source.GetData());
  qenTest::AssertionCapture capture;
  // A view points at bytes owned by someone else, so adding to it is refused and the source stays
  // as it was.
  EXPECT_EQ(view.AddBlock("x", 1), -1);
  EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"m_bAllocated"});
  EXPECT_EQ(Image(source), before);

  capture.Clear();
  qenArchive archive;
  EXPECT_EQ(archive.AddBlock("x", -1), -1);
  // Null data is refused when the size is not 0.
  EXPECT_EQ(archive.AddBlock(nullptr, 1), -1);
  EXPECT_EQ(capture.Conditions(), (std::vector<std::string>{"size >= 0", "chunk"}));
  EXPECT_EQ(archive.GetBlockCount(), 0);

  capture.Clear();
  // A view over null asserts but still behaves as an archive without blocks.
  qenArchive nullView(nullptr);
  EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"m_pData"});
  EXPECT_EQ(nullView.GetBlockCount(), 0);
}

TEST(qenArchive, DamagedImagesAreRejected) {
  struct row_t {
    const char* name;
    bytes_t image;
    const char* reason;
  };
  // Each row breaks one rule that Validate names in its reason. A count of 1000 would need a
  // header of over 4000 bytes in an 8-byte image, and 0x7fffffff would overflow a 32-bit header
  // size. Offset 12 is no multiple of 8, offset 8 lies inside the header, 24 followed by 16 runs
  // backwards, and an end of 64 is beyond the 16 bytes given.
  const row_t rows[] = {
      {"too short", {0, 0, 0}, "smaller than an empty archive"},
      {"negative count", Words({-1, 8}), "negative block count"},
      {"count beyond size", Words({1000, 8}), "block count beyond the image size"},
      {"huge count", Words({0x7fffffff, 8}), "block count beyond the image size"},
      {"unaligned offset", Words({1, 12, 16, 0}), "offset not aligned to 8 bytes"},
      {"offset in header", Words({1, 8, 16, 0}), "offsets out of order"},
      {"descending", Words({2, 24, 16, 24, 0, 0, 0}), "offsets out of order"},
      {"end beyond size", Words({1, 16, 64, 0}), "end offset beyond the image size"},
      {"empty end beyond size", Words({0, 16}), "end offset beyond the image size"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    const char* reason = nullptr;
    EXPECT_FALSE(qenArchive::Validate(row.image.data(), row.image.size(), &reason));
    EXPECT_STREQ(reason, row.reason);

    // Created anew for each row, so the list holds the warning of this row alone.
    RecordingApp app;
    qenArchive view(row.image.data(), row.image.size());
    EXPECT_EQ(app.warnings,
              std::vector<std::string>{std::string("qenArchive::SetView: damaged archive image (") +
                                       row.reason + ")\n"});
    EXPECT_EQ(view.GetBlockCount(), 0);
    // Comes after the comparison of the warnings, since reading past the last block warns as well.
    EXPECT_EQ(view.ReadBlock(), nullptr);
  }
  // The end offset 24 equals the image size, which is the largest value allowed.
  const bytes_t good = Words({1, 16, 24, 0, 0, 0});
  EXPECT_TRUE(qenArchive::Validate(good.data(), good.size()));
}

TEST(qenArchive, DamageInsideANestedBlockIsCaught) {
  // The inner image claims more bytes than its block holds.
  qenArchive outer;
  // These 16 bytes claim an end offset of 4096. The outer archive is intact, so the damage can be
  // found only when the block is opened as an archive.
  const bytes_t inner = Words({1, 16, 4096, 0});
  outer.AddBlock(inner.data(), static_cast<int32_t>(inner.size()));
  RecordingApp app;
  qenArchive view;
  EXPECT_FALSE(outer.ReadArchive(view));
  EXPECT_EQ(view.GetBlockCount(), 0);
  EXPECT_EQ(app.warnings.size(), 1u);

  // ... and a dictionary or object read from it finds nothing.
  outer.Rewind();
  qenDict dict;
  EXPECT_EQ(outer.ReadDict(dict), 0);
  EXPECT_EQ(dict.Num(), 0u);
  outer.Rewind();
  EXPECT_EQ(outer.ReadObject(), nullptr);
}

// Fixes the stored form of a dictionary: one block with a nested archive, in which keys and values
// take turns as blocks of their own.
TEST(qenArchive, WriteDictOfOnePair) {
  qenDict dict;
  dict.Add("a", "bc");
  qenArchive archive;
  archive.WriteDict(dict);
  ASSERT_EQ(archive.GetBlockCount(), 1);
  bytes_t expected = Words({2, 16, 32, 48});
  // Each string is a chunk list: chunk size, chunk count 1, then the text with its terminator. "a"
  // needs 8 + 2 bytes and "bc" 8 + 3, and both are padded to 16, which gives the offsets 16, 32
  // and 48 above.
  const bytes_t key = {2, 0, 0, 0, 1, 0, 0, 0, 0x61, 0, 0, 0, 0, 0, 0, 0};
  const bytes_t value = {3, 0, 0, 0, 1, 0, 0, 0, 0x62, 0x63, 0, 0, 0, 0, 0, 0};
  expected.insert(expected.end(), key.begin(), key.end());
  expected.insert(expected.end(), value.begin(), value.end());
  EXPECT_EQ(Block(archive, 0), expected);

  qenDict back;
  EXPECT_EQ(archive.ReadDict(back), 1);
  qenStr text;
  EXPECT_TRUE(back.GetString("a", text));
  EXPECT_STREQ(text.c_str(), "bc");
}

TEST(qenArchive, DictRoundTripAndOddBlock) {
  qenDict dict;
  for (int i = 0; i < 40; i++) {
    dict.Add(qenStr::Format("key%d", i), qenStr::Format("value %d", i * 3));
  }
  dict.Add("empty", "");
  qenArchive archive;
  archive.WriteDict(dict);
  qenDict back;
  // The 40 numbered pairs and the one with an empty value, which counts as a pair like the others.
  EXPECT_EQ(archive.ReadDict(back), 41);
  for (int i = 0; i < 40; i++) {
    qenStr text;
    EXPECT_TRUE(back.GetString(qenStr::Format("key%d", i), text));
    EXPECT_STREQ(text.c_str(), qenStr::Format("value %d", i * 3));
  }
  EXPECT_TRUE(back.HasKey("empty"));

  // Three blocks: one pair, the third block ignored.
  qenArchive nested;
  for (const char* text : {"k", "v", "orphan"}) {
    qenChunkList list;
    // The + 1 stores the terminator. ReadDict skips a pair whose text has none.
    list.AddChunk(text, static_cast<int32_t>(std::strlen(text) + 1));
    nested.AddBlock(list.GetData(), list.GetDataSize());
  }
  qenArchive outer;
  outer.AddArchive(nested);
  qenDict three;
  EXPECT_EQ(outer.ReadDict(three), 1);
  EXPECT_EQ(three.Num(), 1u);
  EXPECT_TRUE(three.HasKey("k"));
}

TEST(qenArchive, DictEntryWithoutTerminatorIsSkipped) {
  qenArchive nested;
  // The header says one chunk of 4 bytes, "abcd", so no terminator lies inside the chunk.
  const bytes_t unterminated = {4, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  const bytes_t good = {2, 0, 0, 0, 1, 0, 0, 0, 'v', 0};
  // Padded with zeros to 8 bytes, this reads as chunk size 1 and chunk count 0, so the list holds
  // no text at all.
  const bytes_t tiny = {1, 0};
  // Taken in pairs, the blocks give a damaged key, a good pair and another damaged key. The
  // warnings below number the pairs, not the blocks, and a damaged pair does not stop the reading
  // of later ones.
  for (const bytes_t* block : {&unterminated, &good, &good, &good, &tiny, &good}) {
    nested.AddBlock(block->data(), static_cast<int32_t>(block->size()));
  }
  qenArchive outer;
  outer.AddArchive(nested);
  RecordingApp app;
  qenDict dict;
  EXPECT_EQ(outer.ReadDict(dict), 1);
  EXPECT_EQ(app.warnings, (std::vector<std::string>{"qenArchive::ReadDict: damaged entry 0\n",
                                                    "qenArchive::ReadDict: damaged entry 2\n"}));
  EXPECT_TRUE(dict.HasKey("v"));
}

TEST(qenArchive, GrowableStreamRecordAsOneBlock) {
  qenBufferStreamGrowable stream;
  stream.WriteInt(42);
  stream.WriteString("name");
  qenArchive archive;
  // Stores the whole array of the stream, not just the bytes written. That is why the block comes
  // back with 4096 bytes for one number and a short string.
  archive.AddBlock(stream.GetBuffer(), static_cast<int32_t>(stream.GetArray().Length()));
  int32_t size = 0;
  const uint8_t* data = archive.ReadBlock(&size);
  EXPECT_EQ(size, 4096);
  // The stream takes a pointer to writable bytes, so the const is cast away. The test only reads
  // through it.
  qenBufferStreamDirect in(const_cast<uint8_t*>(data), static_cast<uint64_t>(size));
  EXPECT_EQ(in.ReadInt(), 42);
  EXPECT_STREQ(in.ReadString().c_str(), "name");
}

TEST(qenArchive, WriteToFile) {
  qenTest::TempDir dir;
  qenArchive archive;
  archive.AddBlock("abc", 3);
  const std::string path = dir.Str() + "/state.bin";
  ASSERT_TRUE(archive.WriteToFile(path.c_str()));
  const std::string text = qenTest::ReadFileText(path);
  // The file is the plain image with nothing added around it.
  EXPECT_EQ(bytes_t(text.begin(), text.end()), Image(archive));
  // Missing folders are not created, so the write fails and returns false.
  EXPECT_FALSE(archive.WriteToFile((dir.Str() + "/no/such/folder.bin").c_str()));
}

TEST(qenArchive, WriteToFileInBaseFolder) {
  qenTest::TempDir dir;
  // Static, so that the lambda below can use it without a capture.
  static std::string s_base;
  s_base = dir.Str();
  SetBasePathSource([]() { return qenStr(s_base.c_str()); });
  qenArchive archive;
  const bool written = archive.WriteToFile("empty.bin", true);
  // Reset before the assertion, because a failing ASSERT_TRUE returns at once and would leave the
  // source installed for the tests that follow.
  SetBasePathSource(nullptr);
  ASSERT_TRUE(written);
  // The length 8 is given because the text starts with a zero byte.
  EXPECT_EQ(qenTest::ReadFileText(dir.Path() / "empty.bin"), std::string("\0\0\0\0\x08\0\0\0", 8));
}

TEST(qenChunkList, EqualSizeChunks) {
  qenChunkList list;
  // An empty list is its header alone: chunk size and chunk count, 4 bytes each.
  EXPECT_EQ(list.GetDataSize(), 8);
  EXPECT_EQ(list.AddChunk("abc", 3), 0);
  EXPECT_EQ(list.AddChunk("def", 3), 1);
  EXPECT_EQ(list.AddChunk("ghi", 3), 2);
  EXPECT_EQ(list.GetChunkSize(), 3);
  EXPECT_EQ(list.GetChunkCount(), 3);
  // Chunks follow each other without padding: 8 + 3 * 3 = 17.
  EXPECT_EQ(list.GetDataSize(), 17);
  const bytes_t expected = {3, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
  EXPECT_EQ(bytes_t(list.GetData(), list.GetData() + list.GetDataSize()), expected);
  EXPECT_EQ(std::memcmp(list.GetChunk(1), "def", 3), 0);

  qenTest::AssertionCapture capture;
  // The first chunk fixed the size at 3, so a chunk of 2 is refused and the list stays as it is.
  EXPECT_EQ(list.AddChunk("xy", 2), -1);
  EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"GetChunkSize() == size"});
  EXPECT_EQ(list.GetChunkCount(), 3);
}

TEST(qenChunkList, ViewOverStoredList) {
  const bytes_t stored = {2, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 'c', 'd'};
  qenChunkList view(stored.data(), stored.size());
  EXPECT_EQ(view.GetChunkCount(), 2);
  EXPECT_EQ(std::memcmp(view.GetChunk(1), "cd", 2), 0);
  // Adding to a view copies it; the viewed bytes stay as they are.
  EXPECT_EQ(view.AddChunk("ef", 2), 2);
  EXPECT_EQ(std::memcmp(view.GetChunk(2), "ef", 2), 0);
  // Index 4 is the low byte of the stored chunk count. It is still 2 although the list now has
  // three chunks.
  EXPECT_EQ(stored[4], 2);

  RecordingApp app;
  // Nine chunks of 2 bytes would need 8 + 18 = 26 bytes, but only 10 are given. The list then
  // warns and counts as empty.
  const bytes_t damaged = {2, 0, 0, 0, 9, 0, 0, 0, 'a', 'b'};
  qenChunkList bad(damaged.data(), damaged.size());
  EXPECT_EQ(bad.GetChunkCount(), 0);
  EXPECT_EQ(app.warnings, std::vector<std::string>{"qenChunkList::qenChunkList: damaged chunk list\n"});
}

}  // namespace
