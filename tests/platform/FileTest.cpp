/*
 * Exercises the global file service on real files in temporary folders: whole-file reads, handles,
 * moves, copies, attributes, sharing between handles and path translation. Open calls return a
 * handle the caller owns, and closing it by deletion is what lets a conflicting open succeed
 * afterwards. For failures that ordinary files don't produce, qenFailingFile wraps the default
 * service and hands out qenFailingHandle objects, over which the inherited ReadFile,
 * ReadFileIntoBuffer and CopyFile then run. One test uses a global object destroyed very late, in
 * a child process, to show that handles and lookups still work during exit.
 */
#include "engine/platform/services/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "engine/platform/windows/FileWindows.h"
#include "tests/support/QenTest.h"

namespace {

qenPlatformFile& Files() { return *qenPlatform::cFile; }

std::string Slurp(const std::string& path) { return qenTest::ReadFileText(path); }

// Forwards to the real service; the handles it opens for reading report one byte more
// than the file holds, and those it opens for writing fail every write.
class qenFailingHandle final : public qenFileHandle {
 public:
  qenFailingHandle(qenFileHandle* inner, bool failWrites) : m_inner(inner), m_bFailWrites(failWrites) {}
  int64_t Tell() override { return m_inner->Tell(); }
  bool Seek(uint64_t position) override { return m_inner->Seek(position); }
  bool SeekFromEnd(int64_t offset) override { return m_inner->SeekFromEnd(offset); }
  bool Read(void* buffer, uint64_t count) override { return m_inner->Read(buffer, count); }
  bool Write(const void* buffer, uint64_t count) override {
    return !m_bFailWrites && m_inner->Write(buffer, count);
  }
  bool Printf(const char*, ...) override { return false; }
  // For a file of 5 bytes opened for reading this gives 6. Whoever then asks for 6 bytes gets a
  // failed Read, as Read succeeds only when the full count is there.
  int64_t Length() override { return m_inner->Length() + (m_bFailWrites ? 0 : 1); }

 private:
  std::unique_ptr<qenFileHandle> m_inner;
  bool m_bFailWrites;
};

class qenFailingFile final : public qenPlatformFile {
 public:
  // Bound to DefaultFile() and not to cFile, so forwarding can't loop back here when this object
  // is itself installed as cFile, as the last test does.
  qenPlatformFile& real = *qenPlatform::DefaultFile();
  bool FileExists(const char* p) override { return real.FileExists(p); }
  int64_t FileSize(const char* p) override { return real.FileSize(p); }
  bool RemoveFile(const char* p) override { return real.RemoveFile(p); }
  bool IsReadOnly(const char* p) override { return real.IsReadOnly(p); }
  bool SetReadOnly(const char* p, bool r) override { return real.SetReadOnly(p, r); }
  qenFileStat_t Stat(const char* p) override { return real.Stat(p); }
  qenFileHandle* OpenFileRead(const char* p, bool s) override {
    qenFileHandle* inner = real.OpenFileRead(p, s);
    return inner ? new qenFailingHandle(inner, false) : nullptr;
  }
  qenFileHandle* OpenFileWrite(const char* p, bool a) override {
    qenFileHandle* inner = real.OpenFileWrite(p, a);
    return inner ? new qenFailingHandle(inner, true) : nullptr;
  }
  bool DirectoryExists(const char* p) override { return real.DirectoryExists(p); }
  bool MakeDirectory(const char* p) override { return real.MakeDirectory(p); }
  bool RemoveDirectory(const char* p) override { return real.RemoveDirectory(p); }
  bool OpenDirectory(const char* p) override { return real.OpenDirectory(p); }
  bool ReadDirectory() override { return real.ReadDirectory(); }
  bool CloseDirectory() override { return real.CloseDirectory(); }
  qenStr GetEntryName() override { return real.GetEntryName(); }
  bool RewindDirectory() override { return real.RewindDirectory(); }
  int TellDirectory() override { return real.TellDirectory(); }
  bool SeekDirectory(int p) override { return real.SeekDirectory(p); }
  void DeleteDirectoryFiles(const char* p) override { real.DeleteDirectoryFiles(p); }
  void FindFiles(qenArray<qenStr>& o, const char* p, const char* b, int m) override { real.FindFiles(o, p, b, m); }
  void ListFilesRecursive(qenArray<qenStr>& o, const char* r, const char* b) override {
    real.ListFilesRecursive(o, r, b);
  }
  bool MoveFile(const char* n, const char* e) override { return real.MoveFile(n, e); }
};

}  // namespace

TEST(qenPlatformFileTest, ReadFileWholeEmptyAndMissing) {
  qenTest::TempDir dir;
  const std::string full = dir.Write("full.bin", std::string("ab\0cd", 5));
  const std::string empty = dir.Write("empty.txt", "");

  // The non-null start value shows that ReadFile sets the pointer itself in all three cases: to a
  // block for content, to null for an empty or missing file.
  char* data = reinterpret_cast<char*>(1);
  ASSERT_EQ(Files().ReadFile(full.c_str(), &data), 5);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, 5), std::string("ab\0cd", 5));
  // The block has one zero byte after the content, not counted in the returned 5. It belongs to
  // the caller, who releases it with free().
  EXPECT_EQ(data[5], 0);
  free(data);

  data = reinterpret_cast<char*>(1);
  EXPECT_EQ(Files().ReadFile(empty.c_str(), &data), 0);
  EXPECT_EQ(data, nullptr);
  data = reinterpret_cast<char*>(1);
  EXPECT_EQ(Files().ReadFile((dir.Str() + "/missing").c_str(), &data), -1);
  EXPECT_EQ(data, nullptr);
}

TEST(qenPlatformFileTest, ReadFileIntoBufferKeepsHolderForEmptyAndMissing) {
  qenTest::TempDir dir;
  const std::string full = dir.Write("f.txt", "hello");
  const std::string empty = dir.Write("e.txt", "");
  std::unique_ptr<char[]> holder;
  ASSERT_EQ(Files().ReadFileIntoBuffer(full.c_str(), holder), 5);
  EXPECT_STREQ(holder.get(), "hello");
  const char* previous = holder.get();
  // Unlike ReadFile, which nulls its pointer, this keeps the old buffer for an empty or missing
  // file. The holder still reads "hello" after a return of 0, so callers have to look at the
  // return value first.
  EXPECT_EQ(Files().ReadFileIntoBuffer(empty.c_str(), holder), 0);
  EXPECT_EQ(holder.get(), previous);
  EXPECT_EQ(Files().ReadFileIntoBuffer((dir.Str() + "/none").c_str(), holder), -1);
  EXPECT_EQ(holder.get(), previous);
}

TEST(qenPlatformFileTest, FailedWholeFileReadsHandOverNothing) {
  qenTest::TempDir dir;
  const std::string path = dir.Write("f.txt", "hello");
  qenFailingFile failing;
  void* data = reinterpret_cast<void*>(1);
  // The block must not be handed over with -1: nobody would free it (LeakSanitizer checks).
  EXPECT_EQ(failing.ReadFile(path.c_str(), &data), -1);
  EXPECT_EQ(data, nullptr);
  std::unique_ptr<char[]> holder(new char[4]());
  // A file that opens but can't be read in full is a third case: the old buffer is given up and
  // the holder ends empty.
  EXPECT_EQ(failing.ReadFileIntoBuffer(path.c_str(), holder), -1);
  EXPECT_EQ(holder.get(), nullptr);
}

TEST(qenPlatformFileTest, HandleReadSeekTellLength) {
  qenTest::TempDir dir;
  const std::string path = dir.Write("f.bin", "0123456789");
  std::unique_ptr<qenFileHandle> file(Files().OpenFileRead(path.c_str()));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Tell(), 0);
  EXPECT_EQ(file->Length(), 10);
  EXPECT_EQ(file->Tell(), 0);
  char buffer[16] = {};
  EXPECT_TRUE(file->Seek(3));
  EXPECT_TRUE(file->Read(buffer, 4));
  EXPECT_STREQ(buffer, "3456");
  // Counts back from the end of the 10 bytes, to position 8. The read of 3 then fails instead of
  // reporting a partial success, while a read of 0 bytes succeeds.
  EXPECT_TRUE(file->SeekFromEnd(-2));
  EXPECT_EQ(file->Tell(), 8);
  EXPECT_FALSE(file->Read(buffer, 3));  // only two bytes remain
  EXPECT_TRUE(file->Read(buffer, 0));
  EXPECT_EQ(Files().OpenFileRead(dir.Str().c_str()), nullptr);  // a folder is no file
}

TEST(qenPlatformFileTest, OpenFileWriteTruncatesOrAppends) {
  qenTest::TempDir dir;
  const std::string path = dir.Str() + "/log.txt";
  {
    // The blocks close one handle before the next opens; a second writer on the same path would be
    // refused.
    std::unique_ptr<qenFileHandle> file(Files().OpenFileWrite(path.c_str(), true));  // missing: created
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Write("one", 3));
  }
  {
    std::unique_ptr<qenFileHandle> file(Files().OpenFileWrite(path.c_str(), true));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Tell(), 3);
    EXPECT_TRUE(file->Write("two", 3));
  }
  EXPECT_EQ(Slurp(path), "onetwo");
  {
    std::unique_ptr<qenFileHandle> file(Files().OpenFileWrite(path.c_str(), false));
    ASSERT_TRUE(file);
    EXPECT_EQ(Files().FileSize(path.c_str()), 0);  // truncated at once
  }
  EXPECT_EQ(Slurp(path), "");
}

TEST(qenPlatformFileTest, PrintfCutsAt2047Characters) {
  qenTest::TempDir dir;
  const std::string path = dir.Str() + "/p.txt";
  const std::string longText(3000, 'x');
  {
    std::unique_ptr<qenFileHandle> file(Files().OpenFileWrite(path.c_str()));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Printf("%d-%s|", 42, "ok"));
    // The limit holds per call: the 6 characters printed before don't count against these 2047.
    // The cut isn't reported, as the result is still true.
    EXPECT_TRUE(file->Printf("%s", longText.c_str()));
  }
  EXPECT_EQ(Slurp(path), "42-ok|" + std::string(2047, 'x'));
}

TEST(qenPlatformFileTest, PrintfOnSeveralThreadsKeepsEachText) {
  qenTest::TempDir dir;
  constexpr int LINES = 2000;
  // Both threads have their own file and handle, so mixed letters could only come from state
  // shared between Printf calls. A null handle skips the loop and shows up later as missing text.
  auto writer = [&dir](char letter) {
    std::unique_ptr<qenFileHandle> file(Files().OpenFileWrite((dir.Str() + "/" + letter).c_str()));
    for (int i = 0; i < LINES && file; i++) {
      file->Printf("%c%c%c%c\n", letter, letter, letter, letter);
    }
  };
  std::thread first(writer, 'a');
  std::thread second(writer, 'b');
  first.join();
  second.join();
  std::string expectedA, expectedB;
  for (int i = 0; i < LINES; i++) {
    expectedA += "aaaa\n";
    expectedB += "bbbb\n";
  }
  EXPECT_EQ(Slurp(dir.Str() + "/a"), expectedA);
  EXPECT_EQ(Slurp(dir.Str() + "/b"), expectedB);
}

TEST(qenPlatformFileTest, MoveFileRefusesAnExistingDestination) {
  qenTest::TempDir dir;
  const std::string a = dir.Write("a.txt", "A");
  const std::string b = dir.Write("b.txt", "B");
  // The destination comes first and the source second, as in CopyFile.
  EXPECT_FALSE(Files().MoveFile(b.c_str(), a.c_str()));
  EXPECT_FALSE(Files().MoveFile((dir.Str() + "/B.TXT").c_str(), a.c_str()));  // same name ignoring case
  EXPECT_EQ(Slurp(a), "A");
  EXPECT_EQ(Slurp(b), "B");
  const std::string c = dir.Str() + "/c.txt";
  EXPECT_TRUE(Files().MoveFile(c.c_str(), a.c_str()));
  EXPECT_FALSE(Files().FileExists(a.c_str()));
  EXPECT_EQ(Slurp(c), "A");
  EXPECT_FALSE(Files().MoveFile((dir.Str() + "/d.txt").c_str(), a.c_str()));  // source gone
}

TEST(qenPlatformFileTest, DirectoriesCreateRemoveAndExist) {
  qenTest::TempDir dir;
  const std::string sub = dir.Str() + "/sub";
  EXPECT_TRUE(Files().MakeDirectory(sub.c_str()));
  EXPECT_TRUE(Files().MakeDirectory(sub.c_str()));  // already there
  EXPECT_FALSE(Files().MakeDirectory((dir.Str() + "/x/y").c_str()));
  EXPECT_TRUE(Files().DirectoryExists(sub.c_str()));
  EXPECT_TRUE(Files().DirectoryExists(""));
  EXPECT_FALSE(Files().FileExists(sub.c_str()));
  EXPECT_EQ(Files().FileSize(sub.c_str()), 0);
  const qenFileStat_t stat = Files().Stat(sub.c_str());
  EXPECT_TRUE(stat.isDirectory);
  EXPECT_EQ(stat.size, 0);

  dir.Write("sub/f.txt", "data");
  EXPECT_FALSE(Files().RemoveDirectory(sub.c_str()));  // not empty
  EXPECT_TRUE(Files().RemoveFile((sub + "/f.txt").c_str()));
  EXPECT_TRUE(Files().RemoveDirectory(sub.c_str()));
  EXPECT_FALSE(Files().DirectoryExists(sub.c_str()));
  // Removing a folder that was never there counts as success; removing such a file does not.
  EXPECT_TRUE(Files().RemoveDirectory((dir.Str() + "/never").c_str()));
  EXPECT_FALSE(Files().RemoveFile((dir.Str() + "/never").c_str()));
}

TEST(qenPlatformFileTest, StatOfFilesAndMissingPaths) {
  qenTest::TempDir dir;
  const std::string path = dir.Write("f.txt", "12345");
  const qenFileStat_t stat = Files().Stat(path.c_str());
  EXPECT_EQ(stat.size, 5);
  EXPECT_FALSE(stat.isDirectory);
  EXPECT_FALSE(stat.isReadOnly);
  // A missing path gives the same three values as an empty writable file, so these fields alone
  // can't tell the two apart.
  const qenFileStat_t missing = Files().Stat((dir.Str() + "/none").c_str());
  EXPECT_EQ(missing.size, 0);
  EXPECT_FALSE(missing.isDirectory);
  EXPECT_FALSE(missing.isReadOnly);
  EXPECT_FALSE(Files().FileExists(""));
}

TEST(qenPlatformFileTest, ReadOnlyFilesRefuseWritesAndRemoval) {
  qenTest::TempDir dir;
  const std::string path = dir.Write("ro.txt", "keep");
  EXPECT_TRUE(Files().SetReadOnly(path.c_str(), true));
  EXPECT_TRUE(Files().IsReadOnly(path.c_str()));
  EXPECT_TRUE(Files().Stat(path.c_str()).isReadOnly);
  EXPECT_EQ(Files().OpenFileWrite(path.c_str()), nullptr);
  // On Linux, unlinking depends on the folder's permissions and not the file's, so the service has
  // to refuse this itself. The flag must be cleared before the removal below can succeed.
  EXPECT_FALSE(Files().RemoveFile(path.c_str()));
  EXPECT_EQ(Slurp(path), "keep");
  EXPECT_TRUE(Files().SetReadOnly(path.c_str(), false));
  EXPECT_FALSE(Files().IsReadOnly(path.c_str()));
  EXPECT_TRUE(Files().RemoveFile(path.c_str()));
  EXPECT_FALSE(Files().SetReadOnly(path.c_str(), true));  // gone
}

TEST(qenPlatformFileTest, CopyFileResults) {
  qenTest::TempDir dir;
  const std::string missing = dir.Str() + "/missing";
  const std::string dest = dir.Str() + "/dest";
  EXPECT_FALSE(Files().CopyFile(dest.c_str(), missing.c_str()));
  EXPECT_FALSE(Files().FileExists(dest.c_str()));

  const std::string empty = dir.Write("empty", "");
  EXPECT_TRUE(Files().CopyFile(dest.c_str(), empty.c_str()));
  EXPECT_TRUE(Files().FileExists(dest.c_str()));
  EXPECT_EQ(Files().FileSize(dest.c_str()), 0);

  // Larger than one transfer chunk, so the copy takes several steps.
  std::string big(qenPlatformFile::TRANSFER_CHUNK * 2 + 12345, '\0');
  for (size_t i = 0; i < big.size(); i++) {
    // The product repeats every 256 bytes and i >> 11 adds one per 2048, so neighbouring 2048-byte
    // blocks differ: byte 0 is 0, byte 256 is 0 again, byte 2048 is 1.
    big[i] = char(i * 131 + (i >> 11));
  }
  const std::string source = dir.Write("big", big);
  EXPECT_TRUE(Files().CopyFile(dest.c_str(), source.c_str()));
  EXPECT_EQ(Slurp(dest), big);

  // A file copied onto itself must not be truncated.
  EXPECT_FALSE(Files().CopyFile(source.c_str(), source.c_str()));
  EXPECT_EQ(Files().FileSize(source.c_str()), int64_t(big.size()));
}

TEST(qenPlatformFileTest, CopyFileReportsFailedTransfers) {
  qenTest::TempDir dir;
  const std::string source = dir.Write("src", "some bytes");
  // A device that refuses every write.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_FALSE(Files().CopyFile("/dev/full", source.c_str()));
  }
  // A source that ends before its reported length, and a destination that fails writes.
  qenFailingFile failing;
  // The source holds 10 bytes and reports 11, and the destination refuses writes. qenFailingFile
  // doesn't override CopyFile, so the inherited one runs over both faulty handles.
  EXPECT_FALSE(failing.CopyFile((dir.Str() + "/d1").c_str(), source.c_str()));
}

TEST(qenPlatformFileTest, OpenHandlesFollowTheSharingRule) {
  qenTest::TempDir dir;
  const std::string path = dir.Write("s.txt", "x");
  {
    std::unique_ptr<qenFileHandle> reader(Files().OpenFileRead(path.c_str()));
    std::unique_ptr<qenFileHandle> second(Files().OpenFileRead(path.c_str(), true));
    EXPECT_TRUE(reader && second);
    // Readers may share the file, but an open reader keeps writers out. An open writer, in turn,
    // keeps out readers and further writers, even with true passed as the second argument.
    EXPECT_EQ(Files().OpenFileWrite(path.c_str()), nullptr);
  }
  {
    std::unique_ptr<qenFileHandle> writer(Files().OpenFileWrite(path.c_str(), true));
    ASSERT_TRUE(writer);
    EXPECT_EQ(Files().OpenFileRead(path.c_str(), true), nullptr);
    EXPECT_EQ(Files().OpenFileWrite(path.c_str(), true), nullptr);
  }
  std::unique_ptr<qenFileHandle> again(Files().OpenFileWrite(path.c_str(), true));
  EXPECT_TRUE(again);
}

namespace {

// Destroyed after every static object of the engine: the file layer must still work then.
struct useAtExit_t {
  // A low init_priority means constructed early and therefore destroyed late; 101 is the lowest
  // number open to programs. That is how this handle is still open when objects without a priority
  // are gone.
  qenFileHandle* handle = nullptr;
  char path[4096] = {};
  ~useAtExit_t() {
    // The handle is closed before the lookup, and both must work this late. In a process that
    // never filled the object, the pointer is null and the path empty, so nothing happens.
    delete handle;
    if (path[0] != 0 && !qenPlatform::cFile->FileExists(path)) {
      // std::exit must not be called again while the process is already exiting, so _Exit sets the
      // code. 2 marks a failed lookup, apart from 1 for a failed open.
      std::_Exit(2);
    }
  }
} g_useAtExit __attribute__((init_priority(101)));

}  // namespace

TEST(qenPlatformFileTest, TheServiceStaysUsableWhileTheProcessEnds) {
  // The threadsafe style runs the test binary anew for the child, which repeats this body up to
  // EXPECT_EXIT with a folder of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  qenTest::TempDir dir;
  const std::string path = dir.Write("late.txt", "x");
  ASSERT_LT(path.size(), sizeof(g_useAtExit.path));
  // Only the child fills g_useAtExit. std::exit doesn't destroy local objects, so dir keeps
  // late.txt on disk until the global's destructor looks for it; code 0 then means the file was
  // opened and later still found.
  EXPECT_EXIT(
      {
        std::strcpy(g_useAtExit.path, path.c_str());
        g_useAtExit.handle = Files().OpenFileRead(path.c_str());
        std::exit(g_useAtExit.handle ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(qenPlatformFileTest, BackslashesAndSlashesBothSeparate) {
  qenTest::TempDir dir;
  // A path that names nothing on disk still gets its separators turned into slashes; null gives an
  // empty path just as empty text does.
  EXPECT_STREQ(Win32_Utf8ToWidePath("a\\b/c\\d.txt").c_str(), "a/b/c/d.txt");
  EXPECT_STREQ(Win32_Utf8ToWidePath("").c_str(), "");
  EXPECT_STREQ(Win32_Utf8ToWidePath(nullptr).c_str(), "");
  std::string windowsStyle = dir.Str() + "\\sub";
  EXPECT_TRUE(Files().MakeDirectory(windowsStyle.c_str()));
  {
    std::unique_ptr<qenFileHandle> file(Files().OpenFileWrite((windowsStyle + "\\f.txt").c_str()));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Write("hi", 2));
  }
  EXPECT_EQ(Slurp(dir.Str() + "/sub/f.txt"), "hi");
  EXPECT_TRUE(Files().FileExists((dir.Str() + "/sub\\f.txt").c_str()));
}

TEST(qenPlatformFileTest, LookupIgnoresCaseOnlyWhenTheExactNameIsMissing) {
  qenTest::TempDir dir;
  dir.Write("Data/Maps/E1M1.MAP", "map");
  dir.Write("Data/x.txt", "lower");
  dir.Write("Data/X.TXT", "upper");
  const std::string base = dir.Str() + "/";
  EXPECT_TRUE(Files().FileExists((base + "data/maps/e1m1.map").c_str()));
  EXPECT_TRUE(Files().DirectoryExists((base + "DATA\\MAPS").c_str()));
  EXPECT_EQ(Files().FileSize((base + "data\\MAPS\\e1m1.Map").c_str()), 3);
  char* text = nullptr;
  ASSERT_EQ(Files().ReadFile((base + "DATA/MAPS/E1M1.map").c_str(), &text), 3);
  EXPECT_STREQ(text, "map");
  free(text);
  // An exact name wins; among case variants the first in byte order.
  EXPECT_EQ(Slurp(Win32_Utf8ToWidePath((base + "Data/x.txt").c_str()).c_str()), "lower");
  EXPECT_EQ(Slurp(Win32_Utf8ToWidePath((base + "Data/X.TXT").c_str()).c_str()), "upper");
  // Nothing matches data/x.Txt exactly: data resolves to Data, then X.TXT is taken before x.txt,
  // as 'X' is 0x58 and 'x' is 0x78.
  EXPECT_EQ(Slurp(Win32_Utf8ToWidePath((base + "data/x.Txt").c_str()).c_str()), "upper");
  // A leading pair stays as it is (a share where the system has them; the root on Linux).
  EXPECT_EQ(std::string(Win32_Utf8ToWidePath(("/" + base + "data\\x.Txt").c_str()).c_str()),
            "/" + base + "Data/X.TXT");
  EXPECT_FALSE(Files().FileExists((base + "data/maps/e1m2.map").c_str()));
  EXPECT_FALSE(Files().FileExists((base + "nothing/maps/e1m1.map").c_str()));
}

TEST(qenPlatformFileTest, LongPathsPassUnchanged) {
  qenTest::TempDir dir;
  std::string path = dir.Str();
  // Six levels of 61 characters give 366, plus 9 for /file.txt, so the path passes 300 wherever
  // the temporary folder lies. Unlike OpenDirectory, which stops at 259, the calls used here
  // accept it.
  for (int i = 0; i < 6; i++) {
    path += "/" + std::string(60, char('a' + i));
    ASSERT_TRUE(Files().MakeDirectory(path.c_str()));
  }
  path += "/file.txt";
  ASSERT_GT(path.size(), 300u);
  {
    std::unique_ptr<qenFileHandle> file(Files().OpenFileWrite(path.c_str()));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Write("deep", 4));
  }
  EXPECT_EQ(Files().FileSize(path.c_str()), 4);
}

TEST(qenPlatformFileTest, ServiceCanBeReplacedAndReset) {
  qenFailingFile failing;
  // cFile now points to a local object, so ResetFile must run before this function returns, or
  // later tests would use a destroyed one. The check in between is an EXPECT, which lets the reset
  // run even when it fails.
  qenPlatform::cFile = &failing;
  EXPECT_EQ(qenPlatform::cFile, &failing);
  qenPlatform::ResetFile();
  EXPECT_EQ(qenPlatform::cFile, qenPlatform::DefaultFile());
}
