// A client's view of another machine's player and of the monsters, by the host's frames,
// in one process on the sample level. The host's own player plays first (standing jumps, a
// walk and a strafe, club swings at the monster that comes for it, pistol shots, then the
// monsters killed). Then the client plays with the frames delivered as a link gives them:
// every one, every third lost, runs of two or four lost, two in one of the client's tics
// (the older passed over), or each late by 0 to 2 tics. On the client the partner and the
// monster go along the host's path as the frames read trace it, never back along it,
// moving on every tic where the host's moved and no step more than twice the host's own,
// shown a steady delay behind the host that stays within its bound (also over the README's
// poor link, by a seeded generator); the partner's jumps rise as often as on the host, each
// jump, landing, swing and shot of the partner is heard once, when its tic is shown, and
// the kill tallies after each frame are the host's at its tic, with no kill counted twice.
// Each cry of a monster's mind is heard once on the host and once on the client.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/world/ShownPlaces.h"
#include "tests/fixtures/SampleSounds.h"
#include "tests/fixtures/SampleWeapons.h"
#include "tests/game/flow/SampleHostAndClient.h"

namespace {

using qenNetGameTest::bodyPath_t;
using qenNetGameTest::samplePlay_t;

constexpr int TICS = 760;
constexpr int PISTOL = 1;
constexpr int JUMP_SOUND = 9050;

constexpr uint32_t Bit(int action) { return 1u << action; }

// The host's own player: three standing jumps, a walk east and a strafe, four club swings
// at whatever is in front, the pistol taken up and three shots.
uint32_t HostButtons(int tic) {
  if (tic == 30 || tic == 100 || tic == 170) {
    return Bit(INPUT_ACTION_JUMP);
  }
  if (tic >= 240 && tic < 280) {
    return Bit(INPUT_ACTION_FORWARD);
  }
  if (tic >= 280 && tic < 310) {
    return Bit(INPUT_ACTION_STRAFERIGHT);
  }
  if (tic >= 330 && tic < 500 && tic % 45 == 0) {
    return Bit(INPUT_ACTION_ATTACK);
  }
  if (tic >= 570 && tic < 660 && tic % 30 == 0) {
    return Bit(INPUT_ACTION_ATTACK);
  }
  return 0;
}

// How the link delivers the host's frame of each tic: at the end of the client's tic of
// the same number plus its lateness (-1: lost). Of the frames that come in one tic the
// client reads the newest, and never one older than a frame it read.
struct link_t {
  const char* name;
  int (*lateness)(int tic);
  int maxDelay;  // the delay the shown clock may steer to on this link
};
const link_t LINKS[] = {
    {"every frame", [](int) { return 0; }, 0},
    {"every third lost", [](int tic) { return tic % 3 == 2 ? -1 : 0; }, 1},
    {"runs of two lost", [](int tic) { return tic % 9 < 2 ? -1 : 0; }, 2},
    {"runs of four lost", [](int tic) { return tic % 15 < 4 ? -1 : 0; }, 4},
    {"two in one tic", [](int tic) { return tic % 2 == 0 ? 1 : 0; }, 1},
    {"late by 0 to 2 tics", [](int tic) { return static_cast<int>((static_cast<uint32_t>(tic) * 2654435761u >> 16) % 3); }, 2},
};

std::vector<int> Arriving(const link_t& link) {
  std::vector<int> arriving(TICS, -1);
  for (int tic = 0; tic < TICS; tic++) {
    const int late = link.lateness(tic);
    if (late >= 0 && tic + late < TICS) {
      int& slot = arriving[static_cast<size_t>(tic + late)];
      slot = std::max(slot, tic);
    }
  }
  int newest = -1;
  for (int& frame : arriving) {
    frame = frame > newest ? frame : -1;
    newest = std::max(newest, frame);
  }
  return arriving;
}

// How the README's poor link brings the host's frames to a client, from a seeded generator:
// each datagram lost with 5 %, sent twice with 2 %, each copy late by 0 to 30 ms (1.8 tics);
// and both programs' passes as programs at 60 tics a second beside other work run them: a
// pass runs two tics one time in twenty and three one in a hundred (in play over that link,
// 5.5 and 0.6 in a hundred, with a few longer hitches left out here). A host pass of several
// tics sends the frame of its last tic alone, and a client pass reads the network once,
// before its first tic. Of the frames that came the client reads the newest.
std::vector<int> PoorLinkArrivals(int tics, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto passTics = [&] {
    const double x = unit(random);
    return x < 0.01 ? 3 : x < 0.06 ? 2 : 1;
  };
  // When each frame is first in at the client, in host tics (never: lost or not sent).
  std::vector<double> in(static_cast<size_t>(tics), std::numeric_limits<double>::infinity());
  for (int tic = 0; tic < tics;) {
    tic += std::min(passTics(), tics - tic);
    const int sent = tic - 1;
    if (unit(random) >= 0.05) {
      const int copies = unit(random) < 0.02 ? 2 : 1;
      for (int copy = 0; copy < copies; copy++) {
        double& at = in[static_cast<size_t>(sent)];
        at = std::min(at, sent + unit(random) * 1.8);
      }
    }
  }
  std::vector<int> arriving(static_cast<size_t>(tics), -1);
  const double phase = unit(random);
  int newest = -1;
  for (int tic = 0; tic < tics;) {
    const int pass = std::min(passTics(), tics - tic);
    const double now = tic + pass - 1 + phase;
    for (int frame = newest + 1; frame < tics && frame <= now; frame++) {
      if (in[static_cast<size_t>(frame)] <= now) {
        arriving[static_cast<size_t>(tic)] = frame;
      }
    }
    newest = std::max(newest, arriving[static_cast<size_t>(tic)]);
    tic += pass;
  }
  return arriving;
}

float Across(const qenVec3& a, const qenVec3& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The host tics of the frames the client read, in order.
std::vector<int> Read(const std::vector<int>& arriving) {
  std::vector<int> read;
  std::copy_if(arriving.begin(), arriving.end(), std::back_inserter(read), [](int tic) { return tic >= 0; });
  return read;
}

// Where along the path the frames the client read trace a client's place lies: the host's
// time u (between two frames read one after the other, by the fraction of the straight
// way from the host's place at the one to its place at the other, which is all the client
// can know of the host's way between them) at or after `from` whose place is `at`; -1
// when none. Frames read one tic apart make this the host's own path; a lost frame makes
// the way across a turn straight, and a body that stood or rose at both frames read
// stands or rises there too.
double HostTimeOf(const bodyPath_t& host, const std::vector<int>& read, const qenVec3& at, double from) {
  for (size_t k = 0; k + 1 < read.size(); k++) {
    const int t0 = read[k], t1 = read[k + 1];
    if (t1 < from) {
      continue;
    }
    const qenVec3 a = host[static_cast<size_t>(t0)], d = host[static_cast<size_t>(t1)] - a;
    const double len2 = double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z;
    double f = len2 > 0.0 ? ((at.x - a.x) * double(d.x) + (at.y - a.y) * double(d.y) + (at.z - a.z) * double(d.z)) / len2 : 0.0;
    f = std::clamp(f, 0.0, 1.0);
    const double u = t0 + f * (t1 - t0);
    if ((a + d * static_cast<float>(f)).Distance(at) < 0.05f && u >= from - 1e-3) {
      return std::max(u, from);
    }
  }
  return host[static_cast<size_t>(read.back())].Distance(at) < 0.05f ? static_cast<double>(read.back()) : -1.0;
}

// The client's path after `settled` goes along the way the frames it read trace, never
// back along it, behind the client's own tic by no more than `behind` host tics; where the
// host moved on every tic of the stretch shown, the client moves on every tic too (more than
// `least` of the host's narrowest step there: a body easing into the newest place stands by
// halves), and no step of it is wider than twice the host's widest in that stretch.
void ExpectShownSmoothly(const bodyPath_t& host, const std::vector<int>& read, const bodyPath_t& client, int settled,
                         const char* what, double behind, int minMoving = 40, float least = 0.0f) {
  SCOPED_TRACE(what);
  double last = HostTimeOf(host, read, client[static_cast<size_t>(settled)], 0.0);
  ASSERT_GE(last, 0.0);
  int moving = 0;
  for (int tic = settled + 1; tic < static_cast<int>(client.size()); tic++) {
    const qenVec3& now = client[static_cast<size_t>(tic)];
    const qenVec3& before = client[static_cast<size_t>(tic - 1)];
    const double u = HostTimeOf(host, read, now, last);
    ASSERT_GE(u, 0.0) << "client tic " << tic << " is off the host's path after its time " << last;
    EXPECT_LE(u, tic + 1e-3) << "client tic " << tic << " shows the host ahead of its frames";
    const size_t from = static_cast<size_t>(last), to = std::min(static_cast<size_t>(std::ceil(u)), host.size() - 1);
    bool hostMoved = to > from;
    float widest = 0.0f, narrowest = std::numeric_limits<float>::infinity();
    for (size_t j = from + 1; j <= to; j++) {
      hostMoved = hostMoved && Across(host[j - 1], host[j]) > 0.5f;
      widest = std::max(widest, host[j - 1].Distance(host[j]));
      narrowest = std::min(narrowest, host[j - 1].Distance(host[j]));
    }
    if (hostMoved) {
      moving++;
      EXPECT_LE(tic - u, behind) << "client tic " << tic;
      EXPECT_GT(before.Distance(now), least * narrowest) << "client tic " << tic << " stands while the host moved";
      EXPECT_LE(before.Distance(now), 2.0f * widest + 0.01f) << "client tic " << tic;
    }
    last = u;
  }
  EXPECT_GT(moving, minMoving) << "the host hardly moved";
}

// The sounds of the partner's actions (its jumps, landings, swings and shots; a pain
// comes with the health of the frame read), by the tic they were heard in.
std::vector<std::pair<int, int>> ActionSounds(const std::vector<std::pair<int, int>>& heard) {
  std::vector<std::pair<int, int>> actions;
  std::copy_if(heard.begin(), heard.end(), std::back_inserter(actions), [](const std::pair<int, int>& sound) {
    return sound.second != qenFixtures::SAMPLE_SOUND_PLAYER_PAIN;
  });
  return actions;
}

// Each sound of the partner's actions on the client, in the host's order, is heard once
// the host's tic it was heard in is shown, and late by no more than the longest run of
// frames lost (a fire the frames bring late, its swing heard later in the swing), the
// clock's steering and the weapon's step of the next tic.
void ExpectHeardWhenShown(const samplePlay_t& host, const samplePlay_t& client, const std::vector<int>& read,
                          const std::vector<double>& shown) {
  const std::vector<std::pair<int, int>> hostSounds = ActionSounds(host.soundTics);
  const std::vector<std::pair<int, int>> clientSounds = ActionSounds(client.soundTics);
  ASSERT_EQ(clientSounds.size(), hostSounds.size());
  int lost = 0;
  for (size_t k = 1; k < read.size(); k++) {
    lost = std::max(lost, read[k] - read[k - 1] - 1);
  }
  for (size_t k = 0; k < hostSounds.size(); k++) {
    const auto [hostTic, id] = hostSounds[k];
    const auto [clientTic, clientId] = clientSounds[k];
    EXPECT_EQ(clientId, id) << "sound " << k;
    if (clientTic < static_cast<int>(shown.size())) {
      const double at = shown[static_cast<size_t>(clientTic)];
      EXPECT_GE(at, hostTic - 1e-3) << "sound " << id << " of host tic " << hostTic << " heard before its tic is shown";
      EXPECT_LE(at, hostTic + lost + 3.0) << "sound " << id << " of host tic " << hostTic << " heard late";
    }
  }
}

class NetworkPartnerViewTest : public qenNetGameTest::SampleHostAndClientTest {
 protected:
  samplePlay_t Host() {
    return PlayHost(TICS, [this](int tic) {
      if (tic == 540) {
        m_partner->m_nWeapons[PISTOL].m_bOwned = true;
        m_partner->m_ammo[0] = 20;
        m_partner->SelectWeapon(PISTOL);
      }
      if (tic == 680) {
        KillMonsters();
      }
      // Facing the monster while it lives, as a player would.
      if (const xsprite_s* x = m_monster->GetXSprite(); x != nullptr && x->health > 0 && tic >= 320) {
        m_partner->m_pObject->m_yaw = std::atan2(m_monster->GetOrigin().x - m_partner->m_pObject->GetOrigin().x,
                                                 m_monster->GetOrigin().y - m_partner->m_pObject->GetOrigin().y);
      }
      Hold(HostButtons(tic));
    });
  }
};

TEST_F(NetworkPartnerViewTest, APartnerAndAMonsterMoveActAndDieOnTheClientAsOnTheHostHoweverTheFramesCome) {
  const samplePlay_t host = Host();
  ASSERT_EQ(host.frames.size(), static_cast<size_t>(TICS));
  const size_t hostJumps = qenNetGameTest::Rises(host.partner).size();
  ASSERT_EQ(hostJumps, 3u);
  ASSERT_EQ(host.sounds.count(JUMP_SOUND) ? host.sounds.at(JUMP_SOUND) : 0, 3);
  ASSERT_GE(host.sounds.count(qenFixtures::SAMPLE_CLUB_SWING_SOUND) ? host.sounds.at(qenFixtures::SAMPLE_CLUB_SWING_SOUND) : 0, 3);
  ASSERT_EQ(host.sounds.count(qenFixtures::SAMPLE_PISTOL_SHOT_SOUND) ? host.sounds.at(qenFixtures::SAMPLE_PISTOL_SHOT_SOUND) : 0, 3);
  ASSERT_GT(host.kills, 0);

  for (const link_t& link : LINKS) {
    SCOPED_TRACE(link.name);
    qenGameTest::Printed().clear();
    const std::vector<int> arriving = Arriving(link);
    const std::vector<int> read = Read(arriving);
    int delayTarget = 0;
    std::vector<double> shown;  // the host tic shown after each client tic
    const samplePlay_t client = PlayClient(host, arriving, [&](int tic) {
      if (tic >= 10) {
        delayTarget = std::max(delayTarget, ShownPlaces().DelayTarget());
      }
      shown.push_back(static_cast<double>(ShownPlaces().Shown()) / qenSkarnShownPlaces::ONE_TIC);
    });
    EXPECT_LE(delayTarget, link.maxDelay);
    // The delay the clock steers to, the tic it keeps short of the newest frame and two of
    // steering.
    const double behind = link.maxDelay + 3.0;
    ExpectShownSmoothly(host.partner, read, client.partner, 10, "the partner", behind);
    ExpectShownSmoothly(host.monster, read, client.monster, 10, "the monster", behind);
    EXPECT_EQ(qenNetGameTest::Rises(client.partner).size(), hostJumps);
    EXPECT_EQ(client.sounds, host.sounds);
    ExpectHeardWhenShown(host, client, read, shown);
    EXPECT_EQ(client.kills, host.kills);
    EXPECT_EQ(client.totalKills, host.totalKills);
    // Each frame's tallies are the host's at its tic, whatever the frame spawned or killed.
    for (size_t tic = 0; tic < client.tallies.size(); tic++) {
      if (client.tallies[tic].first >= 0) {
        ASSERT_EQ(client.tallies[tic], host.tallies[static_cast<size_t>(arriving[tic])]) << "tic " << tic;
      }
    }
    EXPECT_EQ(Warnings().find("Tried to add kill"), std::string::npos) << Warnings();
  }
}

// A partner walking and strafing (a second each way, round and round) over the README's poor
// link, both programs sharing a machine with other work: once the client has seen the link
// for a few seconds, the partner it shows moves on every tic where the host's record moved,
// at least a fifth of the host's step (a body easing into the newest place goes by halves,
// and stands), whatever the seed of the link.
TEST_F(NetworkPartnerViewTest, APartnerWalkingOverThePoorLinkMovesOnEveryTicTheHostsMoved) {
  constexpr int WALK = 1500, SETTLED = 300;
  const samplePlay_t host = PlayHost(WALK, [](int tic) {
    if (tic == 1) {
      KillMonsters();
    }
    constexpr uint32_t legs[] = {Bit(INPUT_ACTION_FORWARD), Bit(INPUT_ACTION_STRAFERIGHT), Bit(INPUT_ACTION_BACKWARD),
                                 Bit(INPUT_ACTION_STRAFELEFT)};
    Hold(tic < 20 ? 0 : legs[(tic / 60) % 4]);
  });
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<int> arriving = PoorLinkArrivals(WALK, seed);
    const samplePlay_t client = PlayClient(host, arriving);
    ExpectShownSmoothly(host.partner, Read(arriving), client.partner, SETTLED, "the partner",
                        qenSkarnShownPlaces::MAX_DELAY + 3.0, 1000, 0.2f);
  }
}

// The sounds of monsters the host sent its clients, by the monster's net id and the sound.
std::map<std::pair<int, int>, int> SentMonsterSounds(const samplePlay_t& host) {
  constexpr uint8_t PLAY_SOUND = 13;
  std::map<std::pair<int, int>, int> out;
  for (const auto& tic : host.commands) {
    for (const std::vector<uint8_t>& command : tic) {
      if (command.size() == 15 && command[0] == PLAY_SOUND) {
        const int net = static_cast<int16_t>(command[1] << 8 | command[2]);
        const int id = command[3] << 24 | command[4] << 16 | command[5] << 8 | command[6];
        out[{net, id}]++;
      }
    }
  }
  return out;
}

TEST_F(NetworkPartnerViewTest, EachCryOfAMonsterIsHeardOnceOnTheHostAndOnceOnTheClientAtTheMonster) {
  const samplePlay_t host = Host();
  const int walker = m_monster->m_netID;
  const int sight = qenFixtures::SAMPLE_SOUND_MELEE_SIGHT, attack = qenFixtures::SAMPLE_SOUND_MELEE_ATTACK;
  const int pain = qenFixtures::SAMPLE_SOUND_MELEE_PAIN, death = qenFixtures::SAMPLE_SOUND_MELEE_DEATH;
  auto count = [](const std::map<std::pair<int, int>, int>& sounds, int net, int id) {
    const auto found = sounds.find({net, id});
    return found != sounds.end() ? found->second : 0;
  };
  ASSERT_EQ(count(host.monsterSounds, walker, sight), 1);
  ASSERT_GE(count(host.monsterSounds, walker, attack), 2);
  ASSERT_GE(count(host.monsterSounds, walker, pain), 1);
  ASSERT_EQ(count(host.monsterSounds, walker, death), 1);
  // What the host's monsters' minds played went to the clients once each; a death is each
  // machine's own, by the frame that brings it.
  std::map<std::pair<int, int>, int> minds = host.monsterSounds;
  for (auto it = minds.begin(); it != minds.end();) {
    it = it->first.second == death || it->first.second == qenFixtures::SAMPLE_SOUND_RANGED_DEATH ? minds.erase(it)
                                                                                                   : std::next(it);
  }
  EXPECT_EQ(SentMonsterSounds(host), minds);

  for (const link_t* link : {&LINKS[0], &LINKS[3]}) {
    SCOPED_TRACE(link->name);
    const samplePlay_t client = PlayClient(host, Arriving(*link));
    EXPECT_EQ(client.monsterSounds, host.monsterSounds);
  }
}

// A client's own body from its death on goes where the host's frames put it: killed on the
// host and pushed there before any respawn, it follows the host's way on the client's own
// screen, shown as smoothly as any other body the frames place, and the dead player's
// view, which is from that body, neither hops at the death nor judders after it.
TEST_F(NetworkPartnerViewTest, AClientsOwnDeadBodyFollowsTheHostsPushBeforeItsRespawn) {
  constexpr int CLIENT_PLAYER = 1, KILL = 40, PUSH = 100, DEAD_TICS = 200;
  qenVec3 died;
  bodyPath_t hostBody;
  const samplePlay_t host = PlayHost(DEAD_TICS, [&](int tic) {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(CLIENT_PLAYER);
    if (tic == 0) {
      // The client joins as the level starts; its join goes to it as a command.
      PlayerMgr()->PlayerConnected(CLIENT_PLAYER);
    }
    ASSERT_NE(player->m_pObject, nullptr);
    if (tic > 0) {
      hostBody.push_back(player->m_pObject->GetOrigin());
    }
    if (tic == KILL) {
      player->Damage(nullptr, 0, 100000);
      died = player->m_pObject->GetOrigin();
    }
    if (tic == PUSH) {
      // Pushed east along the floor; the host's drag stops it.
      player->m_pObject->SetVelocity(qenVec3(3.7f, 0.0f, 0.0f));
    }
    Hold(0);
  });
  qenSkarnPlayer* hostPlayer = PlayerMgr()->GetPlayer(CLIENT_PLAYER);
  hostBody.push_back(hostPlayer->m_pObject->GetOrigin());
  ASSERT_NE(hostPlayer->m_flags & PF_DEAD, 0u) << "no respawn on the host";
  const float pushed = Across(died, hostBody.back());
  ASSERT_NEAR(pushed, 44.0f, 2.0f) << "the push";
  // The client's machine starts the level without it; the join's command brings it in.
  hostPlayer->m_bActive = false;

  for (const link_t* link : {&LINKS[0], &LINKS[2], &LINKS[5]}) {
    SCOPED_TRACE(link->name);
    const std::vector<int> arriving = Arriving(*link);
    std::vector<int> read = Read(std::vector<int>(arriving.begin(), arriving.begin() + DEAD_TICS));
    bodyPath_t own, eye;
    std::vector<bodyRole_e> roles;
    const samplePlay_t client = PlayClient(host, std::vector<int>(arriving.begin(), arriving.begin() + DEAD_TICS),
                                           [&](int) {
                                             const qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0);
                                             ASSERT_EQ(player->m_nPlayerNum, CLIENT_PLAYER);
                                             // Before the join's frame: no body yet.
                                             const qenSkarnObject* body = player->m_pObject;
                                             const qenVec3 at = body != nullptr ? body->GetOrigin() : qenVec3();
                                             own.push_back(at);
                                             eye.push_back(qenVec3(at.x, at.y, player->m_fViewHeight));
                                             roles.push_back(body != nullptr ? body->Role() : bodyRole_e::SIMULATED);
                                           });
    const qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0);
    ASSERT_NE(player->m_flags & PF_DEAD, 0u) << "dead on the client too";
    ASSERT_EQ(own.size(), static_cast<size_t>(DEAD_TICS));
    EXPECT_EQ(roles[KILL / 2], bodyRole_e::PREDICTED) << "its own live body";
    EXPECT_EQ(roles.back(), bodyRole_e::HOST_FRAMES) << "its own dead body";
    // Once the frames brought the death the body is the host's to place; from then on it
    // lies on the host's way, behind it by no more than the shown delay, moving on every
    // tic where the host's push moved it.
    const int dead = static_cast<int>(std::find(roles.begin(), roles.end(), bodyRole_e::HOST_FRAMES) - roles.begin());
    ASSERT_LT(dead, KILL + qenSkarnShownPlaces::MAX_DELAY + 3) << "the death's frame made it the host's";
    ExpectShownSmoothly(hostBody, read, own, dead, "the client's own dead body", link->maxDelay + 3.0, 8);
    EXPECT_LT(player->m_pObject->GetOrigin().Distance(hostBody.back()), 0.5f) << "where the host pushed it";
    // The dead player's eye goes with its body: no step across wider than the host's widest
    // step of the push, and never back along it.
    float widest = 0.0f;
    for (size_t t = 1; t < hostBody.size(); t++) {
      widest = std::max(widest, Across(hostBody[t - 1], hostBody[t]));
    }
    for (size_t t = static_cast<size_t>(KILL / 2) + 1; t < eye.size(); t++) {
      SCOPED_TRACE(t);
      EXPECT_LE(Across(eye[t - 1], eye[t]), std::max(widest, 0.05f) * 2.0f) << "the view hopped";
      EXPECT_GE(eye[t].x, eye[t - 1].x - 0.05f) << "the view went back";
    }
  }
}

}  // namespace
