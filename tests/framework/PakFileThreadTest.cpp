/*
 * Stresses the package file system from several threads at once. Four readers loop over three
 * entries while the main thread removes and reloads the package that holds one of them. A reader
 * that sees wrong data bumps an atomic counter, which the main thread checks after joining. The
 * app, console sink and package system are global, so they are set up before the threads start and
 * put back after the threads end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "tests/fixtures/ZipWriter.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

namespace {

void DropConsole(const qenColor_t&, const char*) {}

// Readers on several threads share cached entries while the main thread unmounts and
// mounts a package again and again: every read gets whole, correct contents or a clean miss.
TEST(PakFileThreads, ReadsStayWholeWhileAPackageIsRemovedAndMounted) {
  qenTest::ThrowingApp app;
  qenPlatform::cApp = &app;
  qenPlatform::consoleSinkFn_t previousSink = qenPlatform::SetConsoleSink(DropConsole);
  FILE* log = std::tmpfile();
  app.SetLogStream(log);
  qenTest::TempDir base;
  std::string baseArg = base.Str();
  char program[] = "SkarnEX";
  char basepath[] = "-basepath";
  char* argv[] = {program, basepath, baseArg.data(), nullptr};
  app.SetArgs(3, argv);

  std::string big;
  // Numbered lines keep the text from repeating, so a displaced or mixed-up chunk shows in the
  // comparison.
  for (int i = 0; big.size() < 150000; ++i) {
    big += "entry line " + std::to_string(i) + "\n";
  }
  const std::string user = "user package text";
  base.Write("SkarnEX.qpk",
             qenFixture::ZipWriter().AddDeflated("big.txt", big).AddStored("s.txt", "small").Build());
  base.Write("user.qpk", qenFixture::ZipWriter().AddDeflated("u.txt", user).Build());

  qen::ResetPakFile();
  qenPakFile* pak = qen::cPakFile;
  pak->Init();
  pak->LoadZipFile("SkarnEX.qpk", true, true);
  pak->LoadZipFile("user.qpk", false, true);
  const std::string userPath = [&] {
    std::string path = base.Str() + "/user.qpk";
    for (char& c : path) {
      c = c == '/' ? '\\' : c;
    }
    return path;
  }();

  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      // Readers 0 and 2 share the object heap, 1 and 3 the sound heap, so each heap is also used
      // by two threads at once.
      qenTaggedMemory& heap = (t % 2) == 0 ? qenMemory::ObjectHeap() : qenMemory::SoundHeap();
      while (!stop.load()) {
        for (const char* name : {"big.txt", "s.txt", "u.txt"}) {
          char* data = nullptr;
          const int64_t size = pak->ReadFile(name, &data, heap);
          const std::string expected = name[0] == 'b' ? big : name[0] == 's' ? "small" : user;
          if (size < 0) {
            // Only u.txt may be missing, since its package comes and goes, and a miss must leave
            // the pointer null.
            if (name[0] != 'u' || data != nullptr) {
              ++failures;
            }
            continue;
          }
          // The buffer must hold one zero byte past the reported size.
          if (std::string(data, static_cast<size_t>(size)) != expected || data[size] != 0) {
            ++failures;
          }
          QEN_FREE(data);
        }
      }
    });
  }
  for (int i = 0; i < 40; ++i) {
    pak->RemoveFile(userPath.c_str(), false);
    pak->LoadZipFile("user.qpk", false, true);
  }
  // The readers loop until this is set, so joining first would hang.
  stop = true;
  for (std::thread& reader : readers) {
    reader.join();
  }
  EXPECT_EQ(failures.load(), 0);

  qen::ResetPakFile();
  Cvar_ResetAll();
  app.SetLogStream(nullptr);
  std::fclose(log);
  qenPlatform::SetConsoleSink(previousSink);
  qenPlatform::ResetApp();
}

}  // namespace
