// A scripted team round: eight players in one host world, deaths, steals, drops, pickups
// and captures on a fixed schedule. The host's per-tic snapshots and broadcasts are
// recorded and read back by the same world reset to client mode: the mode's own block
// alone, and the whole world frame with the commands the host queued for the client's
// machine (the HUD messages of its players).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/network/NetBuffer.h"
#include "engine/network/Network.h"
#include "game/flow/Network.h"
#include "game/flow/Snapshot.h"
#include "game/player/PlayerHooks.h"
#include "tests/game/NetSessionRecorder.h"
#include "tests/game/gameMode/MultiplayerModeTestSupport.h"

namespace {

using qenGameTest::ModeRecord;

enum action_t { KILL, TOUCH_BLUE_BASE, TOUCH_RED_BASE, TOUCH_DROPPED, RESPAWN };

struct step_t {
  int32_t tic;
  action_t action;
  int32_t player;  // the actor (the victim of a kill)
  int32_t other;   // the killer of a kill (-1 none, itself for a suicide)
};

// Blue 0, 2, 4, 6; red 1, 3, 5, 7.
const step_t SCRIPT[] = {
    {2, TOUCH_BLUE_BASE, 1, 0},   // red 1 steals blue
    {3, TOUCH_RED_BASE, 2, 0},    // blue 2 steals red
    {5, KILL, 1, 0},              // blue 0 kills the blue-flag carrier: blue +1, flag dropped
    {6, RESPAWN, 1, 0},           //
    {8, TOUCH_DROPPED, 4, 0},     // blue 4 picks up the dropped blue flag
    {9, TOUCH_BLUE_BASE, 4, 0},   // and returns it home
    {11, TOUCH_BLUE_BASE, 2, 0},  // blue 2 captures red: blue +10
    {12, KILL, 3, 3},             // red 3 kills himself: red -1
    {13, RESPAWN, 3, 0},          //
    {14, TOUCH_BLUE_BASE, 7, 0},  // red 7 steals blue
    {15, KILL, 6, 7},             // red 7 kills blue 6: red +1
    {16, RESPAWN, 6, 0},          //
    {17, KILL, 5, 1},             // a team kill: red +1
    {18, KILL, 7, -1},            // the carrier dies without killer: red -1, blue dropped
    {19, RESPAWN, 5, 0},          //
    {20, RESPAWN, 7, 0},          //
    {24, TOUCH_RED_BASE, 0, 0},   // blue 0 steals red
    {26, TOUCH_BLUE_BASE, 0, 0},  // but his own flag lies dropped: no capture
};
constexpr int32_t ROUND_TICS = 40;
// The dropped blue flag of tic 18 is left lying; its return comes 900 tics later.
constexpr int32_t LONG_ROUND_TICS = 18 + 899 + 4;

// The two machines of a networked round: the host's node 0 has the blue players, the
// client's node 1 the red ones.
constexpr int CLIENT_NODE = 1;
bool OnClientsMachine(int32_t id) { return (id & 1) != 0; }

struct tic_t {
  std::vector<uint8_t> snapshot;
  std::vector<uint8_t> frame;                  // the whole world frame (networked rounds)
  std::vector<std::vector<uint8_t>> commands;  // queued for the client's node (networked rounds)
  std::vector<std::string> hud;                // HUD messages of the tic
  std::vector<std::string> broadcasts;
  int32_t blue = 0, red = 0, blueFlash = 0, redFlash = 0;
  uint64_t hash = 0;
};

class TeamRoundTest : public qenGameTest::MultiplayerModeTest {
 protected:
  void SetUp() override {
    MultiplayerModeTest::SetUp();
    cvarSvFragLimit.Set("100");
  }
  void TearDown() override {
    m_session.reset();
    qenSkarnGame::ResetLevelFrames();
    MultiplayerModeTest::TearDown();
  }

  // The session of a networked round: two machines, the host sending its players'
  // messages through the game's command channel, what it queues for node 1 kept.
  void InstallSession() {
    m_session.reset();
    m_session.emplace();
    qenGameTest::sessionRecord_t& record = m_session->Record();
    record.connected[0] = record.connected[CLIENT_NODE] = true;
    for (int id = 0; id < 8; id++) {
      record.players[OnClientsMachine(id) ? CLIENT_NODE : 0].Append(id);
    }
    record.serverNode = 0;
    PlayerFlowHooks().sendMessage = [](uint32_t player, const char* text, bool flag) {
      if (player == 0) {
        ModeRecord().broadcasts.push_back(text);
      }
      NetworkMessages().SendPlayerMessage(player, text, flag);
    };
  }
  // What the host queued for the client's node since the last look.
  std::vector<std::vector<uint8_t>> Queued() {
    std::vector<std::vector<uint8_t>> queued;
    for (const qenGameTest::sessionSent_t& sent : m_session->Record().sent) {
      if (sent.route == "node" && sent.node == CLIENT_NODE) {
        queued.push_back(sent.bytes);
      }
    }
    m_session->Record().sent.clear();
    return queued;
  }
  // The client's tic start: the host's frame of the tic and its queued commands arrive.
  void Receive(const tic_t& host) {
    static qenBitDeltaBuffer s_frame;
    s_frame.Reset();
    s_frame.WriteBytes(host.frame.data(), host.frame.size());
    s_frame.SetPosition(0);
    m_session->Arrive(&s_frame);
    qenSkarnGame::ReadNetworkFrame();
    for (const std::vector<uint8_t>& command : host.commands) {
      qenNetBuffer message(qenNetBuffer::MESSAGE_CAPACITY);
      message.WriteBytes(command.data(), command.size());
      message.SetPosition(0);
      NetworkMessages().DoCommand(0, message);
    }
  }

  // One round from a fresh world; per tic its snapshot, broadcasts, scores and state hash.
  // With `networked` the machines talk through the world frame and the command channel
  // (the host's frames and queued commands in `host`), else the mode's block alone.
  std::vector<tic_t> PlayRound(int32_t tics, bool authority, const std::vector<tic_t>* host = nullptr,
                               bool networked = false) {
    for (int32_t id = 0; id < 8; id++) {
      Player(id)->m_pObject = nullptr;
    }
    qenSkarnLevel::Clear();
    Trigger().EventQueue().Clear();
    SetAuthority(true);  // the level is built and spawned alike on both sides
    BuildArena(6);
    Connect(8);
    qenSkarnGame::DestroyGameMode();
    auto* team = static_cast<qenGameModeTeam*>(Select(GAMEMODE_TEAM));
    SetRandomSeed(0x5EED);
    SpawnAll(team);
    team->NewGame();
    const char* names[] = {"Ann", "Bob", "Cid", "Dee", "Eve", "Fay", "Gus", "Hal"};
    for (int32_t id = 0; id < 8; id++) {
      Player(id)->m_name = names[id];
      Player(id)->m_flags = 0;
      Player(id)->m_nFrags = 0;
      StandStill(*Player(id));
    }
    SetAuthority(authority);
    if (networked) {
      InstallSession();
      qenNetwork::SetSessionState(authority ? qenNetwork::STATE_HOSTING : qenNetwork::STATE_CONNECTED);
      qenSkarnGame::g_currentGameState = GAMESTATE_PLAYLOOP;
      qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
      qenSkarnGame::ResetLevelFrames();
    }
    std::vector<tic_t> out;
    for (int32_t tic = 0; tic < tics; tic++) {
      ModeRecord().broadcasts.clear();
      ModeRecord().hud.clear();
      if (networked) {
        Queued();
      }
      if (networked && host != nullptr) {
        Receive((*host)[static_cast<size_t>(tic)]);
      }
      for (const step_t& step : SCRIPT) {
        if (step.tic == tic) {
          Run(team, step);
        }
      }
      if (host != nullptr && !networked) {
        // The host's snapshot of the previous tic arrives before this one runs.
        const std::vector<uint8_t>& bytes = (*host)[static_cast<size_t>(tic)].snapshot;
        qenNetBuffer in;
        for (uint8_t b : bytes) {
          in.WriteByte(b);
        }
        in.SetPosition(0);
        team->ReadSnapshot(in);
      }
      team->Tick();
      Trigger().EventQueue().Process();
      tic_t record;
      qenNetBuffer buffer;
      team->WriteSnapshot(buffer);
      record.snapshot.assign(buffer.GetData(), buffer.GetData() + buffer.GetSize());
      record.broadcasts = ModeRecord().broadcasts;
      record.hud = ModeRecord().hud;
      if (networked && authority) {
        qenBitDeltaBuffer frame;
        qenSkarnGame::BuildNetworkFrame(frame);
        record.frame.assign(frame.GetData(), frame.GetData() + frame.GetSize());
        record.commands = Queued();
      }
      record.blue = team->m_teamScores[0];
      record.red = team->m_teamScores[1];
      record.blueFlash = team->m_scoreFlashTimers[0];
      record.redFlash = team->m_scoreFlashTimers[1];
      record.hash = StateHash(team);
      out.push_back(record);
      if (networked) {
        const std::vector<std::string>& calls = m_session->Record().calls;
        EXPECT_TRUE(calls.empty()) << "a machine left the game (a refused command or frame): " << calls.front();
      }
    }
    return out;
  }

  // The network edge of a networked round.
  std::optional<qenGameTest::NetSessionRecorder> m_session;

 private:
  // The round's bodies have no health: each player's think is then the dead player's
  // (no pickups, no movement without input), and the script alone touches the flags.
  static void StandStill(qenSkarnPlayer& player) {
    if (player.m_pObject != nullptr && player.m_pObject->GetXSprite() != nullptr) {
      player.m_pObject->GetXSprite()->health = 0;
    }
  }
  void Run(qenGameModeTeam* team, const step_t& step) {
    qenSkarnPlayer* player = Player(step.player);
    if (step.action != KILL && step.action != RESPAWN && !HasAuthority()) {
      return;  // pickups run on the host only
    }
    switch (step.action) {
      case KILL:
        player->m_nFraggerPlayer = step.other;
        team->OnFrag(player);
        break;
      case TOUCH_BLUE_BASE:
        team->TouchFlag(m_blueBase->object, player);
        break;
      case TOUCH_RED_BASE:
        team->TouchFlag(m_redBase->object, player);
        break;
      case TOUCH_DROPPED:
        for (sprite_s* flag : SpritesOfType(qenGameModeTeam::DROPPED_BLUE)) {
          team->TouchFlag(flag->object, player);
        }
        break;
      case RESPAWN:
        team->RespawnPlayer(player);
        player->m_flags = 0;  // the player reset of a respawn
        StandStill(*player);
        break;
    }
  }

  // Scores, timers, frags, carried flags, bodies' positions, bases and the generator.
  uint64_t StateHash(const qenGameModeTeam* team) const {
    std::vector<int32_t> values = {team->m_teamScores[0],
                                   team->m_teamScores[1],
                                   team->m_scoreFlashTimers[0],
                                   team->m_scoreFlashTimers[1],
                                   m_blueBase->GetXSprite()->bState,
                                   m_redBase->GetXSprite()->bState,
                                   static_cast<int32_t>(GetRandomSeed())};
    for (int32_t id = 0; id < 8; id++) {
      const qenSkarnPlayer* player = Player(id);
      values.push_back(player->m_nFrags);
      values.push_back(static_cast<int32_t>(player->m_flags));
      const sprite_s* body = player->m_pObject != nullptr ? player->m_pObject->m_pSpriteOwner : nullptr;
      values.push_back(body != nullptr ? body->x : -1);
      values.push_back(body != nullptr ? static_cast<int32_t>(body->index) : -1);
    }
    for (int32_t type : {qenGameModeTeam::DROPPED_BLUE, qenGameModeTeam::DROPPED_RED}) {
      for (const sprite_s* flag : SpritesOfType(type)) {
        values.push_back(flag->x);
        values.push_back(flag->z);
      }
    }
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the values' bytes
    for (int32_t v : values) {
      for (int i = 0; i < 4; i++) {
        hash = (hash ^ static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i))) * 1099511628211ull;
      }
    }
    return hash;
  }
};

// Each of the client's tics has the host's scores, and a changed score starts its flash there
// (counted down once by the tic).
void ExpectScoresFollow(const std::vector<tic_t>& host, const std::vector<tic_t>& client) {
  ASSERT_LE(client.size(), host.size());
  int32_t blue = 0, red = 0;
  for (size_t tic = 0; tic < client.size(); tic++) {
    SCOPED_TRACE(tic);
    EXPECT_EQ(client[tic].blue, host[tic].blue);
    EXPECT_EQ(client[tic].red, host[tic].red);
    if (host[tic].blue != blue) {
      EXPECT_EQ(client[tic].blueFlash, 239);
    }
    if (host[tic].red != red) {
      EXPECT_EQ(client[tic].redFlash, 239);
    }
    blue = host[tic].blue;
    red = host[tic].red;
  }
}

TEST_F(TeamRoundTest, TheSameScriptedRoundGivesTheSameStateEveryTic) {
  const std::vector<tic_t> first = PlayRound(ROUND_TICS, true);
  const std::vector<tic_t> second = PlayRound(ROUND_TICS, true);
  ASSERT_EQ(first.size(), second.size());
  for (size_t tic = 0; tic < first.size(); tic++) {
    EXPECT_EQ(first[tic].hash, second[tic].hash) << "tic " << tic;
  }
  // Where the script leads: blue 1 + 10, red -1 + 1 + 1 - 1; the capture flashed blue.
  EXPECT_EQ(first.back().blue, 11);
  EXPECT_EQ(first.back().red, 0);
  EXPECT_EQ(first[11].blueFlash, 239) << "set to 240, then the tic's count";
  EXPECT_EQ(first[12].blueFlash, 238);
  EXPECT_EQ(first[9].broadcasts, std::vector<std::string>{"Eve returned Blue Flag"});
  EXPECT_EQ(first[26].broadcasts, std::vector<std::string>{}) << "no capture with the own flag away";
}

TEST_F(TeamRoundTest, AClientFollowsTheHostsScoresAndChangesNoneItself) {
  const std::vector<tic_t> host = PlayRound(LONG_ROUND_TICS, true);
  // The flag dropped at tic 18 comes home on the 900th count of its event, the drop's own
  // tic included.
  EXPECT_EQ(host[18 + 899].broadcasts, std::vector<std::string>{"Blue Flag returned to base."});

  const std::vector<tic_t> alone = PlayRound(ROUND_TICS, false);
  for (const tic_t& tic : alone) {
    EXPECT_EQ(tic.blue, 0);
    EXPECT_EQ(tic.red, 0);
    EXPECT_TRUE(tic.broadcasts.empty()) << "a client broadcasts nothing";
  }

  const std::vector<tic_t> client = PlayRound(ROUND_TICS, false, &host);
  ExpectScoresFollow(host, client);
}

TEST_F(TeamRoundTest, OverTheWorldFrameAndCommandsAClientShowsTheHostsScoresAndMessages) {
  const std::vector<tic_t> host = PlayRound(ROUND_TICS, true, nullptr, true);
  const std::vector<tic_t> client = PlayRound(ROUND_TICS, false, &host, true);
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  ASSERT_EQ(client.size(), host.size());
  // The frame's mode block.
  ExpectScoresFollow(host, client);
  size_t messages = 0;
  for (size_t tic = 0; tic < client.size(); tic++) {
    SCOPED_TRACE(tic);
    // Every text the host broadcast reaches the HUD of each player on the client's
    // machine, in player order; the client adds none of its own.
    std::vector<std::string> expected;
    for (const std::string& text : host[tic].broadcasts) {
      for (int32_t id = 0; id < 8; id++) {
        if (OnClientsMachine(id)) {
          expected.push_back(std::to_string(id) + " " + text);
        }
      }
    }
    EXPECT_EQ(client[tic].hud, expected);
    EXPECT_TRUE(client[tic].broadcasts.empty());
    messages += expected.size();
  }
  EXPECT_GE(messages, 4u * 8) << "the round's steals, returns and captures all reach the client";
  EXPECT_EQ(client.back().blue, 11);
  EXPECT_EQ(client.back().red, 0);
}

}  // namespace
