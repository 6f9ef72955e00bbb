// A client's body on the host, played from the client's own game through its real input
// path and delivered to the host as a link gives it (the fixture: NetworkTestSupport.h).
#include <string>
#include <vector>

#include "game/level/Level.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"
#include "tests/game/flow/BodyPathSupport.h"
#include "tests/game/flow/NetworkTestSupport.h"

namespace {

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
    // Where the client had its body at its last tic's sampling, the last place it sent.
    const qenVec3& last = client[client.size() - 2];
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
