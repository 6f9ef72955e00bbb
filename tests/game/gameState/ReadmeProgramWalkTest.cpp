// The README's walk played through the real program as a player plays it: the program on
// the generated sample set in a window on the test's X server (Xvfb), a fresh user folder,
// the monsters alive and no cheat; the keys and the mouse button go through the X server's
// test extension into the program's own input path. The test reads the game back from the
// program's log, where the developer setting g_statelog 1 writes one "State:" line a tic
// (the game state; in play the player's place, facing, health, weapons, powerup and kills,
// the moving sectors' progress and the living monsters), and steers by it: it holds a key
// until the line says the stage is reached, turns toward a monster by its logged place and
// strikes or shoots until it is gone. Places come from the level and the log, not from
// timings, so the walk holds when the level changes size. Its times are the program's own:
// tics counted in the log, so a loaded machine that slows the program slows the walk's
// clock with it; the test gives up on the program only when it has ended or makes no tic
// for minutes.
//
// The stages, in the README's order: the start room; its monster killed with the club; W
// east up to the door, E opens it; the pistol picked up in the corridor and chosen with R;
// the lift ridden up to the far room; Backspace turns the charm on; every monster killed;
// E at the exit switch on the east wall; the intermission counts the kills; a key goes on
// to the credits; Escape goes on to the title, where Enter three times starts the episode
// again. After the pickup the test also reads the screen back from the X server
// for the weapon wheel with the pistol's icon.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/core/PlayState.h"
#include "tests/fixtures/ProgramFolders.h"
#include "tests/fixtures/SampleEpisode.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QenTest.h"
#include "tests/support/XServer.h"
#include "tests/support/XTestInput.h"

namespace readmeProgramWalk {

constexpr double PI = 3.14159265358979323846;
// The program's tics a second: one "State:" line each.
constexpr double TICS_PER_SECOND = 60.0;

// One "State:" line. Places are map units (y grows to the north), facing in radians (0
// north, PI / 2 east).
struct dude_t {
  int id = 0, x = 0, y = 0, z = 0, health = 0;
};
struct state_t {
  int gamestate = -1;
  bool player = false;
  int sector = -1, x = 0, y = 0, z = 0, health = 0;
  double yaw = 0.0;
  std::string weapon;
  std::vector<std::string> owned;
  int powerup = -1;
  bool powerupOn = false;
  int kills = -1, totalKills = -1;
  std::map<int, int> busy;
  std::vector<dude_t> dudes;

  const dude_t* Dude(int id) const {
    for (const dude_t& d : dudes) {
      if (d.id == id) return &d;
    }
    return nullptr;
  }
};

bool ParseState(const std::string& text, state_t& out) {
  std::istringstream in(text);
  std::string word;
  state_t s;
  if (!(in >> word) || word != "gamestate" || !(in >> s.gamestate)) {
    return false;
  }
  while (in >> word) {
    if (word == "sector") {
      s.player = true;
      in >> s.sector >> word >> s.x >> word >> s.y >> word >> s.z >> word >> s.yaw >> word >> s.health >>
          word >> s.weapon >> word;  // "owned"
      while (in >> word && word != ";") s.owned.push_back(word);
    } else if (word == "powerup") {
      int on = 0;
      in >> s.powerup >> on >> word;
      s.powerupOn = on != 0;
    } else if (word == "kills") {
      in >> s.kills >> s.totalKills;
    } else if (word == "busy") {
      while (in >> word && word != ";") {
        const size_t colon = word.find(':');
        s.busy[std::stoi(word.substr(0, colon))] = std::stoi(word.substr(colon + 1));
      }
    } else if (word == "dudes") {
      while (in >> word) {
        dude_t d;
        if (std::sscanf(word.c_str(), "%d:%d,%d,%d,%d", &d.id, &d.x, &d.y, &d.z, &d.health) == 5) {
          s.dudes.push_back(d);
        }
      }
    }
  }
  out = s;
  return true;
}

double Wrap(double a) {
  while (a > PI) a -= 2 * PI;
  while (a <= -PI) a += 2 * PI;
  return a;
}
// The facing from (x, y) toward (tx, ty).
double YawToward(int x, int y, int tx, int ty) { return std::atan2(double(tx - x), double(ty - y)); }
double Distance(int x, int y, int tx, int ty) { return std::hypot(double(tx - x), double(ty - y)); }

// The pistol's icon on the weapon wheel, read back from the X server: the wheel stands at the
// left of the view, a little above its middle, so that part of the program's window (the box
// of what is not black on the black screen) holds the icon's steel slide (grey) and wooden
// grip (orange-brown) while it shows; the wheel's pulse dims both to half at the least.
bool PistolIconShown(qenTest::xTestCalls_t& x, Display* display) {
  qenTest::screenPixels_t screen;
  if (!qenTest::ReadScreenPixels(x, display, screen)) {
    return false;
  }
  const int w = screen.right - screen.left + 1, h = screen.bottom - screen.top + 1;
  int steel = 0, wood = 0;
  for (int y = screen.top + h * 3 / 10; y < screen.top + h * 13 / 20; y++) {
    for (int x0 = screen.left; x0 < screen.left + w * 7 / 20; x0++) {
      const uint32_t pixel = screen.At(x0, y);
      const int r = static_cast<int>(pixel >> 16), g = static_cast<int>(pixel >> 8) & 0xff,
                b = static_cast<int>(pixel) & 0xff;
      steel += std::min({r, g, b}) > 80 && std::max({r, g, b}) - std::min({r, g, b}) < 10 ? 1 : 0;
      wood += g >= 30 && r * 10 >= g * 17 && g * 10 >= b * 17 ? 1 : 0;
    }
  }
  return steel * 100 >= w * h / 20 && wood * 100 >= w * h / 50;
}

// The held controls of one tic.
struct controls_t {
  bool forward = false, left = false, right = false, fire = false;
};

class walker_t {
 public:
  walker_t(qenTest::xTestCalls_t& x, Display* display, qenTest::childProcess_t& program)
      : m_x(x), m_display(display), m_program(program), m_start(std::chrono::steady_clock::now()) {}
  ~walker_t() { Apply({}); }

  // Wall-clock seconds since the program started, for the test's output.
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  }
  // The program's own time: its tics read so far.
  int Tics() const { return m_tics; }
  double GameSeconds() const { return m_tics / TICS_PER_SECOND; }
  const state_t& Now() const { return m_state; }

  // Waits for the next state line while the program runs and shows itself (ChildProcess.h);
  // false when none came.
  bool Next() {
    if (m_pending.empty()) {
      qenTest::ReadChildren({&m_program}, [this] {
        ReadLog();
        return !m_pending.empty();
      });
      ReadLog();
    }
    if (m_pending.empty()) {
      return false;
    }
    m_previous = m_state;
    m_state = m_pending.front();
    m_pending.erase(m_pending.begin());
    m_tics++;
    return true;
  }
  // Skips to the newest state line.
  bool Latest() {
    if (!Next()) return false;
    ReadLog();
    while (!m_pending.empty()) Next();
    return true;
  }
  // Steps with the controls `steer` gives until `done`, for `seconds` of the program's time
  // at most.
  bool Run(double seconds, const std::function<bool(const state_t&)>& done,
           const std::function<controls_t(const state_t&)>& steer) {
    const double end = GameSeconds() + seconds;
    while (GameSeconds() < end) {
      if (!Latest()) break;
      if (m_state.player && m_state.health <= 0) {
        Apply({});
        ADD_FAILURE() << "the player died at " << m_state.x << " " << m_state.y;
        return false;
      }
      if (done(m_state)) {
        Apply({});
        return true;
      }
      Apply(steer(m_state));
    }
    Apply({});
    return false;
  }

  // Turns toward `target`: the turn key held while the facing is more than `tolerance`
  // off, let go early enough for the tics the release takes to arrive.
  void Aim(double target, double tolerance, controls_t& c) {
    const double diff = Wrap(target - m_state.yaw);
    const double speed = std::fabs(Wrap(m_state.yaw - m_previous.yaw));
    const bool turning = m_held.left || m_held.right;
    const double lead = tolerance * 0.5 + 3.0 * speed;
    if (std::fabs(diff) > (turning ? lead : tolerance)) {
      // Right turns to a larger facing.
      const bool right = diff > 0;
      if (!turning || (right == m_held.right)) {
        c.right = right;
        c.left = !right;
      }
    }
  }
  static bool Aimed(const state_t& s, double target, double tolerance) {
    return std::fabs(Wrap(target - s.yaw)) <= tolerance;
  }

  // A key pressed and released at once (a press shorter than a tic).
  void Tap(KeySym key) {
    const KeyCode code = m_x.keysymToKeycode(m_display, key);
    m_x.fakeKey(m_display, code, True, 0);
    m_x.fakeKey(m_display, code, False, 0);
    m_x.flush(m_display);
  }
  void Apply(const controls_t& c) {
    Set(XK_w, m_held.forward, c.forward);
    Set(XK_Left, m_held.left, c.left);
    Set(XK_Right, m_held.right, c.right);
    if (c.fire != m_held.fire) {
      m_x.fakeButton(m_display, 1, c.fire ? True : False, 0);
      m_held.fire = c.fire;
    }
    m_x.flush(m_display);
  }

 private:
  void Set(KeySym key, bool& held, bool want) {
    if (held != want) {
      m_x.fakeKey(m_display, m_x.keysymToKeycode(m_display, key), want ? True : False, 0);
      held = want;
    }
  }
  // The state lines of the program's log that came since the last look.
  void ReadLog() {
    const std::string& log = m_program.logText;
    const size_t end = log.rfind('\n');
    if (end == std::string::npos || end < m_offset) return;
    std::istringstream lines(log.substr(m_offset, end + 1 - m_offset));
    m_offset = end + 1;
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("State: ");
      state_t s;
      if (at != std::string::npos && ParseState(line.substr(at + 7), s)) {
        m_pending.push_back(s);
      }
    }
  }

  qenTest::xTestCalls_t& m_x;
  Display* m_display;
  qenTest::childProcess_t& m_program;
  size_t m_offset = 0;
  int m_tics = 0;
  std::vector<state_t> m_pending;
  state_t m_state, m_previous;
  controls_t m_held;
  std::chrono::steady_clock::time_point m_start;
};

// Whether a monster is one to fight now: alive, within `range` and, unless `anyFloor`, on
// the player's floor (or near it).
bool InReach(const state_t& s, const dude_t& d, double range, bool anyFloor = false) {
  return (anyFloor || std::abs(d.z - s.z) < 160) && Distance(s.x, s.y, d.x, d.y) < range;
}

// Fights monster `id` until it is gone: faces it; with the club walks up to it and swings,
// with the pistol shoots once the aim is on it.
bool Fight(walker_t& walker, int id, double seconds) {
  return walker.Run(
      seconds, [id](const state_t& s) { return s.Dude(id) == nullptr; },
      [&walker, id](const state_t& s) {
        controls_t c;
        const dude_t* d = s.Dude(id);
        const double target = YawToward(s.x, s.y, d->x, d->y);
        const double distance = Distance(s.x, s.y, d->x, d->y);
        const bool club = s.owned.size() < 2 || s.weapon == s.owned.front();
        const double tolerance = club ? 0.2 : std::max(0.02, std::atan(12.0 / std::max(distance, 1.0)));
        walker.Aim(target, tolerance, c);
        const bool aimed = walker_t::Aimed(s, target, tolerance);
        if (club) {
          c.forward = aimed && distance > 96;
          c.fire = aimed && distance < 160;
        } else {
          // Out of a sure shot's distance the player closes in.
          c.fire = aimed;
          c.forward = aimed && distance > 1200;
        }
        return c;
      });
}

// The nearest monster InReach allows, or -1.
int NearestInReach(const state_t& s, double range, bool anyFloor = false) {
  int best = -1;
  double bestDistance = 1e18;
  for (const dude_t& d : s.dudes) {
    const double distance = Distance(s.x, s.y, d.x, d.y);
    if (InReach(s, d, range, anyFloor) && distance < bestDistance) {
      best = d.id;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace readmeProgramWalk

namespace {

using namespace readmeProgramWalk;

TEST(ReadmeProgramWalkTest, TheREADMEWalkByKeysFromTheTitleToTheCreditsAndANewGameAfterThem) {
  qenTest::xTestCalls_t x;
  std::string why;
  Display* display = qenTest::OpenDisplayPointerCentred(x, why);
  ASSERT_NE(display, nullptr) << why;

  qenFixture::programFolders_t folders;
  qenTest::childProcess_t program = qenTest::SpawnProgram(
      {qenTest::ProgramPath(), "-userpath", folders.user, "-basepath", folders.base, "-outputpath",
       folders.out, "-skipmovies", "+g_statelog", "1"},
      {"DISPLAY=" + qenTest::XDisplay(), "SDL_VIDEODRIVER=x11"}, folders.LogPath(), folders.dir.Path());
  ASSERT_GT(program.pid, 0);

  std::vector<std::string> stages;
  std::string failure;
  // Whether the weapon wheel showed the pistol's icon in the seconds after the pickup.
  bool pistolIconShown = false;
  {
    walker_t walker(x, display, program);
    auto stage = [&](const std::string& what) {
      stages.push_back(what);
      std::cout << "[ stage    ] " << what << " at " << static_cast<int>(walker.Seconds()) << " s, tic "
                << walker.Tics() << std::endl;
    };
    auto fail = [&](const std::string& what) {
      const state_t& s = walker.Now();
      std::ostringstream text;
      text << what << " (gamestate " << s.gamestate << ", at " << s.x << " " << s.y << " " << s.z
           << ", sector " << s.sector << ", health " << s.health << ", weapon " << s.weapon << ", kills "
           << s.kills << "/" << s.totalKills << ", " << s.dudes.size() << " monsters alive, after "
           << walker.Seconds() << " s, " << walker.Tics() << " tics)";
      failure = text.str();
    };
    // Fights every monster `range` reaches until none is left there; false on a fight lost
    // in its time.
    auto clear = [&](double range) {
      for (int id = NearestInReach(walker.Now(), range); id >= 0; id = NearestInReach(walker.Now(), range)) {
        if (!Fight(walker, id, 40.0)) return false;
        walker.Latest();
      }
      return true;
    };
    // Enter three times at the title, as the README has a player start: whether the level
    // then plays.
    auto enterThreeTimes = [&walker] {
      for (int press = 0; press < 3; press++) {
        walker.Tap(XK_Return);
        walker.Run(
            0.7, [](const state_t&) { return false; }, [](const state_t&) { return controls_t{}; });
      }
      return walker.Run(
          60.0, [](const state_t& s) { return s.gamestate == GAMESTATE_PLAYLOOP && s.player; },
          [](const state_t&) { return controls_t{}; });
    };

    do {
      // The program's start up to its first tic, as long as it shows itself.
      constexpr double TITLE_SECONDS = 120.0;
      if (!walker.Next()) {
        fail("the program wrote no state line");
        break;
      }
      std::cout << "[ start    ] the first tic after " << walker.Seconds() << " s" << std::endl;
      // The title screen for a second of tics (its menu open), then Enter three times.
      int titleTics = 0;
      if (!walker.Run(
              TITLE_SECONDS,
              [&titleTics](const state_t& s) {
                titleTics = s.gamestate == GAMESTATE_TITLESCREEN ? titleTics + 1 : 0;
                return titleTics >= 60;
              },
              [](const state_t&) { return controls_t{}; })) {
        fail("the title screen did not come");
        break;
      }
      if (!enterThreeTimes()) {
        fail("Enter three times did not start the sample episode");
        break;
      }
      const state_t begin = walker.Now();
      stage("in the start room");

      // The start room's monster comes at the player (or the player goes to it): the club
      // kills it.
      const int first = NearestInReach(walker.Now(), 1e18);
      if (first < 0 || !Fight(walker, first, 60.0)) {
        fail("the start room's monster was not killed with the club");
        break;
      }
      stage("the start room's monster killed with the club");

      // W east along the start's line up to the closed door.
      const int lineY = begin.y;
      int lastX = -1000000, lastY = -1000000, still = 0;
      auto eastward = [&](const state_t& s) { return YawToward(s.x, s.y, s.x + 256, lineY); };
      auto eastAlong = [&](const state_t& s) {
        controls_t c;
        const double target = eastward(s);
        walker.Aim(target, 0.05, c);
        c.forward = walker_t::Aimed(s, target, 0.3);
        return c;
      };
      // Standing still in both directions while W is held toward the target: a walk along
      // a wall changes y alone, and a turn on the spot (W up) is not a wall in the way.
      auto blocked = [&](const state_t& s, double target) {
        const bool walking = walker_t::Aimed(s, target, 0.3);
        still = walking && std::abs(s.x - lastX) < 1 && std::abs(s.y - lastY) < 1 ? still + 1 : 0;
        lastX = s.x;
        lastY = s.y;
        return still >= 20;
      };
      if (!walker.Run(60.0, [&](const state_t& s) { return blocked(s, eastward(s)); }, eastAlong)) {
        fail("W did not lead to a door");
        break;
      }
      const state_t atDoor = walker.Now();
      walker.Tap(XK_e);
      int door = -1;
      if (!walker.Run(
              10.0,
              [&](const state_t& s) {
                for (const auto& [sector, busy] : s.busy) {
                  if (busy == 65536 && atDoor.busy.at(sector) == 0) {
                    door = sector;
                    return true;
                  }
                }
                return false;
              },
              [](const state_t&) { return controls_t{}; })) {
        fail("E at the door did not open it");
        break;
      }
      stage("the door open (sector " + std::to_string(door) + ")");

      // On east: the pistol in the corridor, picked up and chosen with R; monsters that
      // come are fought; the lift carries the player up to the far room.
      bool pistol = false, held = false, lifted = false, lost = false;
      double switchedAt = -1.0, pickedAt = -1.0;
      int watched = 0;
      const double eastEnd = walker.GameSeconds() + 90.0;
      while (!lifted && !lost) {
        still = 0;
        lastX = lastY = -1000000;
        bool stopped = false;
        lifted = walker.Run(
            eastEnd - walker.GameSeconds(),
            [&](const state_t& s) {
              // The wheel slides in with the pistol picked up: a look at the screen every
              // few tics for three seconds.
              if (pistol && !pistolIconShown && walker.GameSeconds() - pickedAt < 3.0 && ++watched % 4 == 0) {
                pistolIconShown = PistolIconShown(x, display);
              }
              stopped = blocked(s, eastward(s));
              return stopped || s.z >= begin.z + 128 || NearestInReach(s, 900) >= 0 ||
                     (s.owned.size() >= 2 && !pistol) || (pistol && !held && s.weapon != s.owned.front()) ||
                     (pistol && s.weapon == s.owned.front() && walker.GameSeconds() - switchedAt > 2.0);
            },
            eastAlong);
        const state_t& s = walker.Now();
        if (!lifted) {
          lost = true;
        } else if (stopped && s.z < begin.z + 128) {
          // Held up: the door closed again while the player fought; E opens it.
          walker.Tap(XK_e);
          walker.Run(
              1.0, [](const state_t&) { return false; }, [](const state_t&) { return controls_t{}; });
          lifted = false;
        } else if (s.owned.size() >= 2 && !pistol) {
          pistol = true;
          pickedAt = walker.GameSeconds();
          stage("the pistol picked up");
          lifted = false;
        } else if (pistol && !held && s.weapon != s.owned.front()) {
          lifted = false;  // the stage is noted below
        } else if (pistol && s.weapon == s.owned.front() && walker.GameSeconds() - switchedAt > 2.0) {
          walker.Tap(XK_r);
          switchedAt = walker.GameSeconds();
          lifted = false;
        } else if (NearestInReach(s, 900) >= 0) {
          lost = !clear(900);
          lifted = false;
        } else {
          lifted = s.z >= begin.z + 128;
        }
        if (pistol && !held && walker.Now().weapon != walker.Now().owned.front()) {
          held = true;
          stage("the pistol held");
        }
      }
      if (lost) {
        fail("the walk east did not ride the lift up");
        break;
      }
      stage("the lift ridden up to the far room");

      // The charm: picked up on the way or walked to where the level has it; Backspace
      // turns it on.
      auto walkTo = [&walker](int tx, int ty) {
        return [&walker, tx, ty](const state_t& s) {
          controls_t c;
          const double target = YawToward(s.x, s.y, tx, ty);
          walker.Aim(target, 0.05, c);
          c.forward = walker_t::Aimed(s, target, 0.3);
          return c;
        };
      };
      if (!walker.Run(
              30.0, [](const state_t& s) { return s.powerup >= 0; },
              walkTo(qenFixtures::SAMPLE_POWERUP_X, -qenFixtures::SAMPLE_POWERUP_Y))) {
        fail("the charm was not picked up");
        break;
      }
      walker.Tap(XK_BackSpace);
      if (!walker.Run(
              5.0, [](const state_t& s) { return s.powerupOn; },
              [](const state_t&) { return controls_t{}; })) {
        fail("Backspace did not turn the charm on");
        break;
      }
      stage("the charm on");

      // Every monster left: the nearest fought wherever it is.
      while (!walker.Now().dudes.empty()) {
        const int id = NearestInReach(walker.Now(), 1e18, true);
        if (id < 0 || !Fight(walker, id, 60.0)) {
          break;
        }
        walker.Latest();
      }
      if (walker.Now().kills != walker.Now().totalKills) {
        fail("not every monster was killed");
        break;
      }
      stage("kills " + std::to_string(walker.Now().kills) + " of " + std::to_string(walker.Now().totalKills));

      // To the exit switch on the east wall, facing it, E.
      const int switchX = qenFixtures::SAMPLE_SWITCH_X, switchY = -qenFixtures::SAMPLE_SWITCH_Y;
      still = 0;
      lastX = lastY = -1000000;
      if (!walker.Run(
              60.0,
              [&](const state_t& s) {
                return blocked(s, YawToward(s.x, s.y, switchX, switchY)) || Distance(s.x, s.y, switchX, switchY) < 64;
              },
              walkTo(switchX, switchY))) {
        fail("the walk to the switch did not end at the east wall");
        break;
      }
      const int switchKills = walker.Now().kills;
      // Facing the switch, E; on a loaded machine a tap may come before the turn has
      // settled, so a few tries.
      bool ended = false;
      for (int tries = 0; tries < 3 && !ended; tries++) {
        walker.Run(
            5.0,
            [&](const state_t& s) { return walker_t::Aimed(s, YawToward(s.x, s.y, switchX, switchY), 0.05); },
            [&](const state_t& s) {
              controls_t c;
              walker.Aim(YawToward(s.x, s.y, switchX, switchY), 0.05, c);
              return c;
            });
        walker.Tap(XK_e);
        ended = walker.Run(
            4.0, [](const state_t& s) { return s.gamestate == GAMESTATE_INTERMISSION; },
            [](const state_t&) { return controls_t{}; });
      }
      if (!ended) {
        fail("E at the switch did not end the level");
        break;
      }
      stage("the intermission (kills " + std::to_string(switchKills) + ")");

      // A key goes on to the credits once the intermission takes one.
      double tapped = walker.GameSeconds();
      if (!walker.Run(
              60.0, [](const state_t& s) { return s.gamestate == GAMESTATE_CREDITS; },
              [&](const state_t& s) {
                if (s.gamestate == GAMESTATE_INTERMISSION && walker.GameSeconds() - tapped > 1.0) {
                  walker.Tap(XK_space);
                  tapped = walker.GameSeconds();
                }
                return controls_t{};
              })) {
        fail("a key at the intermission did not go on to the credits");
        break;
      }
      stage("the credits");

      // Escape leaves the credits for the title, whose menu opens on "New Game" as at the
      // start: the README's three Enters start the episode again.
      tapped = walker.GameSeconds();
      if (!walker.Run(
              60.0, [](const state_t& s) { return s.gamestate == GAMESTATE_TITLESCREEN; },
              [&](const state_t&) {
                if (walker.GameSeconds() - tapped > 1.0) {
                  walker.Tap(XK_Escape);
                  tapped = walker.GameSeconds();
                }
                return controls_t{};
              })) {
        fail("Escape in the credits did not go on to the title");
        break;
      }
      walker.Run(
          1.0, [](const state_t&) { return false; }, [](const state_t&) { return controls_t{}; });
      if (!enterThreeTimes()) {
        fail("Enter three times at the title after the credits did not start the episode again");
        break;
      }
      stage("the title again, and a new game");
    } while (false);
  }
  const int status = qenTest::EndChild(program);
  x.closeDisplay(display);

  std::ostringstream reached;
  for (const std::string& s : stages) reached << "  " << s << "\n";
  EXPECT_EQ(failure, "") << "stages reached:\n" << reached.str();
  EXPECT_EQ(stages.empty() ? "" : stages.back(), "the title again, and a new game");
  EXPECT_TRUE(pistolIconShown) << "the weapon wheel with the pistol's icon after the pickup";
  const std::string log = folders.Log();
  std::string said;  // the log but the tics' lines
  for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    if (log.compare(start, 7, "State: ") != 0) {
      said.append(log, start, end + 1 - start);
    }
  }
  EXPECT_EQ(status, 0) << "the log's end:\n" << said.substr(said.size() > 3000 ? said.size() - 3000 : 0);
  for (const char* absent :
       {"Cheats have been enabled", "An error occured while playing", "Unable to load map"}) {
    EXPECT_EQ(log.find(absent), std::string::npos) << absent;
  }
}

}  // namespace
