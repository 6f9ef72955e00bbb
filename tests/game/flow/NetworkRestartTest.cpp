// A level restarted in a network game, in one process on the sample level: the host types
// "map sample1" while a client plays the same map. The client waits for the new level
// quietly (one line for the load, however many frames come while it loads, and no frame
// refused), then plays the new level from the host's frames; a frame of the level before,
// the same map with the same counts, that the link brings after the restart is not used.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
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
  m_partner = nullptr;
  m_machine.m_pendingGameState = GAMESTATE_TITLESCREEN;
  Tic();
  PlayerMgr()->SetClientPlayerID(0, 0);
  SeedRandom(4242, 99, 7);
  NetworkObjectPool().ResetForTest();
  qenGameTest::NetSessionRecorder session;
  session.Record().connected[session.Record().serverNode] = true;
  qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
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

}  // namespace
