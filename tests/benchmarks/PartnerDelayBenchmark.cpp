// How far behind a player's own screen the others show its body: three games on this
// machine (a host and two joined players, over a clean link or the README's poor one), the
// first player walking and strafing at a frame rate. Each game notes, as each of its passes
// ends (the frame it then draws), the machine's monotonic time and where it has the
// walker's body. Each place the host or the other player showed is found on the walker's
// own way (its places frame by frame, in order) and timed where the walker's screen had it;
// the delay is how much later the other game showed it. Prints the median and the 90th
// percentile of the delays while the walker walks, in tics (1/60 s), how many frames a
// second each game drew, and whose figures they are: a busy machine's when a game ran more
// than one pass in a hundred over 2 ms later than its due or dropped a tic (its frame rate
// alone does not tell: games still drawing 57 to 59 frames a second do), a quiet one's
// otherwise.
//
//   qen_bench_partner_delay [--poor] [--busy <cores>] [--seconds <s>] [--switch <s>]
//                           [--record <file>] [fps ...]
//
// fps: the walker's frame rates, one measurement each (default 60 15); "60/20/7" changes
// between them every --switch seconds (10) from when the walk begins. Below the program's
// least (10) each frame waits for its time in the walker's loop, as a slow machine's does.
// --poor puts the README's link between the players and the host (5 % lost, 2 % sent twice,
// 0 to 30 ms late); --busy keeps that many cores busy with a loop meanwhile; --record writes
// when each of the walker's input datagrams reached the host, as a trace the host intake's
// tests replay (tests/game/player/traces).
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
#include "engine/network/NetBuffer.h"
#include "engine/network/NetGameInterface.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/Input.h"
#include "engine/platform/Timer.h"
#include "game/core/PlayState.h"
#include "game/flow/Network.h"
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

// The frame rates of a "60/20/7" list.
std::vector<double> RatesOf(const std::string& list) {
  std::vector<double> rates;
  std::istringstream in(list);
  std::string rate;
  while (std::getline(in, rate, '/')) {
    if (std::atof(rate.c_str()) > 0.0) {
      rates.push_back(std::atof(rate.c_str()));
    }
  }
  return rates.empty() ? std::vector<double>{60.0} : rates;
}

// ---------------------------------------------------------------------------------------
// A game: "host", "walker" or "watcher". Prints "port <n>" as the host, then a line a pass
// once the walker's body is in play: "at <microseconds> <x> <y> <late> <dropped>", the pass
// `late` microseconds later than its due (the last pass and a frame; less than 0: early),
// the game's dropped tics so far. The walker prints "walks <leg> <microseconds>" as each
// leg begins and "rate <microseconds> <fps>" as its frame rate changes; a recording host
// "came <microseconds> <player> <first tic> <tics>" for each input message's blocks, as
// their datagram reached the machine.

void Key(int32_t type, int32_t key) {
  qenInputEvent_t event;
  event.type = type;
  event.data[0] = key;
  qenPlatform::cInput->PushEvent(event);
}

// The game's own network interface, with each input message's tics noted as it is read.
class recordingInterface_t final : public qenNetGameInterface {
 public:
  explicit recordingInterface_t(qenNetGameInterface* game)
      : m_game(game), m_clockOffset(Microseconds() - Timer_Microseconds()) {}

  bool ReadyToConnect(bool returnToTitle) override { return m_game->ReadyToConnect(returnToTitle); }
  bool IsBusy() override { return m_game->IsBusy(); }
  void Unused2() override { m_game->Unused2(); }
  void SetNetworkMessage(const char* line1, const char* line2) override {
    m_game->SetNetworkMessage(line1, line2);
  }
  void OnNetworkShutdown() override { m_game->OnNetworkShutdown(); }
  bool IsLocalUserActive(unsigned localnum) override { return m_game->IsLocalUserActive(localnum); }
  bool CanAcceptClients() override { return m_game->CanAcceptClients(); }
  bool Unused7() override { return m_game->Unused7(); }
  bool HasFreePlayerSlots(int count) override { return m_game->HasFreePlayerSlots(count); }
  int AllocPlayer(uint64_t userId) override { return m_game->AllocPlayer(userId); }
  void PlayerDisconnected(unsigned id, const char* reason) override {
    m_game->PlayerDisconnected(id, reason);
  }
  void SendJoinData(int node, const qenArray<int>& playerIds) override {
    m_game->SendJoinData(node, playerIds);
  }
  bool ReadInput(int node, qenNetBufferBase& message, uint8_t type) override {
    if (type == NETMSG_PLAYER_INPUT) {
      Note(node, message);
    }
    return m_game->ReadInput(node, message, type);
  }
  void DoCommand(int node, qenNetBufferBase& message) override { m_game->DoCommand(node, message); }
  void ReplicateCvar(const char* name, const char* value) override { m_game->ReplicateCvar(name, value); }
  const char* JoinRefusal() override { return m_game->JoinRefusal(); }
  bool AcceptsFrame(qenBitDeltaBuffer& frame) override { return m_game->AcceptsFrame(frame); }

 private:
  // The tics of each block: the counts with tics end the message, after its blocks.
  void Note(int node, const qenNetBufferBase& message) const {
    const int64_t arrival = message.GetArrival();
    const long long at = arrival != 0 ? arrival + m_clockOffset : Microseconds();
    const qenArray<int>& players = qenNetwork::GameSession().GetNodePlayers(node);
    qenNetworkMessages::pressCounts_t counts;
    if (!qenNetworkMessages::PeekPressCounts(message, counts) || !counts.tics ||
        counts.blocks > players.Length()) {
      std::printf("came unread\n");
      return;
    }
    for (uint32_t i = 0; i < counts.blocks; i++) {
      std::printf("came %lld %d %u %u\n", at, players[i], counts.firstTic[i], counts.ticCount[i]);
    }
  }

  qenNetGameInterface* m_game;
  int64_t m_clockOffset;  // this clock's microseconds less the engine's
};

struct gameArgs_t {
  std::string role, base, user, port;
  std::vector<double> rates;    // the frame rates, each in turn
  double switchSeconds = 10.0;  // each rate's time, from when the walk begins
  bool record = false;          // the host notes the input messages' tics
};

int Game(const gameArgs_t& args) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!qenGameTest::StartProgramToTitle(args.base, args.user)) {
    std::printf("FAIL the game did not start\n");
    return 1;
  }
  if (args.record) {
    static recordingInterface_t s_recorder(qenNetwork::Session().GetGame());
    qenNetwork::Session().Init(&s_recorder);
  }
  double fps = args.rates.front();
  size_t rate = 0;
  const auto setRate = [&] {
    Cmd_Execute(("cl_engineFPS " + std::to_string(std::max(10, static_cast<int>(std::lround(fps))))).c_str());
  };
  setRate();
  if (args.role == "host") {
    Cmd_Execute("sv_monsterSettings 0");
    Cmd_Execute("spawnipserver");
    std::printf("port %d\n", qenNetwork::Session().GetHostPort());
    Cmd_Execute("map sample1");
  } else {
    Cmd_Execute(("connectip 127.0.0.1 " + args.port).c_str());
  }
  // The walk: a second each way, forward, right, back and left, round and round, once its
  // body has stood in play a second.
  const int32_t legs[] = {'w', 'd', 's', 'a'};
  int64_t walkFrom = 0;
  int leg = -1;
  // Below 10 frames a second each frame waits for its time here (its pass then finds the
  // time passed and draws at once), as a slow machine's frames come.
  auto frame = std::chrono::microseconds(static_cast<int64_t>(1e6 / fps));
  auto frameDue = std::chrono::steady_clock::now();
  const qenEngineLocal& engine = qen::EngineLocal();
  for (;;) {
    if (fps < 10.0) {
      frameDue += frame;
      std::this_thread::sleep_until(frameDue - std::chrono::milliseconds(1));
    }
    qen::EngineLocal().RunPass();
    const int64_t now = Microseconds();
    // The pass's due: a frame after the last pass (below 10 frames a second, the walker's
    // own frame).
    const double due = fps < 10.0 ? 1.0 / fps : 1.0 / std::max(10L, std::lround(fps));
    const auto late = static_cast<long long>(std::lround((engine.m_dFrameTime - due) * 1e6));
    const qenSkarnPlayer* walker = PlayerMgr()->GetPlayer(WALKER);
    if (qenSkarnGame::g_currentGameState != GAMESTATE_PLAYLOOP || walker == nullptr ||
        walker->m_pObject == nullptr) {
      continue;
    }
    const qenVec3 at = walker->m_pObject->GetOrigin();
    std::printf("at %lld %.4f %.4f %lld %d\n", static_cast<long long>(now), at.x, at.y, late,
                engine.m_nDroppedTics.load());
    if (args.role == "walker") {
      walkFrom = walkFrom == 0 ? now + 1000000 : walkFrom;
      const int64_t walked = now - walkFrom;
      const int wanted = walked < 0 ? -1 : static_cast<int>(walked / 1000000) % 4;
      if (wanted != leg) {
        if (leg >= 0) {
          Key(IE_KEY_UP, legs[leg]);
        }
        leg = wanted;
        Key(IE_KEY_DOWN, legs[leg]);
        std::printf("walks %d %lld\n", leg, static_cast<long long>(now));
      }
      const size_t wantedRate =
          walked < 0
              ? 0
              : static_cast<size_t>(walked / std::max<int64_t>(1, std::llround(args.switchSeconds * 1e6))) %
                    args.rates.size();
      if (wantedRate != rate) {
        rate = wantedRate;
        fps = args.rates[rate];
        setRate();
        frame = std::chrono::microseconds(static_cast<int64_t>(1e6 / fps));
        frameDue = std::chrono::steady_clock::now();
        std::printf("rate %lld %g\n", static_cast<long long>(now), fps);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// The measurement.

struct place_t {
  double time = 0.0;  // tics since the walk began
  double x = 0.0, y = 0.0;
  double late = 0.0;  // milliseconds the pass was later than its due
  int dropped = 0;    // the game's dropped tics so far
};

// The "at" lines of a game, timed from `zero` (microseconds).
std::vector<place_t> Places(const std::string& text, int64_t zero) {
  std::vector<place_t> places;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    long long us = 0, late = 0;
    double x = 0.0, y = 0.0;
    int dropped = 0;
    if (std::sscanf(line.c_str(), "at %lld %lf %lf %lld %d", &us, &x, &y, &late, &dropped) == 5) {
      places.push_back({(us - zero) * TICS_PER_SECOND / 1e6, x, y, late / 1000.0, dropped});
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

// How a game's passes kept their time while the walk was measured: passes later than their
// due by more than LATE_MS (a busy core's other work took the time), the latest, and tics
// dropped (a pass later than the engine runs tics for).
constexpr double LATE_MS = 2.0;
struct timing_t {
  size_t passes = 0;
  size_t late = 0;
  double high = 0.0;  // the 99th percentile of the lateness
  double latest = 0.0;
  int dropped = 0;
  double Share() const {
    return passes > 0 ? 100.0 * static_cast<double>(late) / static_cast<double>(passes) : 0.0;
  }
};

timing_t Timing(const std::vector<place_t>& places, double from, double to) {
  timing_t out;
  int droppedBefore = -1;
  std::vector<double> lateness;
  for (const place_t& place : places) {
    if (place.time < from || place.time > to) {
      continue;
    }
    droppedBefore = droppedBefore < 0 ? place.dropped : droppedBefore;
    out.passes++;
    out.late += place.late > LATE_MS ? 1 : 0;
    out.latest = std::max(out.latest, place.late);
    out.dropped = place.dropped - droppedBefore;
    lateness.push_back(place.late);
  }
  if (!lateness.empty()) {
    std::sort(lateness.begin(), lateness.end());
    out.high = lateness[lateness.size() * 99 / 100];
  }
  return out;
}

// A machine is busy for the measurement when a game's passes came late more than now and
// then: the delays then are the machine's as much as the link's. A quiet machine's games
// run every pass within LATE_MS of its due but for a few in a thousand.
constexpr double BUSY_SHARE = 1.0;  // percent of a game's passes late
bool Busy(const timing_t (&games)[3]) {
  return std::any_of(std::begin(games), std::end(games),
                     [](const timing_t& game) { return game.Share() > BUSY_SHARE || game.dropped > 0; });
}

// The lines of `text` that begin with `word`, with the line's time (its first number) in tics
// from `zero`.
struct line_t {
  double time = 0.0;
  std::string rest;
};
std::vector<line_t> Lines(const std::string& text, const std::string& word, int64_t zero) {
  std::vector<line_t> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    long long us = 0;
    int used = 0;
    if (line.rfind(word + " ", 0) == 0 &&
        std::sscanf(line.c_str() + word.size(), " %lld%n", &us, &used) == 1) {
      const size_t rest = line.find_first_not_of(' ', word.size() + static_cast<size_t>(used));
      lines.push_back(
          {(us - zero) * TICS_PER_SECOND / 1e6, rest == std::string::npos ? "" : line.substr(rest)});
    }
  }
  return lines;
}

// The host's record of the input messages' arrivals as a trace the intake's tests replay:
// each block's arrival in host tics from the first, its player, first tic and tics; where
// the walk began and each change of the walker's frame rate.
bool WriteTrace(const std::string& path, const std::string& host, const std::string& walker,
                const std::string& rates, bool poor, double seconds, const std::string& machine) {
  const std::vector<line_t> came = Lines(host, "came", 0);
  if (came.empty()) {
    std::printf("the host noted no input message\n");
    return false;
  }
  const auto zero = static_cast<int64_t>(std::llround(came.front().time * 1e6 / TICS_PER_SECOND));
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::printf("cannot write %s\n", path.c_str());
    return false;
  }
  std::fprintf(
      file,
      "# Arrival at the host of a joined client's input datagrams in play: one client walking and strafing "
      "%.0f "
      "s at %s frames a second in turn (cl_engineFPS, below 10 its own frames),\n"
      "# over %s, release programs of qen_bench_partner_delay on %s.\n"
      "# columns: arrival time in host tics (1/60 s) since the first input datagram, client, first tic, "
      "count;\n"
      "# \"# walk T\": the walk starts at T; \"# rate T F\": client 1 draws F frames a second from T\n"
      "# fps 1 %s\n",
      seconds, rates.c_str(),
      poor ? "qen_lossy_link at its defaults (5 % lost, 2 % doubled, 0-30 ms late)" : "a clean link",
      machine.c_str(), rates.c_str());
  for (const line_t& walk : Lines(walker, "walks 0", zero)) {
    std::fprintf(file, "# walk %.3f\n", walk.time);
    break;
  }
  for (const line_t& rate : Lines(walker, "rate", zero)) {
    std::fprintf(file, "# rate %.3f %s\n", rate.time, rate.rest.c_str());
  }
  size_t unread = 0;
  for (const line_t& line : Lines(host, "came", zero)) {
    if (std::atoi(line.rest.c_str()) == static_cast<int>(WALKER)) {
      std::fprintf(file, "%.3f %s\n", line.time, line.rest.c_str());
    }
  }
  for (size_t at = host.find("came unread"); at != std::string::npos; at = host.find("came unread", at + 1)) {
    unread++;
  }
  std::fclose(file);
  std::printf("trace %s: %zu input messages (%zu unread)\n", path.c_str(), came.size(), unread);
  return unread == 0;
}

struct options_t {
  bool poor = false;
  double seconds = 20.0;
  double switchSeconds = 10.0;
  std::string record;  // the trace's file, when one is recorded
};

bool Measure(const std::string& self, const std::string& rates, const options_t& options) {
  using qenTest::childProcess_t;
  const std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null"};
  qenFixture::programFolders_t hostFolders, walkerFolders, watcherFolders;
  const auto spawn = [&](const char* role, qenFixture::programFolders_t& folders, const std::string& port,
                         const std::string& rate) {
    return qenTest::SpawnChild(
        {self, "--game", role, folders.base, folders.user, port, rate, std::to_string(options.switchSeconds),
         options.record.empty() ? "-" : "record"},
        env);
  };
  childProcess_t host = spawn("host", hostFolders, "", "60");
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
  if (options.poor) {
    link = std::make_unique<qenTest::lossyUdpLink_t>(static_cast<uint16_t>(std::stoi(port)), faults);
    port = std::to_string(link->Port());
  }
  childProcess_t walker = spawn("walker", walkerFolders, port, rates);
  qenTest::ReadChildren({&host, &walker}, [&] { return walker.text.find("walks 0") != std::string::npos; });
  childProcess_t watcher = spawn("watcher", watcherFolders, port, "60");
  const auto watching = [&] { return watcher.text.find("\nat ") != std::string::npos; };
  qenTest::ReadChildren({&host, &walker, &watcher}, watching);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds + 3.0);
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
      "%s link, walker at %s frames a second: on the host %.1f tics behind its screen (90 %%: %.1f, %zu "
      "places), on the other player %.1f (90 %%: %.1f, %zu places; %.1f behind the host's); frames a "
      "second: walker %.0f, host %.0f, other player %.0f\n",
      options.poor ? "poor" : "clean", rates.c_str(), hostDelay.median, hostDelay.high, hostDelay.count,
      watcherDelay.median, watcherDelay.high, watcherDelay.count, afterHost.median, FramesPerSecond(own),
      FramesPerSecond(onHost), FramesPerSecond(onWatcher));
  const timing_t games[3] = {Timing(own, walkFrom, walkTo), Timing(onHost, walkFrom, walkTo),
                             Timing(onWatcher, walkFrom, walkTo)};
  const bool busy = Busy(games);
  std::printf(
      "  %s: passes later than their due by over %.0f ms: walker %.1f %%, host %.1f %%, other player %.1f %% "
      "(99 "
      "%%: %.1f, %.1f, %.1f ms; the latest %.0f, %.0f, %.0f ms); tics dropped %d, %d, %d\n",
      busy ? "a BUSY machine's figures (a game's passes late more than now and then)"
           : "a quiet machine's figures",
      LATE_MS, games[0].Share(), games[1].Share(), games[2].Share(), games[0].high, games[1].high,
      games[2].high, games[0].latest, games[1].latest, games[2].latest, games[0].dropped, games[1].dropped,
      games[2].dropped);
  if (!options.record.empty()) {
    return WriteTrace(options.record, host.text, walker.text, rates, options.poor, options.seconds,
                      busy ? "a busy machine" : "a quiet machine");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A game never measures: a short call fails rather than starting games of its own.
  if (argc >= 2 && std::strcmp(argv[1], "--game") == 0) {
    return argc == 9 ? Game({argv[2], argv[3], argv[4], argv[5], RatesOf(argv[6]), std::atof(argv[7]),
                             std::strcmp(argv[8], "record") == 0})
                     : 2;
  }
  options_t options;
  int busy = 0;
  std::vector<std::string> rates;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--poor") {
      options.poor = true;
    } else if (arg == "--busy" && i + 1 < argc) {
      busy = std::atoi(argv[++i]);
    } else if (arg == "--seconds" && i + 1 < argc) {
      options.seconds = std::atof(argv[++i]);
    } else if (arg == "--switch" && i + 1 < argc) {
      options.switchSeconds = std::atof(argv[++i]);
    } else if (arg == "--record" && i + 1 < argc) {
      options.record = argv[++i];
    } else {
      rates.push_back(arg);
    }
  }
  if (rates.empty()) {
    rates = {"60", "15"};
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
  for (const std::string& rate : rates) {
    ok = Measure(self, rate, options) && ok;
  }
  stop = true;
  for (std::thread& loop : loops) {
    loop.join();
  }
  return ok ? 0 : 1;
}
