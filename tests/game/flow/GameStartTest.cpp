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
  EXPECT_EQ(status, 0) << text;
  size_t at = 0;
  for (const char* step : {"qenSkarnGameInstance::Init: Setting game path to /...\n",
                           "qenPakFileLocal::WrapUp: Archive key built ",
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

// A "+name value" argument beats the user's configuration file, and "autoexec.cfg" runs
// after both; the value the game ends with is what the file written at quit holds.
TEST(GameStartTest, TheCommandLineBeatsTheConfigurationAndAutoexecBeatsBoth) {
  struct row_t {
    const char* autoexec;
    const char* written;
  };
  // A value set by a console command is written with six decimals ("0.250000").
  const row_t rows[] = {{nullptr, "seta r_brightness \"1.5"}, {"r_brightness 0.25\n", "seta r_brightness \"0.25"}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.written);
    qenFixture::programFolders_t folders;
    folders.WriteUserFile("qenengine.cfg", "seta r_brightness \"0.5\"\n");
    if (row.autoexec != nullptr) {
      folders.WriteUserFile("autoexec.cfg", row.autoexec);
    }
    int status = 0;
    ASSERT_TRUE(folders.RunUntilLogged("qenSkarnGame::OpenINIFile: Opening skarn.ini\n", status,
                                       {"-skipmovies", "+r_brightness", "1.5"}))
        << folders.Log();
    const std::string written = qenTest::ReadFileText(folders.dir.Path() / "user" / "qenengine.cfg");
    EXPECT_NE(written.find(row.written), std::string::npos) << written;
  }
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
