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

// The generated sample data is enough for the game to start and load its tables; the
// program runs until the system asks it to quit.
TEST(GameStartTest, TheGameMountsTheBaseArchivesInOrderAndLoadsItsTables) {
  qenFixture::programFolders_t folders;
  int status = 0;
  const bool started = folders.RunUntilLogged("qenSkarnGame::OpenINIFile: Opening skarn.ini\n", status);
  const std::string text = folders.Log();
  ASSERT_TRUE(started) << text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  size_t at = 0;
  for (const char* step : {"qenSkarnGameInstance::Init: Setting game path to /...\n",
                           "LoadAddonQPKFiles: Unloading user QPK files...\n",
                           "qenSkarnRFF::AddFile: Adding GUI.RFF\n", "qenSkarnRFF::AddFile: Adding SOUNDS.RFF\n",
                           "qenSkarnRFF::AddFile: Adding SKARN.RFF\n", "...Loading surface.dat file\n",
                           "...Loading cosine.dat file\n", "qenSkarnGame::OpenINIFile: Opening skarn.ini\n",
                           "Shutting down SDL\n"}) {
    SCOPED_TRACE(step);
    const size_t found = text.find(step, at);
    ASSERT_NE(found, std::string::npos) << text;
    at = found;
  }
  EXPECT_EQ(folders.ErrorLog(), "");
}

TEST(GameStartTest, WithoutTheGUIArchiveTheProgramEndsWithAnError) {
  qenFixture::programFolders_t folders;
  std::filesystem::remove(folders.dir.Path() / "base" / "GUI.RFF");
  qenTest::processResult_t r = RunProgram(folders);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(folders.ErrorLog().find("Error - qenSkarnRFF::AddFile: GUI.RFF not found\n"), std::string::npos)
      << folders.ErrorLog();
}

TEST(GameStartTest, WithoutTablesDatTheProgramEndsWithAnError) {
  qenFixture::programFolders_t folders;
  std::filesystem::remove(folders.dir.Path() / "base" / "tables.dat");
  qenTest::processResult_t r = RunProgram(folders);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(folders.ErrorLog().find("Error - qenSkarnCosineLoader::OnGameStart: Missing tables.dat file not found\n"),
            std::string::npos)
      << folders.ErrorLog();
}

}  // namespace
