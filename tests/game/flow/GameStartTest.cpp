#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fixtures/ProgramFolders.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/support/QenTest.h"

namespace {

qenTest::processResult_t RunProgram(qenFixture::programFolders_t& folders) {
  return qenTest::RunProcess(
      {qenTest::ProgramPath(), "-userpath", folders.user, "-basepath", folders.base, "-outputpath", folders.out},
      folders.dir.Str());
}

TEST(GameStartTest, TheGameMountsTheBaseArchivesInOrderAtItsStart) {
  qenFixture::programFolders_t folders;
  folders.WriteUserFile("autoexec.cfg", "quit\n");
  qenTest::processResult_t r = RunProgram(folders);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string log = folders.Log();
  size_t at = 0;
  for (const char* step : {"qenSkarnGameInstance::Init: Setting game path to /...\n",
                           "LoadAddonQPKFiles: Unloading user QPK files...\n",
                           "qenSkarnRFF::AddFile: Adding GUI.RFF\n", "qenSkarnRFF::AddFile: Adding SOUNDS.RFF\n",
                           "qenSkarnRFF::AddFile: Adding SKARN.RFF\n", "Shutting down SDL\n"}) {
    SCOPED_TRACE(step);
    const size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << log;
    at = found;
  }
  EXPECT_EQ(folders.ErrorLog(), "");
}

TEST(GameStartTest, WithoutTheGUIArchiveTheProgramEndsWithAnError) {
  qenFixture::programFolders_t folders;
  std::filesystem::remove(folders.dir.Path() / "base" / "GUI.RFF");
  qenTest::processResult_t r = RunProgram(folders);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(folders.ErrorLog().rfind("Error - qenSkarnRFF::AddFile: GUI.RFF not found\n", 0), 0u)
      << folders.ErrorLog();
}

}  // namespace
