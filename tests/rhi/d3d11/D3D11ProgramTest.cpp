// The program on a machine without a Direct3D 11 device: the default family fails,
// the choice falls back to OpenGL, and the configuration remembers it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/QenTest.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(D3D11ProgramTest, ADefaultStartFallsBackToOpenGLAndSavesIt) {
  qenTest::TempDir dir;
  std::filesystem::create_directories(dir.Path() / "user");
  std::filesystem::create_directories(dir.Path() / "base");
  std::filesystem::create_directories(dir.Path() / "out");
  std::filesystem::copy_file(std::filesystem::path(qenTest::ProgramPath()).parent_path() / "SkarnEX.qpk",
                             dir.Path() / "base" / "SkarnEX.qpk");
  const std::string user = (dir.Path() / "user").string() + "/";
  const std::string base = (dir.Path() / "base").string();
  const std::string out = (dir.Path() / "out").string();
  const std::filesystem::path log = dir.Path() / "out" / "stdout.txt";

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsetenv("QEN_D3D11_REFERENCE_DEVICE");
    if (chdir(dir.Str().c_str()) != 0) _exit(120);
    execl(qenTest::ProgramPath().c_str(), qenTest::ProgramPath().c_str(), "-userpath", user.c_str(), "-basepath",
          base.c_str(), "-outputpath", out.c_str(), "-window", "-width", "320", "-height", "240", (char*)nullptr);
    _exit(121);
  }
  bool running = false;
  for (int i = 0; i < 600 && !running; i++) {
    running = Contains(qenTest::ReadFileText(log), "Running game session\n");
    if (!running) usleep(100 * 1000);
  }
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string text = qenTest::ReadFileText(log);
  ASSERT_TRUE(running) << text;
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;

  // Each printed line carries a time prefix; the exception's text ends in its own line
  // feed, so an empty line follows it.
  const std::string stripped = qenTest::StripLogTimes(text);
  const size_t at = stripped.find("Initializing Rendering Hardware Interface\n");
  ASSERT_NE(at, std::string::npos) << stripped;
  const std::string expected =
      "Initializing Rendering Hardware Interface\n"
      "Direct3D 11 hardware device not available\n"
      "Failed to initialize d3d11 - Failed to create D3D11 device\n";
  EXPECT_EQ(stripped.substr(at, expected.size()), expected) << stripped;
  const size_t fallback = stripped.find("qenRHI::Initialize: Falling back to opengl...\n", at);
  ASSERT_NE(fallback, std::string::npos) << stripped;
  EXPECT_LE(fallback - (at + expected.size()), 4u) << "only the empty line lies between";

  const std::string cfg = qenTest::ReadFileText(dir.Path() / "user" / "qenengine.cfg");
  EXPECT_TRUE(Contains(cfg, "seta r_rhirenderfamily \"opengl\"\r\n")) << cfg;
}
