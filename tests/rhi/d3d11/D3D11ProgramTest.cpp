// The program on a machine without a Direct3D 11 device: the default family fails,
// the choice falls back to OpenGL, and the configuration remembers it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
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

namespace {

// An X server of our own for the program's window: the reference device takes the
// window's native handle, which the headless offscreen driver has none of.
class XServer {
 public:
  XServer() {
    for (int display = 90 + getpid() % 50; display < 200 && m_pid <= 0; ++display) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
      if (std::filesystem::exists(socket)) {
        continue;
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

}  // namespace

TEST(D3D11ProgramTest, WithTheReferenceDeviceTheGameStartsOnDirect3D11) {
  XServer x;
  ASSERT_TRUE(x.Running()) << "Xvfb could not be started";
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
    setenv("QEN_D3D11_REFERENCE_DEVICE", "1", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", x.Display().c_str(), 1);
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
  usleep(500 * 1000);  // some frames
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string text = qenTest::StripLogTimes(qenTest::ReadFileText(log));
  ASSERT_TRUE(running) << text << qenTest::ReadFileText(dir.Path() / "out" / "stderr.txt");
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  const size_t at = text.find("Initializing Rendering Hardware Interface\n");
  ASSERT_NE(at, std::string::npos) << text;
  const size_t initialised = text.find("DirectX 11 Initialized\nDeserializing progs/dxShaders.bin...\n", at);
  EXPECT_NE(initialised, std::string::npos) << text;
  EXPECT_EQ(text.find("Falling back"), std::string::npos) << text;
  const std::string cfg = qenTest::ReadFileText(dir.Path() / "user" / "qenengine.cfg");
  EXPECT_TRUE(Contains(cfg, "seta r_rhirenderfamily \"d3d11\"\r\n")) << cfg;
}
