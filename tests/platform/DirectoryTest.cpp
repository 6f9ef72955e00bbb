/*
 * Runs the global file service against real temporary trees: reading a folder entry by entry,
 * listing and searching recursively, and deleting a folder's files. The service holds one open
 * iteration, so order matters: OpenDirectory, then reads and seeks, then CloseDirectory before the
 * next open. Recursive results are paths relative to the base folder and are sorted for comparing
 * where the file system decides their order. Two tests go below the service, to the directory
 * object from the factory and to an entry type.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/platform/Directory.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/platform/windows/FileWindows.h"
#include "tests/support/QenTest.h"

namespace {

qenPlatformFile& Files() { return *qenPlatform::cFile; }

std::vector<std::string> ToVector(const qenArray<qenStr>& list) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < list.Length(); i++) {
    out.push_back(list[i].c_str());
  }
  return out;
}

// Takes its argument by value, so the caller's list keeps its order; the FindFiles test compares a
// sorted copy and still checks positions in the original.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// a.ini, c.txt, .hidden.ini, sub/b.ini, sub/deeper/d.ini, .git/x.ini
void MakeTree(const qenTest::TempDir& dir) {
  dir.Write("a.ini", "1");
  dir.Write("c.txt", "2");
  dir.Write(".hidden.ini", "3");
  dir.Write("sub/b.ini", "4");
  dir.Write("sub/deeper/d.ini", "5");
  // Matches .ini like the others, yet no listing may return it: dot folders are not entered, while
  // the dot file .hidden.ini is reported.
  dir.Write(".git/x.ini", "6");
}

std::string Warnings;

void CaptureConsole(const qenColor_t&, const char* text) { Warnings += text; }

class qenPlatformDirectoryTest : public testing::Test {
 protected:
  void TearDown() override { qenPlatform::ResetFile(); }
};

}  // namespace

TEST_F(qenPlatformDirectoryTest, IterationPositionsAndNames) {
  qenTest::TempDir dir;
  dir.Write("one", "");
  dir.Write("two", "");
  ASSERT_TRUE(Files().OpenDirectory(dir.Str().c_str()));
  // The position counts the entries already read: 0 after opening, 1 to 4 while reading the four
  // entries, and -1 once a read has found the end.
  EXPECT_EQ(Files().TellDirectory(), 0);
  std::vector<std::string> names;
  while (Files().ReadDirectory()) {
    names.push_back(Files().GetEntryName().c_str());
    EXPECT_EQ(Files().TellDirectory(), int(names.size()));
  }
  EXPECT_EQ(Files().TellDirectory(), -1);
  EXPECT_STREQ(Files().GetEntryName().c_str(), "");
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{".", "..", "one", "two"}));

  // Back to the start, then to the second entry: the next read gives the third.
  EXPECT_TRUE(Files().RewindDirectory());
  EXPECT_EQ(Files().TellDirectory(), 0);
  EXPECT_TRUE(Files().SeekDirectory(2));
  EXPECT_EQ(Files().TellDirectory(), 2);
  ASSERT_TRUE(Files().ReadDirectory());
  EXPECT_STREQ(Files().GetEntryName().c_str(), names[2].c_str());
  // A refused seek leaves the position at 3. The value -1, which TellDirectory gives at the end,
  // is accepted, so a saved end position can be restored.
  EXPECT_FALSE(Files().SeekDirectory(-5));
  EXPECT_EQ(Files().TellDirectory(), 3);
  EXPECT_TRUE(Files().SeekDirectory(-1));
  EXPECT_EQ(Files().TellDirectory(), -1);
  EXPECT_FALSE(Files().ReadDirectory());
  EXPECT_TRUE(Files().CloseDirectory());
  EXPECT_FALSE(Files().CloseDirectory());  // nothing open
}

TEST_F(qenPlatformDirectoryTest, OneIterationAtATime) {
  qenTest::TempDir dir;
  ASSERT_TRUE(Files().OpenDirectory(dir.Str().c_str()));
  {
    // Gathers the conditions of failed assertions until its block ends. The second open trips one,
    // yet a single close below still succeeds.
    qenTest::AssertionCapture capture;
    Files().OpenDirectory(dir.Str().c_str());
    EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"!m_bDirectoryOpened"});
  }
  EXPECT_TRUE(Files().CloseDirectory());
  qenTest::AssertionCapture capture;
  EXPECT_FALSE(Files().ReadDirectory());
  EXPECT_EQ(Files().TellDirectory(), -1);
  EXPECT_EQ(capture.Conditions(), (std::vector<std::string>{"m_bDirectoryOpened", "m_bDirectoryOpened"}));
}

TEST_F(qenPlatformDirectoryTest, OpenFailsForMissingFileAndEmptyPaths) {
  qenTest::TempDir dir;
  const std::string file = dir.Write("f", "x");
  for (const std::string& path : {dir.Str() + "/missing", file, std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(Files().OpenDirectory(path.c_str()));
  }
  // A failed open leaves nothing open: the next one needs no close.
  EXPECT_TRUE(Files().OpenDirectory((dir.Str() + "\\").c_str()));
  EXPECT_TRUE(Files().CloseDirectory());
}

TEST_F(qenPlatformDirectoryTest, DirectoryObjectFromTheFactory) {
  qenTest::TempDir dir;
  dir.Write("only", "");
  ASSERT_NE(qenPlatformDirectoryFactoryBase::pInstance, nullptr);
  qenPlatformDirectory* directory = qenPlatformDirectoryFactoryBase::CreateDirectoryObject();
  ASSERT_NE(directory, nullptr);
  EXPECT_FALSE(directory->Open(nullptr));
  ASSERT_TRUE(directory->Open(dir.Str().c_str()));
  int count = 0;
  while (qenPlatformDirEntry* entry = directory->NextEntry()) {
    EXPECT_NE(entry->GetName()[0], 0);
    count++;
  }
  EXPECT_EQ(count, 3);
  EXPECT_EQ(directory->NextEntry(), nullptr);
  EXPECT_EQ(directory->Close(), 0);
}

TEST_F(qenPlatformDirectoryTest, FolderPathsBeyondTheLimitFailWithAMessage) {
  qenTest::TempDir dir;
  std::string path = dir.Str();
  // Adds 51 characters a round, one level at a time since MakeDirectory doesn't create missing
  // parents. The path ends up between 301 and 351 characters long and exists on disk, so only its
  // length can make the open fail.
  while (path.size() <= 300) {
    path += "/" + std::string(50, 'n');
    ASSERT_TRUE(Files().MakeDirectory(path.c_str()));
  }
  Warnings.clear();
  qenPlatform::consoleSinkFn_t previous = qenPlatform::SetConsoleSink(CaptureConsole);
  EXPECT_FALSE(Files().OpenDirectory(path.c_str()));
  qenArray<qenStr> found;
  Files().ListFilesRecursive(found, "", (path + "/").c_str());
  qenPlatform::SetConsoleSink(previous);
  EXPECT_TRUE(found.IsEmpty());
  EXPECT_NE(Warnings.find("qenPlatformDirectoryWindows::Open: the folder path is longer than 259 characters"),
            std::string::npos)
      << Warnings;
}

TEST_F(qenPlatformDirectoryTest, EntryNamesAreBounded) {
  qenPlatformDirEntryWindows entry;
  // A name can have at most 259 characters; one more is refused and leaves the name empty instead
  // of cut short.
  EXPECT_TRUE(entry.SetName(std::string(259, 'a').c_str()));
  EXPECT_EQ(std::string(entry.GetName()).size(), 259u);
  EXPECT_FALSE(entry.SetName(std::string(260, 'a').c_str()));
  EXPECT_STREQ(entry.GetName(), "");
}

TEST_F(qenPlatformDirectoryTest, FindFilesContainsAndPrefix) {
  qenTest::TempDir dir;
  MakeTree(dir);
  const std::string base = dir.Str() + "/";
  qenArray<qenStr> found;
  // The last argument picks the match: 0 accepts the text inside the path, 1 only at the start of
  // the path relative to the base, and 2 yields nothing.
  Files().FindFiles(found, ".ini", base.c_str(), 0);
  const std::vector<std::string> list = ToVector(found);
  ASSERT_EQ(Sorted(list),
            (std::vector<std::string>{".hidden.ini", "a.ini", "sub/b.ini", "sub/deeper/d.ini"}));
  // Breadth-first: the top folder's files, then sub's, then deeper's.
  EXPECT_EQ(list[2], "sub/b.ini");
  EXPECT_EQ(list[3], "sub/deeper/d.ini");

  qenArray<qenStr> prefixed;
  Files().FindFiles(prefixed, "sub/", (dir.Str() + "\\").c_str(), 1);
  EXPECT_EQ(ToVector(prefixed), (std::vector<std::string>{"sub/b.ini", "sub/deeper/d.ini"}));

  // One array serves four searches that must add nothing: empty text, match mode 2, a missing base
  // folder and text in the wrong case.
  qenArray<qenStr> none;
  Files().FindFiles(none, "", base.c_str(), 0);
  Files().FindFiles(none, "ini", base.c_str(), 2);
  Files().FindFiles(none, "ini", (base + "missing/").c_str(), 0);
  Files().FindFiles(none, ".INI", base.c_str(), 0);  // case counts
  EXPECT_TRUE(none.IsEmpty());

  // Appends without clearing.
  Files().FindFiles(found, "c.txt", base.c_str(), 1);
  EXPECT_EQ(found.Length(), 5u);
}

TEST_F(qenPlatformDirectoryTest, ListFilesRecursive) {
  qenTest::TempDir dir;
  MakeTree(dir);
  const std::string base = dir.Str() + "/";
  qenArray<qenStr> all;
  Files().ListFilesRecursive(all, "", base.c_str());
  EXPECT_EQ(Sorted(ToVector(all)),
            (std::vector<std::string>{".hidden.ini", "a.ini", "c.txt", "sub/b.ini", "sub/deeper/d.ini"}));
  qenArray<qenStr> below;
  // The start folder is put in front of the results as written, backslash included, while levels
  // entered below it are joined with a slash.
  Files().ListFilesRecursive(below, "sub\\", base.c_str());
  EXPECT_EQ(Sorted(ToVector(below)), (std::vector<std::string>{"sub\\b.ini", "sub\\deeper/d.ini"}));
}

TEST_F(qenPlatformDirectoryTest, DeleteDirectoryFilesKeepsFolders) {
  qenTest::TempDir dir;
  MakeTree(dir);
  // Removes only files lying directly in the folder, here a.ini, c.txt and .hidden.ini; those in
  // subfolders stay.
  Files().DeleteDirectoryFiles(dir.Str().c_str());
  qenArray<qenStr> left;
  Files().ListFilesRecursive(left, "", (dir.Str() + "/").c_str());
  EXPECT_EQ(Sorted(ToVector(left)), (std::vector<std::string>{"sub/b.ini", "sub/deeper/d.ini"}));
  // Needs its own check, because the listing above does not enter .git.
  EXPECT_TRUE(Files().FileExists((dir.Str() + "/.git/x.ini").c_str()));
  Files().DeleteDirectoryFiles((dir.Str() + "/missing").c_str());  // nothing to do
}

TEST_F(qenPlatformDirectoryTest, FolderNamesIgnoreCaseWhenMissing) {
  qenTest::TempDir dir;
  dir.Write("Sub/file", "");
  // No folder is spelled SUB, so the lookup falls back to Sub.
  ASSERT_TRUE(Files().OpenDirectory((dir.Str() + "/SUB").c_str()));
  std::vector<std::string> names;
  while (Files().ReadDirectory()) {
    names.push_back(Files().GetEntryName().c_str());
  }
  EXPECT_TRUE(Files().CloseDirectory());
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{".", "..", "file"}));
}
