// The program on a machine without a Direct3D 11 device: the default family fails,
// the choice falls back to OpenGL, and the configuration remembers it; with the
// reference device switched on it starts on Direct3D 11 from the built shader archive.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/RffFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QenTest.h"
#include "tests/support/XServer.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct programRun_t {
  bool running = false;
  bool exited = false;
  int exitCode = -1;
  std::string log;  // without the time prefixes
  std::string config;
};

// Starts the program in fresh folders with the environment changes (an empty value
// unsets), lets it run its session for a moment, then asks it to quit.
programRun_t RunProgram(const std::vector<std::pair<std::string, std::string>>& environment) {
  qenTest::TempDir dir;
  for (const char* folder : {"user", "base", "out"}) {
    std::filesystem::create_directories(dir.Path() / folder);
  }
  std::filesystem::copy_file(std::filesystem::path(qenTest::ProgramPath()).parent_path() / "SkarnEX.qpk",
                             dir.Path() / "base" / "SkarnEX.qpk");
  qenFixture::CopySampleData(dir.Path() / "base");
  const std::string user = (dir.Path() / "user").string() + "/";
  const std::string base = (dir.Path() / "base").string();
  const std::string out = (dir.Path() / "out").string();
  const std::filesystem::path log = dir.Path() / "out" / "stdout.txt";

  programRun_t run;
  std::vector<std::string> env;
  for (const auto& [name, value] : environment) {
    env.push_back(value.empty() ? name : name + "=" + value);
  }
  // The tics' "State:" lines show the test the program's clock.
  qenTest::childProcess_t program =
      qenTest::SpawnProgram({qenTest::ProgramPath(), "-userpath", user, "-basepath", base, "-outputpath", out, "-window",
                             "-width", "320", "-height", "240", "+g_statelog", "1"},
                            env, log, dir.Path());
  run.running = qenTest::ReadChildren(
      {&program}, [&] { return Contains(qenTest::ReadFileText(log), "Running game session\n"); });
  qenTest::WaitTics(program, 30);  // some frames
  const int status = qenTest::EndChild(program);
  run.exited = status < 128;
  run.exitCode = run.exited ? status : -1;
  run.log = qenTest::StripLogTimes(qenTest::ReadFileText(log)) + qenTest::ReadFileText(dir.Path() / "out" / "stderr.txt");
  run.config = qenTest::ReadFileText(dir.Path() / "user" / "qenengine.cfg");
  return run;
}

}  // namespace

TEST(D3D11ProgramTest, ADefaultStartFallsBackToOpenGLAndSavesIt) {
  const programRun_t run = RunProgram({{"QEN_D3D11_REFERENCE_DEVICE", ""}});
  ASSERT_TRUE(run.running) << run.log;
  ASSERT_TRUE(run.exited) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;

  // Each printed line carries a time prefix; the exception's text ends in its own line
  // feed, and the line ends there, with no empty line after it.
  const size_t at = run.log.find("Initializing Rendering Hardware Interface\n");
  ASSERT_NE(at, std::string::npos) << run.log;
  const std::string expected =
      "Initializing Rendering Hardware Interface\n"
      "Direct3D 11 hardware device not available\n"
      "Failed to initialize d3d11 - Failed to create D3D11 device\n";
  EXPECT_EQ(run.log.substr(at, expected.size()), expected) << run.log;
  const size_t fallback = run.log.find("qenRHI::Initialize: Falling back to opengl...\n", at);
  ASSERT_NE(fallback, std::string::npos) << run.log;
  const std::string between = run.log.substr(at + expected.size(), fallback - (at + expected.size()));
  EXPECT_EQ(between.find('\n'), std::string::npos) << "the fall-back is the next line";
  EXPECT_TRUE(Contains(run.config, "seta r_rhirenderfamily \"opengl\"\r\n")) << run.config;
}

// The reference device takes the window's native handle, which the headless offscreen
// driver has none of: the program's window is on the test's X server.
TEST(D3D11ProgramTest, WithTheReferenceDeviceTheGameStartsOnDirect3D11) {
  const std::string& display = qenTest::XDisplay();
  ASSERT_FALSE(display.empty()) << "Xvfb could not be started";
  const programRun_t run =
      RunProgram({{"QEN_D3D11_REFERENCE_DEVICE", "1"}, {"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", display}});
  ASSERT_TRUE(run.running) << run.log;
  ASSERT_TRUE(run.exited) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  const size_t at = run.log.find("Initializing Rendering Hardware Interface\n");
  ASSERT_NE(at, std::string::npos) << run.log;
  EXPECT_NE(run.log.find("DirectX 11 Initialized\nDeserializing progs/dxShaders.bin...\n", at), std::string::npos)
      << run.log;
  EXPECT_FALSE(Contains(run.log, "Falling back")) << run.log;
  EXPECT_TRUE(Contains(run.config, "seta r_rhirenderfamily \"d3d11\"\r\n")) << run.config;
}
