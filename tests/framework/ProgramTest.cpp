#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/QenTest.h"

TEST(ProgramTest, StartsLogsItsNameAndVersionAndExits) {
  qenTest::TempDir dir;
  std::filesystem::create_directories(dir.Path() / "user");
  std::filesystem::create_directories(dir.Path() / "out");
  std::string user = (dir.Path() / "user").string() + "/";
  std::string out = (dir.Path() / "out").string();
  qenTest::processResult_t r =
      qenTest::RunProcess({qenTest::ProgramPath(), "-USERPATH", user, "-outputpath", out}, dir.Str());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Everything went to the log file, nothing to the inherited streams.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  std::string log = qenTest::ReadFileText(dir.Path() / "out" / "stdout.txt");
  EXPECT_EQ(qenTest::StripLogTimes(log), "Skarn EX 1.9.10, engine 3.8\nUser folder: " + user +
                                            "\nRunning game session\nShutting down SDL\n");
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "out" / "stderr.txt"));
  EXPECT_EQ(qenTest::ReadFileText(dir.Path() / "out" / "stderr.txt"), "");
}

// An output folder that cannot take the log files leaves the log on the inherited output.
TEST(ProgramTest, AnUnusableOutputFolderKeepsTheInheritedStreams) {
  qenTest::TempDir dir;
  std::string user = (dir.Path() / "user").string() + "/";
  std::string missing = (dir.Path() / "missing").string();
  qenTest::processResult_t r =
      qenTest::RunProcess({qenTest::ProgramPath(), "-userpath", user, "-outputpath", missing}, dir.Str());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(qenTest::StripLogTimes(r.out), "Skarn EX 1.9.10, engine 3.8\nUser folder: " + user +
                                                "\nRunning game session\nShutting down SDL\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
}
