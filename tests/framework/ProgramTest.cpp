#include <gtest/gtest.h>

#include "tests/support/QenTest.h"

TEST(ProgramTest, StartsLogsItsNameAndVersionAndExits) {
  qenTest::TempDir dir;
  qenTest::processResult_t r = qenTest::RunProcess({qenTest::ProgramPath()}, dir.Str());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Skarn EX 1.9.10"), std::string::npos) << r.out;
}
