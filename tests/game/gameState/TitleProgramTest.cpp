// The whole program on the generated sample set: started without commands it reaches the
// title screen (its menus open) and quits cleanly on a termination request; with "map
// sample1" in autoexec.cfg it starts a new game of the sample episode the way the game's
// own new game does, plays (no file of the level start missing, every log line whole, the
// split-screen commands' refusals before it among them), and quits as cleanly; a loose map
// beside the program replaces the archived one, and its path is logged as the system writes
// paths.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/fixtures/ProgramFolders.h"
#include "tests/fixtures/SampleEpisode.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QenTest.h"

namespace {

TEST(TitleProgramTest, AStartWithoutCommandsReachesTheTitleAndQuitsCleanly) {
  qenFixture::programFolders_t folders;
  // The tics' "State:" lines only show the test its clock; no command is given.
  qenTest::childProcess_t program =
      qenTest::SpawnProgram({qenTest::ProgramPath(), "-userpath", folders.user, "-basepath", folders.base,
                             "-outputpath", folders.out, "-skipmovies", "+g_statelog", "1"},
                            {}, folders.LogPath(), folders.dir.Path());
  ASSERT_GT(program.pid, 0);
  const bool running = qenTest::ReadChildren(
      {&program}, [&] { return folders.Log().find("Running game session\n") != std::string::npos; });
  // The game's start (definitions, scripts, sounds) ends with the episode's INI; a loaded
  // machine can take many seconds for it.
  if (running) {
    qenTest::ReadChildren({&program}, [&] { return folders.Log().find("skarn.ini") != std::string::npos; });
  }
  // Tics for a second: the first switches to the title screen, which opens the menus.
  qenTest::WaitTics(program, 60);
  const int status = qenTest::EndChild(program);
  const std::string log = folders.Log();
  EXPECT_TRUE(running) << log;
  EXPECT_EQ(status, 0) << log;
  EXPECT_EQ(log.find("Aborted with game State Exception"), std::string::npos) << log;
  EXPECT_NE(log.find("skarn.ini"), std::string::npos) << "the sample episode's INI is opened\n" << log;
}

TEST(TitleProgramTest, MapSample1InAutoexecStartsANewGameOfTheSampleEpisode) {
  qenFixture::programFolders_t folders;
  // The split-screen commands before any game state: refused, each on a line of its own.
  folders.WriteUserFile("autoexec.cfg", "addlocalplayer\nremovelocalplayer\nmap sample1\n");
  int status = 0;
  // Two seconds of play (of the program's tics) after the new game before the termination
  // request.
  const bool started = folders.RunUntilLogged("-----qenGameModeSP::NewGame: Initializing a new game-----", status,
                                              {"-skipmovies", "+developer", "1"}, 120);
  const std::string log = folders.Log();
  EXPECT_TRUE(started) << log;
  EXPECT_EQ(status, 0) << log;
  for (const char* absent : {"No valid player starts found", "Player object has no valid definition",
                             "Aborted with game State Exception", "Unable to load map"}) {
    EXPECT_EQ(log.find(absent), std::string::npos) << absent << "\n" << log;
  }
  // No file of the start or the level is missing (a fresh user folder has no
  // configuration yet), and every line of the log is one line: no time stamp after its
  // start.
  const std::string raw = qenTest::ReadFileText(folders.dir.Path() / "out" / "stdout.txt");
  std::istringstream lines(raw);
  const std::regex stamp("[0-9][0-9]:[0-9][0-9]:[0-9][0-9]: ");
  int refusals = 0;
  for (std::string line; std::getline(lines, line);) {
    refusals += std::regex_match(line, std::regex(".*: Cannot (add|remove) any players in this state")) ? 1 : 0;
    EXPECT_TRUE(line.find("not found") == std::string::npos || line.find("qenengine.cfg not found") != std::string::npos)
        << line;
    EXPECT_FALSE(line.size() > 1 && std::regex_search(line.begin() + 1, line.end(), stamp)) << line;
  }
  EXPECT_EQ(refusals, 2) << raw;
}

// A map file of its own beside the program (in the base folder, not in an archive)
// replaces the archived level, and the log names its path as the system writes paths: one
// '/' between folders, though the base folder is given with its closing separator, as the
// program's own folder comes when no "-basepath" is given.
TEST(TitleProgramTest, ALooseMapInTheBaseFolderLoadsAndItsLoggedPathHasOneSlashBetweenFolders) {
  qenFixture::programFolders_t folders;
  const std::string folder = folders.base;
  {
    std::ofstream map(folder + "/SAMPLE1.MAP", std::ios::binary);
    map << qenFixtures::SampleLevelMap();
  }
  folders.base += "/";
  folders.WriteUserFile("autoexec.cfg", "map sample1\n");
  int status = 0;
  // The new game's line is the developer's.
  const bool started = folders.RunUntilLogged("-----qenGameModeSP::NewGame: Initializing a new game-----", status,
                                              {"-skipmovies", "+developer", "1"}, 500);
  const std::string log = folders.Log();
  EXPECT_TRUE(started) << log;
  EXPECT_NE(log.find("qenRFFLocal::OpenFileFromName: Loaded external file " + folder + "/SAMPLE1.MAP\n"),
            std::string::npos)
      << log;
  // Every path the program logs below the test's folders (packages, archives, the
  // configuration, the map) is written the same way.
  std::istringstream lines(log);
  int paths = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(folders.dir.Str()) != std::string::npos) {
      paths++;
      EXPECT_EQ(line.find('\\'), std::string::npos) << line;
      EXPECT_EQ(line.find("//"), std::string::npos) << line;
    }
  }
  EXPECT_GT(paths, 3) << log;
  EXPECT_EQ(log.find("Unable to load map"), std::string::npos) << log;
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
}

}  // namespace
