/*
 * Runs the console command trov in a temporary base folder and compares its printed text, the
 * archive it writes and what the resource manager reads from that archive. A test writes loose
 * sources and an RFS script through m_base, Run executes the command line and returns its output,
 * and Read fetches the finished file for byte checks. Lump takes the other way in, through g_cRFF,
 * and therefore needs AddFile first. The byte checks rest on one layout: a 16-byte header, the
 * lump data, then a directory of 48-byte entries.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/base/TaggedMemory.h"
#include "game/resources/RFFCipher.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/game/GameTestSupport.h"

namespace {

// Builds a little-endian value from its highest byte down, so the bytes 10 00 00 00 give 16. The
// cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the bits already
// gathered. Four bytes must exist at the offset.
uint32_t U32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; i--) {
    value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
  }
  return value;
}

// The scripts are read through the package file system, which serves loose files in
// developer mode.
class TrovTest : public qenGameTest::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    cvarDeveloper.Set("1");
  }

  std::string Run(const std::string& command) {
    // Clearing first limits the result to this command's output. The lines are joined as they are,
    // so the newlines in the expected texts come from the messages themselves.
    qenGameTest::Printed().clear();
    Cmd_Execute(command.c_str());
    std::string out;
    for (const auto& line : qenGameTest::Printed()) {
      out += line.text;
    }
    return out;
  }
  std::string Read(const std::string& name) { return qenTest::ReadFileText(m_base.Path() / name); }
  bool Exists(const std::string& name) { return std::filesystem::exists(m_base.Path() / name); }
  std::string Base(const std::string& name) { return BuildBasePath(name.c_str()).c_str(); }
  std::string Lump(const char* name) {
    const void* data = g_cRFF.GetDataFromName(name, qenMemory::StaticHeap());
    // The explicit length keeps zero bytes inside a lump, which the SFX lump has, and makes an
    // empty lump an empty string.
    return std::string(static_cast<const char*>(data), g_cRFF.FileLength(name));
  }
};

TEST_F(TrovTest, WithoutArgumentsItPrintsItsBanner) {
  const std::string dashes(101, '-');
  EXPECT_EQ(Run("trov"), dashes + "\n Trov Resource Builder (EX Edition)\n" +
                             " Syntax: trov <filename.rff> <RFS file 1>, <RFS file 2> ...\n" + dashes + "\n");
}

TEST_F(TrovTest, WritesAnArchiveTheManagerReadsBack) {
  m_base.Write("src/sounds/gun.raw", "bang bang");
  m_base.Write("src/longname9.dat", std::string(300, 'L'));
  m_base.Write("src/empty.txt", "");
  // The script mixes keyword case, hexadecimal and decimal ids, and a lump without an id. The data
  // line gives five 4-byte numbers and a 12-byte name field: 20 + 12 = 32 bytes.
  m_base.Write("src/list.rfs",
               "// lumps of the test\n"
               "resource \"sounds/gun.raw\" as 0x10\n"
               "RESOURCE \"longname9.dat\" AS 12\n"
               "Resource \"missing.raw\" As 99\n"
               "resource \"empty.txt\"\n"
               "data \"defs/gun.sfx\" as 10: 80, 0, 0x20, 1, -1, \"GUNSAMPLE12\"\n");

  const std::string out = Run("trov out src/list.rfs");
  EXPECT_EQ(out, "Finished writing RFF file\n");
  ASSERT_TRUE(Exists("out.rff"));
  EXPECT_FALSE(Exists("out.rff.tmp"));

  const std::string bytes = Read("out.rff");
  EXPECT_EQ(bytes.substr(0, 8), std::string("RFF\x1a\x01\x03\x00\x00", 8));
  // The sum is 341, so the directory starts at 16 + 341 = 357 and the file ends at 357 + 4 * 48 =
  // 549.
  const uint32_t lumpBytes = 9 + 300 + 0 + 32;
  EXPECT_EQ(U32(bytes, 8), 16 + lumpBytes);
  EXPECT_EQ(U32(bytes, 12), 4u);
  EXPECT_EQ(bytes.size(), 16 + lumpBytes + 4 * 48);

  // The directory, deciphered: names cut to 7 and upper-cased, flags 0x10, ids.
  std::string directory = bytes.substr(U32(bytes, 8));
  // The directory's own offset is the third argument, so it has to be read from the header before
  // the entries can be deciphered.
  qenRFFCipher::Decipher(reinterpret_cast<uint8_t*>(directory.data()), directory.size(), U32(bytes, 8));
  struct row_t {
    const char* name;
    const char* extension;
    uint32_t offset, size;
    int32_t id;
  };
  // Each offset is the previous one plus the previous size: 16 + 9 = 25, 25 + 300 = 325. The empty
  // lump adds nothing, so GUN.SFX shares offset 325 with it. A lump without "as" gets id -1, and
  // missing.raw has no row.
  const row_t rows[] = {{"GUN", "RAW", 16, 9, 16},
                        {"LONGNAM", "DAT", 25, 300, 12},
                        {"EMPTY", "TXT", 325, 0, -1},
                        {"GUN", "SFX", 325, 32, 10}};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(rows[i].name);
    const std::string entry = directory.substr(i * 48, 48);
    EXPECT_EQ(entry.substr(0, 16), std::string(16, '\0'));
    EXPECT_EQ(U32(entry, 16), rows[i].offset);
    EXPECT_EQ(U32(entry, 20), rows[i].size);
    EXPECT_EQ(entry.substr(24, 8), std::string(8, '\0'));
    EXPECT_EQ(entry[32], 0x10);
    EXPECT_EQ(entry.substr(33, 3), rows[i].extension);
    EXPECT_EQ(std::string(entry.c_str() + 36), rows[i].name);
    EXPECT_EQ(entry[43], '\0');
    EXPECT_EQ(static_cast<int32_t>(U32(entry, 44)), rows[i].id);
  }

  // Read back through the manager.
  g_cRFF.AddFile("out.rff");
  // The lower-case name finds the upper-cased entry, while the long name below has to be asked for
  // in its cut form.
  EXPECT_EQ(Lump("gun.raw"), "bang bang");
  EXPECT_EQ(Lump("LONGNAM.DAT"), std::string(300, 'L'));
  EXPECT_EQ(Lump("EMPTY.TXT"), "");
  std::string sfx = Lump("GUN.SFX");
  ASSERT_EQ(sfx.size(), 32u);
  EXPECT_EQ(U32(sfx, 0), 80u);
  EXPECT_EQ(U32(sfx, 8), 0x20u);
  EXPECT_EQ(U32(sfx, 12), 1u);
  // The 11 letters of the script's name arrive as 9, and zeros fill the rest of the 12-byte field.
  EXPECT_EQ(sfx.substr(20), std::string("GUNSAMPLE\0\0\0", 12));
  EXPECT_EQ(g_cRFF.GetLumpInfoFromNameSpace(10, qenSkarnRFF::RFF_SFX)->size, 32u);
}

TEST_F(TrovTest, WarningsOfTheBuild) {
  m_base.Write("a/abcdefghijk.raw", "eleven");
  // Two spellings of one name with different contents, so the lookup at the end shows which lump
  // wins.
  m_base.Write("a/x.raw", "x");
  m_base.Write("a/X.RAW", "X");
  m_base.Write("a/warn.rfs",
               "as 5\n"
               "resource \"nothere.raw\"\n"
               "resource \"abcdefghijk.raw\"\n"
               "data \"abcdefghijk.sfx\" as 1: 1, 2, 3, 4, 5, \"S\"\n"
               "resource \"x.raw\"\n"
               "resource \"X.RAW\"\n");
  const std::string out = Run("trov built a/warn.rfs a/none.rfs");
  // The missing second script is reported before any message from the first, so scripts are
  // located before they are parsed. "as 1" gets the same message as "as 5" because the lumps
  // before it were missing or refused, which leaves no lump to number.
  const std::string expected = "Unable to locate or open " + Base("a/none.rfs") + "\n" +
                               "\"as 5\" comes before any lump; ignored\n" + "Unable to locate " +
                               Base("a\\nothere.raw") + "\n" + Base("a\\abcdefghijk.raw") +
                               " exceeds 11 characters; cannot add\n" +
                               "abcdefghijk.sfx exceeds 11 characters; cannot add\n" +
                               "\"as 1\" comes before any lump; ignored\n" + Base("a\\X.RAW") +
                               " is stored as X.RAW like " + Base("a\\x.raw") +
                               "; only the later one will be found\n" + "Finished writing RFF file\n";
  EXPECT_EQ(out, expected);
  g_cRFF.AddFile("built.rff");
  EXPECT_EQ(Lump("X.RAW"), "X");
}

TEST_F(TrovTest, AFailedBuildLeavesNoFileAndKeepsTheOldArchive) {
  m_base.Write("old.rff", "old archive");
  m_base.Write("nothing.rfs", "resource \"missing.raw\"\n");
  // This script and its lump are valid, so in the refusals below the path alone decides the
  // outcome.
  m_base.Write("gone.rfs", "resource \"gone.raw\"\n");
  m_base.Write("gone.raw", "soon gone");

  EXPECT_EQ(Run("trov old"), "No RFS files specified\n");
  // The text is searched for instead of compared whole, which leaves room for a message about
  // missing.raw beside it.
  EXPECT_EQ(Run("trov old nothing.rfs").find("No lumps were added to RFF file\n") != std::string::npos, true);
  EXPECT_EQ(Read("old.rff"), "old archive");
  EXPECT_FALSE(Exists("old.rff.tmp"));

  // Names that would leave the base folder are refused.
  EXPECT_EQ(Run("trov ../escape.rff gone.rfs"), "Unable to create " + Base("../escape.rff") + "\n");
  EXPECT_FALSE(std::filesystem::exists(m_base.Path().parent_path() / "escape.rff"));
  EXPECT_EQ(Run("trov /tmp/abs gone.rfs"), "Unable to create " + Base("/tmp/abs.rff") + "\n");
  // A refused script counts as no script, so the build stops with the same message as a command
  // line that names none.
  EXPECT_EQ(Run("trov x ../gone.rfs"), "Unable to locate or open " + Base("../gone.rfs") + "\nNo RFS files specified\n");
}

}  // namespace
