/*
 * Checks how path text is split into volume, directories, name and extension, and how those parts
 * are written back. Input may use either separator, while the full path comes out with
 * backslashes. The volume is kept bare, such as "C" or "server", and gets its colon or leading
 * backslashes only when written. Most cases are table rows, with the input traced so that a
 * failure names its row.
 */
#include "engine/common/FilePath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/QenTest.h"

namespace {

// Copies the directory list into standard strings, which gtest can compare and print as a whole.
std::vector<std::string> Directories(const qenFilePath& path) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < path.GetDirectories().Length(); i++) {
    out.push_back(path.GetDirectories()[i].c_str());
  }
  return out;
}

}  // namespace

TEST(qenFilePathTest, DefaultPath) {
  qenFilePath path;
  EXPECT_TRUE(path.IsRelative());
  EXPECT_FALSE(path.HasExtension());
  EXPECT_TRUE(path.GetDirectories().IsEmpty());
  EXPECT_EQ(path.GetDirectories().Granularity(), 64u);
  EXPECT_STREQ(path.GetFullPath().c_str(), "");
}

TEST(qenFilePathTest, SplitsPaths) {
  struct row_t {
    const char* input;
    const char* volume;
    std::vector<std::string> directories;
    const char* name;
    const char* extension;
    // Kept apart from the extension text because "file." has an extension that is empty: the flag
    // is what preserves the final dot when the path is written back.
    bool hasExtension;
    // Depends on a separator at the root and not on the volume: "C:file.txt" names a volume but is
    // still relative.
    bool relative;
    const char* fullPath;
  };
  // Only the last dot of the last component splits off an extension, so "c.tar.gz" gives "c.tar"
  // and "gz", and the dot in "dir.old/file" doesn't count. A dot that begins the name doesn't
  // split either, so ".cfg" is all name. Repeated separators inside a path collapse into one.
  const row_t rows[] = {
      {"C:\\Users\\x\\file.txt", "C", {"Users", "x"}, "file", "txt", true, false, "C:\\Users\\x\\file.txt"},
      {"\\\\server\\share\\a.b", "server", {"share"}, "a", "b", true, false, "\\\\server\\share\\a.b"},
      {"dir/.hidden", "", {"dir"}, ".hidden", "", false, true, "dir\\.hidden"},
      {".cfg", "", {}, ".cfg", "", false, true, ".cfg"},
      {"dir.old/file", "", {"dir.old"}, "file", "", false, true, "dir.old\\file"},
      {"file.", "", {}, "file", "", true, true, "file."},
      {"\\file.txt", "", {}, "file", "txt", true, false, "\\file.txt"},
      {"C:file.txt", "C", {}, "file", "txt", true, true, "C:file.txt"},
      {"\\\\server", "", {}, "server", "", false, true, "server"},
      // A loose file under a share's base folder, as a join of this platform writes it.
      {"//server/share//skarn/shot0001.png",
       "server",
       {"share", "skarn"},
       "shot0001",
       "png",
       true,
       false,
       "\\\\server\\share\\skarn\\shot0001.png"},
      {"/a//b/c.tar.gz", "", {"a", "b"}, "c.tar", "gz", true, false, "\\a\\b\\c.tar.gz"},
      {"\\\\?\\Volume{12345678-1234-1234-1234-123456789abc}\\dir\\f.x",
       "Volume{12345678-1234-1234-1234-123456789abc}",
       {"dir"},
       "f",
       "x",
       true,
       false,
       "\\\\?\\Volume{12345678-1234-1234-1234-123456789abc}\\dir\\f.x"},
      // A single relative component stays a directory.
      {"saves\\x.sav", "", {"saves"}, "x", "sav", true, true, "saves\\x.sav"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.input);
    const qenFilePath path{qenStr(row.input)};
    EXPECT_STREQ(path.GetVolume().c_str(), row.volume);
    EXPECT_EQ(Directories(path), row.directories);
    EXPECT_STREQ(path.GetName().c_str(), row.name);
    EXPECT_STREQ(path.GetExtension().c_str(), row.extension);
    EXPECT_EQ(path.HasExtension(), row.hasExtension);
    EXPECT_EQ(path.IsRelative(), row.relative);
    EXPECT_STREQ(path.GetFullPath().c_str(), row.fullPath);
  }
}

TEST(qenFilePathTest, ToStringFlags) {
  const qenFilePath path{qenStr("C:\\Users\\x\\file.txt")};
  struct row_t {
    uint32_t flags;
    const char* expected;
  };
  // ToString writes directories without the file name. With no flags an absolute path still starts
  // with a separator but loses its volume. If both separator flags are given, the backslash wins.
  const row_t rows[] = {
      {0, "\\Users\\x"},
      {qenFilePath::WITH_VOLUME, "C:\\Users\\x"},
      {qenFilePath::WITH_VOLUME | qenFilePath::SLASH, "C:/Users/x"},
      {qenFilePath::WITH_VOLUME | qenFilePath::WITH_TRAILING_SEPARATOR | qenFilePath::SLASH, "C:/Users/x/"},
      {qenFilePath::SLASH | qenFilePath::BACKSLASH, "\\Users\\x"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.flags);
    EXPECT_STREQ(path.ToString(row.flags).c_str(), row.expected);
  }
  EXPECT_STREQ(qenFilePath(qenStr("\\\\server\\share\\a.b")).ToString(qenFilePath::WITH_VOLUME).c_str(),
               "\\\\server\\share");
  EXPECT_STREQ(path.GetFileName().c_str(), "file.txt");
}

TEST(qenFilePathTest, JoinsDirectoryAndFileName) {
  struct row_t {
    const char* directory;
    const char* file;
    const char* fullPath;
  };
  // The whole first argument is taken as directories, so ".local" at its end does not become a
  // file name. A trailing separator makes no difference, and an empty directory leaves just the
  // name.
  const row_t rows[] = {
      {"D:\\games", "save.sav", "D:\\games\\save.sav"},
      {"D:/games/", "save.sav", "D:\\games\\save.sav"},
      {"/home/u/.local", "qenengine.cfg", "\\home\\u\\.local\\qenengine.cfg"},
      {"saves", "x.sav", "saves\\x.sav"},
      {"", "name", "name"},
      // A base folder on a share and a loose file under it, either separator.
      {"\\\\server\\share\\skarn", "shot0001.png", "\\\\server\\share\\skarn\\shot0001.png"},
      {"//server/share/skarn/", "shot0001.png", "\\\\server\\share\\skarn\\shot0001.png"},
      {"\\\\server\\share", "x.ini", "\\\\server\\share\\x.ini"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.directory);
    EXPECT_STREQ(qenFilePath(qenStr(row.directory), qenStr(row.file)).GetFullPath().c_str(), row.fullPath);
  }
}

TEST(qenFilePathTest, JoinAssertsOnAFileNameWithDirectories) {
  // Has to exist before the path is built, since the assertion is raised inside the constructor.
  qenTest::AssertionCapture capture;
  qenFilePath path(qenStr("D:\\games"), qenStr("sub\\save.sav"));
  ASSERT_EQ(capture.Count(), 1u);
  // Compares the text of the asserted expression, so renaming those variables in the constructor
  // breaks this test.
  EXPECT_EQ(capture.Conditions()[0], "voltmp.IsEmpty() && pathtmp.IsEmpty()");
}

TEST(qenFilePathTest, ClearAndVolumeText) {
  qenFilePath path{qenStr("C:\\a\\b.c")};
  // The path was absolute and had an extension, so this shows that Clear resets the flags along
  // with the text.
  path.Clear();
  EXPECT_TRUE(path.IsRelative());
  EXPECT_FALSE(path.HasExtension());
  EXPECT_STREQ(path.GetFullPath().c_str(), "");
  EXPECT_STREQ(qenFilePath::VolumeToString(qenStr("")).c_str(), "");
  // The volume text decides its written form: the drive letter gets a colon, the server name two
  // leading backslashes, and an empty volume stays empty.
  EXPECT_STREQ(qenFilePath::VolumeToString(qenStr("C")).c_str(), "C:");
  EXPECT_STREQ(qenFilePath::VolumeToString(qenStr("server")).c_str(), "\\\\server");
}
