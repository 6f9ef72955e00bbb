#pragma once
// A host and a client of the sample level in one process. The host's own player plays
// first, as the test steers it tic by tic, and every tic's frame is kept with where the
// host had the player and the nearest walking monster and what the player's body
// sounded. Then the same level runs as a client whose user plays another player, the
// host's player a partner placed by the frames, the frames delivered as the test's link
// gives them; the same is kept of the client. Both start from the same seeds: the same
// world, the same network ids.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "engine/network/NetBuffer.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkObjectPool.h"
#include "game/core/PlayState.h"
#include "game/flow/Network.h"
#include "game/flow/Snapshot.h"
#include "game/level/LevelInfo.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/Object.h"
#include "tests/game/NetSessionRecorder.h"
#include "tests/game/SfxRecorder.h"
#include "tests/game/flow/BodyPathSupport.h"
#include "tests/game/gameState/SampleGame.h"

namespace qenNetGameTest {

// One machine's play: what it kept after each of its tics.
struct samplePlay_t {
  std::vector<std::vector<uint8_t>> frames;  // the host's, one a tic
  bodyPath_t partner, monster;
  // On the host: what each tic sent the clients.
  std::vector<std::vector<std::vector<uint8_t>>> commands;
  std::map<int, int> sounds;  // the partner's body's sounds by id
  // The monsters' sounds by a monster's net id and a sound id.
  std::map<std::pair<int, int>, int> monsterSounds;
  // The sounds by the tic they were heard in, in order.
  std::vector<std::pair<int, int>> soundTics;
  int32_t kills = 0, totalKills = 0;
  // The level's tallies after each tic (on a client: -1 where no frame came at its end).
  std::vector<std::pair<int32_t, int32_t>> tallies;
};

class SampleHostAndClientTest : public qenGameTest::SampleGameTest {
 protected:
  static constexpr int WALKER = 201;

  void SetUp() override {
    SampleGameTest::SetUp();
    qenGameTest::TurnMenusOff();
    m_sfx.play = [this](qenSkarnObject* object, int32_t id, int32_t, int32_t) {
      if (m_partner != nullptr && object == m_partner->m_pObject) {
        m_played->sounds[id]++;
        m_played->soundTics.emplace_back(m_tic, id);
      }
      if (object != nullptr && object->m_pAI != nullptr && object->m_pPlayer == nullptr) {
        m_played->monsterSounds[{object->m_netID, id}]++;
      }
      return 0;
    };
  }
  void TearDown() override {
    PlayerMgr()->SetClientPlayerID(0, 0);
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    SampleGameTest::TearDown();
  }

  // The sample level from the same seeds, the partner and the monster nearest it found.
  void StartLevel() {
    m_partner = nullptr;
    if (m_machine.m_currentGameState == GAMESTATE_PLAYLOOP) {
      m_machine.m_pendingGameState = GAMESTATE_TITLESCREEN;
      Tic();
    }
    // The user back on player 0 for the level start, as on the host.
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    PlayerMgr()->SetClientPlayerID(0, 0);
    SeedRandom(4242, 99, 7);
    // The network ids as a fresh level gives them, on both machines.
    NetworkObjectPool().ResetForTest();
    // A cooperative game: every player in it thinks on every machine.
    qenSkarnGame::g_eGameMode = GAMEMODE_COOPERATIVE;
    qenSkarnGame::g_bNewGame = true;
    qenSkarnGame::ChangeLevelByName("sample1");
    for (int tic = 0; tic < 20 && m_machine.m_currentGameState != GAMESTATE_PLAYLOOP; tic++) {
      Tic();
    }
    ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP);
    m_partner = PlayerMgr()->GetPlayer(0);
    ASSERT_NE(m_partner->m_pObject, nullptr);
    m_monster = nullptr;
    const qenVec3 at = m_partner->m_pObject->GetOrigin();
    for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
      if (sprite->statnum == STAT_DUDE && sprite->type == WALKER && sprite->object != nullptr &&
          (m_monster == nullptr || sprite->object->GetOrigin().Distance(at) < m_monster->GetOrigin().Distance(at))) {
        m_monster = sprite->object;
      }
    }
    ASSERT_NE(m_monster, nullptr);
  }

  // The host: `steer` runs before each of its tics (buttons, weapons, the monsters' fate).
  samplePlay_t PlayHost(int tics, const std::function<void(int tic)>& steer) {
    samplePlay_t out;
    m_played = &out;
    StartLevel();
    qenGameTest::NetSessionRecorder session;
    qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
    for (m_tic = 0; m_tic < tics; m_tic++) {
      steer(m_tic);
      Tic();
      qenSkarnGame::BuildNetworkFrame(m_frame);
      out.frames.emplace_back(m_frame.GetData(), m_frame.GetData() + m_frame.GetSize());
      Keep(out);
      out.tallies.emplace_back(qenSkarnLevel::LevelInfo().m_dwKills, qenSkarnLevel::LevelInfo().m_dwTotalKills);
      out.commands.emplace_back();
      for (const qenGameTest::sessionSent_t& sent : session.Record().sent) {
        if (sent.route == "command") {
          out.commands.back().push_back(sent.bytes);
        }
      }
      session.Record().sent.clear();
    }
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    out.kills = qenSkarnLevel::LevelInfo().m_dwKills;
    out.totalKills = qenSkarnLevel::LevelInfo().m_dwTotalKills;
    return out;
  }

  // The client: its user plays player 1. `arriving[tic]` is the host's frame read at the
  // end of the client's tic (-1: none); `each` runs after every tic. After the last tic the
  // host's last frame comes, whatever the link did before.
  samplePlay_t PlayClient(const samplePlay_t& host, const std::vector<int>& arriving,
                          const std::function<void(int tic)>& each = {}) {
    samplePlay_t out;
    m_played = &out;
    StartLevel();
    qenGameTest::NetSessionRecorder session;
    session.Record().connected[session.Record().serverNode] = true;
    qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
    PlayerMgr()->SetClientPlayerID(0, 1);
    qenBitDeltaBuffer frame;
    const auto arrive = [&](int hostTic) {
      const std::vector<uint8_t>& bytes = host.frames[static_cast<size_t>(hostTic)];
      frame.Reset();
      frame.WriteBytes(bytes.data(), bytes.size());
      session.Arrive(&frame, static_cast<uint32_t>(hostTic));
    };
    qenNetBuffer commands(qenNetBuffer::MESSAGE_CAPACITY);
    for (m_tic = 0; m_tic < static_cast<int>(arriving.size()); m_tic++) {
      // The commands never lost, in their order, as the host's network layer delivers them.
      if (static_cast<size_t>(m_tic) < host.commands.size()) {
        for (const std::vector<uint8_t>& command : host.commands[static_cast<size_t>(m_tic)]) {
          commands.Reset();
          commands.WriteBytes(command.data(), command.size());
          commands.SetPosition(0);
          CreateSkarnNetInterface()->DoCommand(session.Record().serverNode, commands);
        }
      }
      const int hostTic = arriving[static_cast<size_t>(m_tic)];
      if (hostTic >= 0) {
        arrive(hostTic);
      }
      Tic();
      Keep(out);
      out.tallies.emplace_back(hostTic >= 0 ? qenSkarnLevel::LevelInfo().m_dwKills : -1,
                               hostTic >= 0 ? qenSkarnLevel::LevelInfo().m_dwTotalKills : -1);
      if (each) {
        each(m_tic);
      }
    }
    arrive(static_cast<int>(host.frames.size()) - 1);
    for (int tic = 0; tic <= SETTLE_TICS; tic++) {
      Tic();
    }
    out.kills = qenSkarnLevel::LevelInfo().m_dwKills;
    out.totalKills = qenSkarnLevel::LevelInfo().m_dwTotalKills;
    return out;
  }

  qenGameTest::SfxRecorder m_sfx;
  qenSkarnPlayer* m_partner = nullptr;
  qenSkarnObject* m_monster = nullptr;

 private:
  // Tics after the last frame for the shown clock to reach it.
  static constexpr int SETTLE_TICS = 8;

  void Keep(samplePlay_t& out) {
    out.partner.push_back(m_partner->m_pObject->GetOrigin());
    out.monster.push_back(m_monster->GetOrigin());
  }

  qenBitDeltaBuffer m_frame;
  samplePlay_t* m_played = nullptr;
  int m_tic = 0;
};

}  // namespace qenNetGameTest
