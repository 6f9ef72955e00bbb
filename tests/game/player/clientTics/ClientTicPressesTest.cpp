// Which buttons each step of a client's tics plays on the host, fed the steps an intake
// gives (tics in turn, late, never come) with what each tic said as the client's game
// counted it, and played by a model player: a gun that fires on a press at rest and is
// busy for a cycle of steps after, a body that stands or is in the air, a budget of the
// host's time. Each row states the rule it checks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/player/clientTics/ClientTicPresses.h"

namespace {

// The presses, with the intake that keeps what each tic left (where the next began).
struct presses_t : qenSkarnClientTicPresses {
  std::unique_ptr<qenSkarnClientTicIntake> tics = std::make_unique<qenSkarnClientTicIntake>();
  // The client's body stood at the place tic `tic` began at, as the tic before left it.
  void SentPlace(uint32_t tic, bool ground) {
    tics->Leaves(tic - 1, {.known = true, .sent = true, .grounded = ground});
  }
};
constexpr uint32_t FIRE = 1u << INPUT_ACTION_ATTACK;
constexpr uint32_t JUMP = 1u << INPUT_ACTION_JUMP;

// The client's game: the buttons of each of its tics, and the counts of presses through
// each, as it counts them.
struct client_t {
  std::function<uint32_t(uint32_t)> buttons;
  uint8_t start[INPUT_HELD_PRESS_COUNT] = {};  // the counts before its tic 0
  // Whether its body stood as each tic began; set, its messages are of the form that says
  // so, with each tic's facing (its number, as a marker) and records of older presses.
  std::function<bool(uint32_t)> stood = nullptr;

  qenSkarnClientTicIntake::said_s Said(uint32_t tic) const {
    qenSkarnClientTicIntake::said_s said;
    said.presses.held[0] = start[0];
    said.presses.held[1] = start[1];
    said.presses.held[2] = start[2];
    said.presses.held[3] = start[3];
    for (uint32_t t = 0; t <= tic; t++) {
      const uint32_t now = buttons(t), before = t > 0 ? buttons(t - 1) : 0;
      for (uint32_t k = 0; k < INPUT_HELD_PRESS_COUNT; k++) {
        const uint32_t bit = InputHeldPressBit(k);
        said.presses.held[k] = static_cast<uint8_t>(said.presses.held[k] + ((now & ~before & bit) != 0 ? 1 : 0));
      }
    }
    said.tic.buttons = buttons(tic);
    if (stood) {
      said.tic.began = true;
      said.tic.stood = stood(tic);
      said.tic.yaw = static_cast<float>(tic);
    }
    return said;
  }

  // The records of the acting presses of tics up to `tic`, as its messages repeat them.
  void Records(presses_t& presses, uint32_t tic) const {
    if (!stood) {
      return;
    }
    uint8_t counts[INPUT_HELD_PRESS_COUNT] = {start[0], start[1], start[2], start[3]};
    for (uint32_t t = 0; t <= tic; t++) {
      const uint32_t now = buttons(t), before = t > 0 ? buttons(t - 1) : 0;
      for (uint32_t k = 0; k < INPUT_HELD_PRESS_COUNT; k++) {
        if ((now & ~before & InputHeldPressBit(k)) != 0) {
          counts[k]++;
          presses.Record({static_cast<uint8_t>(k), counts[k], t, stood(t), static_cast<float>(t), 0.0f},
                         *presses.tics);
        }
      }
    }
  }
};

// The model player: its gun fires on a press when at rest and is then busy `cycle` steps;
// its body stands unless told; each step between tics costs a step of the budget.
struct player_t final : presses_t::player_i {
  int cycle = 6;
  bool repeats = false;  // the gun fires again while held once at rest
  int busy = 0;
  bool fireDown = false;
  bool jumpHeld = false;
  bool ground = true;
  int budget = 100000;
  int stepsBetween = 0;
  std::vector<int> shots;  // the tic of each shot (-1: in a step between tics)
  std::vector<int> jumps;

  bool WeaponReady() const override { return busy == 0; }
  bool JumpReady() const override { return ground && !jumpHeld; }
  bool TakeStep() override { return budget-- > 0; }
  bool PlayBetween(uint32_t buttons, bool canJump, const inputTic_s* facing) override {
    stepsBetween++;
    aimedBetween.push_back(facing != nullptr ? facing->yaw : NO_FACING);
    return Play(buttons, canJump, -1);
  }
  static constexpr float NO_FACING = -1.0f;
  std::vector<float> aimedBetween;  // the facing of each step between tics
  bool Play(uint32_t buttons, bool canJump, int tic) {
    const bool down = (buttons & FIRE) != 0;
    if (busy > 0) {
      busy--;
    } else if (down && (!fireDown || repeats)) {
      shots.push_back(tic);
      busy = cycle;
    }
    fireDown = down;
    bool jumped = false;
    if ((buttons & JUMP) == 0) {
      jumpHeld = false;
    } else if (!jumpHeld && canJump) {
      jumped = jumpHeld = true;
      jumps.push_back(tic);
    }
    return jumped;
  }
};

// A step the intake gives: a tic in turn (at its own place after the tic before's, or
// without it) or one that comes late.
struct step_t {
  uint32_t tic = 0;
  bool late = false;
  bool exact = true;
  bool ground = true;  // the body stands at it on the host
};

// Plays the steps as the player does: the presses' step, the place, the jump, the gun.
void Play(presses_t& presses, player_t& player, const client_t& client, const std::vector<step_t>& steps) {
  for (const step_t& step : steps) {
    client.Records(presses, step.tic);
    const qenSkarnClientTicIntake::said_s said = client.Said(step.tic);
    const uint32_t buttons = presses.Step(step.tic, step.late, *presses.tics, said, player);
    player.ground = step.ground;
    if (step.exact && !step.late) {
      presses.SentPlace(step.tic, step.ground);
    }
    const bool canJump = presses.JumpCould(step.tic, *presses.tics, said.tic, step.late, step.ground);
    presses.Played(step.tic, player.Play(buttons, canJump, static_cast<int>(step.tic)));
  }
}

// Tics from..to in turn, but for those `skip` leaves out (never come, or bridged).
std::vector<step_t> InTurn(uint32_t from, uint32_t to, const std::set<uint32_t>& skip = {}) {
  std::vector<step_t> out;
  for (uint32_t t = from; t <= to; t++) {
    if (skip.count(t) == 0) {
      out.push_back({t, false, skip.count(t - 1) == 0});
    }
  }
  return out;
}

std::set<uint32_t> Range(uint32_t from, uint32_t to) {
  std::set<uint32_t> out;
  for (uint32_t t = from; t <= to; t++) {
    out.insert(t);
  }
  return out;
}

uint32_t ClickAt(uint32_t tic, std::initializer_list<uint32_t> clicks, uint32_t held = 1) {
  for (const uint32_t c : clicks) {
    if (tic >= c && tic < c + held) {
      return FIRE;
    }
  }
  return 0;
}

TEST(ClientTicPressesTest, EachClickFiresOnceWhateverStepBringsIt) {
  const struct {
    const char* rule;
    std::function<uint32_t(uint32_t)> buttons;
    std::vector<step_t> steps;
    std::vector<int> shots;  // the tic each shot fires in (-1: a step of its own)
  } rows[] = {
      {"a click whose tic plays fires in it", [](uint32_t t) { return ClickAt(t, {5}); }, InTurn(0, 20), {5}},
      {"a click held three tics fires once, held", [](uint32_t t) { return ClickAt(t, {5}, 3); }, InTurn(0, 20), {5}},
      {"a click whose one tic was bridged fires in a step of its own before the next, and not again when it "
       "comes late",
       [](uint32_t t) { return ClickAt(t, {5}); },
       [] {
         std::vector<step_t> s = InTurn(0, 8, {5});
         s.push_back({5, true});
         auto more = InTurn(9, 20);
         s.insert(s.end(), more.begin(), more.end());
         return s;
       }(),
       {-1}},
      {"a click held on into tics that played fires with them; its first tic coming late fires nothing",
       [](uint32_t t) { return ClickAt(t, {5}, 3); },
       [] {
         std::vector<step_t> s = InTurn(0, 8, {5});
         s.push_back({5, true});
         auto more = InTurn(9, 20);
         s.insert(s.end(), more.begin(), more.end());
         return s;
       }(),
       {6}},
      {"the clicks of a host stall's lost tics fire at once, in order, before the tic after them; the next "
       "click fires on its own tic",
       [](uint32_t t) { return ClickAt(t, {15, 25, 35, 45, 65}); }, InTurn(0, 80, Range(10, 50)),
       {-1, -1, -1, -1, 65}},
      {"a click in two lost frames of a client at 15 frames a second fires once, before the tic after them",
       [](uint32_t t) { return ClickAt(t, {22}); }, InTurn(0, 40, Range(20, 24)), {-1}},
      {"a click of lost tics waits for the gun a shot before left busy, the missed tics' steps and then the "
       "tics after; the click after fires on its tic",
       [](uint32_t t) { return ClickAt(t, {10, 14, 30}); }, InTurn(0, 40, Range(12, 15)), {10, 17, 30}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rule);
    presses_t presses;
    player_t player;
    const client_t client{row.buttons};
    Play(presses, player, client, row.steps);
    EXPECT_EQ(player.shots, row.shots);
  }
}

// The link brings a click's tics before the older tics of a hold, which then come late: the
// late tics, made before the press, hold nothing, so a gun that fires while held fires
// once, as on the client.
TEST(ClientTicPressesTest, LateTicsOlderThanAHeldClickDoNotHoldIt) {
  presses_t presses;
  player_t player;
  player.repeats = true;
  const client_t client{[](uint32_t t) { return ClickAt(t, {21}, 2); }};
  std::vector<step_t> steps = InTurn(0, 22, Range(10, 20));
  for (uint32_t t = 10; t <= 20; t++) {
    steps.push_back({t, true});
  }
  const std::vector<step_t> after = InTurn(23, 40);
  steps.insert(steps.end(), after.begin(), after.end());
  Play(presses, player, client, steps);
  EXPECT_EQ(player.shots, std::vector<int>{21});
}

TEST(ClientTicPressesTest, AStallsClicksFireBeforeALaterClickAndOutOfTheHostsTime) {
  // Clicks every 30 tics; the tics of 10 s (600) never came but the socket's last 138; the
  // gun's cycle is 20 steps. Every click fires once: the lost ones in steps of their own,
  // each as many as the gun needs, before the first tic that came; the later on their tics.
  const auto buttons = [](uint32_t t) { return t % 30 == 7 && t < 900 ? FIRE : 0u; };
  presses_t presses;
  player_t player;
  player.cycle = 20;
  const client_t client{buttons};
  Play(presses, player, client, InTurn(0, 900, Range(150, 150 + 600 - 138 - 1)));
  size_t clicks = 0;
  for (uint32_t t = 0; t <= 900; t++) {
    clicks += buttons(t) != 0 ? 1 : 0;
  }
  ASSERT_EQ(player.shots.size(), clicks);
  for (size_t k = 0; k < player.shots.size(); k++) {
    const int made = static_cast<int>(7 + 30 * k);
    SCOPED_TRACE("click of tic " + std::to_string(made));
    if (made >= 150 && made < 150 + 600 - 138) {
      EXPECT_EQ(player.shots[k], -1) << "in a step of its own";
    } else {
      EXPECT_EQ(player.shots[k], made) << "on its own tic";
    }
  }
  // With no time for steps of their own, the lost clicks wait, the later ones behind them,
  // and all still fire once each.
  presses_t again;
  player_t poor;
  poor.cycle = 20;
  poor.budget = 0;
  Play(again, poor, client, InTurn(0, 1800, Range(150, 150 + 600 - 138 - 1)));
  EXPECT_EQ(poor.shots.size(), clicks);
}

TEST(ClientTicPressesTest, ASecondJumpPressInTheAirJumpsNowhereWhateverPlacesTheLinkLost) {
  // The client jumps at tic 10, lets go, and presses again at tic 12 or 13: its own game
  // refuses, the body in the air. The host has the place of each tic from 11 to 13 or not
  // (every pattern). The second press's tic may also never come (its press would act in a
  // step of its own). A hostile client's tics all say its body stood: where the host has the
  // place the second press's tic began at, that place refuses it.
  for (const uint32_t second : {12u, 13u}) {
    for (uint32_t lost = 0; lost < 8; lost++) {
      for (const bool neverCame : {false, true}) {
        for (const bool hostile : {false, true}) {
          if (hostile && (neverCame || ((lost >> (second - 11)) & 1u) != 0)) {
            continue;  // the host has nothing of that tic's footing but the client's word
          }
          SCOPED_TRACE("second press at " + std::to_string(second) + ", places lost " + std::to_string(lost) +
                       (neverCame ? ", its tic never came" : "") +
                       (hostile ? ", every tic said to stand" : ""));
          const auto buttons = [second](uint32_t t) { return t == 10 || t == second ? JUMP : 0u; };
          std::vector<step_t> steps;
          for (uint32_t t = 0; t <= 30; t++) {
            if (neverCame && t == second) {
              continue;
            }
            const bool placeLost = t >= 11 && t <= 13 && ((lost >> (t - 11)) & 1u) != 0;
            // The client's body from its jump to its landing; the host's, bridged between
            // places where the link lost them, is in the air with it.
            const bool airborne = t > 10 && t < 28;
            step_t step{t, false, !placeLost && !(neverCame && t == second + 1)};
            step.ground = !airborne;
            steps.push_back(step);
          }
          presses_t presses;
          player_t player;
          const std::function<bool(uint32_t)> standing = [](uint32_t) { return true; };
          const client_t client{buttons, {}, hostile ? standing : nullptr};
          Play(presses, player, client, steps);
          EXPECT_EQ(player.jumps, std::vector<int>{10});
        }
      }
    }
  }
}

TEST(ClientTicPressesTest, AJumpOfTicsThatNeverCameActsWhereTheClientStood) {
  // The jump's tic and those around it never came; the body stood at the place before
  // them: the jump acts once, before the tic after them. In the air (a jump that acted
  // just before), it does not.
  const auto buttons = [](uint32_t t) { return t == 22 ? JUMP : 0u; };
  presses_t presses;
  player_t player;
  Play(presses, player, client_t{buttons}, InTurn(0, 40, Range(20, 24)));
  EXPECT_EQ(player.jumps, std::vector<int>{-1});

  // The client's body came down in tic 19, whose message said so (the place the first of
  // the lost tics began at); the host's body is still in the air: the jump acts.
  presses_t landed;
  player_t air;
  std::vector<step_t> before = InTurn(0, 19);
  before.back().ground = false;
  Play(landed, air, client_t{buttons}, before);
  landed.SentPlace(20, true);
  Play(landed, air, client_t{buttons}, InTurn(25, 40));
  EXPECT_EQ(air.jumps, std::vector<int>{-1});
}

TEST(ClientTicPressesTest, OfAMissedSpansJumpsTheFirstAloneActsAndNeverAfterANewerOne) {
  const struct {
    const char* rule;
    uint32_t first, second;  // the client's jump and its second press, in the air
    std::set<uint32_t> missed;
    std::set<uint32_t> hostInTheAir;  // steps whose body is in the air on the host
    uint32_t third;                   // a later jump of a tic in turn (0: none)
    std::vector<int> jumps;
  } rows[] = {
      {"a host stall's lost tics with a jump and a second press in the air: one jump, in a step of its own", 40,
       50, Range(32, 57), {}, 0, {-1}},
      {"two lost frames at 15 frames a second with a jump and a second press in the air: one jump", 20, 23,
       Range(20, 24), {}, 0, {-1}},
      {"a missed span's jump waiting for the host's body to stand never acts after a newer jump of a tic in "
       "turn",
       40, 0, Range(32, 57), Range(58, 61), 62, {62}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rule);
    const auto buttons = [&row](uint32_t t) {
      return t == row.first || (row.second != 0 && t == row.second) || (row.third != 0 && t == row.third) ? JUMP
                                                                                                          : 0u;
    };
    std::vector<step_t> steps = InTurn(0, 100, row.missed);
    for (step_t& step : steps) {
      step.ground = row.hostInTheAir.count(step.tic) == 0;
    }
    presses_t presses;
    player_t player;
    for (const step_t& step : steps) {
      // The host's body is in the air as the span's steps begin when it is in its first tic after.
      player.ground = player.ground && !(row.hostInTheAir.count(step.tic) != 0 && row.missed.count(step.tic - 1) != 0);
      Play(presses, player, client_t{buttons}, {step});
    }
    EXPECT_EQ(player.jumps, row.jumps);
  }
}

TEST(ClientTicPressesTest, PressesOfBlocksForNoLiveBodyStayDroppedAndTheBodyNamedAgainActsOnlyItsOwn) {
  // Fire held and clicks in tics 21 to 60, made for no live body of the player (the
  // intermission, a block naming another body or none): each such message drops the tics
  // up to its newest, as the player feeds it; then its own body's tics from 61 on, the
  // first message repeating seven of the others, a click of its own at 80.
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "the blocks long enough to be a cut's silence too" : "the blocks shorter than a cut");
    const auto buttons = [](uint32_t t) {
      return (t >= 21 && t <= 60 && (t < 40 || t % 4 == 0)) || t == 80 ? FIRE : 0u;
    };
    const client_t client{buttons};
    presses_t presses;
    player_t player;
    Play(presses, player, client, InTurn(0, 20));
    for (uint32_t newest = 21; newest <= 60; newest++) {
      presses.DropUpTo(newest);
    }
    if (cut) {
      presses.Drop(60, 54);  // the newest tic before the silence and the message's first
    }
    Play(presses, player, client, InTurn(61, 100));
    EXPECT_EQ(player.shots, std::vector<int>{80});
  }
}

TEST(ClientTicPressesTest, ACutsPressesStayDroppedAndActIfTheirTicsComeLate) {
  const auto buttons = [](uint32_t t) { return ClickAt(t, {15, 25}); };
  const client_t client{buttons};
  {
    SCOPED_TRACE("a cut: nothing fires for its clicks");
    presses_t presses;
    player_t player;
    presses.Drop(9, 40);
    Play(presses, player, client, InTurn(0, 60, Range(10, 39)));
    EXPECT_TRUE(player.shots.empty());
  }
  {
    SCOPED_TRACE("a cut's tic that comes after all fires its click");
    presses_t presses;
    player_t player;
    presses.Drop(9, 40);
    std::vector<step_t> steps = InTurn(0, 60, Range(10, 39));
    steps.push_back({15, true});
    Play(presses, player, client, steps);
    EXPECT_EQ(player.shots, std::vector<int>{15});
  }
}

TEST(ClientTicPressesTest, CountsThatWrapAndARestartKeepEachPressOnce) {
  const auto buttons = [](uint32_t t) { return ClickAt(t, {5, 15, 25, 35}); };
  {
    SCOPED_TRACE("counts from 254 wrap through 0: four presses, each once, two of lost tics");
    client_t client{buttons};
    client.start[0] = 254;
    presses_t presses;
    player_t player;
    Play(presses, player, client, InTurn(0, 40, Range(14, 26)));
    EXPECT_EQ(player.shots, (std::vector<int>{5, -1, -1, 35}));
  }
  {
    SCOPED_TRACE("a restart: presses before the new stream's first tic are not its own");
    const client_t client{buttons};
    presses_t presses;
    player_t player;
    Play(presses, player, client, InTurn(0, 10));
    presses.Reset();
    Play(presses, player, client, InTurn(20, 40));
    EXPECT_EQ(player.shots, (std::vector<int>{5, 25, 35}));
  }
}

// The client's messages say each tic's footing and facing and carry records of the presses
// older than their tics: each press whose tic never came acts with its own tic's facing,
// and the jumps of such tics are heard with their landing or not at all.
TEST(ClientTicPressesTest, PressesWithRecordsActByTheirOwnTics) {
  const auto standing = [](uint32_t) { return true; };
  {
    SCOPED_TRACE("a stall's clicks aim as their own tics did");
    const client_t client{[](uint32_t t) { return ClickAt(t, {15, 25, 35}); }, {}, standing};
    presses_t presses;
    player_t player;
    Play(presses, player, client, InTurn(0, 60, Range(10, 40)));
    EXPECT_EQ(player.shots, (std::vector<int>{-1, -1, -1}));
    std::vector<float> aims;
    for (const float aim : player.aimedBetween) {
      if (aim != player_t::NO_FACING) {
        aims.push_back(aim);
      }
    }
    EXPECT_EQ(aims, (std::vector<float>{15.0f, 25.0f, 35.0f}));
  }
  {
    SCOPED_TRACE("after blocks of no live body, a click of the body's own tics that never came fires");
    const client_t client{[](uint32_t t) { return ClickAt(t, {24}); }, {}, standing};
    presses_t presses;
    player_t player;
    Play(presses, player, client, InTurn(0, 3));
    for (uint32_t newest = 4; newest <= 18; newest++) {
      presses.DropUpTo(newest);
    }
    Play(presses, player, client, InTurn(32, 60));
    EXPECT_EQ(player.shots, std::vector<int>{-1});
  }
}

TEST(ClientTicPressesTest, JumpsOfTicsThatNeverCameAreHeardWithTheirLandingOrNotAtAll) {
  const struct {
    const char* rule;
    std::set<uint32_t> jumps;     // the client's jump presses, each made standing
    uint32_t landsAt;             // the tic its body stood again after the last of them
    std::set<uint32_t> missed;
    std::set<uint32_t> hostInTheAir;  // steps whose body is in the air on the host
    std::vector<int> host;
  } rows[] = {
      {"a jump and its landing in tics that never came, then a jump in turn: the latter alone", {20, 80}, 39,
       Range(19, 47), {}, {80}},
      {"two jumps with a landing between in tics that never came, the second still in the air after them: the "
       "second alone, its landing to come",
       {20, 41}, 60, Range(19, 47), {}, {-1}},
      {"a jump whose tic never came, the body in the air after them: it acts", {30}, 60, Range(25, 35), {},
       {-1}},
      {"a jump in turn, then its landing and a second jump in tics that never came, the host's body still "
       "in the air from the first after them: the second acts with the first tic after them, its landing to "
       "come",
       {20, 45}, 64, Range(30, 46), Range(21, 63), {20, 47}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rule);
    // The body stands but from each jump to its landing (the landing of all but the last
    // some tics after it).
    const auto stood = [&row](uint32_t t) {
      uint32_t last = 0;
      for (const uint32_t jump : row.jumps) {
        if (jump <= t) {
          last = jump;
        }
      }
      if (last == 0 || t <= last) {
        return true;
      }
      const bool final = last == *row.jumps.rbegin();
      return t >= (final ? row.landsAt : last + 19);
    };
    const client_t client{[&row](uint32_t t) { return row.jumps.count(t) != 0 ? JUMP : 0u; }, {}, stood};
    std::vector<step_t> steps = InTurn(0, 100, row.missed);
    for (step_t& step : steps) {
      step.ground = row.hostInTheAir.count(step.tic) == 0;
    }
    presses_t presses;
    player_t player;
    Play(presses, player, client, steps);
    EXPECT_EQ(player.jumps, row.host);
  }
}

// A cut's tics 21 to 28 (their presses dropped) with a jump at 25; a jump at 30 plays in
// turn; then tic 25 comes after all.
TEST(ClientTicPressesTest, ALateTicsJumpNeverActsAfterANewerJump) {
  for (const bool stated : {false, true}) {
    SCOPED_TRACE(stated ? "its tic says the body stood" : "judged by the places");
    const client_t client{[](uint32_t t) { return t == 25 || t == 30 ? JUMP : 0u; }, {},
                          stated ? std::function<bool(uint32_t)>([](uint32_t t) { return t <= 30; }) : nullptr};
    std::vector<step_t> steps = InTurn(0, 32, Range(21, 28));
    steps.push_back({25, true});
    const std::vector<step_t> after = InTurn(33, 40);
    steps.insert(steps.end(), after.begin(), after.end());
    presses_t presses;
    player_t player;
    presses.Drop(20, 29);
    Play(presses, player, client, steps);
    EXPECT_EQ(player.jumps, std::vector<int>{30});
  }
}

}  // namespace
