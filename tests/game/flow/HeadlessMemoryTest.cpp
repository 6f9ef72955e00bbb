// The program without a display on a busy machine: a child process (this test program
// again, on "HeadlessMemoryChild") takes the program's own start on SDL's offscreen driver
// and runs the main loop's passes, first at the title, then in play of the sample level
// started with the title menu's keys. The parent pins it to two cores, each shared with a
// busy loop, and reads its resident memory every second of the child's tics: the driver's
// drawing threads fall behind there, and a frame queued but never handed over to them would
// pile up.

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/framework/root/Engine.h"
#include "game/core/PlayState.h"
#include "game/menu/Menu.h"
#include "tests/game/SampleProgramChild.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QenTest.h"

namespace {

// How long the child holds each stage (in its own tics: 35 seconds of them), and what the
// parent allows: after a stage's first settle seconds (of the child's tics) its memory may
// rise by no more than the margin.
constexpr int kStageTics = 35 * 60;
constexpr int kSettleSeconds = 20;
constexpr long kMarginKiB = 32 * 1024;

void RunPassesFor(int tics) {
  const int32_t end = qen::EngineLocal().m_nTicCount + tics;
  while (qen::EngineLocal().m_nTicCount < end) {
    qenTest::sampleProgramChild_t::RunPass();
  }
}

TEST(HeadlessMemoryChild, TitleThenPlay) {
  using namespace qenTest::childReport;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  qenTest::sampleProgramChild_t program;
  // As the program starts by default: fullscreen in the display's mode.
  if (!program.Start({})) {
    Check("start", false, "the main loop did not begin");
    std::_Exit(1);
  }
  Check("title", program.PassUntil(GAMESTATE_TITLESCREEN, 600), "the title screen never came");
  RunPassesFor(kStageTics);
  Check("play", program.StartNewGame(), "the sample level never started");
  RunPassesFor(kStageTics);
  Done();
  std::_Exit(0);
}

// Resident memory of a process in KiB, 0 once it is gone.
long ResidentKiB(pid_t pid) {
  const std::string status = qenTest::ReadFileText("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

// Loops that keep one core each busy from construction to destruction.
struct busyCores_t {
  std::vector<pid_t> loops;
  explicit busyCores_t(const std::vector<int>& cores) {
    for (int core : cores) {
      const pid_t pid = fork();
      if (pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(core, &set);
        sched_setaffinity(0, sizeof(set), &set);
        volatile unsigned spin = 0;
        for (;;) {
          spin = spin + 1;
        }
      }
      if (pid > 0) {
        loops.push_back(pid);
      }
    }
  }
  ~busyCores_t() {
    for (pid_t pid : loops) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// The first two cores this process may run on (one, on a machine that has one).
std::vector<int> TwoCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof(set), &set);
  std::vector<int> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE && cores.size() < 2; cpu++) {
    if (CPU_ISSET(cpu, &set)) {
      cores.push_back(cpu);
    }
  }
  return cores;
}

// A stage's memory, one reading a second of the child's tics from its line that began the
// stage until the next stage's line or the child's end.
struct stage_t {
  const char* name;
  std::vector<long> kib;
};

TEST(HeadlessMemoryTest, ResidentMemoryStaysFlatAtTheTitleAndInPlayOnTwoBusyCores) {
  const std::vector<int> cores = TwoCores();
  cpu_set_t pinned;
  CPU_ZERO(&pinned);
  for (int core : cores) {
    CPU_SET(core, &pinned);
  }
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof(own), &own), 0);
  // The child takes the parent's cores at its start; the parent keeps its own.
  ASSERT_EQ(sched_setaffinity(0, sizeof(pinned), &pinned), 0);
  // The sanitizer build holds freed blocks back for a while: a small hold keeps that out of
  // what is measured.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  qenTest::childProcess_t child =
      qenTest::SpawnChild({"/proc/self/exe", "--gtest_filter=HeadlessMemoryChild.TitleThenPlay"},
                          {"SDL_VIDEODRIVER=offscreen",
                           std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":quarantine_size_mb=16"});
  ASSERT_EQ(sched_setaffinity(0, sizeof(own), &own), 0);
  ASSERT_GT(child.pid, 0);
  busyCores_t busy(cores);

  stage_t stages[] = {{"title", {}}, {"play", {}}};
  // Memory is read each second of the child's tics (each of its "tics" lines) while it
  // holds its stages.
  int64_t next = 0;
  qenTest::ReadChildren({&child}, [&] {
    if (child.tics < next) {
      return false;
    }
    next = (child.tics / 60 + 1) * 60;
    const long kib = ResidentKiB(child.pid);
    if (child.text.find("\ndone ") != std::string::npos) {
      return false;
    }
    for (int i = 1; i >= 0; i--) {
      if (child.text.find("ok " + std::string(stages[i].name) + "\n") != std::string::npos) {
        stages[i].kib.push_back(kib);
        break;
      }
    }
    return false;
  });
  const int status = qenTest::FinishChild(child);
  ASSERT_NE(child.text.find("\ndone 0\n"), std::string::npos) << "status " << status << ":\n" << child.text;
  for (const stage_t& stage : stages) {
    SCOPED_TRACE(stage.name);
    std::string readings;
    for (long kib : stage.kib) {
      readings += " " + std::to_string(kib / 1024);
    }
    std::printf("%s: MiB each second:%s\n", stage.name, readings.c_str());
    ASSERT_GT(stage.kib.size(), static_cast<size_t>(kSettleSeconds + 5)) << "MiB each second:" << readings;
    const long settled = stage.kib[kSettleSeconds];
    const long peak = *std::max_element(stage.kib.begin() + kSettleSeconds, stage.kib.end());
    EXPECT_LE(peak - settled, kMarginKiB) << "MiB each second:" << readings;
  }
}

}  // namespace
