// A client's body on the host, played from the client's own game through its real input
// path and delivered to the host as a link gives it (the fixture: NetworkTestSupport.h).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/common/ByteOrder.h"
#include "game/flow/Network.h"
#include "game/level/Level.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"
#include "tests/game/flow/BodyPathSupport.h"
#include "tests/game/flow/NetworkTestSupport.h"

namespace {

// The sounds heard from a body, in the order the recorded calls played them.
std::vector<int> HeardFrom(const qenSkarnObject* body) {
  std::vector<int> heard;
  for (const qenGameTest::hookCall_t& call : qenGameTest::HookCalls()) {
    if (call.what == "sound" && call.sprite == static_cast<int>(body->m_pSpriteOwner->index)) {
      heard.push_back(call.value);
    }
  }
  return heard;
}

using namespace qenNetGameTest;

TEST_F(NetworkBodyTest, TheHostsBodyGoesOnlyWhereTheClientsWasWhateverTheLinkDoes) {
  enum kind_t { STANDS, WALKS, STILL };
  struct row_t {
    const char* name;
    std::vector<std::string> tics;
    start_t start;
    size_t stallAt;  // the message a stall begins at
    kind_t kind;
  };
  constexpr int32_t midY = ROOM / 2;
  const row_t rows[] = {
      {"three jumps standing", Tics({{"j", 2}, {"J", 38}, {"j", 2}, {"J", 38}, {"j", 2}, {"J", 38}}),
       {1024, midY}, 41, STANDS},
      {"a walk", Tics({{"w", 40}, {"W", 20}}), {512, midY}, 10, WALKS},
      {"a walk with a jump", Tics({{"w", 10}, {"j", 2}, {"J", 28}, {"W", 20}}), {512, midY}, 10, WALKS},
      {"a walk off a 32-unit ledge", Tics({{"w", 40}, {"W", 30}}), {1024, ROOM - 256, 512}, 14, WALKS},
      {"standing still", Tics({{"", 40}}), {1024, midY}, 10, STILL},
      {"a fall through a floor link", Tics({{"w", 8}, {"W", 50}}), {OPENING_X + ROOM / 2, ROOM - 256, 512}, 6, WALKS},
      {"a rise through a ceiling link", Tics({{"j", 2}, {"J", 60}}), {LOW_X + ROOM / 2, ROOM / 2}, 4, WALKS},
      {"a walk over a crate in a linked opening", Tics({{"w", 10}, {"W", 50}}),
       {OPENING_X + ROOM / 2, ROOM - 256, 512, -1, 0, OPENING_X + ROOM / 2, ROOM + 384}, 12, WALKS},
  };
  for (const row_t& r : rows) {
    // The same tics played on one machine: what the landings cost there, and what the body
    // met.
    PlayClient(r.tics, r.start, qenNetwork::STATE_OFFLINE);
    const int32_t nativeHealth = m_body->GetXSprite()->health;
    const std::string nativeMet = Met();
    PlayClient(r.tics, r.start);
    const path_t client = m_client;
    const std::vector<float> clientRises = Rises(client);
    // Where the client's last tic left its body, the last place it sent.
    const qenVec3& last = client.back();
    for (const delivery_t& d : Deliveries(r.stallAt)) {
      SCOPED_TRACE(std::string(r.name) + ", " + d.name);
      PlayHost(d.link(m_messages.size(), d.arg), r.start);
      // Landings hurt as they hurt the body played on one machine: by the client's word.
      EXPECT_EQ(m_body->GetXSprite()->health, nativeHealth) << "landings";
      // Each landing and each sector's event happen once, as on one machine (where every
      // place comes: a lost one may hide a short fall, the crate's).
      if (d.link != EveryThirdLost) {
        EXPECT_EQ(Met(), nativeMet);
      }
      ExpectOnTheClientsPath();
      const std::vector<float> hostRises = Rises(m_host);
      ASSERT_EQ(hostRises.size(), clientRises.size());
      for (size_t k = 0; k < hostRises.size(); k++) {
        EXPECT_NEAR(hostRises[k], clientRises[k], 1.5f) << "rise " << k;
      }
      for (const qenVec3& h : m_host) {
        if (r.kind != WALKS) {
          ASSERT_EQ(h.x, client.front().x);
          ASSERT_EQ(h.y, client.front().y);
        }
        if (r.kind == STILL) {
          ASSERT_EQ(h.z, client.front().z) << "a still client never moves";
        }
      }
      if (r.kind == WALKS) {
        EXPECT_LE(LargestStepBack(m_host, r.start.angle), LargestStepBack(client, r.start.angle) + 0.001f);
      }
      EXPECT_EQ(m_host.back().x, last.x);
      EXPECT_EQ(m_host.back().y, last.y);
      EXPECT_EQ(m_host.back().z, last.z);
    }
  }
}

// A client walking round a circle at full pace, its messages delivered to the host as a
// link gives them. Once the first half second has shown the host what the link does, the
// host plays one of the client's tics every host tic: each host tic the body shows the
// place of the tic it played, never two tics on, never standing while tics wait. (A place
// lost with its datagram is not shown: the body stands at that tic and the next place takes
// it two on, so the rows of lost datagrams show the wait alone.) A place is shown at most
// three host tics after its message came, one while the link only bunches them, and a wait
// the link no longer needs is worked off.
TEST_F(NetworkBodyTest, TheHostPlaysOneOfTheClientsTicsEveryHostTicThroughAShortWait) {
  struct row_t {
    delivery_t delivery;
    int stumbles;      // host tics that play no tic or two, after the first half second
    int mostWait;      // host tics from a message's coming to its place's showing
    int waitAtTheEnd;  // the same over the walk's last half second
  };
  constexpr int WALK = 300;
  const row_t rows[] = {
      {{"one a host tic", OneATic, 0}, 0, 0, 0},
      {{"two in one host tic, none in the next", NoneThenTwo, 0}, 0, 1, 1},
      {{"every third lost", EveryThirdLost, 0}, 0, 1, 1},
      {{"runs of two lost", RunsLost, 2}, 0, 2, 2},
      {{"runs of four lost", RunsLost, 4}, 0, 4, 4},
      {{"late by 0 to 2 host tics (1)", Delayed, 7}, 0, 2, 2},
      // Here half the host tics that bring tics bring three at once for a while, as frames of
      // three tics do: the schedule takes what they need at once (a stand) and keeps it.
      {{"late by 0 to 2 host tics (2)", Delayed, 99}, 1, 3, 3},
      // The stall's burst is learned as the link's unevenness, and forgotten within two
      // seconds: the tics it no longer needs are worked off one at a time.
      {{"a six-tic stall, then one a host tic", Stall, 20}, 4, 5, 1},
  };
  constexpr size_t SETTLED = 30;  // host tics
  PlayClient(Tics({{"wl", WALK}}), {ROOM / 2, ROOM / 2 + 2048});
  const path_t client = m_client;
  for (size_t k = 1; k < client.size(); k++) {
    ASSERT_GT(std::hypot(client[k].x - client[k - 1].x, client[k].y - client[k - 1].y), 0.5f)
        << "the client's body walks freely, tic " << k;
  }
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.delivery.name);
    const link_t link = r.delivery.link(m_messages.size(), r.delivery.arg);
    PlayHost(link, {ROOM / 2, ROOM / 2 + 2048});
    // The places that came (message n brings the place after tic n, m_client[n + 1]), and
    // the host tic each came before.
    std::vector<bool> placed(client.size(), false);
    std::vector<size_t> came(client.size(), 0);
    size_t hostTics = 0;
    for (int step : link) {
      if (step == TIC) {
        hostTics++;
      } else if (!placed[static_cast<size_t>(step) + 1]) {
        placed[static_cast<size_t>(step) + 1] = true;
        came[static_cast<size_t>(step) + 1] = hostTics;
      }
    }
    // The client's tic each host tic shows, from the first message's coming (the body is the
    // host's own before).
    std::vector<size_t> shown;
    for (size_t t = 0; t < m_host.size(); t++) {
      size_t k = shown.empty() ? 0 : shown.back();
      const qenVec3& h = m_host[t];
      // A place that came is shown as it came; one lost with its datagram is shown between
      // the places that came around it, its share of the way on (the circle's chord).
      const auto shows = [&](size_t k) {
        if (client[k].x == h.x && client[k].y == h.y && client[k].z == h.z) {
          return true;
        }
        if (placed[k] || k == 0) {
          return false;
        }
        size_t a = k - 1, b = k + 1;
        while (a > 0 && !placed[a]) {
          a--;
        }
        while (b < placed.size() && !placed[b]) {
          b++;
        }
        if (b >= placed.size()) {
          return false;
        }
        const float share = static_cast<float>(k - a) / static_cast<float>(b - a);
        const qenVec3 between = client[a] + (client[b] - client[a]) * share;
        return std::hypot(between.x - h.x, between.y - h.y, between.z - h.z) <= 0.05f;
      };
      while (m_hostNewest[t] >= 0 && k < client.size() && !shows(k)) {
        k++;
      }
      ASSERT_LT(k, client.size()) << "host tic " << t << ": a place the client never had, or back";
      shown.push_back(k);
    }
    // Which tic each host tic played lies between the tic shown and the next one placed:
    // carried from one host tic to the next, one on, while the shown places allow it.
    int stumbles = 0, mostWait = 0, waitAtTheEnd = 0;
    size_t from = 0, to = 0;  // the tics the last host tic may have played
    for (size_t t = 0; t < shown.size() && shown[t] < m_messages.size(); t++) {
      size_t next = shown[t] + 1;
      while (next < placed.size() && !placed[next]) {
        next++;
      }
      const size_t lo = std::max(from + 1, shown[t]), hi = std::min(to + 1, next - 1);
      if (lo <= hi) {
        from = lo;
        to = hi;
      } else {
        stumbles += t >= SETTLED ? 1 : 0;
        from = shown[t];
        to = next - 1;
      }
      if (t == 0 || shown[t] == shown[t - 1] || !placed[shown[t]]) {
        continue;
      }
      // How long the place shown first now waited since its message came.
      const int wait = static_cast<int>(t - came[shown[t]]);
      mostWait = std::max(mostWait, wait);
      if (shown[t] + 29 >= m_messages.size()) {
        waitAtTheEnd = std::max(waitAtTheEnd, wait);
      }
    }
    EXPECT_EQ(stumbles, r.stumbles);
    EXPECT_EQ(mostWait, r.mostWait);
    EXPECT_EQ(waitAtTheEnd, r.waitAtTheEnd);
    EXPECT_EQ(m_host.back().x, client.back().x) << "every tic played in the end";
  }
}

// A landing whose message the link lost, or whose neighbours' were lost too, lands on the
// host where the client's did and is heard as on one machine: the tic between the places
// around it lands as a tic the client reported. Every third message lost, at each of its
// three phases, and two of every three.
TEST_F(NetworkBodyTest, ALandingWhoseMessagesTheLinkLostIsHeardOnTheHost) {
  struct row_t {
    const char* name;
    std::vector<std::string> tics;
    start_t start;
  };
  constexpr int32_t midY = ROOM / 2;
  const row_t rows[] = {
      {"three jumps standing", Tics({{"j", 2}, {"J", 38}, {"j", 2}, {"J", 38}, {"j", 2}, {"J", 38}}), {1024, midY}},
      {"a walk off a 32-unit ledge", Tics({{"w", 40}, {"W", 30}}), {1024, ROOM - 256, 512}},
      {"a fall through a floor link", Tics({{"w", 8}, {"W", 50}}), {OPENING_X + ROOM / 2, ROOM - 256, 512}},
  };
  const auto lost = [](size_t phase, size_t keep) {
    return [phase, keep](size_t messages) {
      link_t link;
      for (size_t i = 0; i < messages; i++) {
        if ((i + phase) % 3 < keep || i + 1 == messages) {
          link.push_back(static_cast<int>(i));
        }
        link.push_back(TIC);
      }
      return Ended(link);
    };
  };
  for (const row_t& r : rows) {
    PlayClient(r.tics, r.start, qenNetwork::STATE_OFFLINE);
    const std::string nativeMet = Met();
    PlayClient(r.tics, r.start);
    for (size_t phase = 0; phase < 3; phase++) {
      for (const size_t keep : {2u, 1u}) {
        SCOPED_TRACE(std::string(r.name) + ", " + std::to_string(3 - keep) + " of 3 lost, phase " +
                     std::to_string(phase));
        PlayHost(lost(phase, keep)(m_messages.size()), r.start);
        const std::string met = Met();
        EXPECT_EQ(met.substr(0, met.find(", sectors")), nativeMet.substr(0, nativeMet.find(", sectors")));
      }
    }
  }
}

// Landings in sectors with a floor or ceiling link, played on one machine and on the host
// from a client whose first message comes a host tic late (the body falls on its own
// meanwhile) and which loses none, one or two of every three messages after it. The host
// judges every landing as the client's own game did, the stream's first and the later
// ones: as many, at the same impact, heard alike. A fall that stays within a linked sector
// is followed as in any other (an open room's the same way); one that passes the link goes
// on at its speed on the far side.
TEST_F(NetworkBodyTest, EveryLandingInALinkedSectorIsHeardOnTheHostAsOnOneMachine) {
  const auto dropped = [](start_t start, float drop) {
    start.drop = drop;
    return start;
  };
  const start_t tall = {TALL_X + TALL / 4, TALL / 4};
  constexpr int32_t crateX = OPENING_X + ROOM / 2, crateY = ROOM + 1024;
  const start_t onTheCrate = {crateX, crateY, 0, -1, 0, crateX, crateY};
  const start_t low = {LOW_X + ROOM / 2, ROOM / 2};
  const start_t towardsTheOpening = {OPENING_X + ROOM / 2, ROOM - 256, 512};
  const std::vector<std::string> twoJumps = Tics({{"", 40}, {"j", 2}, {"J", 38}, {"j", 2}, {"J", 38}});
  const std::vector<std::string> aJump = Tics({{"", 30}, {"j", 2}, {"J", 38}});
  const struct {
    const char* name;
    float jumpHeight;
    std::vector<std::string> tics;
    start_t start;
    bool linked = true;
  } rows[] = {
      {"an open room: a short drop landing with the stream's first places, then a jump", 6.0f, aJump,
       dropped({1024, ROOM / 2}, 14.0f), false},
      {"under a ceiling link: a drop, then two jumps", 6.0f, twoJumps, dropped(tall, 40.0f)},
      {"under a ceiling link: a short drop landing with the stream's first places, then a jump", 6.0f, aJump,
       dropped(tall, 8.0f)},
      {"under a ceiling link: a high jump up through it and back, landing hard", 14.75f,
       Tics({{"", 10}, {"j", 2}, {"J", 100}}), tall},
      {"a low room: jumps up through its ceiling link and back", 6.0f, twoJumps, low},
      {"over a floor link: a drop onto a crate, then two jumps on it", 6.0f, twoJumps,
       dropped(onTheCrate, 30.0f)},
      {"over a floor link: a short drop onto a crate, then a jump", 6.0f, aJump, dropped(onTheCrate, 14.0f)},
      {"through a floor link into the low room, then a jump there", 6.0f,
       Tics({{"w", 8}, {"W", 50}, {"j", 2}, {"J", 38}}), towardsTheOpening},
  };
  const auto landings = [&] {
    std::vector<int> impacts;
    for (const qenGameTest::hookCall_t& call : qenGameTest::HookCalls()) {
      if (call.what == "hitground" && call.sprite == static_cast<int>(m_body->m_pSpriteOwner->index)) {
        impacts.push_back(call.value);
      }
    }
    return impacts;
  };
  for (const auto& row : rows) {
    LoadActors(PlayerActor(row.jumpHeight, 20));
    PlayClient(row.tics, row.start, qenNetwork::STATE_OFFLINE);
    const std::vector<int> native = landings();
    const std::vector<int> heard = HeardFrom(m_body);
    ASSERT_FALSE(native.empty()) << row.name;
    ASSERT_EQ(m_body->GetSector()->HasFloorLink() || m_body->GetSector()->HasCeilingLink(), row.linked)
        << row.name;
    PlayClient(row.tics, row.start);
    for (int lost = 0; lost <= 2; lost++) {
      for (int phase = 0; phase < (lost == 0 ? 1 : 3); phase++) {
        SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(lost) + " of 3 lost, phase " +
                     std::to_string(phase));
        link_t link = {TIC};
        for (int i = 0; i < static_cast<int>(m_messages.size()); i++) {
          if ((i + phase) % 3 >= lost || i + 1 == static_cast<int>(m_messages.size())) {
            link.push_back(i);
          }
          link.push_back(TIC);
        }
        PlayHost(Ended(link), row.start);
        EXPECT_EQ(landings(), native);
        EXPECT_EQ(HeardFrom(m_body), heard);
      }
    }
  }
  LoadActors(PlayerActor(6, 20));
}

// Equal standing jumps land alike on the host whatever the link does with the client's
// messages: each landing is judged by the speed the client's own body came down with, not
// by the step into the floor (cut short by it) or a step between two places the client
// sent. Jumps heard a little above where a landing is heard at all, a little below a hard
// landing and a little above one; the messages around every landing lost in each pattern,
// the client's frames of four tics (15 frames a second) coming together, with the landing's
// frame lost or the one before it too, messages late and a stall. Every landing on the
// host is judged as on one machine, so on the same side of both thresholds, and sounds
// as it does there.
TEST_F(NetworkBodyTest, EqualJumpsLandAlikeOnTheHostWhateverTheLinkLoses) {
  constexpr int HARD_IMPACT = 481, HARD_SOUND = 701, JUMPS = 3, JUMP_TICS = 120;
  struct row_t {
    const char* name;
    float jumpHeight;
    int landImpact;  // a landing is heard above it
    int impact;      // each landing's on one machine
  };
  const row_t rows[] = {
      {"low jumps, heard", 6.0f, 30, 34},
      {"high jumps, short of hard", 14.25f, 20, 461},
      {"higher jumps, hard", 14.75f, 20, 495},
  };
  std::vector<std::string> tics;
  for (int k = 0; k < JUMPS; k++) {
    for (const std::string& t : Tics({{"j", 2}, {"J", JUMP_TICS - 2}})) {
      tics.push_back(t);
    }
  }
  const auto landings = [&] {
    const int body = static_cast<int>(m_body->m_pSpriteOwner->index);
    std::vector<int> impacts;
    for (const qenGameTest::hookCall_t& call : qenGameTest::HookCalls()) {
      if (call.what == "hitground" && call.sprite == body) {
        impacts.push_back(call.value);
      }
    }
    return impacts;
  };
  const auto sounds = [&](int sound) {
    const int body = static_cast<int>(m_body->m_pSpriteOwner->index);
    return std::count_if(qenGameTest::HookCalls().begin(), qenGameTest::HookCalls().end(),
                         [&](const qenGameTest::hookCall_t& call) {
                           return call.what == "sound" && call.sprite == body && call.value == sound;
                         });
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    LoadActors(PlayerActor(r.jumpHeight, r.landImpact));
    PlayClient(tics, {1024, ROOM / 2}, qenNetwork::STATE_OFFLINE);
    ASSERT_EQ(landings(), std::vector<int>(JUMPS, r.impact));
    const long heard = sounds(LANDING_SOUND), hard = sounds(HARD_SOUND);
    ASSERT_EQ(heard, JUMPS);
    ASSERT_EQ(hard, r.impact >= HARD_IMPACT ? JUMPS : 0);
    PlayClient(tics, {1024, ROOM / 2});
    // The messages whose places land: message n carries the place after the client's tic
    // n, m_client[n + 1].
    std::vector<int> lands;
    for (size_t n = 1; n < m_client.size(); n++) {
      if (m_client[n].z == m_client[0].z && m_client[n - 1].z != m_client[0].z) {
        lands.push_back(static_cast<int>(n) - 1);
      }
    }
    ASSERT_EQ(lands.size(), static_cast<size_t>(JUMPS));
    const int messages = static_cast<int>(m_messages.size());
    // How far a message is from the landing nearest it.
    const auto fromLanding = [&](int i) {
      int nearest = messages;
      for (const int land : lands) {
        nearest = std::abs(i - land) < std::abs(nearest) ? i - land : nearest;
      }
      return nearest;
    };
    std::vector<std::pair<std::string, link_t>> links;
    // Runs of 1 to 3 messages lost, starting at each offset from `firstFrom` to 2 around
    // the event `offset` measures a message from (the last message always comes).
    const auto lostAround = [&](const std::string& what, int firstFrom, const std::function<int(int)>& offset) {
      for (int first = firstFrom; first <= 2; first++) {
        for (int run = 1; run <= 3; run++) {
          link_t link;
          for (int i = 0; i < messages; i++) {
            const int off = offset(i);
            if (off < first || off >= first + run || i + 1 == messages) {
              link.push_back(i);
            }
            link.push_back(TIC);
          }
          links.emplace_back(what + std::to_string(run) + " from " + std::to_string(first), Ended(link));
        }
      }
    };
    lostAround("lost ", -4, fromLanding);
    // A frame's four messages come together at its end; a frame lost loses all four.
    for (int phase = 0; phase < 4; phase++) {
      for (int framesLost = 0; framesLost <= 2; framesLost++) {
        const auto frameOf = [&](int i) { return (i + phase) / 4; };
        link_t link;
        for (int tic = 0; tic < messages + 4; tic++) {
          for (int i = 0; i < messages; i++) {
            const int frame = frameOf(i);
            bool lost = false;
            for (const int land : lands) {
              lost = lost || (frame <= frameOf(land) && frame > frameOf(land) - framesLost);
            }
            if (frame * 4 + 3 - phase == tic && (!lost || i + 1 == messages)) {
              link.push_back(i);
            }
          }
          link.push_back(TIC);
        }
        links.emplace_back("four a frame, phase " + std::to_string(phase) + ", " + std::to_string(framesLost) +
                               " frames lost",
                           Ended(link));
      }
    }
    for (const size_t seed : {7u, 99u, 1234u}) {
      links.emplace_back("late by 0 to 2 host tics " + std::to_string(seed), Delayed(m_messages.size(), seed));
      links.emplace_back("0 to 2 a host tic " + std::to_string(seed), Jittered(m_messages.size(), seed));
    }
    links.emplace_back("a stall before the landing", Stall(m_messages.size(), static_cast<size_t>(lands[0] - 3)));
    // The messages around each jump's press lost: the host plays the press's tics late or
    // after places it bridged, with the body already rising; each jump still counts once.
    // The jumps after the first: the stream begins with the first message that came.
    lostAround("jump's messages lost ", -2, [](int i) {
      return i < JUMP_TICS / 2 ? JUMP_TICS / 2 : (i + JUMP_TICS / 2) % JUMP_TICS - JUMP_TICS / 2;
    });
    for (const auto& [name, link] : links) {
      SCOPED_TRACE(name);
      const uint8_t jumpsBefore = m_player->m_actions.jumps;
      PlayHost(link, {1024, ROOM / 2});
      // (A stream begins with the first message that came: one that overtook the first
      // begins after the first jump's press.)
      const auto firstCame = std::find_if(link.begin(), link.end(), [](int step) { return step != TIC; });
      const int counted = firstCame != link.end() && *firstCame == 0 ? JUMPS : JUMPS - 1;
      EXPECT_GE(static_cast<uint8_t>(m_player->m_actions.jumps - jumpsBefore), counted) << "each jump once";
      EXPECT_LE(static_cast<uint8_t>(m_player->m_actions.jumps - jumpsBefore), JUMPS) << "each jump once";
      const std::vector<int> host = landings();
      ASSERT_EQ(host.size(), static_cast<size_t>(JUMPS));
      for (const int impact : host) {
        EXPECT_EQ(impact, r.impact);
      }
      EXPECT_EQ(sounds(LANDING_SOUND), heard);
      EXPECT_EQ(sounds(HARD_SOUND), hard);
    }
  }
  LoadActors(PlayerActor(6, 20));
}

// A jump whose message the link lost jumps on the host from where the body stood as its
// tic began (the place between two goes up towards the next): it is heard once, at the
// jump, before its landing, whichever message around it was lost.
TEST_F(NetworkBodyTest, AJumpWhoseMessageTheLinkLostIsHeardOnTheHostAtTheJump) {
  constexpr int JUMP_SOUND = 700, JUMP_TIC = 10;
  PlayClient(Tics({{"", JUMP_TIC}, {"j", 2}, {"J", 40}}), {1024, ROOM / 2});
  for (int lost = JUMP_TIC - 2; lost <= JUMP_TIC + 2; lost++) {
    SCOPED_TRACE("message " + std::to_string(lost) + " lost");
    link_t link;
    for (int i = 0; i < static_cast<int>(m_messages.size()); i++) {
      if (i != lost) {
        link.push_back(i);
      }
      link.push_back(TIC);
    }
    PlayHost(Ended(link), {1024, ROOM / 2});
    EXPECT_EQ(HeardFrom(m_body), (std::vector<int>{JUMP_SOUND, LANDING_SOUND}));
  }
}

// The client jumps twice, standing each time, and every message of a span of its tics is
// lost: the first jump and its landing; the first jump, its landing and the second jump;
// or, the first jump heard in turn, its landing and the second jump, whose landing comes
// after the span (the host's body is still in the air from the first as the tics after
// the span begin), its press let go in the span or held on after it. The host hears each
// jump of the span with its landing or not at all, never a landing without its jump, and
// tells every screen the jumps it heard.
TEST_F(NetworkBodyTest, JumpsOfTicsThatNeverCameAreHeardWithTheirLandingOrNotAtAll) {
  constexpr int JUMP_SOUND = 700;
  const struct {
    const char* name;
    int first, second;  // the jumps' tics
    int held;           // the second press's tics
    int lostFrom, lostTo;
    std::vector<int> heard;
  } rows[] = {
      {"a jump and its landing lost, a jump in turn after them", 20, 80, 2, 19, 47,
       {JUMP_SOUND, LANDING_SOUND}},
      {"a jump, its landing and a second jump lost, the second's landing after them", 20, 45, 2, 19, 50,
       {JUMP_SOUND, LANDING_SOUND}},
      {"a jump's landing and a second jump lost, the second's landing after them", 30, 55, 2, 45, 65,
       {JUMP_SOUND, JUMP_SOUND, LANDING_SOUND}},
      {"a jump's landing and a second jump lost, its press held on after them, its landing after them",
       30, 55, 8, 45, 65, {JUMP_SOUND, JUMP_SOUND, LANDING_SOUND}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PlayClient(
        Tics({{"", row.first}, {"j", 2}, {"J", row.second - row.first - 2}, {"j", row.held}, {"J", 60}}),
        {1024, ROOM / 2});
    ASSERT_EQ(HeardFrom(m_body), (std::vector<int>{JUMP_SOUND, LANDING_SOUND, JUMP_SOUND, LANDING_SOUND}));
    link_t link;
    for (int i = 0; i < static_cast<int>(m_messages.size()); i++) {
      if (i < row.lostFrom || i > row.lostTo) {
        link.push_back(i);
      }
      link.push_back(TIC);
    }
    m_player->m_actions = actionCounts_s();
    PlayHost(Ended(link), {1024, ROOM / 2});
    EXPECT_EQ(HeardFrom(m_body), row.heard);
    EXPECT_EQ(m_player->m_actions.jumps, std::count(row.heard.begin(), row.heard.end(), JUMP_SOUND))
        << "the jumps the host's frames tell every screen";
  }
}

// A stream that begins with the body in the air (a join, a respawn above the floor) and
// whose first two messages arrive together after a host tic, those before them lost: from
// the landing's own message on, the first place the host takes is already on the floor.
// Each message of the fall first in turn: the drop's landing is heard on the host once, as
// on the client's screen, in an open room as in one whose ceiling is linked to a room above
// (the body falls there as anywhere, passing no link).
TEST_F(NetworkBodyTest, AStreamsFirstLandingIsHeardOnTheHostAsOnTheClients) {
  const auto landings = [&] {
    const std::vector<int> heard = HeardFrom(m_body);
    return std::count(heard.begin(), heard.end(), LANDING_SOUND);
  };
  const struct {
    const char* room;
    start_t start;
  } rows[] = {
      {"an open room", {1024, ROOM / 2}},
      {"a room with a ceiling link", {TALL_X + TALL / 4, TALL / 4}},
  };
  for (const auto& row : rows) {
    for (const float drop : {40.0f, 64.0f}) {
      start_t start = row.start;
      start.drop = drop;
      PlayClient(Tics({{"", 60}}), start);
      ASSERT_TRUE(m_body->GetSector()->HasCeilingLink() == (row.start.x >= TALL_X)) << row.room;
      ASSERT_EQ(landings(), 1) << row.room << ": the client's own landing";
      // The tic whose place is the first on the floor.
      size_t landed = 1;
      while (landed < m_client.size() && m_client[landed].z != m_client.back().z) {
        landed++;
      }
      ASSERT_LT(landed, m_client.size());
      for (size_t first = 0; first + 1 <= landed; first++) {
        SCOPED_TRACE(std::string(row.room) + ", a drop of " + std::to_string(static_cast<int>(drop)) +
                     ", messages " + std::to_string(first) + " and " + std::to_string(first + 1) +
                     " first, together, landing in message " + std::to_string(landed - 1));
        link_t link = {TIC};
        for (size_t i = first; i < m_messages.size(); i++) {
          link.push_back(static_cast<int>(i));
          if (i > first) {
            link.push_back(TIC);
          }
        }
        PlayHost(Ended(link), start);
        EXPECT_EQ(landings(), 1);
        EXPECT_EQ(m_host.back().z, m_client.back().z);
      }
    }
  }
}

// A client's input message with its tic `tic`, where it carries the tic or a record of a
// press in it, saying the body stood as the tic began, whatever the client's game said:
// what a hostile or faulty client sends.
bytes_t SaidToStand(bytes_t message, uint32_t tic) {
  // One block, its entry in the form of records.
  size_t at = 1 + INPUT_BLOCK_SIZE;
  EXPECT_EQ(message.at(at), INPUT_RECORD_TAG);
  EXPECT_EQ(message.at(at + 1), 1);
  at += 2 + INPUT_LOAD_SIZE + INPUT_HELD_PRESS_ENTRY_SIZE;
  const uint32_t first = LoadBE32(&message.at(at));
  const size_t tics = message.at(at + 4);
  at += 5;
  for (size_t t = 0; t < tics; t++, at += INPUT_RECORD_TIC_SIZE) {
    message.at(at + 8) |= first + t == tic ? 1 : 0;
  }
  const size_t records = message.at(at + 4);
  at += 5;
  for (size_t r = 0; r < records; r++, at += INPUT_PRESS_RECORD_SIZE) {
    message.at(at + 6) |= LoadBE32(&message.at(at + 2)) == tic ? 1 : 0;
  }
  EXPECT_EQ(at, message.size());
  return message;
}

// The client jumps, lets go, and presses jump again two or three tics later, in the air:
// its own game refuses the second. Either the two messages after the jump are lost, so the
// host has no place of the second press's tic nor of those between, or every message comes
// but says the body stood as the second press's tic began (a hostile client): the host
// jumps once, heard once, and counts one jump for every screen, as the client did.
TEST_F(NetworkBodyTest, ASecondJumpPressInTheAirJumpsOnceEverywhereWhateverTheLinkLost) {
  constexpr int JUMP_SOUND = 700, JUMP_TIC = 10;
  for (const bool hostile : {false, true}) {
    for (const int again : {2, 3}) {
      SCOPED_TRACE(std::string(hostile ? "every message come, the second press's tic said to stand"
                                       : "the two messages after the jump lost") +
                   ", pressed again " + std::to_string(again) + " tics after the jump");
      m_player->m_actions = actionCounts_s();
      PlayClient(Tics({{"", JUMP_TIC}, {"j", 1}, {"J", again - 1}, {"j", 1}, {"J", 40}}), {1024, ROOM / 2});
      ASSERT_EQ(m_player->m_actions.jumps, 1) << "the client's own game refuses the second";
      link_t link;
      for (int i = 0; i < static_cast<int>(m_messages.size()); i++) {
        if (hostile || (i != JUMP_TIC + 1 && i != JUMP_TIC + 2)) {
          link.push_back(i);
        }
        link.push_back(TIC);
      }
      if (hostile) {
        // Message n ends with the client's tic n: the second press's tic by its number.
        const size_t firstAt = 1 + INPUT_BLOCK_SIZE + 2 + INPUT_LOAD_SIZE + INPUT_HELD_PRESS_ENTRY_SIZE;
        const bytes_t& pressed = m_messages.at(static_cast<size_t>(JUMP_TIC + again));
        const uint32_t tic = LoadBE32(&pressed.at(firstAt)) + pressed.at(firstAt + 4) - 1;
        for (bytes_t& message : m_messages) {
          message = SaidToStand(message, tic);
        }
      }
      m_player->m_actions = actionCounts_s();
      PlayHost(Ended(link), {1024, ROOM / 2});
      EXPECT_EQ(HeardFrom(m_body), (std::vector<int>{JUMP_SOUND, LANDING_SOUND}));
      EXPECT_EQ(m_player->m_actions.jumps, 1) << "the jumps the host's frames tell every screen";
    }
  }
}

// What the client's body meets on its way happens on the host once, whatever the link
// does: the sectors' enter and leave events, the lift it steps on, the item it walks over.
TEST_F(NetworkBodyTest, WhatTheClientsBodyMeetsHappensOnTheHostOnce) {
  enum event_t { CROSSES, LIFT, ITEM, NOTHING };
  struct row_t {
    const char* name;
    std::vector<std::string> tics;
    start_t start;
    event_t event;
  };
  constexpr int32_t midY = ROOM / 2;
  // A walk of six tics goes some 130 units; the item lies 128 units ahead, out of reach
  // (94 units) of a body standing still.
  const row_t rows[] = {
      {"out of a room that says so into a strip that says so", Tics({{"w", 6}, {"W", 40}}), {ROOM - 256, midY}, CROSSES},
      {"onto the lift", Tics({{"w", 6}, {"W", 40}}), {ROOM + STRIP - 256, midY}, LIFT},
      {"over an item", Tics({{"w", 6}, {"W", 40}}), {1024, midY, 0, 1024 + 1024, midY}, ITEM},
      {"standing still by the edge and the item", Tics({{"", 46}}), {ROOM - 256, midY, 0, ROOM - 256 - 1024, midY},
       NOTHING},
  };
  for (const row_t& r : rows) {
    PlayClient(r.tics, r.start);
    for (const delivery_t& d : Deliveries(10)) {
      SCOPED_TRACE(std::string(r.name) + ", " + d.name);
      PlayHost(d.link(m_messages.size(), d.arg), r.start);
      for (int tic = 0; tic < 120; tic++) {
        HostTic();
      }
      EXPECT_EQ(Commands(100), r.event == CROSSES ? 1 : 0) << "left the room";
      EXPECT_EQ(Commands(101), r.event == CROSSES ? 1 : 0) << "entered the strip";
      const sector_s& lift = qenSkarnLevel::g_nSectors[2];
      if (r.event == LIFT) {
        EXPECT_EQ(lift.floor.z, -LIFT_RISE) << "the lift rose all the way, once";
        EXPECT_EQ(m_body->m_pSpriteOwner->sectnum, 2);
        EXPECT_EQ(m_body->GetOrigin().z, 64.0f + 16.0f) << "the body rode it";
      } else {
        EXPECT_EQ(lift.floor.z, 0);
      }
      EXPECT_EQ(m_player->m_keys, r.event == ITEM ? 0x4 : 0) << "the key was taken";
    }
  }
}

// The host's own moves of the body stand against blocks the client sent before it saw
// them: a teleport, and a lift that carries the body up.
TEST_F(NetworkBodyTest, AMoveOfTheHostsStandsUntilTheClientHasSeenIt) {
  constexpr int32_t midY = ROOM / 2;
  // The client stands on, thirty tics, unaware: its blocks say the body is where it stood.
  const start_t onTheLift = {ROOM + STRIP + STRIP / 2, midY};
  PlayClient(Tics({{"", 33}}), onTheLift);
  for (const bool teleport : {true, false}) {
    SCOPED_TRACE(teleport ? "a teleport" : "a lift");
    PlayHost(OneATic(3, 0), onTheLift);
    const qenVec3 there(500.0f, -300.0f, 16.0f);
    if (teleport) {
      // As a teleporter does it.
      m_body->SetOrigin(there);
      m_body->m_pSpriteOwner->ChangeSector(0);
      m_body->SetVelocity(qenVec3());
      m_body->UpdateSprite();
      m_player->CountForcedMove();
    } else {
      Trigger().TriggerSector(&qenSkarnLevel::g_nSectors[2], 42);
    }
    const qenVec3 before = m_body->GetOrigin();
    for (size_t i = 3; i < m_messages.size(); i++) {
      ArrivesAtTheHost(m_messages[i]);
      HostTic();
    }
    for (int tic = 0; tic < 120; tic++) {
      HostTic();
    }
    EXPECT_NE(m_player->m_wTeleportCount, 0);
    if (teleport) {
      EXPECT_EQ(m_body->GetOrigin(), there);
      EXPECT_EQ(m_body->m_pSpriteOwner->sectnum, 0);
    } else {
      EXPECT_EQ(qenSkarnLevel::g_nSectors[2].floor.z, -LIFT_RISE);
      EXPECT_EQ(m_body->GetOrigin(), qenVec3(before.x, before.y, 64.0f + 16.0f)) << "up with the lift, and no further";
    }
  }
}

// A client of an earlier version sends its blocks alone: no tics, no landing's harm. The
// host judges its landings from its own physics of the body, which each block places: its
// falls cost what they cost on one machine.
TEST_F(NetworkBodyTest, AClientThatSendsNoTicsTakesTheFallDamageOfOneMachine) {
  struct row_t {
    const char* name;
    std::vector<std::string> tics;
    start_t start;
  };
  const row_t rows[] = {
      {"a walk off a 32-unit ledge", Tics({{"w", 40}, {"W", 30}}), {1024, ROOM - 256, 512}},
      {"a fall through a floor link", Tics({{"w", 8}, {"W", 50}}), {OPENING_X + ROOM / 2, ROOM - 256, 512}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    PlayClient(r.tics, r.start, qenNetwork::STATE_OFFLINE);
    const int32_t nativeHealth = m_body->GetXSprite()->health;
    ASSERT_LT(nativeHealth, 1600) << "the fall hurts a fresh player on one machine";
    PlayClient(r.tics, r.start);
    for (size_t i = 0; i < m_messages.size(); i++) {
      m_messages[i].resize(1 + INPUT_BLOCK_SIZE);
      m_commands[i].clear();
    }
    PlayHost(OneATic(m_messages.size(), 0), r.start);
    EXPECT_FALSE(m_player->PlaysClientTics());
    EXPECT_EQ(m_body->GetXSprite()->health, nativeHealth);
  }
}

}  // namespace
