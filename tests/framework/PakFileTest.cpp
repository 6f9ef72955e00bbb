/*
 * Mounts packages written on the spot by ZipWriter and checks what the pak file system finds,
 * lists, hashes and refuses. PakFileTest makes a temporary folder with "base" inside it, passes
 * that as -basepath and starts a fresh pak file system, while console output is gathered in
 * g_console. Tests then write packages, mount them with LoadZipFile and look at them through Read,
 * FileExists and the listings. Mount order matters throughout: it decides which file wins, how the
 * mod list is sorted and what the archive key is. The expected key is worked out apart from the
 * engine, from the writer's own layout and the system's sha1sum.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "tests/fixtures/ZipWriter.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

using qenFixture::zipLayout_t;
using qenFixture::ZipWriter;

namespace {

// Console texts in the order they came, shared with the sink because that is a plain function;
// SetUp empties it for each test.
std::vector<std::string> g_console;

void RecordConsole(const qenColor_t&, const char* text) { g_console.push_back(text); }

// Gives a path the other separator, to check that a package is found under either spelling.
std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The 56 bytes the archive key takes from each entry, built from what the writer wrote.
void AppendKeyRecords(std::string& out, const zipLayout_t& layout) {
  for (const qenFixture::zipRecord_t& r : layout.records) {
    // Fourteen values of four bytes make the 56. Their order is part of the key, and so is the
    // fixed zero in fourth place.
    const uint32_t fields[14] = {r.compressedSize,
                                 r.method,
                                 r.crc,
                                 0,
                                 r.entry.dosDate,
                                 r.entry.externalAttributes,
                                 r.entry.flags,
                                 r.entry.internalAttributes,
                                 static_cast<uint32_t>(r.entry.name.size()),
                                 static_cast<uint32_t>(r.entry.comment.size()),
                                 static_cast<uint32_t>(r.entry.extra.size()),
                                 r.uncompressedSize,
                                 r.entry.versionMadeBy,
                                 r.entry.versionNeeded};
    for (uint32_t value : fields) {
      // Lowest byte first whatever the host's byte order: 0x0314 becomes 14 03 00 00.
      for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xff));
      }
    }
  }
}

// SHA-1 of bytes by the system's own sha1sum, independent of our hash code.
std::string ReferenceSha1(const std::string& bytes) {
  qenTest::TempDir dir;
  const std::string path = dir.Write("records.bin", bytes);
  const qenTest::processResult_t result = qenTest::RunProcess({"/usr/bin/sha1sum", path});
  EXPECT_EQ(result.exitCode, 0);
  // sha1sum prints 40 hex digits and then the file name, which is cut off here.
  return result.out.substr(0, 40);
}

class PakFileTest : public testing::Test {
 protected:
  void SetUp() override {
    qenPlatform::cApp = &m_app;
    // Set before Init, so that its message is caught too.
    m_previousSink = qenPlatform::SetConsoleSink(RecordConsole);
    g_console.clear();
    // The base folder lies one level down, which leaves room beside it for files the engine must
    // not reach.
    std::filesystem::create_directories(m_outer.Path() / "base");
    m_base = (m_outer.Path() / "base").string();
    // Has to come before Init, which takes the base path from these arguments.
    SetArgs({"SkarnEX", "-basepath", m_base});
    qen::ResetPakFile();
    pak = qen::cPakFile;
    pak->Init();
  }

  void TearDown() override {
    qen::ResetPakFile();
    // Tests switch on settings such as developer mode, which must not carry over into the next
    // one.
    Cvar_ResetAll();
    qenPlatform::SetConsoleSink(m_previousSink);
    qenPlatform::ResetApp();
  }

  // The application gets pointers into the strings of m_args, so both vectors are members and stay
  // unchanged until the next call. The closing null is not counted in argc.
  void SetArgs(const std::vector<std::string>& args) {
    m_args = args;
    m_argv.clear();
    for (std::string& arg : m_args) {
      m_argv.push_back(arg.data());
    }
    m_argv.push_back(nullptr);
    m_app.SetArgs(static_cast<int>(m_args.size()), m_argv.data());
  }

  // Writes a package below the base folder and returns its full path.
  std::string WritePackage(const std::string& relative, const ZipWriter& writer,
                           zipLayout_t* layout = nullptr) {
    // When a layout is given, the writer fills it with the records and positions it wrote, for
    // tests that build the key from them.
    return m_outer.Write("base/" + relative, writer.Build(layout));
  }

  // The file's contents, or "<missing>"; checks the terminating zero and frees the block.
  std::string Read(const char* name) {
    char* data = nullptr;
    const int64_t size = pak->ReadFile(name, &data, qenMemory::AutoHeap());
    // A negative size means not found, and then no block may be handed out. An empty file differs
    // from that: size 0 and a block holding just the ending zero, so Read gives "".
    if (size < 0) {
      EXPECT_EQ(data, nullptr);
      return "<missing>";
    }
    EXPECT_NE(data, nullptr);
    if (data == nullptr) {
      return "<null>";
    }
    EXPECT_EQ(data[size], 0);
    std::string text(data, static_cast<size_t>(size));
    QEN_FREE(data);
    return text;
  }

  bool ConsoleHas(const std::string& text) const {
    // Compares whole texts, so the expected one must include its line break.
    return std::find(g_console.begin(), g_console.end(), text) != g_console.end();
  }

  std::string Key(const std::vector<const zipLayout_t*>& layouts) {
    // The records of all packages are joined in the given order and hashed once, not package by
    // package.
    std::string records;
    for (const zipLayout_t* layout : layouts) {
      AppendKeyRecords(records, *layout);
    }
    return ReferenceSha1(records);
  }

  qenTest::ThrowingApp m_app;
  qenTest::TempDir m_outer;
  std::string m_base;
  qenPakFile* pak = nullptr;

 private:
  qenPlatform::consoleSinkFn_t m_previousSink = nullptr;
  std::vector<std::string> m_args;
  std::vector<char*> m_argv;
};

TEST_F(PakFileTest, FirstMountedPackageWinsAndNamesIgnoreCase) {
  EXPECT_EQ(cvarBasePath.GetString(), m_base);
  EXPECT_TRUE(ConsoleHas("File System Initialized\n"));
  // Case.txt and CASE.TXT are the same name when case is ignored. Inside one package the later
  // entry wins, so "two" is expected, while between packages the one mounted first wins.
  WritePackage("SkarnEX.qpk", ZipWriter()
                                  .AddDeflated("defs/x.txt", "from base")
                                  .AddStored("Readme.TXT", "hello")
                                  .AddStored("Case.txt", "one")
                                  .AddStored("CASE.TXT", "two")
                                  .AddStored("empty.txt", ""));
  WritePackage("user.qpk",
               ZipWriter().AddStored("defs/x.txt", "from user").AddDeflated("only.txt", "user only"));
  // The first flag marks the base package; the second has the name looked up below the base
  // folder, as the path in the message shows.
  pak->LoadZipFile("SkarnEX.qpk", true, true);
  pak->LoadZipFile("user.qpk", false, true);
  EXPECT_TRUE(
      ConsoleHas("qenPakFileLocal::LoadZipFile: Loading " + m_base + "/SkarnEX.qpk" + "\n"));

  struct row_t {
    const char* name;
    const char* expected;
  } rows[] = {
      {"defs/x.txt", "from base"}, {"DEFS/X.TXT", "from base"},  {"readme.txt", "hello"},
      {"README.txt", "hello"},     {"case.txt", "two"},          {"only.txt", "user only"},
      {"empty.txt", ""},           {"defs\\x.txt", "<missing>"}, {"nothing.txt", "<missing>"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Read(row.name), row.expected);
    // FileExists has to agree with what a read finds, also for the empty file, which does exist.
    EXPECT_EQ(pak->FileExists(row.name), std::string(row.expected) != "<missing>");
  }
}

TEST_F(PakFileTest, LooseFilesWinOnlyInDeveloperModeAndStayInsideTheBaseFolder) {
  WritePackage("SkarnEX.qpk", ZipWriter().AddStored("defs/x.txt", "packaged"));
  pak->LoadZipFile("SkarnEX.qpk", true, true);
  m_outer.Write("base/defs/x.txt", "loose");
  m_outer.Write("base/loose_only.txt", "only loose");
  // Really there, so a miss below comes from the path being refused and not from an absent file.
  m_outer.Write("secret.txt", "outside the base folder");

  EXPECT_EQ(Read("defs/x.txt"), "packaged");
  EXPECT_EQ(Read("loose_only.txt"), "<missing>");
  cvarDeveloper.Set("1");
  EXPECT_EQ(Read("defs/x.txt"), "loose");
  EXPECT_EQ(Read("loose_only.txt"), "only loose");
  EXPECT_TRUE(pak->FileExists("loose_only.txt"));
  // The second path goes down one folder and up two, so looking only at its start would let it
  // out. The third needs its backslashes treated as separators to be recognised.
  for (const char* escape : {"../secret.txt", "defs/../../secret.txt", "..\\secret.txt"}) {
    SCOPED_TRACE(escape);
    EXPECT_EQ(Read(escape), "<missing>");
    EXPECT_FALSE(pak->FileExists(escape));
  }
  // An absolute path needs no ".." to leave the base folder, so it is a case of its own.
  const std::string absolute = m_outer.Str() + "/secret.txt";
  EXPECT_EQ(Read(absolute.c_str()), "<missing>");
}

TEST_F(PakFileTest, EveryReadGetsItsOwnBlockThatOutlivesOtherBlocksAndThePackage) {
  WritePackage("SkarnEX.qpk", ZipWriter().AddDeflated("a.txt", "contents of a"));
  WritePackage("user.qpk", ZipWriter().AddStored("u.txt", "contents of u"));
  pak->LoadZipFile("SkarnEX.qpk", true, true);
  pak->LoadZipFile("user.qpk", false, true);

  char* first = nullptr;
  char* second = nullptr;
  ASSERT_EQ(pak->ReadFile("a.txt", &first, qenMemory::AutoHeap()), 13);
  // Same entry, other spelling and other heap: the second read must not be given the first one's
  // block.
  ASSERT_EQ(pak->ReadFile("A.TXT", &second, qenMemory::SoundHeap()), 13);
  EXPECT_NE(first, second);
  QEN_FREE(first);  // one reader freeing its block leaves the other's intact
  EXPECT_STREQ(second, "contents of a");
  QEN_FREE(second);

  // After the heap is purged a read has to make a new block, not return one remembered from
  // before.
  qenMemory::AutoHeap().Purge(__FILE__, __LINE__);
  EXPECT_EQ(Read("a.txt"), "contents of a");

  char* user = nullptr;
  ASSERT_EQ(pak->ReadFile("u.txt", &user, qenMemory::AutoHeap()), 13);
  // The package goes while a block read from it is still held; the text must not depend on the
  // open package.
  pak->RemoveFile(Backslashed(m_base + "/user.qpk").c_str(), false);
  EXPECT_EQ(Read("u.txt"), "<missing>");
  EXPECT_STREQ(user, "contents of u");
  QEN_FREE(user);
}

TEST_F(PakFileTest, ArchiveKeyIsTheSha1OfTheEntryRecordsInMountOrder) {
  zipLayout_t baseLayout;
  zipLayout_t userLayout;
  // Its name, extra field and comment are 7, 2 and 4 bytes long, so two lengths swapped in the
  // record would change the key.
  qenFixture::zipEntry_t odd;
  odd.name = "odd.bin";
  odd.data = std::string(3000, 'o');
  odd.deflate = true;
  odd.dataDescriptor = true;
  odd.extra = "xx";
  odd.comment = "note";
  odd.versionMadeBy = 0x0314;
  odd.internalAttributes = 1;
  WritePackage("SkarnEX.qpk", ZipWriter().AddStored("a.txt", "a").Add(odd), &baseLayout);
  WritePackage("user.qpk", ZipWriter().AddDeflated("b.txt", std::string(500, 'b')), &userLayout);

  pak->LoadZipFile("SkarnEX.qpk", true, true);
  pak->LoadZipFile("user.qpk", false, true);
  // The key stays empty until WrapUp, however many packages are mounted.
  EXPECT_EQ(pak->GetArchiveKey(), "");
  pak->WrapUp();
  const std::string key = pak->GetArchiveKey().c_str();
  EXPECT_EQ(key, Key({&baseLayout, &userLayout}));
  EXPECT_EQ(key.size(), 40u);
  EXPECT_TRUE(ConsoleHas("qenPakFileLocal::WrapUp: Archive key built " + key + "\n"));

  // Once the key is built, a further package would not be covered by it, so mounting one is fatal.
  EXPECT_EQ(qenTest::FatalOf([&] { pak->LoadZipFile("user.qpk", false, true); }),
            "qenPakFileLocal::AddArchiveHash: Archive loading was already finished.");

  // Drops the finished key, and WrapUp builds the same one again from the packages still mounted,
  // without loading them anew.
  pak->RestartHash();
  EXPECT_TRUE(ConsoleHas("qenPakFileLocal::RestartHash: Rebuilding hash key...\n"));
  EXPECT_EQ(pak->GetArchiveKey(), "");
  pak->WrapUp();
  EXPECT_EQ(pak->GetArchiveKey(), key.c_str());

  // The other mount order gives the other key.
  qen::ResetPakFile();
  pak->Init();
  // Only the order differs from before; the base flag doesn't move its package to the front of the
  // key.
  pak->LoadZipFile("user.qpk", false, true);
  pak->LoadZipFile("SkarnEX.qpk", true, true);
  pak->WrapUp();
  const std::string swapped = pak->GetArchiveKey().c_str();
  EXPECT_NE(swapped, key);
  EXPECT_EQ(swapped, Key({&userLayout, &baseLayout}));
}

TEST_F(PakFileTest, LongEntryNamesAreNotMountedButStillHashed) {
  zipLayout_t layout;
  // 520 + 4 = 524 bytes, the length named in the message.
  const std::string longName = std::string(520, 'n') + ".txt";
  WritePackage("SkarnEX.qpk", ZipWriter().AddStored(longName, "long").AddStored("a.txt", "a"), &layout);
  pak->LoadZipFile("SkarnEX.qpk", true, true);
  EXPECT_TRUE(ConsoleHas("qenPakFileLocal::LoadZipFile: entry name of 524 bytes skipped in " + m_base +
                         "/SkarnEX.qpk" + "\n"));
  EXPECT_EQ(Read(longName.c_str()), "<missing>");
  // A name cut to its first 511 characters must not appear as a file either.
  EXPECT_EQ(Read(longName.substr(0, 511).c_str()), "<missing>");
  EXPECT_EQ(Read("a.txt"), "a");
  pak->WrapUp();
  // The layout holds both entries, so the skipped one still counts towards the key.
  EXPECT_EQ(pak->GetArchiveKey(), Key({&layout}).c_str());
}

TEST_F(PakFileTest, WrappingUpTwiceIsAnAssertion) {
  pak->WrapUp();
  const qenStr key = pak->GetArchiveKey();
  EXPECT_EQ(key, "da39a3ee5e6b4b0d3255bfef95601890afd80709");  // nothing mounted: SHA-1 of no bytes
  qenTest::AssertionCapture capture;
  pak->WrapUp();
  // The second call reports the assertion and leaves the finished key as it was.
  EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"wrappedUp == false"});
  EXPECT_EQ(pak->GetArchiveKey(), key);
}

// A missing package is not found; one that exists but does not open is damaged. Paths
// in the messages carry '/'.
TEST_F(PakFileTest, PackagesThatCannotBeOpenedAreFatal) {
  // A file that is there but is no package, for the second of the two messages.
  m_outer.Write("base/junk.qpk", std::string(100, 'j'));
  const std::pair<const char*, std::string> rows[] = {
      {"missing.qpk", "qenPakFileLocal::LoadZipFile: Unable to find " + m_base + "/missing.qpk"},
      {"junk.qpk",
       "qenPakFileLocal::LoadZipFile: " + m_base + "/junk.qpk is damaged: it cannot be opened as a package"},
  };
  for (const auto& row : rows) {
    const char* name = row.first;
    SCOPED_TRACE(name);
    EXPECT_EQ(qenTest::FatalOf([&] { pak->LoadZipFile(name, false, true); }), row.second);
  }
  qenStr mods;
  pak->GetModList(mods, ',');
  // Neither failed package may have got into the list.
  EXPECT_EQ(mods, "");
}

TEST_F(PakFileTest, ModListPutsTheNewestFirst) {
  WritePackage("SkarnEX.qpk", ZipWriter().AddStored("a.txt", "a"));
  pak->LoadZipFile("SkarnEX.qpk", true, true);
  for (const char* name : {"a.qpk", "b.qpk", "c.qpk"}) {
    WritePackage(name, ZipWriter().AddStored(std::string(name) + ".txt", "x"));
    pak->LoadZipFile(name, false, true);
  }
  qenStr mods;
  pak->GetModList(mods, ',');
  // The base package is left out; user packages appear by file name, last mounted first.
  EXPECT_EQ(mods, "c.qpk,b.qpk,a.qpk");

  // Six names of 25 characters and three of 5, with 8 separators, come to 173 characters. That is
  // over the limit, and a fixed text replaces the whole list instead of a part of it.
  for (int i = 0; i < 6; ++i) {
    const std::string name = "a_long_package_name_" + std::to_string(i) + ".qpk";
    WritePackage(name, ZipWriter().AddStored(name + ".txt", "x"));
    pak->LoadZipFile(name.c_str(), false, true);
  }
  pak->GetModList(mods, ';');
  EXPECT_EQ(mods, "[MODLIST TOO LARGE]");
}

TEST_F(PakFileTest, UserPackagesComeFromTheFileListAndTheModsFolder) {
  WritePackage("one.qpk", ZipWriter().AddStored("one.txt", "1"));
  WritePackage("two.pak", ZipWriter().AddStored("two.txt", "2"));
  WritePackage("three.qpk", ZipWriter().AddStored("three.txt", "3"));
  // The extension counts in capitals too, while the text file and the name starting with a dot are
  // passed over.
  WritePackage("mods/m.QPK", ZipWriter().AddStored("m.txt", "m"));
  m_outer.Write("base/mods/readme.txt", "not a package");
  WritePackage("mods/.hidden.qpk", ZipWriter().AddStored("hidden.txt", "h"));
  // -window ends the file list, so three.qpk after it is not mounted.
  SetArgs({"SkarnEX", "-basepath", m_base, "-file", "one.qpk", "two.pak", "-window", "three.qpk"});
  EXPECT_FALSE(g_bUserPackagesLoaded);
  pak->LoadUserPackages();
  EXPECT_TRUE(g_bUserPackagesLoaded);
  qenStr mods;
  pak->GetModList(mods, ',');
  // m.QPK stands first, which shows that the mods folder is mounted after the file list.
  EXPECT_EQ(mods, "m.QPK,two.pak,one.qpk");
  EXPECT_EQ(Read("two.txt"), "2");
  EXPECT_EQ(Read("three.txt"), "<missing>");
  EXPECT_EQ(Read("m.txt"), "m");
  EXPECT_EQ(Read("hidden.txt"), "<missing>");
}

TEST_F(PakFileTest, WithoutAFileListArgumentsNamingPackagesMountAsGiven) {
  // Outside the base folder, which is allowed for a package named on the command line, though not
  // for a loose file.
  const std::string outside = m_outer.Write("elsewhere/x.qpk", ZipWriter().AddStored("x.txt", "x").Build());
  SetArgs({"SkarnEX", "-basepath", m_base, outside, "-window"});
  pak->LoadUserPackages();
  qenStr mods;
  pak->GetModList(mods, ',');
  EXPECT_EQ(mods, "x.qpk");
  EXPECT_EQ(Read("x.txt"), "x");

  // Starts over, so that the package from the first half isn't counted. With no package named
  // anywhere, the flag must be false.
  qen::ResetPakFile();
  pak->Init();
  SetArgs({"SkarnEX", "-basepath", m_base});
  pak->LoadUserPackages();
  EXPECT_FALSE(g_bUserPackagesLoaded);
}

// A package is named by its path in either separator's spelling, and its base flag.
TEST_F(PakFileTest, RemoveFileNeedsThePackagesPathAndTheBaseFlag) {
  WritePackage("SkarnEX.qpk", ZipWriter().AddStored("a.txt", "a"));
  WritePackage("user.qpk", ZipWriter().AddStored("u.txt", "u"));
  pak->LoadZipFile("SkarnEX.qpk", true, true);
  pak->LoadZipFile("user.qpk", false, true);
  const std::string userPath = Backslashed(m_base + "/user.qpk");

  // The path fits but the base flag doesn't, so the package stays mounted; the warning spells the
  // path with '/' although it was given with '\\'.
  pak->RemoveFile(userPath.c_str(), true);
  EXPECT_TRUE(ConsoleHas("Warning: " + m_base + "/user.qpk not found\n"));
  EXPECT_EQ(Read("u.txt"), "u");
  pak->RemoveFile((m_base + "/other.qpk").c_str(), false);
  EXPECT_EQ(Read("u.txt"), "u");

  // Path and flag both fit now, and only this package's files disappear.
  pak->RemoveFile(userPath.c_str(), false);
  EXPECT_EQ(Read("u.txt"), "<missing>");
  EXPECT_EQ(Read("a.txt"), "a");
  qenStr mods;
  pak->GetModList(mods, ',');
  EXPECT_EQ(mods, "");
}

TEST_F(PakFileTest, ListingsSkipFoldersHiddenNamesAndNamesWithoutExtension) {
  // The first entry is a folder, "noext" has no extension and ".hidden.txt" starts with a dot;
  // none of the three may be listed.
  WritePackage("SkarnEX.qpk", ZipWriter()
                                  .AddStored("defs/", "")
                                  .AddStored("defs/a.txt", "a")
                                  .AddStored("defs/sub/b.def", "b")
                                  .AddStored("defs/noext", "n")
                                  .AddStored(".hidden.txt", "h")
                                  .AddStored("other/defs/c.txt", "c"));
  WritePackage("user.qpk", ZipWriter().AddStored("defs/a.txt", "user a"));
  pak->LoadZipFile("SkarnEX.qpk", true, true);
  pak->LoadZipFile("user.qpk", false, true);

  // Sorts a copy, so the tests compare what is listed and how often, not the order.
  auto sorted = [](const qenArray<qenStr>& list) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.Length(); ++i) {
      out.push_back(list[i].c_str());
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  qenArray<qenStr> prefix;
  // With 1 the text has to start the name, with 0 it may stand anywhere in it, which brings in
  // other/defs/c.txt. defs/a.txt comes twice because both packages hold it and ListFiles doesn't
  // merge them.
  pak->ListFiles(prefix, "defs/", 1);
  EXPECT_EQ(sorted(prefix), (std::vector<std::string>{"defs/a.txt", "defs/a.txt", "defs/sub/b.def"}));
  qenArray<qenStr> contains;
  pak->ListFiles(contains, "defs/", 0);
  EXPECT_EQ(sorted(contains),
            (std::vector<std::string>{"defs/a.txt", "defs/a.txt", "defs/sub/b.def", "other/defs/c.txt"}));

  // In developer mode loose files come first and a package name they already gave is not repeated.
  m_outer.Write("base/defs/a.txt", "loose a");
  m_outer.Write("base/defs/loose.txt", "loose");
  cvarDeveloper.Set("1");
  qenArray<qenStr> folder;
  pak->ListFolder(folder, "defs");
  ASSERT_GE(folder.Length(), 2u);
  // defs/a.txt exists loose and in both packages, but ListFolder gives it once.
  EXPECT_EQ(sorted(folder), (std::vector<std::string>{"defs/a.txt", "defs/loose.txt", "defs/sub/b.def"}));
  qenArray<qenStr> escaped;
  pak->ListFolder(escaped, "../");
  EXPECT_EQ(escaped.Length(), 0u);
}

TEST_F(PakFileTest, PackagesReadWholeIntoMemoryServeTheSameFiles) {
  // Set before the package is mounted. One entry is deflated and one stored, so both ways of
  // reading are tried from memory.
  cvarSysQpkRam.Set("1");
  WritePackage("SkarnEX.qpk",
               ZipWriter().AddDeflated("a.txt", std::string(100000, 'a')).AddStored("b.txt", "b"));
  pak->LoadZipFile("SkarnEX.qpk", true, true);
  EXPECT_EQ(Read("a.txt"), std::string(100000, 'a'));
  EXPECT_EQ(Read("b.txt"), "b");
}

TEST_F(PakFileTest, DamagedPackagesReportAndNeverPassBadData) {
  zipLayout_t layout;
  ZipWriter writer;
  writer.AddStored("good.txt", "good").AddStored("flipped.txt", "flipped").AddStored("later.txt", "later");
  std::string bytes = writer.Build(&layout);
  // The length stays the same, so only the checksum can tell. The entry is mounted all the same,
  // and the damage shows when it is read.
  bytes[layout.records[1].dataPosition] = 'F';  // data no longer matches its CRC-32
  // Offset 28 of a central directory entry holds the name's length, and 0x7fff is 32767 bytes, far
  // past the end. Reading stops there, and the two entries before it stay usable.
  qenFixture::PutU16(bytes, layout.records[2].centralPosition + 28, 0x7fff);  // name runs off the directory
  m_outer.Write("base/SkarnEX.qpk", bytes);
  pak->LoadZipFile("SkarnEX.qpk", true, true);

  const std::string path = m_base + "/SkarnEX.qpk";
  EXPECT_TRUE(ConsoleHas("qenPakFileLocal::LoadZipFile: damaged central directory in " + path +
                         ", 2 of 3 entries read\n"));
  EXPECT_EQ(Read("good.txt"), "good");
  EXPECT_EQ(Read("flipped.txt"), "<missing>");
  EXPECT_TRUE(
      ConsoleHas("qenPakFileLocal::ReadFile: flipped.txt in " + path + " is damaged: CRC-32 mismatch\n"));
  EXPECT_EQ(Read("later.txt"), "<missing>");
}

TEST_F(PakFileTest, ShutdownClosesEveryPackage) {
  WritePackage("SkarnEX.qpk", ZipWriter().AddStored("a.txt", "a"));
  pak->LoadZipFile("SkarnEX.qpk", true, true);
  pak->Shutdown();
  EXPECT_TRUE(ConsoleHas("Shutting down file system\n"));
  EXPECT_EQ(Read("a.txt"), "<missing>");
  // The lookup has to forget the names as well, not only close the package.
  EXPECT_FALSE(pak->FileExists("a.txt"));
}

TEST_F(PakFileTest, TheBuiltBasePackageHoldsTheDefaultConfiguration) {
  // The package is expected beside the test program, so the build must have put it there; without
  // it the test stops at the assertion.
  const std::filesystem::path package = std::filesystem::path(qenTest::ProgramPath()).parent_path() / "SkarnEX.qpk";
  ASSERT_TRUE(std::filesystem::exists(package)) << package;
  // The path is already complete, so the last flag is false and the base folder is not put in
  // front.
  pak->LoadZipFile(package.string().c_str(), true, false);
  const std::string config = Read("default.cfg");
  EXPECT_NE(config.find("bind w \"forward\"\r\n"), std::string::npos);
  EXPECT_NE(config.find("bind mouse_left \"attack\"\r\n"), std::string::npos);
  for (const char* action : {"attack",
                             "altattack",
                             "+use",
                             "jump",
                             "forward",
                             "backward",
                             "strafeleft",
                             "straferight",
                             "crouch",
                             "+weapnext",
                             "+weapprev",
                             "mapzoomin",
                             "mapzoomout",
                             "+inventory_left",
                             "+inventory_right",
                             "+inventory_use",
                             "+chat",
                             "+holdster",
                             "turnaround",
                             "turn_left",
                             "turn_right",
                             "look_up",
                             "look_down",
                             "look_center",
                             "run",
                             "+autorun",
                             "+mapfollowmode"}) {
    // Both quotes are part of the search, so "attack" isn't found inside "altattack"; the key it
    // is bound to doesn't matter here.
    EXPECT_NE(config.find(std::string("\"") + action + "\"\r\n"), std::string::npos) << action;
  }
  // The menu commands are bound beside the game actions, which the keys keep.
  for (const char* line : {"bind escape \"menu_activate\"", "bind enter \"*menu_select\"", "bind enter \"+use\"",
                           "bind kp_enter \"*menu_select\"", "bind mouse_left \"*menu_select\"",
                           "bind backspace \"menu_back\"", "bind backspace \"+inventory_use\"",
                           "bind up \"menu_up\"", "bind up \"forward\"", "bind joy_6 \"menu_activate\"",
                           "bind joy_14 \"menu_right\""}) {
    EXPECT_NE(config.find(std::string(line) + "\r\n"), std::string::npos) << line;
  }
  // Every line ends with CR LF.
  size_t lines = 0;
  for (size_t at = config.find('\n'); at != std::string::npos; at = config.find('\n', at + 1)) {
    // A line break at position 0 would make at - 1 wrap round, so the test stops before using it.
    ASSERT_GT(at, 0u);
    EXPECT_EQ(config[at - 1], '\r');
    ++lines;
  }
  // The 27 actions above each need a line of their own, and the menu commands come on top.
  EXPECT_GT(lines, 27u);
  // The last line must be ended too, which the loop can't notice as it only visits line breaks
  // that exist.
  EXPECT_EQ(config.back(), '\n');
}

}  // namespace
