// The whole program on the generated sample set: started without commands it reaches the
// title screen (its menus open) and quits cleanly on a termination request.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/fixtures/ProgramFolders.h"
#include "tests/support/QenTest.h"

namespace {

TEST(TitleProgramTest, AStartWithoutCommandsReachesTheTitleAndQuitsCleanly) {
  qenFixture::programFolders_t folders;
  const std::string out = folders.out + "/stdout.txt";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(folders.dir.Str().c_str()) != 0) _exit(120);
    execl(qenTest::ProgramPath().c_str(), qenTest::ProgramPath().c_str(), "-userpath", folders.user.c_str(),
          "-basepath", folders.base.c_str(), "-outputpath", folders.out.c_str(), "-skipmovies", (char*)nullptr);
    _exit(121);
  }
  bool running = false;
  for (int i = 0; i < 600 && !running; i++) {
    running = qenTest::ReadFileText(out).find("Running game session\n") != std::string::npos;
    if (!running) usleep(100 * 1000);
  }
  // The game's start (definitions, scripts, sounds) ends with the episode's INI; a loaded
  // machine can take many seconds for it.
  bool opened = false;
  for (int i = 0; running && i < 1200 && !opened; i++) {
    opened = qenTest::ReadFileText(out).find("skarn.ini") != std::string::npos;
    if (!opened) usleep(100 * 1000);
  }
  // Tics for a second: the first switches to the title screen, which opens the menus.
  usleep(1000 * 1000);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string log = folders.Log();
  EXPECT_TRUE(running) << log;
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  EXPECT_EQ(log.find("Aborted with game State Exception"), std::string::npos) << log;
  EXPECT_NE(log.find("skarn.ini"), std::string::npos) << "the sample episode's INI is opened\n" << log;
}

}  // namespace
