// A client's view of another machine's player and of the monsters, by the host's frames,
// in one process on the sample level. The host's own player plays first (standing jumps, a
// walk and a strafe, club swings at the monster that comes for it, pistol shots, then the
// monsters killed) and every tic's frame is kept with where the host had the player and the
// monster and what the player's body sounded. Then the same level runs as a client whose
// user plays another player, the frames delivered as a link gives them: every one, every
// third lost, runs of four lost, or two in one of the client's tics (the older passed
// over), with the commands the host sent its clients on each tic. On the client the
// partner and the monster are only ever where the host had them and never back along their
// way, the partner's jumps rise as often as on the host, each jump, landing, swing and shot
// of the partner is heard as often as on the host, and the kill tallies after each frame are
// the host's at its tic, with no kill counted twice. Each cry of a monster's mind is heard
// once on the host and once on the client, at that monster.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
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
#include "tests/fixtures/SampleSounds.h"
#include "tests/fixtures/SampleWeapons.h"
#include "tests/game/NetSessionRecorder.h"
#include "tests/game/SfxRecorder.h"
#include "tests/game/flow/BodyPathSupport.h"
#include "tests/game/gameState/SampleGame.h"

namespace {

using bytes_t = std::vector<uint8_t>;
using qenNetGameTest::bodyPath_t;

constexpr int TICS = 760;
constexpr int PISTOL = 1;
constexpr int JUMP_SOUND = 9050;
constexpr int WALKER = 201;

constexpr uint32_t Bit(int action) { return 1u << action; }

// The host's own player: three standing jumps, a walk east and a strafe, four club swings
// at whatever is in front, the pistol taken up and three shots, the monsters killed at 680.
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

// Which of the host's frames reach the client at the end of its tic (-1: none).
enum delivery_e { EVERY, THIRD_LOST, RUNS_OF_FOUR_LOST, TWO_IN_ONE };
int FrameAt(delivery_e delivery, int tic) {
  switch (delivery) {
    case EVERY:
      return tic;
    case THIRD_LOST:
      return tic % 3 == 2 ? -1 : tic;
    case RUNS_OF_FOUR_LOST:
      return tic % 15 < 4 ? -1 : tic;
    case TWO_IN_ONE:
      // Two frames come together every other tic: the newer is read.
      return tic % 2 == 0 ? -1 : tic;
  }
  return -1;
}

// Counts by a monster's net id and a sound id.
using monsterSounds_t = std::map<std::pair<int, int>, int>;

struct played_t {
  std::vector<bytes_t> frames;
  std::vector<std::vector<bytes_t>> commands;  // on the host: what each tic sent the clients
  bodyPath_t partner, monster;
  std::map<int, int> sounds;  // the partner's body's sounds by id
  monsterSounds_t monsterSounds;
  int32_t kills = 0, totalKills = 0;
  // The level's tallies after each tic (on a client: -1 where no frame came at its end).
  std::vector<std::pair<int32_t, int32_t>> tallies;
};

class NetworkPartnerViewTest : public qenGameTest::SampleGameTest {
 protected:
  void SetUp() override {
    SampleGameTest::SetUp();
    qenGameTest::TurnMenusOff();
    m_sfx.play = [this](qenSkarnObject* object, int32_t id, int32_t, int32_t) {
      if (m_partner != nullptr && object == m_partner->m_pObject) {
        m_played->sounds[id]++;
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

  // The sample level from the same seeds: the same world, the same network ids.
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
    for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
      if (sprite->statnum == STAT_DUDE && sprite->type == WALKER && sprite->object != nullptr &&
          (m_monster == nullptr || sprite->object->GetOrigin().Distance(m_partner->m_pObject->GetOrigin()) <
                                       m_monster->GetOrigin().Distance(m_partner->m_pObject->GetOrigin()))) {
        m_monster = sprite->object;
      }
    }
    ASSERT_NE(m_monster, nullptr);
  }
  void Keep(played_t& out) {
    out.partner.push_back(m_partner->m_pObject->GetOrigin());
    out.monster.push_back(m_monster->GetOrigin());
  }

  // The host of a game its clients have not joined yet.
  played_t Host() {
    played_t out;
    m_played = &out;
    StartLevel();
    qenGameTest::NetSessionRecorder session;
    qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
    for (int tic = 0; tic < TICS; tic++) {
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
      Tic();
      qenBitDeltaBuffer& frame = m_frame;
      qenSkarnGame::BuildNetworkFrame(frame);
      out.frames.emplace_back(frame.GetData(), frame.GetData() + frame.GetSize());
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

  // The client: its user plays player 1, the host's player is a partner placed by frames.
  played_t Client(const played_t& host, delivery_e delivery) {
    played_t out;
    m_played = &out;
    StartLevel();
    qenGameTest::NetSessionRecorder session;
    session.Record().connected[session.Record().serverNode] = true;
    qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
    PlayerMgr()->SetClientPlayerID(0, 1);
    qenBitDeltaBuffer arriving;
    qenNetBuffer commands(qenNetBuffer::MESSAGE_CAPACITY);
    for (int tic = 0; tic < TICS; tic++) {
      // The commands never lost, in their order, as the host's network layer delivers them.
      for (const bytes_t& command : host.commands[static_cast<size_t>(tic)]) {
        commands.Reset();
        commands.WriteBytes(command.data(), command.size());
        commands.SetPosition(0);
        CreateSkarnNetInterface()->DoCommand(session.Record().serverNode, commands);
      }
      const int frame = FrameAt(delivery, tic);
      if (frame >= 0) {
        arriving.Reset();
        arriving.WriteBytes(host.frames[static_cast<size_t>(frame)].data(), host.frames[static_cast<size_t>(frame)].size());
        session.Arrive(&arriving);
      }
      Tic();
      Keep(out);
      out.tallies.emplace_back(frame >= 0 ? qenSkarnLevel::LevelInfo().m_dwKills : -1,
                               frame >= 0 ? qenSkarnLevel::LevelInfo().m_dwTotalKills : -1);
    }
    // The last frame, whatever the link did before.
    arriving.Reset();
    arriving.WriteBytes(host.frames.back().data(), host.frames.back().size());
    session.Arrive(&arriving);
    Tic();
    out.kills = qenSkarnLevel::LevelInfo().m_dwKills;
    out.totalKills = qenSkarnLevel::LevelInfo().m_dwTotalKills;
    return out;
  }

  qenGameTest::SfxRecorder m_sfx;
  qenBitDeltaBuffer m_frame;
  played_t* m_played = nullptr;
  qenSkarnPlayer* m_partner = nullptr;
  qenSkarnObject* m_monster = nullptr;
};

// The host's tic whose place a client's position is, searched from `from` on (-1: none).
int HostTicOf(const bodyPath_t& host, const qenVec3& at, int from) {
  for (int tic = std::max(from, 0); tic < static_cast<int>(host.size()); tic++) {
    if (host[static_cast<size_t>(tic)] == at) {
      return tic;
    }
  }
  return -1;
}

// Every position of the client's path after its first frame is one the host had, at a tic
// no earlier than the last one's and no later than the client's own.
void ExpectFollowsTheHost(const bodyPath_t& host, const bodyPath_t& client, int firstFrame, const char* what) {
  SCOPED_TRACE(what);
  int last = 0;
  for (int tic = firstFrame; tic < static_cast<int>(client.size()); tic++) {
    const int at = HostTicOf(host, client[static_cast<size_t>(tic)], last);
    ASSERT_GE(at, 0) << "client tic " << tic << " is at a place the host never had after its tic " << last;
    ASSERT_LE(at, tic) << "client tic " << tic;
    last = at;
  }
}

TEST_F(NetworkPartnerViewTest, APartnerAndAMonsterMoveActAndDieOnTheClientAsOnTheHostHoweverTheFramesCome) {
  const played_t host = Host();
  ASSERT_EQ(host.frames.size(), static_cast<size_t>(TICS));
  const size_t hostJumps = qenNetGameTest::Rises(host.partner).size();
  ASSERT_EQ(hostJumps, 3u);
  ASSERT_EQ(host.sounds.count(JUMP_SOUND) ? host.sounds.at(JUMP_SOUND) : 0, 3);
  ASSERT_GE(host.sounds.count(qenFixtures::SAMPLE_CLUB_SWING_SOUND) ? host.sounds.at(qenFixtures::SAMPLE_CLUB_SWING_SOUND) : 0, 3);
  ASSERT_EQ(host.sounds.count(qenFixtures::SAMPLE_PISTOL_SHOT_SOUND) ? host.sounds.at(qenFixtures::SAMPLE_PISTOL_SHOT_SOUND) : 0, 3);
  ASSERT_GT(host.kills, 0);

  for (delivery_e delivery : {EVERY, THIRD_LOST, RUNS_OF_FOUR_LOST, TWO_IN_ONE}) {
    SCOPED_TRACE(delivery);
    qenGameTest::Printed().clear();
    const played_t client = Client(host, delivery);
    ExpectFollowsTheHost(host.partner, client.partner, 5, "the partner");
    ExpectFollowsTheHost(host.monster, client.monster, 5, "the monster");
    EXPECT_EQ(qenNetGameTest::Rises(client.partner).size(), hostJumps);
    EXPECT_EQ(client.sounds, host.sounds);
    EXPECT_EQ(client.kills, host.kills);
    EXPECT_EQ(client.totalKills, host.totalKills);
    // Each frame's tallies are the host's at its tic, whatever the frame spawned or killed.
    for (size_t tic = 0; tic < client.tallies.size(); tic++) {
      if (client.tallies[tic].first >= 0) {
        ASSERT_EQ(client.tallies[tic], host.tallies[tic]) << "tic " << tic;
      }
    }
    EXPECT_EQ(Warnings().find("Tried to add kill"), std::string::npos) << Warnings();
  }
}

// The sounds of monsters the host sent its clients, by the monster's net id and the sound.
monsterSounds_t SentMonsterSounds(const played_t& host) {
  constexpr uint8_t PLAY_SOUND = 13;
  monsterSounds_t out;
  for (const std::vector<bytes_t>& tic : host.commands) {
    for (const bytes_t& command : tic) {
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
  const played_t host = Host();
  const int walker = m_monster->m_netID;
  const int sight = qenFixtures::SAMPLE_SOUND_MELEE_SIGHT, attack = qenFixtures::SAMPLE_SOUND_MELEE_ATTACK;
  const int pain = qenFixtures::SAMPLE_SOUND_MELEE_PAIN, death = qenFixtures::SAMPLE_SOUND_MELEE_DEATH;
  auto count = [](const monsterSounds_t& sounds, int net, int id) {
    const auto found = sounds.find({net, id});
    return found != sounds.end() ? found->second : 0;
  };
  ASSERT_EQ(count(host.monsterSounds, walker, sight), 1);
  ASSERT_GE(count(host.monsterSounds, walker, attack), 2);
  ASSERT_GE(count(host.monsterSounds, walker, pain), 1);
  ASSERT_EQ(count(host.monsterSounds, walker, death), 1);
  // What the host's monsters' minds played went to the clients once each; a death is each
  // machine's own, by the frame that brings it.
  monsterSounds_t minds = host.monsterSounds;
  for (auto it = minds.begin(); it != minds.end();) {
    it = it->first.second == death || it->first.second == qenFixtures::SAMPLE_SOUND_RANGED_DEATH ? minds.erase(it)
                                                                                                   : std::next(it);
  }
  EXPECT_EQ(SentMonsterSounds(host), minds);

  for (delivery_e delivery : {EVERY, RUNS_OF_FOUR_LOST}) {
    SCOPED_TRACE(delivery);
    const played_t client = Client(host, delivery);
    EXPECT_EQ(client.monsterSounds, host.monsterSounds);
  }
}

}  // namespace
