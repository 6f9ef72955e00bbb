// The program on a machine without a Direct3D 11 device: the default family fails,
// the choice falls back to OpenGL, and the configuration remembers it; with the
// reference device switched on it starts on Direct3D 11 from the built shader archive.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fixtures/RffFixture.h"
#include "tests/support/QenTest.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An X server of our own for the program's window: the reference device takes the
// window's native handle, which the headless offscreen driver has none of.
class XServer {
 public:
  XServer() {
    for (int display = 90 + getpid() % 50; display < 200 && m_pid <= 0; ++display) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
      if (std::filesystem::exists(socket) || std::filesystem::exists("/tmp/.X" + std::to_string(display) + "-lock")) {
        continue;  // another server's display
      }
      m_display = ":" + std::to_string(display);
      m_pid = fork();
      if (m_pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execlp("Xvfb", "Xvfb", m_display.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24", (char*)nullptr);
        _exit(121);
      }
      for (int i = 0; i < 100 && !std::filesystem::exists(socket); i++) {
        usleep(50 * 1000);
      }
      if (!std::filesystem::exists(socket)) {
        Stop();
      }
    }
  }
  ~XServer() { Stop(); }
  bool Running() const { return m_pid > 0; }
  const std::string& Display() const { return m_display; }

 private:
  void Stop() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
  }
  pid_t m_pid = -1;
  std::string m_display;
};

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
  pid_t pid = fork();
  if (pid < 0) {
    return run;
  }
  if (pid == 0) {
    for (const auto& [name, value] : environment) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (chdir(dir.Str().c_str()) != 0) _exit(120);
    execl(qenTest::ProgramPath().c_str(), qenTest::ProgramPath().c_str(), "-userpath", user.c_str(), "-basepath",
          base.c_str(), "-outputpath", out.c_str(), "-window", "-width", "320", "-height", "240", (char*)nullptr);
    _exit(121);
  }
  for (int i = 0; i < 600 && !run.running; i++) {
    run.running = Contains(qenTest::ReadFileText(log), "Running game session\n");
    if (!run.running) usleep(100 * 1000);
  }
  usleep(500 * 1000);  // some frames
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exited = WIFEXITED(status);
  run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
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

TEST(D3D11ProgramTest, WithTheReferenceDeviceTheGameStartsOnDirect3D11) {
  XServer x;
  ASSERT_TRUE(x.Running()) << "Xvfb could not be started";
  const programRun_t run =
      RunProgram({{"QEN_D3D11_REFERENCE_DEVICE", "1"}, {"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", x.Display()}});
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
