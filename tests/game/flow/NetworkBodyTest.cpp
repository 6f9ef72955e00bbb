// A client's body on the host. The client's own game plays first, through its real input
// path (key events, the action update, the command sampling and the real sender) with its
// body moved by its own world; its messages and where its body was at each of its tics are
// recorded. Then the same level is built again, the host takes the messages in the order
// and timing a link gives them, and where the host has the body is recorded at each host
// tic.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/framework/Action.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/network/NetworkObjectPool.h"
#include "game/level/Level.h"
#include "game/player/PlayerHooks.h"
#include "game/world/Object.h"
#include "game/world/StatusList.h"
#include "game/world/Trigger.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/flow/BodyPathSupport.h"
#include "tests/game/flow/NetworkTestSupport.h"
#include "tests/game/player/PlayerBodyTestSupport.h"

namespace {

using namespace qenNetGameTest;
using qenGameTest::HookCalls;
using qenGameTest::hookCall_t;

constexpr int32_t WALK_KEY = 'w';
constexpr int32_t JUMP_KEY = ' ';
constexpr int16_t KEY_ITEM = 102;
constexpr int LISTENER = 998;
// Map units: 8 to a world unit across, 128 up.
constexpr int32_t ROOM = 16384, STRIP = 2048, LEDGE = 32 * 128, LIFT_RISE = 64 * 128;

// The level: a room (sector 0) whose leaving says so, east of it a strip (sector 1) whose
// entering says so, then a lift (sector 2) that rises when a player steps on it, then a
// room beyond (sector 3); south of the first room a room 32 units lower (sector 4). The
// sectors say so on channel 10 to a listener: 100 + their number.
class NetworkBodyTest : public NetworkTestOn<qenPlayerTest::PlayerBodyTest> {
 protected:
  using path_t = bodyPath_t;

  void SetUp() override {
    NetworkTestOn::SetUp();
    AddTile(0, 64, 64);
    AddTile(100, 16, 32);
    RecordCommands();
    LoadActors(std::string(PLAYER_ACTOR) + "Actor 998 { actor.callback.command 0 }\n" +
               "Actor 102 { pickup.pickupClass 5 pickup.key.type 3 }\n");
    m_player = PlayerMgr()->GetPlayer(1);
    Net().players[2].Append(1);
    SetState(GAMESTATE_PLAYLOOP);
    PlayerFlowHooks().sendInput = DefaultPlayerFlowHooks().sendInput;
    Key_Bind(WALK_KEY, "forward", 0);
    Key_Bind(JUMP_KEY, "jump", 0);
  }
  void TearDown() override {
    Key_Unbind(WALK_KEY, "forward", 0);
    Key_Unbind(JUMP_KEY, "jump", 0);
    PlayerMgr()->SetClientPlayerID(0, 0);
    NetworkTestOn::TearDown();
  }

  static std::vector<qenFixtures::levelPoint_t> Rect(int32_t x0, int32_t y0, int32_t w, int32_t h) {
    return {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
  }

  // The level afresh with the body at map (x, y) facing the map angle, and the key item at
  // map (itemX, itemY) when itemX is not negative.
  void BuildWorld(int32_t x, int32_t y, int16_t angle, int32_t itemX, int32_t itemY) {
    Trigger().ClearLevel();
    StatusChanges().Clear();
    NetworkObjectPool().ResetForTest();
    qenFixtures::LevelBuilder builder;
    constexpr int32_t ceiling = -65536;
    // The first room's east edge meets the strip, its south edge the lower room.
    builder.AddSector({{0, 0}, {ROOM, 0}, {ROOM, ROOM}, {0, ROOM}}, 0, ceiling);
    builder.AddSector(Rect(ROOM, 0, STRIP, ROOM), 0, ceiling);
    builder.AddSector(Rect(ROOM + STRIP, 0, STRIP, ROOM), 0, ceiling, 600);
    builder.AddSector(Rect(ROOM + 2 * STRIP, 0, ROOM, ROOM), 0, ceiling);
    builder.AddSector(Rect(0, ROOM, ROOM, ROOM), LEDGE, ceiling);
    builder.Commit();
    qenSkarnLevel::PrepareLevel();
    for (int sector = 0; sector < 3; sector++) {
      xsector_s& x = qenFixtures::AttachXSector(sector);
      x.txID = 10;
      x.cmd = static_cast<uint8_t>(100 + sector);
      x.bTriggerOn = true;
    }
    qenSkarnLevel::g_nXSectors[1].triggerFlags = 0x10;  // sector 0: leaving
    qenSkarnLevel::g_nXSectors[2].triggerFlags = 0x8;   // sector 1: entering
    xsector_s& lift = qenSkarnLevel::g_nXSectors[3];
    lift.triggerFlags = 0x8;
    lift.onFloorZ = -LIFT_RISE;
    lift.offFloorZ = 0;
    lift.onCeilingZ = lift.offCeilingZ = ceiling;
    lift.offToOn.busyTime = 12;
    lift.onToOff.busyTime = 12;
    lift.waitTime = 0;
    m_body = Spawn(x >= ROOM ? (x >= ROOM + STRIP ? 2 : 1) : (y >= ROOM ? 4 : 0), x, y, angle);
    // The body first, on both sides: its id is the same.
    NetworkObjectPool().NetObjAssignID(m_body);
    m_body->m_netID = m_body->GetNetID();
    sprite_s* listener = qenFixtures::AddXSprite(3, ROOM + 3 * STRIP, 64, 0, LISTENER, STAT_DECORATION);
    listener->object->Init(listener, nullptr);
    listener->object->GetXSprite()->rxID = 10;
    if (itemX >= 0) {
      sprite_s* item = AddSprite(0, itemX, itemY, 0, KEY_ITEM, STAT_PICKUP);
      item->picnum = 100;
      qenFixtures::AttachXSprite(item);
      item->object->Init(item, nullptr);
    }
    Trigger().BuildRxBuckets();
    m_player->m_keys = 0;
    m_player->m_wTeleportCount = 0;
    HookCalls().clear();
  }

  // The client's own game: one tic per entry of key events ('w'/'W' walk down/up, 'j'/'J'
  // jump down/up); the messages it sent and where its body was after each of its tics
  // (the place before the first tic first).
  struct start_t {
    int32_t x, y;
    int16_t angle = 0;
    int32_t itemX = -1, itemY = 0;
  };
  void PlayClient(const std::vector<std::string>& tics, const start_t& start, int mode = qenNetwork::STATE_CONNECTED) {
    SetMode(mode);
    m_player->EndClientTics();
    PlayerMgr()->SetClientPlayerID(0, 1);
    BuildWorld(start.x, start.y, start.angle, start.itemX, start.itemY);
    m_messages.clear();
    m_commands.clear();
    m_client = {Place()};
    for (const std::string& events : tics) {
      for (char e : events) {
        const int32_t key = e == 'w' || e == 'W' ? WALK_KEY : JUMP_KEY;
        PlayerMgr()->OnInputEvent(Event(e == 'w' || e == 'j' ? IE_KEY_DOWN : IE_KEY_UP, 0, {key}));
      }
      ++qenPlayerTest::TestTic();
      Action_Update();
      Net().sent.clear();
      PlayerMgr()->BuildLocalCommands();
      if (mode == qenNetwork::STATE_CONNECTED) {
        m_messages.push_back(Net().sent.at(0).bytes);
      }
      m_player->Think();
      PlayTic();
      PlayerMgr()->EndTickCommands();
      m_client.push_back(Place());
      // What the tic told the host on the command channel (the harm of a landing).
      m_commands.emplace_back();
      for (const sent_t& sent : Net().sent) {
        if (sent.route == "command") {
          m_commands.back().push_back(sent.bytes);
        }
      }
    }
    if (mode == qenNetwork::STATE_CONNECTED) {
      EXPECT_EQ(Commands(100) + Commands(101) + Commands(102), 0) << "the client's world triggers nothing itself";
    }
    PlayerMgr()->SetClientPlayerID(0, 0);
  }

  // A link's steps: a message's number, that message arrives; TIC, a host tic.
  static constexpr int TIC = -1;
  using link_t = std::vector<int>;

  // The host: the same level, the node joined, then the link's steps. Each host tic
  // records where the host has the body and the newest message that had come.
  void PlayHost(const link_t& link, const start_t& start) {
    SetMode(qenNetwork::STATE_HOSTING);
    BuildWorld(start.x, start.y, start.angle, start.itemX, start.itemY);
    qenNetSkarnInterface().SendJoinData(2, Net().players[2]);
    m_host.clear();
    m_hostNewest.clear();
    int newest = -1;
    for (int step : link) {
      if (step == TIC) {
        HostTic();
        m_host.push_back(Place());
        m_hostNewest.push_back(newest);
        continue;
      }
      ArrivesAtTheHost(m_messages.at(static_cast<size_t>(step)));
      // The command channel is reliable and in order: the commands of the tics up to this
      // message's have come by now.
      for (int tic = newest + 1; tic <= step; tic++) {
        for (const bytes_t& command : m_commands.at(static_cast<size_t>(tic))) {
          RunCommands(2, command);
        }
      }
      newest = std::max(newest, step);
    }
  }
  void HostTic() {
    m_player->Think();
    PlayTic();
    PlayerMgr()->EndTickCommands();
  }
  qenVec3 Place() const { return m_body->GetOrigin(); }

  // The links: every message in order, in a pattern of host tics, then twenty host tics.
  static link_t Ended(link_t link) {
    link.insert(link.end(), 20, TIC);
    return link;
  }
  static link_t OneATic(size_t messages, size_t) {
    link_t link;
    for (size_t i = 0; i < messages; i++) {
      link.insert(link.end(), {static_cast<int>(i), TIC});
    }
    return Ended(link);
  }
  static link_t NoneThenTwo(size_t messages, size_t) {
    link_t link;
    for (size_t i = 0; i < messages; i++) {
      link.push_back(static_cast<int>(i));
      if (i % 2 == 1) {
        link.insert(link.end(), {TIC, TIC});
      }
    }
    return Ended(link);
  }
  // One a host tic until message `from`; then six host tics bring nothing, and the six
  // messages held back come together.
  static link_t Stall(size_t messages, size_t from) {
    link_t link;
    for (size_t i = 0; i < messages; i++) {
      if (i == from) {
        link.insert(link.end(), 6, TIC);
      }
      link.push_back(static_cast<int>(i));
      if (i < from || i >= from + 5) {
        link.push_back(TIC);
      }
    }
    return Ended(link);
  }
  // One a host tic, but every third message (not the last) is lost.
  static link_t EveryThirdLost(size_t messages, size_t) {
    link_t link;
    for (size_t i = 0; i < messages; i++) {
      if (i % 3 != 1 || i + 1 == messages) {
        link.push_back(static_cast<int>(i));
      }
      link.push_back(TIC);
    }
    return Ended(link);
  }
  // 0 to 2 messages a host tic, one on average, by a fixed sequence.
  static link_t Jittered(size_t messages, size_t seed) {
    link_t link;
    size_t sent = 0;
    uint32_t r = static_cast<uint32_t>(seed);
    while (sent < messages) {
      r = r * 1103515245u + 12345u;
      const size_t take = std::min<size_t>((r >> 16) % 3, messages - sent);
      for (size_t k = 0; k < take; k++) {
        link.push_back(static_cast<int>(sent++));
      }
      link.push_back(TIC);
    }
    return Ended(link);
  }

  // The host's body at each host tic lies within two units of where the client's was at
  // one of its last eight tics before the newest message that had come.
  void ExpectOnTheClientsPath() const {
    for (size_t t = 0; t < m_host.size(); t++) {
      const int newest = m_hostNewest[t];
      float nearest = 1e9f;
      // Message n carries the place before the client's tic n, which m_client[n] holds.
      for (int k = std::max(newest - 8, 0); k <= std::max(newest, 0); k++) {
        const qenVec3& c = m_client[static_cast<size_t>(k)];
        const qenVec3& h = m_host[t];
        nearest = std::min(nearest, std::hypot(c.x - h.x, c.y - h.y, c.z - h.z));
      }
      ASSERT_LE(nearest, 2.0f) << "host tic " << t << " (newest message " << newest << ") at " << m_host[t].x << ", "
                               << m_host[t].y << ", " << m_host[t].z;
    }
  }
  int Commands(int value) const {
    return static_cast<int>(std::count_if(HookCalls().begin(), HookCalls().end(), [&](const hookCall_t& call) {
      return call.what == "command" && call.value == value;
    }));
  }

  struct delivery_t {
    const char* name;
    link_t (*link)(size_t messages, size_t arg);
    size_t arg;
  };
  static std::vector<delivery_t> Deliveries(size_t stallAt) {
    return {
        {"one a host tic", OneATic, 0},
        {"none then two", NoneThenTwo, 0},
        {"a six-tic stall then its burst", Stall, stallAt},
        {"every third lost", EveryThirdLost, 0},
        {"0 to 2 a host tic (1)", Jittered, 7},
        {"0 to 2 a host tic (2)", Jittered, 1234},
        {"0 to 2 a host tic (3)", Jittered, 99},
    };
  }

  // A client tic's key events, repeated.
  static std::vector<std::string> Tics(std::initializer_list<std::pair<const char*, int>> runs) {
    std::vector<std::string> tics;
    for (const auto& [events, count] : runs) {
      tics.push_back(events);
      for (int k = 1; k < count; k++) {
        tics.push_back("");
      }
    }
    return tics;
  }

  qenSkarnObject* m_body = nullptr;
  std::vector<bytes_t> m_messages;
  std::vector<std::vector<bytes_t>> m_commands;  // each client tic's commands
  path_t m_client, m_host;
  std::vector<int> m_hostNewest;
};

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
  };
  for (const row_t& r : rows) {
    // The same tics played on one machine: what the landings cost there.
    PlayClient(r.tics, r.start, qenNetwork::STATE_OFFLINE);
    const int32_t nativeHealth = m_body->GetXSprite()->health;
    PlayClient(r.tics, r.start);
    const path_t client = m_client;
    const std::vector<float> clientRises = Rises(client);
    // Where the client had its body at its last tic's sampling, the last place it sent.
    const qenVec3& last = client[client.size() - 2];
    for (const delivery_t& d : Deliveries(r.stallAt)) {
      SCOPED_TRACE(std::string(r.name) + ", " + d.name);
      PlayHost(d.link(m_messages.size(), d.arg), r.start);
      // Landings hurt as they hurt the body played on one machine: by the client's word.
      EXPECT_EQ(m_body->GetXSprite()->health, nativeHealth) << "landings";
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
      m_player->m_wTeleportCount++;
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

}  // namespace
