/*
 * Writes small RFF archives into the fixture's base folder and drives the global archive manager
 * g_cRFF through their whole life: mounting, lookup by name or by type and id, loading into cached
 * blocks, streaming, and unmounting. The newest archive is searched first, so many checks store
 * one lump name with different contents and read it back to see which archive answered. Cached
 * blocks live in the directory entries, and a later read depends on whether an earlier one left
 * its block there. The order of steps inside a test therefore matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/base/TaggedMemory.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/game/GameTestSupport.h"
#include "game/core/GamePath.h"

using qenFixture::BuildRff;
using qenFixture::RffLump;

namespace {

// Helpers to write archives, read lumps and catch the manager's errors. The archives stay mounted
// from step to step within a test.
class RFFTest : public qenGameTest::GameTest {
 protected:
  // Paths are relative to the base folder, which is also where AddFile finds the archives.
  void Write(const std::string& name, const std::string& bytes) { m_base.Write(name, bytes); }
  void WriteArchive(const std::string& name, const std::vector<qenRFFWriterLump_t>& lumps) {
    Write(name, BuildRff(lumps));
  }
  // SHARED is in all three with different contents, so its text names the archive that won.
  // GUIONLY is in the first one mounted, and finding it shows that the search goes on to the last
  // archive.
  void WriteBaseArchives() {
    WriteArchive("GUI.RFF", {RffLump("SHARED", "DAT", "gui"), RffLump("GUIONLY", "DAT", "g")});
    WriteArchive("SOUNDS.RFF", {RffLump("SHARED", "DAT", "sounds")});
    WriteArchive("SKARN.RFF", {RffLump("SHARED", "DAT", "skarn")});
  }
  // The lump's bytes as the manager hands them out.
  std::string Lump(const char* name) {
    const void* data = g_cRFF.GetDataFromName(name, qenMemory::StaticHeap());
    // The length is asked for after the load on purpose: a loose file can replace the lump and
    // change the entry's size. It also keeps zero bytes, where a plain C string would stop.
    return std::string(static_cast<const char*>(data), g_cRFF.FileLength(name));
  }
  // Lists the archives in search order, newest first, as name=flags with a space after each, so
  // one string comparison covers order, names and flags.
  std::string Mounted() {
    std::string names;
    for (auto* archive = g_cRFF.FirstArchive(); archive != nullptr; archive = qenRFFLocal::NextArchive(archive)) {
      names += std::string(archive->name.c_str()) + "=" + std::to_string(archive->flags) + " ";
    }
    return names;
  }
  // Runs the call and returns the text of the qenException it threw. A call that returns normally
  // marks the test as failed and gives an empty string, so the caller's comparison fails as well.
  std::string ExpectGameError(const std::function<void()>& call) {
    try {
      call();
    } catch (const qenException& e) {
      return e.GetMessage();
    }
    ADD_FAILURE() << "no fatal game error";
    return "";
  }
};

TEST_F(RFFTest, GameInitMountsBaseThenCommandLineArchivesAndTheLastMountedIsSearchedFirst) {
  WriteBaseArchives();
  WriteArchive("a.rff", {RffLump("SHARED", "DAT", "a"), RffLump("AONLY", "DAT", "x")});
  WriteArchive("b.rff", {RffLump("SHARED", "DAT", "b")});
  // The command line below says SKARN.RFF, a name the base archive already uses; the archive is
  // expected under this _user_ name instead.
  WriteArchive("_user_SKARN.RFF", {RffLump("USER", "DAT", "u")});
  // The list after -RFF ends at the next option. c.rff follows -window and was never written, so
  // trying to mount it would be a fatal error.
  SetArgs({"-RFF", "a.rff", "SKARN.RFF", "b.rff", "-window", "c.rff"});

  InvokeDelegate(GameEvents(), "OnGameInit");

  EXPECT_TRUE(g_cRFF.HasMutex());
  // Newest first. Archives from the command line carry flags 10, base archives 1, which is what
  // tells them apart when add-ons are removed.
  EXPECT_EQ(Mounted(), "b.rff=10 _user_SKARN.RFF=10 a.rff=10 SKARN.RFF=1 SOUNDS.RFF=1 GUI.RFF=1 ");
  std::vector<std::string> adding;
  for (const auto& line : qenGameTest::Printed()) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (line.text.rfind("qenSkarnRFF::AddFile: Adding ", 0) == 0) {
      adding.push_back(line.text);
    }
  }
  // The messages come in mounting order, the reverse of the search order above.
  EXPECT_EQ(adding, (std::vector<std::string>{"qenSkarnRFF::AddFile: Adding GUI.RFF\n",
                                              "qenSkarnRFF::AddFile: Adding SOUNDS.RFF\n",
                                              "qenSkarnRFF::AddFile: Adding SKARN.RFF\n",
                                              "qenSkarnRFF::AddFile: Adding a.rff\n",
                                              "qenSkarnRFF::AddFile: Adding _user_SKARN.RFF\n",
                                              "qenSkarnRFF::AddFile: Adding b.rff\n"}));
  // a.rff and three others hold SHARED too, or could; b.rff was mounted last and wins. The mixed
  // case in these names shows that lookups ignore it.
  EXPECT_EQ(Lump("shared.dat"), "b");
  EXPECT_EQ(Lump("AONLY.DAT"), "x");
  EXPECT_EQ(Lump("GuiOnly.Dat"), "g");

  // Mounting a name twice warns and keeps the first archive.
  EXPECT_EQ(g_cRFF.AddFile("a.rff"), nullptr);
  EXPECT_TRUE(qenGameTest::WasPrinted("qenRFFLocal::AddFile: a.rff is already added\n"));

  // The reload step removes the command-line archives; the base archives stay.
  g_cRFF.RemoveAddonRFFDependencies();
  EXPECT_TRUE(qenGameTest::WasPrinted("qenRFFLocal::RemoveAddonRFFDependencies: Removing _user_SKARN.RFF\n"));
  EXPECT_EQ(Mounted(), "SKARN.RFF=1 SOUNDS.RFF=1 GUI.RFF=1 ");
  // With the add-ons gone the search reaches SKARN.RFF. The block cached for b.rff's entry does
  // not linger as the answer.
  EXPECT_EQ(Lump("shared.dat"), "skarn");
  // b.rff went with the other command-line archives, so removing it by name now merely prints a
  // message.
  g_cRFF.RemoveFile("b.rff");
  EXPECT_TRUE(qenGameTest::WasPrinted("qenRFFLocal::RemoveFile: b.rff not found\n"));

  // Gives up both the archives and the mutex made at game init.
  g_cRFF.OnShutdown();
  EXPECT_EQ(g_cRFF.FirstArchive(), nullptr);
  EXPECT_FALSE(g_cRFF.HasMutex());
}

TEST_F(RFFTest, BadArchivesAreFatalErrorsWithTheirExactText) {
  std::string good = BuildRff({RffLump("ONE", "DAT", "1")});
  std::string lowerLetters = good;
  // The three letters may be in either case: this copy is the last row below, the one that must
  // mount.
  lowerLetters.replace(0, 3, "rFf");
  std::string badLetters = good;
  badLetters[2] = 'X';
  std::string badMarker = good;
  // Byte 3 is the 0x1A marker and byte 4 starts the version; each is changed alone so that its own
  // message is reached.
  badMarker[3] = 0x1B;
  std::string badVersion = good;
  badVersion[4] = 0x02;
  std::string hugeCount = good;
  // Entries are 48 bytes, and 0x05555556 x 48 is 2^32 + 32. Cut to 32 bits, that is a mere 32
  // bytes and would seem to fit in the file.
  qenFixture::PatchU32(hugeCount, 12, 0x05555556);  // x 48 wraps in 32 bits
  std::string directoryOutside = good;
  // Sixteen bytes below 2^32: adding one 48-byte entry in 32 bits would wrap round to 32.
  qenFixture::PatchU32(directoryOutside, 8, 0xFFFFFFF0);

  // A null message marks a file that must be accepted.
  struct row_t {
    const char* what;
    std::string bytes;  // empty: no file
    const char* message;
  };
  // The rows follow the header from front to back. Ten bytes end inside the directory offset at 8,
  // and since the directory lies at the end of the file, dropping the last byte cuts its last
  // entry short.
  const row_t rows[] = {
      {"missing", "", "qenSkarnRFF::AddFile: X.RFF not found\n"},
      {"five bytes", "RFF\x1a\x01", "qenSkarnRFF::AddFile: X.RFF's contents is too short to be a valid RFF file\n"},
      {"letters", badLetters, "qenSkarnRFF::AddFile: X.RFF contains invalid RFF file ID\n"},
      {"marker", badMarker, "qenSkarnRFF::AddFile: X.RFF contains invalid RFF file ID\n"},
      {"version", badVersion,
       "qenSkarnRFF::AddFile: X.RFF's version ID isn't supported (only version 3.1 is supported for now)\n"},
      {"header cut after the version", good.substr(0, 10), "qenSkarnRFF::AddFile: unknown error reading RFF directory\n"},
      {"count wrapping in 32 bits", hugeCount, "qenSkarnRFF::AddFile: unknown error reading RFF directory\n"},
      {"directory past the end", directoryOutside, "qenSkarnRFF::AddFile: unknown error reading RFF directory\n"},
      {"directory cut short", good.substr(0, good.size() - 1),
       "qenSkarnRFF::AddFile: unknown error reading RFF directory\n"},
      {"lower-case letters", lowerLetters, nullptr},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    // The file of the row before must not be found by the row that expects none.
    std::filesystem::remove(m_base.Path() / "X.RFF");
    if (!row.bytes.empty()) {
      Write("X.RFF", row.bytes);
    }
    std::string message;
    try {
      g_cRFF.AddFile("X.RFF");
    } catch (const qenGameTest::fatalError_t& e) {
      message = e.message;
    }
    EXPECT_EQ(message, row.message ? row.message : "");
    // A refused file leaves no half-mounted archive in the list.
    EXPECT_EQ(g_cRFF.FirstArchive() != nullptr, row.message == nullptr);
    // Unmounts X.RFF, or the next row's AddFile would take the name as already added.
    g_cRFF.OnShutdown();
  }
}

TEST_F(RFFTest, LookupsByNameAndByTypeAndId) {
  // The literals are split after \x1a because a hex escape swallows any hex digit that follows:
  // unsplit, the f of "first" would become part of it. E1M1 and the SFX id 7 are there twice to
  // see which entry wins.
  WriteArchive("X.RFF", {
                            RffLump("E1M1", "MAP", "SKM\x1a" "first"),
                            RffLump("E1M1", "MAP", "SKM\x1a" "later", 3),
                            RffLump("BIG", "QAV", "QAV\x1a", 123456),
                            RffLump("LOW", "qav", "QAV\x1a" "low", 7),
                            RffLump("GUN", "SFX", "\x01\x02", 7),
                            RffLump("SHOT", "SFX", "\x03", 7),
                            RffLump("NOID", "QAV", "QAV\x1a"),
                        });
  g_cRFF.AddFile("X.RFF");

  // Without regard to case; the later of two entries of one name wins.
  auto* map = g_cRFF.GetLumpInfoFromName("e1m1.map");
  ASSERT_NE(map, nullptr);
  EXPECT_STREQ(map->name, "E1M1");
  EXPECT_STREQ(map->extension, "MAP");
  // Id 3 belongs to the second E1M1 entry.
  EXPECT_EQ(map->id, 3);
  EXPECT_EQ(map->type, qenSkarnRFF::RFF_MAP);
  EXPECT_EQ(Lump("E1m1.Map"), std::string("SKM\x1a" "later"));
  EXPECT_TRUE(g_cRFF.FileExists("E1M1.MAP"));
  EXPECT_FALSE(g_cRFF.FileExists("E1M2.MAP"));

  // Type keys are cut to eight characters and upper-cased.
  struct row_t {
    const char* letters;
    int32_t id;
    const char* key;
  };
  // QAV123456 has nine characters and loses its last digit. Lumps without an id have -1, which
  // becomes part of the key like any other number.
  for (const row_t& row : {row_t{"QAV", 123456, "QAV12345"}, row_t{"qav", 12, "QAV12"}, row_t{"SFX", -1, "SFX-1"}}) {
    EXPECT_STREQ(qenSkarnRFF::GetNameSpaceKey(row.letters, row.id).c_str(), row.key);
  }
  // The lump's id is 123456, yet 12345 finds it: once the letters and digits pass eight
  // characters, ids that share their leading digits share a key.
  auto* big = g_cRFF.GetLumpInfoFromNameSpace(12345, qenSkarnRFF::RFF_QAV);
  ASSERT_NE(big, nullptr);
  EXPECT_STREQ(big->name, "BIG");
  EXPECT_EQ(big->type, qenSkarnRFF::RFF_TYPE_NONE) << "the type-index copy carries no type";
  EXPECT_EQ(g_cRFF.GetLumpInfoFromNameSpace(123456, qenSkarnRFF::RFF_QAV), big) << "the same cut key";
  EXPECT_TRUE(g_cRFF.FileExistsInNameSpace(7, qenSkarnRFF::RFF_QAV)) << "a lower-case extension is found too";
  // NOID was written without an id, and -1 reaches it.
  EXPECT_TRUE(g_cRFF.FileExistsInNameSpace(-1, qenSkarnRFF::RFF_QAV));
  // An id that exists under two types is still not found under type 9, and asking is no error.
  EXPECT_FALSE(g_cRFF.FileExistsInNameSpace(7, 9));
  // GUN has two bytes and SHOT one, so the size tells them apart.
  EXPECT_EQ(g_cRFF.GetLumpInfoFromNameSpace(7, qenSkarnRFF::RFF_SFX)->size, 1u) << "the later SFX of id 7";

  qenArray<int32_t> ids;
  g_cRFF.GetNameSpaceIDs(ids, qenSkarnRFF::RFF_SFX);
  // Both SFX lumps share one key, so the id is listed once.
  ASSERT_EQ(ids.Length(), 1u);
  EXPECT_EQ(ids[0], 7);
  qenArray<qenStr> names;
  g_cRFF.GetNameSpaceFileNames(names, qenSkarnRFF::RFF_QAV);
  // Sorted first, so the test does not depend on the order in which the names come. Their
  // extensions keep the case they were stored in.
  std::vector<std::string> sorted;
  for (const qenStr& name : names) {
    sorted.push_back(name.c_str());
  }
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"BIG.QAV", "LOW.qav", "NOID.QAV"}));

  // Missing lumps are fatal game errors.
  EXPECT_EQ(ExpectGameError([&] { g_cRFF.GetDataFromName("none.dat", qenMemory::StaticHeap()); }),
            "qenSkarnRFF::GetDataFromName: none.dat not found\n");
  EXPECT_EQ(ExpectGameError([&] { g_cRFF.FileLength("none.dat"); }), "qenSkarnRFF::FileLength: none.dat not found\n");
  EXPECT_EQ(ExpectGameError([&] { g_cRFF.GetDataFromNameSpace(99, qenSkarnRFF::RFF_SEQ, qenMemory::StaticHeap()); }),
            "qenSkarnRFF::GetDataFromNameSpace: SEQ::99 not found\n");
  qenBufferStreamRFFLump stream;
  EXPECT_EQ(ExpectGameError([&] { g_cRFF.OpenFileFromNameSpace(stream, 98, qenSkarnRFF::RFF_KVX); }),
            "qenSkarnRFF::OpenFileFromNameSpace: KVX::98 not found\n");
}

TEST_F(RFFTest, SignaturesAreCheckedForQAVSEQAndMAPThroughTheNameIndexOnly) {
  // BADQ has one wrong letter, TINY and EMPTYMAP are shorter than the four-byte signature, and
  // NOISE is of a type without one. NOISE gives its length because its data contains a zero byte.
  WriteArchive("X.RFF", {
                            RffLump("BADQ", "QAV", "QAX\x1a....", 1),
                            RffLump("TINY", "SEQ", "SE", 2),
                            RffLump("GOODS", "SEQ", "SEQ\x1a", 3),
                            RffLump("NOISE", "SFX", std::string("\xff\x00\x12\x34", 4), 4),
                            RffLump("EMPTY", "SFX", "", 5),
                            RffLump("EMPTYMAP", "MAP", ""),
                            RffLump(std::string("\x01" "A\xff" "Z"), "QAV", "QAX\x1a", 6),
                        });
  g_cRFF.AddFile("X.RFF");
  qenTaggedMemory& heap = qenMemory::StaticHeap();

  EXPECT_EQ(ExpectGameError([&] { g_cRFF.GetDataFromName("BADQ.QAV", heap); }),
            "qenRFFLocal::CacheFromLumpInfo: BADQ contains invalid signature\n");
  // Too short to hold a signature counts as a wrong one, so the comparison does not run past the
  // lump's end.
  EXPECT_EQ(ExpectGameError([&] { g_cRFF.GetDataFromName("TINY.SEQ", heap); }),
            "qenRFFLocal::CacheFromLumpInfo: TINY contains invalid signature\n");
  EXPECT_EQ(ExpectGameError([&] { g_cRFF.GetDataFromName("EMPTYMAP.MAP", heap); }),
            "qenRFFLocal::CacheFromLumpInfo: EMPTYMAP contains invalid signature\n");
  // A directory's name is any bytes: the message shows the unprintable ones escaped.
  EXPECT_EQ(ExpectGameError([&] { g_cRFF.GetDataFromName("\x01" "A\xff" "Z.QAV", heap); }),
            "qenRFFLocal::CacheFromLumpInfo: \\x01A\\xFFZ contains invalid signature\n");
  // Entries of the type index carry no type, as the lookup test shows, and the same bad lump loads
  // through them.
  EXPECT_NE(g_cRFF.GetDataFromNameSpace(1, qenSkarnRFF::RFF_QAV, heap), nullptr) << "by type and id: unchecked";
  EXPECT_NE(g_cRFF.GetDataFromName("GOODS.SEQ", heap), nullptr);
  EXPECT_EQ(Lump("NOISE.SFX"), std::string("\xff\x00\x12\x34", 4));

  // An empty lump is cached and streamed as zero bytes.
  EXPECT_NE(g_cRFF.GetDataFromName("EMPTY.SFX", heap), nullptr);
  qenBufferStreamRFFLump stream;
  g_cRFF.OpenFileFromNameSpace(stream, 5, qenSkarnRFF::RFF_SFX);
  EXPECT_EQ(stream.GetSize(), 0u);
  EXPECT_TRUE(stream.IsEndOfStream());
}

// Follows one block from the first read, through the cache, into a stream that frees it, and back
// to a second read.
TEST_F(RFFTest, ALumpIsReadOnceDecipheredAndReadAgainAfterItsStreamFreedIt) {
  // The bytes step by 7 and wrap at 256, so any stretch left enciphered or read from the wrong
  // place would differ.
  std::string big(600, '\0');
  for (size_t i = 0; i < big.size(); i++) {
    big[i] = static_cast<char>(i * 7);
  }
  // PLAIN is written with flags 0 and has to come back untouched, while BIG takes the default and
  // has to be deciphered.
  WriteArchive("X.RFF", {RffLump("BIG", "DAT", big), RffLump("PLAIN", "DAT", "as stored", -1, 0),
                         RffLump("E1M1", "MAP", "SKM\x1a" "map")});
  g_cRFF.AddFile("X.RFF");

  void* first = g_cRFF.GetDataFromName("BIG.DAT", qenMemory::StaticHeap());
  EXPECT_EQ(g_cRFF.GetDataFromName("big.dat", qenMemory::StaticHeap()), first) << "cached, not read again";
  EXPECT_EQ(Lump("BIG.DAT"), big);
  EXPECT_EQ(Lump("PLAIN.DAT"), "as stored");

  // The entry is kept to watch its data pointer as the block changes hands.
  auto* info = g_cRFF.GetLumpInfoFromName("BIG.DAT");
  {
    // The inner scope matters: the stream's destructor frees the block, and the checks after it
    // look at what is left in the entry.
    qenBufferStreamRFFLump stream;
    g_cRFF.OpenFileFromName(stream, "BIG.DAT");
    // The stream uses the cached block itself and makes no copy, so the pointer held in first must
    // not be used once the scope ends.
    EXPECT_EQ(stream.GetBuffer(), first);
    EXPECT_EQ(stream.GetSize(), 600u);
    EXPECT_EQ(stream.ReadByte(), 0);
    EXPECT_EQ(stream.ReadByte(), 7);
  }
  EXPECT_EQ(info->data, nullptr) << "the stream took the block over, emptying the entry";
  // With the entry empty this reads the archive again, and the new block is cached in turn.
  EXPECT_EQ(Lump("BIG.DAT"), big);
  EXPECT_NE(info->data, nullptr);

  // Two streams of one lump at once: each owns a block of its own and frees only that.
  {
    qenBufferStreamRFFLump first;
    qenBufferStreamRFFLump second;
    g_cRFF.OpenFileFromName(first, "BIG.DAT");
    // The first stream took the cached block and left the entry empty, so this one has to load its
    // own.
    g_cRFF.OpenFileFromLumpInfo(second, info);
    EXPECT_NE(first.GetBuffer(), second.GetBuffer());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(second.GetBuffer()), second.GetSize()), big);
  }

  // Fetched by name and by type and id, a lump is cached once per entry.
  void* byName = g_cRFF.GetDataFromName("E1M1.MAP", qenMemory::StaticHeap());
  // The id is -1 because the map was written without one. The two indexes hold separate copies of
  // the entry, and each copy caches its own block.
  void* byType = g_cRFF.GetDataFromNameSpace(-1, qenSkarnRFF::RFF_MAP, qenMemory::StaticHeap());
  EXPECT_NE(byName, byType);
  // Seven bytes: the four of the signature and "map".
  EXPECT_EQ(std::memcmp(byName, byType, 7), 0);
}

TEST_F(RFFTest, ALumpOutsideItsArchiveIsAFatalGameErrorAndNothingStaysCached) {
  std::string bytes = BuildRff({RffLump("PAST", "DAT", "0123456789"), RffLump("WRAP", "DAT", "x"),
                                RffLump("\x1b" "ESC\x7f", "DAT", "x")});
  // Within a directory entry the offset is at byte 16 and the size at byte 20. The second argument
  // picks the entry, counted from 0.
  qenFixture::PatchRffEntry(bytes, 0, 20, 100000);      // size
  qenFixture::PatchRffEntry(bytes, 1, 16, 0xFFFFFFF0);  // offset: offset + size wraps in 32 bits
  qenFixture::PatchRffEntry(bytes, 2, 20, 100000);
  Write("X.RFF", bytes);
  // Mounting succeeds although the entries are bad: a lump's range is checked when the lump is
  // loaded.
  g_cRFF.AddFile("X.RFF");

  EXPECT_EQ(ExpectGameError([&] { g_cRFF.GetDataFromName("PAST.DAT", qenMemory::StaticHeap()); }),
            "qenRFFLocal::CacheFromLumpInfo: PAST.DAT runs past the end of X.RFF\n");
  // A failed load must leave the entry empty, or the next call would take the leftover block for a
  // cached lump.
  EXPECT_EQ(g_cRFF.GetLumpInfoFromName("PAST.DAT")->data, nullptr);
  EXPECT_EQ(ExpectGameError([&] { g_cRFF.GetDataFromName("WRAP.DAT", qenMemory::StaticHeap()); }),
            "qenRFFLocal::CacheFromLumpInfo: WRAP.DAT runs past the end of X.RFF\n");
  EXPECT_EQ(g_cRFF.GetLumpInfoFromName("WRAP.DAT")->data, nullptr);
  // A name that is not plain text is shown escaped.
  EXPECT_EQ(ExpectGameError([&] { g_cRFF.GetDataFromName("\x1b" "ESC\x7f.DAT", qenMemory::StaticHeap()); }),
            "qenRFFLocal::CacheFromLumpInfo: \\x1BESC\\x7F.DAT runs past the end of X.RFF\n");
}

TEST_F(RFFTest, LooseFilesReplaceLumpsOnlyForPlainNames) {
  WriteArchive("X.RFF", {RffLump("PAL", "DAT", "archived"), RffLump("E1M1", "MAP", "SKM\x1a" "archived")});
  g_cRFF.AddFile("X.RFF");
  // Longer than the archived lump, 13 bytes against 8, so an entry that kept its old size would
  // cut it short.
  Write("PAL.DAT", "loose, longer");
  // This file really exists, so the path names tried below fail because they are refused and not
  // because nothing is there.
  Write("sub/E1M1.MAP", "SKM\x1a" "hidden");

  // Developer mode off: the archive.
  EXPECT_EQ(Lump("PAL.DAT"), "archived");
  // Freeing the cached block makes the next call load again. Without this the switch of developer
  // mode would go unseen, as the cached lump would be returned.
  QEN_FREE(g_cRFF.GetLumpInfoFromName("PAL.DAT")->data);
  // Developer mode on: the loose file, unenciphered, with its own size.
  cvarDeveloper.Set("1");
  EXPECT_EQ(Lump("PAL.DAT"), "loose, longer");
  // The entry takes on the loose file's size; the helper depends on that for its length.
  EXPECT_EQ(g_cRFF.GetLumpInfoFromName("PAL.DAT")->size, 13u);
  // Off again, so that the streams below find their loose files without it.
  cvarDeveloper.Set("0");

  // OpenFileFromName tries the game folder, then the base folder, whatever developer says.
  Write("E1M1.MAP", "SKM\x1a" "base copy");
  Write("addons/ep/E1M1.MAP", "SKM\x1a" "add-on copy");
  qenSkarnGame::g_gamePath = "addons\\ep\\";
  {
    qenBufferStreamRFFLump stream;
    g_cRFF.OpenFileFromName(stream, "E1M1.MAP");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.GetBuffer()), stream.GetSize()), "SKM\x1a" "add-on copy");
  }
  // With the add-on copy gone, the same call has to fall through to the base folder.
  std::filesystem::remove(m_base.Path() / "addons/ep/E1M1.MAP");
  {
    qenBufferStreamRFFLump stream;
    g_cRFF.OpenFileFromName(stream, "E1M1.MAP");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.GetBuffer()), stream.GetSize()), "SKM\x1a" "base copy");
  }
  EXPECT_TRUE(qenGameTest::WasPrinted("qenRFFLocal::OpenFileFromName: Loaded external file " + m_base.Str() +
                                      "/E1M1.MAP\n"));

  // A name with a path in it never becomes a loose-file path: it goes to the archives.
  for (const char* name : {"sub/E1M1.MAP", "sub\\E1M1.MAP", "..\\X.RFF", "C:E1M1.MAP"}) {
    SCOPED_TRACE(name);
    qenBufferStreamRFFLump stream;
    // The text comes from GetDataFromName, which shows that the call went on to the archives and
    // failed there.
    EXPECT_EQ(ExpectGameError([&] { g_cRFF.OpenFileFromName(stream, name); }),
              std::string("qenSkarnRFF::GetDataFromName: ") + name + " not found\n");
  }
  // Two dots in a row are refused anywhere in a name, even without a separator, while the single
  // dot before an extension is fine.
  EXPECT_FALSE(qenRFFLocal::IsLooseFileName("a..b"));
  EXPECT_TRUE(qenRFFLocal::IsLooseFileName("E1M1.MAP"));
}

TEST_F(RFFTest, AddOnArchivesMountFromTheAddOnFolderAndGoWithTheReload) {
  WriteBaseArchives();
  // Has the same file name as a base archive; below it is listed with _user_ in front of its name.
  WriteArchive("addons/ep/SKARN.RFF", {RffLump("SHARED", "DAT", "add-on skarn")});
  WriteArchive("addons/ep/sub/extra.rff", {RffLump("EXTRA", "DAT", "extra")});
  // No command-line archives, so what is mounted beyond the base three comes from the add-on
  // folder.
  SetArgs({});
  qenSkarnGame::g_gamePath = "addons\\ep\\";

  InvokeDelegate(GameEvents(), "OnGameInit");

  // The list is compared from the base archives onwards, and the add-ons are then looked for one
  // by one, so their order among themselves does not matter. The =1 keeps the search from stopping
  // at the add-on's own SKARN.RFF.
  EXPECT_EQ(Mounted().substr(Mounted().find("SKARN.RFF=1")), "SKARN.RFF=1 SOUNDS.RFF=1 GUI.RFF=1 ");
  // Named as the system writes paths, though the game path came with backslashes.
  EXPECT_NE(Mounted().find("addons/ep/_user_SKARN.RFF=6 "), std::string::npos) << Mounted();
  // Archives in subfolders are picked up too, and flags 6 mark both as coming from the add-on.
  EXPECT_NE(Mounted().find("addons/ep/sub/extra.rff=6 "), std::string::npos) << Mounted();
  EXPECT_EQ(Lump("SHARED.DAT"), "add-on skarn");
  EXPECT_EQ(Lump("EXTRA.DAT"), "extra");

  // Makes sure the lump is cached, so the removal below has to deal with an entry that holds a
  // block.
  void* cached = g_cRFF.GetDataFromName("EXTRA.DAT", qenMemory::StaticHeap());
  ASSERT_NE(cached, nullptr);
  g_cRFF.RemoveAddonRFFDependencies();
  EXPECT_EQ(Mounted(), "SKARN.RFF=1 SOUNDS.RFF=1 GUI.RFF=1 ");
  // The base archive's lump shows through again once the add-on that covered it is gone.
  EXPECT_EQ(Lump("SHARED.DAT"), "skarn");

  // The base game mounts no add-on archive.
  qenSkarnGame::g_gamePath = "/";
  // The add-on folder is still on disk; the game path alone decides that nothing is mounted from
  // it.
  g_cRFF.AddAddonRFFFiles();
  EXPECT_EQ(Mounted(), "SKARN.RFF=1 SOUNDS.RFF=1 GUI.RFF=1 ");
}

TEST_F(RFFTest, ShutdownUnmountsWithoutFreeingWhatCallersHold) {
  WriteArchive("X.RFF", {RffLump("KEEP", "DAT", "kept")});
  g_cRFF.AddFile("X.RFF");
  // The test keeps this pointer across the shutdown, as game code may do with lumps it has loaded.
  void* data = g_cRFF.GetDataFromName("KEEP.DAT", qenMemory::StaticHeap());
  g_cRFF.OnShutdown();
  EXPECT_EQ(g_cRFF.FirstArchive(), nullptr);
  EXPECT_EQ(std::memcmp(data, "kept", 4), 0);
  // The block no longer names the destroyed entry, so freeing it later writes nowhere.
  EXPECT_EQ(qenTaggedMemory::GetBlock(data, __FILE__, __LINE__)->user, nullptr);
  // The block now belongs to the caller, who has to free it, since no archive entry is left to do
  // so.
  QEN_FREE(data);
}

}  // namespace
