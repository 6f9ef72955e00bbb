// How far behind a player's own screen the others show its body: three games on this
// machine (a host and two joined players, over a clean link or the README's poor one), the
// first player walking and strafing at a frame rate. Each game notes, as each of its passes
// ends (the frame it then draws), the machine's monotonic time and where it has the
// walker's body. Each place the host or the other player showed is found on the walker's
// own way (its places frame by frame, in order) and timed where the walker's screen had it;
// the delay is how much later the other game showed it. Prints the median and the 90th
// percentile of the delays while the walker walks, in tics (1/60 s), and how many frames a
// second each game drew (a delay measured while a game drew under 55 is the machine's).
//
//   qen_bench_partner_delay [--poor] [--busy <cores>] [--seconds <s>] [fps ...]
//
// fps: the walker's frame rates, one measurement each (default 60 15); below the program's
// least (10) each frame waits for its time in the walker's loop, as a slow machine's does.
// --poor puts the README's link between the players and the host (5 % lost, 2 % sent twice,
// 0 to 30 ms late); --busy keeps that many cores busy with a loop meanwhile.
//
// The games are this program again, each running the program's own start and main loop
// (ProgramChildSupport.h) on SDL's offscreen driver.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/root/Engine.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/Input.h"
#include "game/core/PlayState.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/Object.h"
#include "tests/fixtures/ProgramFolders.h"
#include "tests/game/flow/ProgramChildSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LossyUdpLink.h"

namespace {

constexpr uint32_t WALKER = 1;  // the first player to join
constexpr double TICS_PER_SECOND = 60.0;

int64_t Microseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---------------------------------------------------------------------------------------
// A game: "host", "walker" or "watcher". Prints "port <n>" as the host, then a line a pass
// once the walker's body is in play: "at <microseconds> <x> <y>".

void Key(int32_t type, int32_t key) {
  qenInputEvent_t event;
  event.type = type;
  event.data[0] = key;
  qenPlatform::cInput->PushEvent(event);
}

int Game(const std::string& role, const std::string& base, const std::string& user, const std::string& port,
         double fps) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!qenGameTest::StartProgramToTitle(base, user)) {
    std::printf("FAIL the game did not start\n");
    return 1;
  }
  Cmd_Execute(("cl_engineFPS " + std::to_string(std::max(10, static_cast<int>(std::lround(fps))))).c_str());
  if (role == "host") {
    Cmd_Execute("sv_monsterSettings 0");
    Cmd_Execute("spawnipserver");
    std::printf("port %d\n", qenNetwork::Session().GetHostPort());
    Cmd_Execute("map sample1");
  } else {
    Cmd_Execute(("connectip 127.0.0.1 " + port).c_str());
  }
  // The walk: a second each way, forward, right, back and left, round and round, once its
  // body has stood in play a second.
  const int32_t legs[] = {'w', 'd', 's', 'a'};
  int64_t walkFrom = 0;
  int leg = -1;
  // Below 10 frames a second each frame waits for its time here (its pass then finds the
  // time passed and draws at once), as a slow machine's frames come.
  const auto frame = std::chrono::microseconds(static_cast<int64_t>(1e6 / fps));
  auto frameDue = std::chrono::steady_clock::now();
  for (;;) {
    if (fps < 10.0) {
      frameDue += frame;
      std::this_thread::sleep_until(frameDue - std::chrono::milliseconds(1));
    }
    qen::EngineLocal().RunPass();
    const int64_t now = Microseconds();
    const qenSkarnPlayer* walker = PlayerMgr()->GetPlayer(WALKER);
    if (qenSkarnGame::g_currentGameState != GAMESTATE_PLAYLOOP || walker == nullptr ||
        walker->m_pObject == nullptr) {
      continue;
    }
    const qenVec3 at = walker->m_pObject->GetOrigin();
    std::printf("at %lld %.4f %.4f\n", static_cast<long long>(now), at.x, at.y);
    if (role == "walker") {
      walkFrom = walkFrom == 0 ? now + 1000000 : walkFrom;
      const int wanted = now < walkFrom ? -1 : static_cast<int>((now - walkFrom) / 1000000) % 4;
      if (wanted != leg) {
        if (leg >= 0) {
          Key(IE_KEY_UP, legs[leg]);
        }
        leg = wanted;
        Key(IE_KEY_DOWN, legs[leg]);
        std::printf("walks %d\n", leg);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// The measurement.

struct place_t {
  double time = 0.0;  // tics since the walk began
  double x = 0.0, y = 0.0;
};

// The "at" lines of a game, timed from `zero` (microseconds).
std::vector<place_t> Places(const std::string& text, int64_t zero) {
  std::vector<place_t> places;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    long long us = 0;
    double x = 0.0, y = 0.0;
    if (std::sscanf(line.c_str(), "at %lld %lf %lf", &us, &x, &y) == 3) {
      places.push_back({(us - zero) * TICS_PER_SECOND / 1e6, x, y});
    }
  }
  return places;
}

// Frames a second the game drew, by its passes' times.
double FramesPerSecond(const std::vector<place_t>& places) {
  return places.size() < 2
             ? 0.0
             : (places.size() - 1) * TICS_PER_SECOND / (places.back().time - places.front().time);
}

// Where on the walker's own way (its frames' places in order, from `from` on) a place lies,
// as the time the walker's screen had it (between two frames: in proportion); -1 when
// nowhere near. Only the walker's way of the two seconds before the place was seen counts:
// the walk goes round the same square every four seconds, and a place the walker passes
// again a lap later is no place another game could have shown already.
double OwnTime(const std::vector<place_t>& own, const place_t& seen, size_t& from) {
  constexpr double LOOK_BACK = 2.0 * TICS_PER_SECOND;
  for (size_t k = from; k + 1 < own.size() && own[k].time <= seen.time; k++) {
    const place_t& a = own[k];
    const place_t& b = own[k + 1];
    if (b.time < seen.time - LOOK_BACK) {
      continue;
    }
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double f = length2 > 0.0 ? ((seen.x - a.x) * dx + (seen.y - a.y) * dy) / length2 : 0.0;
    f = std::clamp(f, 0.0, 1.0);
    if (std::hypot(a.x + f * dx - seen.x, a.y + f * dy - seen.y) < 0.05 && length2 > 0.0) {
      from = k;
      return a.time + f * (b.time - a.time);
    }
  }
  return -1.0;
}

struct figures_t {
  double median = 0.0, high = 0.0;
  size_t count = 0;
};

// The delays of the places another game showed while the walker's body moved there.
figures_t Delays(const std::vector<place_t>& own, const std::vector<place_t>& seen, double walkFrom,
                 double walkTo) {
  std::vector<double> delays;
  size_t from = 0;
  for (size_t k = 1; k < seen.size(); k++) {
    if (seen[k].time < walkFrom || seen[k].time > walkTo ||
        (seen[k].x == seen[k - 1].x && seen[k].y == seen[k - 1].y)) {
      continue;
    }
    size_t at = from;
    const double t = OwnTime(own, seen[k], at);
    if (t >= 0.0) {
      from = at;
      delays.push_back(seen[k].time - t);
    }
  }
  figures_t out;
  out.count = delays.size();
  if (!delays.empty()) {
    std::sort(delays.begin(), delays.end());
    out.median = delays[delays.size() / 2];
    out.high = delays[delays.size() * 9 / 10];
  }
  return out;
}

bool Measure(const std::string& self, double fps, bool poor, double seconds) {
  using qenTest::childProcess_t;
  const std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null"};
  qenFixture::programFolders_t hostFolders, walkerFolders, watcherFolders;
  const auto spawn = [&](const char* role, qenFixture::programFolders_t& folders, const std::string& port,
                         double rate) {
    return qenTest::SpawnChild({self, "--game", role, folders.base, folders.user, port, std::to_string(rate)},
                               env);
  };
  childProcess_t host = spawn("host", hostFolders, "", 60.0);
  std::string port;
  qenTest::ReadChildren({&host}, [&] {
    const size_t at = host.text.find("port ");
    if (at != std::string::npos && host.text.find('\n', at) != std::string::npos) {
      port = host.text.substr(at + 5, host.text.find('\n', at) - at - 5);
    }
    return !port.empty();
  });
  if (port.empty()) {
    std::printf("the host did not start: %s\n", host.text.c_str());
    return false;
  }
  qenTest::linkFaults_t faults;
  std::unique_ptr<qenTest::lossyUdpLink_t> link;
  if (poor) {
    link = std::make_unique<qenTest::lossyUdpLink_t>(static_cast<uint16_t>(std::stoi(port)), faults);
    port = std::to_string(link->Port());
  }
  childProcess_t walker = spawn("walker", walkerFolders, port, fps);
  qenTest::ReadChildren({&host, &walker}, [&] { return walker.text.find("walks 0") != std::string::npos; });
  childProcess_t watcher = spawn("watcher", watcherFolders, port, 60.0);
  const auto watching = [&] { return watcher.text.find("\nat ") != std::string::npos; };
  qenTest::ReadChildren({&host, &walker, &watcher}, watching);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 3.0);
  qenTest::ReadChildren({&host, &walker, &watcher},
                        [&] { return std::chrono::steady_clock::now() >= until; });
  for (childProcess_t* child : {&watcher, &walker, &host}) {
    qenTest::EndChild(*child);
  }
  long long first = 0;
  const size_t at = walker.text.find("\nat ");
  if (at == std::string::npos || std::sscanf(walker.text.c_str() + at + 1, "at %lld", &first) != 1) {
    std::printf("the walker showed no walk: %s\n", walker.text.c_str());
    return false;
  }
  const int64_t zero = first;
  const std::vector<place_t> own = Places(walker.text, zero);
  const std::vector<place_t> onHost = Places(host.text, zero);
  const std::vector<place_t> onWatcher = Places(watcher.text, zero);
  if (own.empty() || onHost.empty() || onWatcher.empty()) {
    std::printf("a game showed no walk (walker %zu, host %zu, watcher %zu places)\n", own.size(),
                onHost.size(), onWatcher.size());
    return false;
  }
  // From a second after the watcher came, for the rest of the time.
  const double walkFrom = onWatcher.front().time + TICS_PER_SECOND;
  const double walkTo = own.back().time - TICS_PER_SECOND;
  const figures_t hostDelay = Delays(own, onHost, walkFrom, walkTo);
  const figures_t watcherDelay = Delays(own, onWatcher, walkFrom, walkTo);
  const figures_t afterHost = Delays(onHost, onWatcher, walkFrom, walkTo);
  std::printf(
      "%s link, walker at %g frames a second: on the host %.1f tics behind its screen (90 %%: %.1f, %zu "
      "places), on the other player %.1f (90 %%: %.1f, %zu places; %.1f behind the host's); frames a "
      "second: walker %.0f, host %.0f, other player %.0f\n",
      poor ? "poor" : "clean", fps, hostDelay.median, hostDelay.high, hostDelay.count, watcherDelay.median,
      watcherDelay.high, watcherDelay.count, afterHost.median, FramesPerSecond(own), FramesPerSecond(onHost),
      FramesPerSecond(onWatcher));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 7 && std::strcmp(argv[1], "--game") == 0) {
    return Game(argv[2], argv[3], argv[4], argv[5], std::atof(argv[6]));
  }
  bool poor = false;
  int busy = 0;
  double seconds = 20.0;
  std::vector<double> rates;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--poor") {
      poor = true;
    } else if (arg == "--busy" && i + 1 < argc) {
      busy = std::atoi(argv[++i]);
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      rates.push_back(std::atof(arg.c_str()));
    }
  }
  if (rates.empty()) {
    rates = {60.0, 15.0};
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> loops;
  for (int i = 0; i < busy; i++) {
    loops.emplace_back([&] {
      volatile uint64_t spin = 0;
      while (!stop) {
        spin = spin + 1;
      }
    });
  }
  const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
  // The program's package and sample data lie in the build folder above this program's.
  if (std::getenv("QEN_TEST_BINARY_DIR") == nullptr) {
    const std::filesystem::path here = std::filesystem::read_symlink(self).parent_path();
    setenv("QEN_TEST_BINARY_DIR", here.parent_path().c_str(), 1);
  }
  bool ok = true;
  for (const double fps : rates) {
    ok = Measure(self, fps, poor, seconds) && ok;
  }
  stop = true;
  for (std::thread& loop : loops) {
    loop.join();
  }
  return ok ? 0 : 1;
}
