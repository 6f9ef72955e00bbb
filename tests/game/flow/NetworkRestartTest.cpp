// A level restarted in a network game, in one process on the sample level: the host types
// "map sample1" while a client plays the same map. The client waits for the new level
// quietly (one line for the load, however many frames come while it loads, and no frame
// refused), then plays the new level from the host's frames; a frame of the level before,
// the same map with the same counts, that the link brings after the restart is not used.
// The other way, the client's input messages of the level before that the link brings
// after the restart play nothing on the host: the new body stays at its start.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "tests/game/flow/NetworkTestSupport.h"
#include "tests/game/flow/SampleHostAndClient.h"

namespace {

// The level's live monsters (not the players' bodies).
int LiveMonstersOnRestart() {
  int live = 0;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    const xsprite_s* x = sprite->GetXSprite();
    if (sprite->statnum == STAT_DUDE && sprite->object != nullptr && sprite->object->m_pPlayer == nullptr &&
        x != nullptr && x->health > 0) {
      live++;
    }
  }
  return live;
}

// The frame's level's load: the four bytes after its head, tallies and map's CRC.
uint32_t FrameLoadOf(const std::vector<uint8_t>& frame) {
  return static_cast<uint32_t>(frame[14]) << 24 | static_cast<uint32_t>(frame[15]) << 16 |
         static_cast<uint32_t>(frame[16]) << 8 | frame[17];
}

class NetworkRestartTest : public qenNetGameTest::SampleHostAndClientTest {
 protected:
  static constexpr int OLD_TICS = 12, NEW_TICS = 12, LOAD_TICS = 20;

  void SetUp() override {
    SampleHostAndClientTest::SetUp();
    // No play is kept here: the sounds go nowhere.
    m_sfx.play = [](qenSkarnObject*, int32_t, int32_t, int32_t) { return 0; };
  }

  // The bytes the game handed the session on that route since the last look.
  static std::vector<std::vector<uint8_t>> Sent(qenGameTest::NetSessionRecorder& session, const char* route) {
    std::vector<std::vector<uint8_t>> out;
    for (const qenGameTest::sessionSent_t& sent : session.Record().sent) {
      if (sent.route == route) {
        out.push_back(sent.bytes);
      }
    }
    session.Record().sent.clear();
    return out;
  }
  // The host's frame of this tic.
  std::vector<uint8_t> HostFrame() {
    qenSkarnGame::BuildNetworkFrame(m_built);
    return std::vector<uint8_t>(m_built.GetData(), m_built.GetData() + m_built.GetSize());
  }
  // Tics until the level asked for is in play, `before` running before each; false when it
  // does not come.
  bool LoadLevel(const std::function<void()>& before) {
    if (m_machine.m_pendingGameState == GAMESTATE_NONE) {
      return false;
    }
    for (int tic = 0; tic < LOAD_TICS; tic++) {
      if (before) {
        before();
      }
      Tic();
      if (m_machine.m_currentGameState == GAMESTATE_PLAYLOOP &&
          m_machine.m_pendingGameState == GAMESTATE_NONE) {
        return true;
      }
    }
    return false;
  }
  // A message from the host, run as the client's session runs its server's commands.
  static void FromHost(qenGameTest::NetSessionRecorder& session, const std::vector<uint8_t>& bytes) {
    qenNetBuffer message(qenNetBuffer::MESSAGE_CAPACITY);
    message.WriteBytes(bytes.data(), bytes.size());
    message.SetPosition(0);
    CreateSkarnNetInterface()->DoCommand(session.Record().serverNode, message);
  }
  // A frame from the host as the client's session takes it: offered to the game when
  // assembled, and read at the client's next tic when taken.
  void Deliver(qenGameTest::NetSessionRecorder& session, const std::vector<uint8_t>& bytes) {
    m_arriving.Reset();
    m_arriving.WriteBytes(bytes.data(), bytes.size());
    m_arriving.SetPosition(0);
    if (CreateSkarnNetInterface()->AcceptsFrame(m_arriving)) {
      session.Arrive(&m_arriving);
    }
  }
  // This machine a client at the title screen, its user on player 0 until it plays, from
  // the seeds and network ids the host's level began with, its server connected.
  void BecomeClient(qenGameTest::NetSessionRecorder& session) {
    m_partner = nullptr;
    m_machine.m_pendingGameState = GAMESTATE_TITLESCREEN;
    Tic();
    PlayerMgr()->SetClientPlayerID(0, 0);
    SeedRandom(4242, 99, 7);
    NetworkObjectPool().ResetForTest();
    session.Record().connected[session.Record().serverNode] = true;
    qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
  }
  static int PrintedCount(const std::string& text) {
    int count = 0;
    for (const auto& line : qenGameTest::Printed()) {
      count += std::string(line.text).find(text) != std::string::npos ? 1 : 0;
    }
    return count;
  }

  qenBitDeltaBuffer m_built, m_arriving;
};

TEST_F(NetworkRestartTest, TheClientWaitsQuietlyForTheNewLevelAndNeverTakesAFrameOfTheLevelBefore) {
  // The host: the sample level, which a client joined; every monster killed in it, then
  // "map sample1", and in the new level one monster killed.
  StartLevel();
  std::vector<uint8_t> join, restart;
  std::vector<std::vector<uint8_t>> oldFrames, newFrames;
  int32_t oldKills = 0;
  {
    qenGameTest::NetSessionRecorder session;
    session.Record().connected[1] = true;
    qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
    NetworkMessages().SendLevelInfo(qenSkarnGame::g_pLevelInfo, 1);
    const std::vector<std::vector<uint8_t>> joined = Sent(session, "node");
    ASSERT_EQ(joined.size(), 1u);
    join = joined[0];
    KillMonsters();
    for (int tic = 0; tic < OLD_TICS; tic++) {
      Tic();
      oldFrames.push_back(HostFrame());
    }
    oldKills = qenSkarnLevel::LevelInfo().m_dwKills;
    ASSERT_GT(oldKills, 1);
    Sent(session, "command");
    SeedRandom(4242, 99, 7);
    Cmd_Execute("map sample1");
    const std::vector<std::vector<uint8_t>> restarted = Sent(session, "command");
    ASSERT_EQ(restarted.size(), 1u);
    restart = restarted[0];
    ASSERT_TRUE(LoadLevel({}));
    ASSERT_EQ(qenSkarnLevel::LevelInfo().m_dwKills, 0);
    qenGameTest::KillFirstLiveMonster();
    for (int tic = 0; tic < NEW_TICS; tic++) {
      Tic();
      newFrames.push_back(HostFrame());
    }
    ASSERT_EQ(qenSkarnLevel::LevelInfo().m_dwKills, 1);
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  }
  // The same map named; only the load tells the two levels' frames apart.
  ASSERT_TRUE(std::equal(oldFrames.back().begin() + 10, oldFrames.back().begin() + 14,
                         newFrames.back().begin() + 10));
  ASSERT_NE(FrameLoadOf(oldFrames.back()), FrameLoadOf(newFrames.back()));

  // The client: its level started by the host's level message, as a client's that joins.
  qenGameTest::NetSessionRecorder session;
  BecomeClient(session);
  FromHost(session, join);
  ASSERT_TRUE(LoadLevel({}));
  PlayerMgr()->SetClientPlayerID(0, 1);
  for (const std::vector<uint8_t>& frame : oldFrames) {
    Deliver(session, frame);
    Tic();
  }
  ASSERT_EQ(qenSkarnLevel::LevelInfo().m_dwKills, oldKills) << "the client follows the level's frames";
  ASSERT_EQ(LiveMonstersOnRestart(), 0);

  // The restart: the frames that come while the client loads the level wait, with one line.
  qenGameTest::Printed().clear();
  SeedRandom(4242, 99, 7);
  FromHost(session, restart);
  size_t next = 0;
  ASSERT_TRUE(LoadLevel([&] { Deliver(session, newFrames[next++]); }));
  ASSERT_GT(next, 1u) << "several frames came while the level loaded";
  // The client plays the new level from the host's frames.
  while (next < newFrames.size()) {
    Deliver(session, newFrames[next++]);
    Tic();
  }
  EXPECT_EQ(qenSkarnLevel::LevelInfo().m_dwKills, 1);
  const int live = LiveMonstersOnRestart();
  EXPECT_GT(live, 0);
  EXPECT_EQ(PrintedCount("qenSkarnGame::AcceptsWorldFrame: world frames wait until the level has loaded\n"),
            1);
  EXPECT_EQ(PrintedCount("refused"), 0);
  EXPECT_EQ(PrintedCount("does not match"), 0);

  // A frame of the level before, late over the link: nothing of it is used, and nothing said.
  qenGameTest::Printed().clear();
  Deliver(session, oldFrames.back());
  Tic();
  EXPECT_EQ(qenSkarnLevel::LevelInfo().m_dwKills, 1);
  EXPECT_EQ(LiveMonstersOnRestart(), live);
  EXPECT_TRUE(qenGameTest::Printed().empty());
}

// The client walks away from its start in the level before, and the link holds its last
// messages, with a click of fire and a weapon key, until the host has started the level
// again: they come then, and a message naming another load with them. The host's new body
// of the client has the old one's net id, as every body of a restarted level has its id
// again. None of those messages moves it from its start or fires, one line says they are
// dropped, and the client's messages of the new level play: it stands, and its one click
// fires once.
TEST_F(NetworkRestartTest, AClientsInputFromTheLevelBeforeNeverPlaysOnItsNewBody) {
  // Each level on the client: a tic that takes the host's frame naming its body, the pistol
  // coming up, then the level's play.
  constexpr int RAISE = 30, PLAY_AT = 1 + RAISE;
  constexpr int WALK = 90, HELD = 30, OLD_LEVEL = PLAY_AT + WALK + HELD, HELD_FROM = PLAY_AT + WALK;
  constexpr int CLICK = HELD_FROM + 10, WEAPON_KEY = HELD_FROM + 20;
  constexpr int NEW_LEVEL = PLAY_AT + 30, NEW_CLICK = PLAY_AT + 10;
  constexpr int PISTOL = 1;
  constexpr int32_t ROUNDS = 200;
  constexpr uint32_t FORWARD = 1u << INPUT_ACTION_FORWARD;
  qenSkarnPlayer* const client = PlayerMgr()->GetPlayer(1);
  const auto arm = [&] {
    KillMonsters();
    client->m_nWeapons[PISTOL].m_bOwned = true;
    client->m_ammo[0] = ROUNDS;
    client->SelectWeapon(PISTOL);
  };
  const auto raise = [&] {
    arm();
    for (int tic = 0; tic < RAISE; tic++) {
      Tic();
    }
  };
  const auto at = [&] { return client->m_pObject->GetOrigin(); };
  using qenNetGameTest::bytes_t;

  // The host's level messages (the level a client joins, its restart) and a frame of each
  // level, which names the client's body.
  client->m_bActive = true;
  StartLevel();
  const uint32_t firstLoad = qenSkarnGame::g_levelLoad;
  bytes_t join, restart, oldFrame, newFrame;
  {
    qenGameTest::NetSessionRecorder session;
    qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
    NetworkMessages().SendLevelInfo(qenSkarnGame::g_pLevelInfo, 1);
    join = Sent(session, "node").at(0);
    raise();
    oldFrame = HostFrame();
    Sent(session, "command");
    Cmd_Execute("map sample1");
    restart = Sent(session, "command").at(0);
    ASSERT_TRUE(LoadLevel({}));
    raise();
    newFrame = HostFrame();
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  }

  // The client's game: in the level before it walks, then clicks fire and the weapon key
  // (the messages the link will hold); in the new level it stands and clicks once.
  std::vector<bytes_t> before, after;
  {
    qenGameTest::NetSessionRecorder session;
    BecomeClient(session);
    const auto play = [&](const bytes_t& frame, int tics, const std::function<uint32_t(int)>& buttons,
                          std::vector<bytes_t>& out) {
      for (int tic = 0; tic < tics; tic++) {
        if (tic == 0) {
          Deliver(session, frame);
        }
        if (tic == 1) {
          arm();
        }
        session.Record().sent.clear();
        Hold(buttons(tic));
        Tic();
        for (const qenGameTest::sessionSent_t& sent : session.Record().sent) {
          if (!sent.bytes.empty() && sent.bytes[0] == NETMSG_PLAYER_INPUT) {
            out.push_back(sent.bytes);
          }
        }
      }
    };
    FromHost(session, join);
    ASSERT_TRUE(LoadLevel({}));
    PlayerMgr()->SetClientPlayerID(0, 1);
    play(oldFrame, OLD_LEVEL, [](int tic) {
      return (tic >= PLAY_AT && tic < HELD_FROM ? FORWARD : 0u) | (tic == CLICK ? 1u << INPUT_ACTION_ATTACK : 0u) |
             (tic == WEAPON_KEY ? 1u << INPUT_ACTION_WEAPNEXT : 0u);
    }, before);
    FromHost(session, restart);
    ASSERT_TRUE(LoadLevel({}));
    play(newFrame, NEW_LEVEL, [](int tic) { return tic == NEW_CLICK ? 1u << INPUT_ACTION_ATTACK : 0u; }, after);
    PlayerMgr()->SetClientPlayerID(0, 0);
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  }
  ASSERT_EQ(before.size(), static_cast<size_t>(OLD_LEVEL));
  ASSERT_EQ(after.size(), static_cast<size_t>(NEW_LEVEL));
  // A click in each level, with the pistol in hand: a message's first block begins with its
  // buttons (attack is bit 0), then the turn, look and moves, then the weapon in hand.
  for (const auto& [messages, click] : {std::pair{&before, CLICK}, std::pair{&after, NEW_CLICK}}) {
    const bytes_t& message = messages->at(static_cast<size_t>(click));
    ASSERT_EQ(message.at(4) & 1, 1);
    ASSERT_EQ(message.at(21) << 8 | message.at(22), PISTOL);
  }

  // The host again, with the same loads: the client's node joins the level and walks in it.
  qenSkarnGame::g_levelLoad = firstLoad;
  qenNetGameTest::Net() = qenNetGameTest::netRecord_t();
  qenNetGameTest::Net().players[2].Append(1);
  StartLevel();
  qenGameTest::NetSessionRecorder session(qenNetGameTest::Net());
  qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
  qenNetSkarnInterface().SendJoinData(2, qenNetGameTest::Net().players[2]);
  arm();
  const qenVec3 oldStart = at();
  for (int r = 0; r < HELD_FROM; r++) {
    qenNetGameTest::ArrivesAtTheHost(before[static_cast<size_t>(r)]);
    Tic();
  }
  const qenVec3 walkedTo = at();
  ASSERT_GT(walkedTo.Distance(oldStart), 32.0f) << "the client's walk moves its body on the host";
  const int16_t oldId = client->m_pObject->m_netID;

  // The restart; the held messages come after it.
  Cmd_Execute("map sample1");
  ASSERT_TRUE(LoadLevel({}));
  ASSERT_EQ(qenSkarnGame::g_levelLoad, firstLoad + 1);
  raise();
  EXPECT_EQ(client->m_wCurrentWeapon, PISTOL);
  ASSERT_EQ(client->m_pObject->m_netID, oldId) << "the new body has the old one's id";
  const qenVec3 start = at();
  ASSERT_GT(walkedTo.Distance(start), 32.0f);
  qenGameTest::Printed().clear();
  const std::string dropped = "qenNetworkMessages::ReadLocalInput: input of node 2 made in load " +
                              std::to_string(firstLoad) + " of the level dropped: the level is load " +
                              std::to_string(firstLoad + 1) + "\n";
  const auto nothingPlayed = [&](const char* what) {
    SCOPED_TRACE(what);
    for (int tic = 0; tic < 10; tic++) {
      Tic();
    }
    EXPECT_LT(at().Distance(start), 1.0f) << "the new body stays at its start";
    EXPECT_EQ(client->m_ammo[0], ROUNDS) << "no click fires";
    EXPECT_EQ(client->m_wCurrentWeapon, PISTOL) << "no weapon key acts";
    EXPECT_EQ(client->m_wPendingWeapon, -1);
    EXPECT_EQ(PrintedCount(dropped), 1) << "one line for the node and the level's load";
  };
  for (int r = HELD_FROM; r < OLD_LEVEL; r++) {
    qenNetGameTest::ArrivesAtTheHost(before[static_cast<size_t>(r)]);
    Tic();
  }
  nothingPlayed("the held messages of the level before");
  // The new level's click in messages naming loads the host never had: the load follows
  // the blocks and the counts' tag and number.
  const size_t loadAt = 1 + INPUT_BLOCK_SIZE + 2;
  for (const uint32_t load : {firstLoad + 2, 0xffffffffu}) {
    bytes_t other = after.at(static_cast<size_t>(NEW_CLICK));
    ASSERT_EQ(other.at(loadAt - 2), INPUT_RECORD_TAG);
    for (size_t k = 0; k < 4; k++) {
      other[loadAt + k] = static_cast<uint8_t>(load >> (24 - 8 * k));
    }
    qenNetGameTest::ArrivesAtTheHost(other);
    nothingPlayed(("load " + std::to_string(load)).c_str());
  }

  // The client's messages of the new level play: it stands, and its click fires once.
  for (const bytes_t& message : after) {
    qenNetGameTest::ArrivesAtTheHost(message);
    Tic();
  }
  for (int tic = 0; tic < 10; tic++) {
    Tic();
  }
  EXPECT_TRUE(client->ClientPlacesBody());
  EXPECT_LT(at().Distance(start), 1.0f);
  EXPECT_EQ(client->m_ammo[0], ROUNDS - 1) << "the new level's click fires once";
  EXPECT_EQ(PrintedCount("qenNetworkMessages::ReadLocalInput"), 1);
}

}  // namespace
