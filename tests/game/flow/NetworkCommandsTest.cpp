// The command channel: the bytes each sender writes, where each routing hands them, the
// dispatcher's reading rules and the setup and gameplay handlers driven by crafted
// messages (bytes, sending node, mode), including the refusals of commands a peer may
// not send.
#include <functional>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/flow/Snapshot.h"
#include "game/level/LevelInfo.h"
#include "game/gameMode/ModeFlowHooks.h"
#include "tests/game/flow/NetworkTestSupport.h"
#include "game/core/GameSettings.h"
#include "game/core/GamePath.h"
#include "game/player/PlayerHooks.h"

namespace {

using namespace qenNetGameTest;

// A server-replicated variable of the tests' own.
qenCvar cvarNetTestSync("net_testsync", "1", "Replicated by the network tests", CVF_SERVERSYNC);
// Flags of 0 make this the negative case: a cvar command that names it must leave it at 1 even
// when the server sends the command.
qenCvar cvarNetTestLocal("net_testlocal", "1", "Not replicated", 0);

constexpr int OFF = qenNetwork::STATE_OFFLINE;
constexpr int HOST = qenNetwork::STATE_HOSTING;
constexpr int CLIENT = qenNetwork::STATE_CONNECTED;

// Gives the tests a known starting point on top of the base fixture: player 2 is active, named
// "Bo" and owned by node 3, both test variables hold their defaults, and HUD messages land in a
// list instead of on a screen. Tests that check a refusal compare against these values, so
// changing them here changes what those tests prove.
class NetworkCommandsTest : public NetworkTestOn<qenPlayerTest::PlayerTest> {
 protected:
  void SetUp() override {
    // The base set-up runs first because the lines below write into the player manager and the
    // fake network it prepares.
    NetworkTestOn::SetUp();
    cvarNetTestSync.ResetToDefault();
    cvarNetTestLocal.ResetToDefault();
    qenSkarnPlayer* bo = PlayerMgr()->GetPlayer(2);
    bo->m_bActive = true;
    // Eight different bytes, so a 64-bit id written in the wrong byte order or cut to 32 bits
    // cannot match the expected message.
    bo->m_socialUserID = 0x0102030405060708ull;
    bo->m_name = "Bo";
    // Node 3's list holds player 2 and an empty entry of -1. Messages addressed to player 2
    // therefore go to node 3, while player 4, who is in no list, falls back to node 0.
    Net().players[3].Append(2);
    Net().players[3].Append(-1);
    static std::vector<std::string> s_hud;
    s_hud.clear();
    // The hook records the player number, a "!" when the flag is set, and the text: "2! hi" with
    // the flag, "2 hi" without it. It captures nothing and reaches the list through the static
    // HudLines().
    PlayerHudHooks().addMessage = [](qenSkarnPlayer* p, const char* text, bool flag) {
      HudLines().push_back(std::to_string(p->m_nPlayerNum) + (flag ? "! " : " ") + text);
    };
    HudLines().clear();
  }
  void TearDown() override {
    // Variables at namespace scope outlive a single test, so a value set by one test would leak
    // into the next without this reset.
    cvarNetTestSync.ResetToDefault();
    cvarNetTestLocal.ResetToDefault();
    NetworkTestOn::TearDown();
  }
  // The list is built on first use and shared by the tests of the process, which is why SetUp
  // clears it.
  static std::vector<std::string>& HudLines() {
    static std::vector<std::string> s_lines;
    return s_lines;
  }
  // Replaces the game's current level. The global pointer owns the object and the returned pointer
  // is only borrowed: the next call deletes it, so a test that captures it in a sender lambda must
  // not call Level again before that lambda has run.
  static qenSkarnLevelInfo* Level(const char* map, int episode, int number) {
    delete qenSkarnGame::g_pLevelInfo;
    qenSkarnGame::g_pLevelInfo = new qenSkarnLevelInfo;
    qenSkarnGame::g_pLevelInfo->m_mapFile = map;
    qenSkarnGame::g_pLevelInfo->m_episode = episode;
    qenSkarnGame::g_pLevelInfo->m_map = number;
    return qenSkarnGame::g_pLevelInfo;
  }
  // Builds two commands back to back: 6 with the game path "/", then 7 with the content hash, map
  // file "sample1", episode 1, map 2, the mode byte and sixteen difficulty bytes. The tests use
  // "abc123" as the hash that matches the client's own file; another hash provokes the mismatch.
  static msg_t LevelMessage(const std::string& hash, uint32_t mode) {
    msg_t m;
    m.u8(6).str("/").u8(7).str(hash).str("sample1").be32(1).be32(2).u8(mode);
    // Sixteen different values, 1 to 16, so a swapped or shifted scale shows up on either side.
    for (int i = 0; i < 16; i++) {
      m.u8(i + 1);
    }
    return m;
  }
};

// Pins the wire format of the senders byte for byte. Since host and client must agree on these
// layouts, a failure here means the protocol has changed and the handlers have to change with it.
TEST_F(NetworkCommandsTest, EachSenderWritesItsGoldenBytes) {
  qenSkarnGame::g_gamePath = "/";
  qenSkarnGame::g_eGameMode = GAMEMODE_SKARNBATH;
  for (int i = 0; i < 16; i++) {
    qenSkarnGame::g_difficultyScales[i] = i + 1;
  }
  qenSkarnLevelInfo* info = Level("sample1", 1, 2);
  // The broadcast level row raises 41 to 42, and the row for node 5 then expects 42 again because
  // sending to one node does not count a new load. The order of these two rows matters.
  qenSkarnGame::g_levelLoad = 41;
  PlayerMgr()->GetPlayer(1)->m_nFrags = -1;
  PlayerMgr()->GetPlayer(2)->m_nFrags = 300;
  msg_t scores;
  // Ten varints follow the command byte: eight players' frags and two team scores. Player 0 has 0.
  // Player 1 has -1, which is sign-extended to 64 bits and so takes ten bytes, nine 0xff and a
  // 0x01. Player 2 has 300, which splits into its low seven bits 0x2c with the continuation bit
  // (0xac) and then 0x02. The loop adds the zeros for players 3 to 7 and both teams.
  scores.u8(8).u8(0).raw({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}).raw({0xac, 0x02});
  for (int i = 0; i < 7; i++) {
    scores.u8(0);
  }
  // A node of -1 marks a message that is not addressed to a single node. The chat row passes a
  // length of 2 with "hi there", so just "hi" may go out, and the damage row expects a zero field
  // between the player and the amount.
  const struct {
    const char* name;
    int mode;
    std::function<void()> send;
    bytes_t bytes;
    std::string route;
    int node;
  } rows[] = {
      {"cvar", HOST, [] { NetworkMessages().SendCvar("sv_x", "3"); }, msg_t().u8(0).str("sv_x").str("3").b, "command", -1},
      {"connected", HOST, [] { NetworkMessages().SendPlayerConnected(2); },
       msg_t().u8(1).u8(2).be64(0x0102030405060708ull).str("Bo").b, "command", -1},
      {"disconnected", HOST, [] { NetworkMessages().SendPlayerDisconnected(2, "left"); },
       msg_t().u8(2).u8(2).str("left").b, "command", -1},
      {"swap", HOST, [] { NetworkMessages().SendSwapPlayers(1, 2); }, msg_t().u8(4).u8(1).u8(2).b, "command", -1},
      // A level for every client is a new load of it; a joining client is told the running one.
      {"level", HOST, [info] { NetworkMessages().SendLevelInfo(info, -1); },
       msg_t().u8(17).be32(42).raw(LevelMessage("abc123", 2).b).b, "command", -1},
      {"level to a node", HOST, [info] { NetworkMessages().SendLevelInfo(info, 5); },
       msg_t().u8(17).be32(42).raw(LevelMessage("abc123", 2).b).b, "node", 5},
      {"scores", HOST, [] { NetworkMessages().SendScores(); }, scores.b, "command", -1},
      {"title", HOST, [] { NetworkMessages().SendReturnToTitle(); }, msg_t().u8(9).b, "command", -1},
      {"chat", HOST, [] { NetworkMessages().SendChatMessage(2, "hi there", 2); }, msg_t().u8(10).u8(2).str("hi").b,
       "command", -1},
      {"message", HOST, [] { NetworkMessages().SendPlayerMessage(2, "msg", true); },
       msg_t().u8(11).u8(2).u8(1).str("msg").b, "node", 3},
      {"pickup", HOST, [] { NetworkMessages().SendPlayerSound(2, 500, -1); },
       msg_t().u8(12).u8(2).be16(500).be16(-1).b, "command", -1},
      {"sound", HOST, [] { NetworkMessages().SendPlaySound(7, 300, 200); },
       msg_t().u8(13).be16(7).be32(300).be32(200).be32(0).b, "command", -1},
      // The team flags' sounds go out as the same command without a source object.
      {"flag sound", HOST, [] { DefaultModeFlowHooks().sendPlaySound(-1, 8000, 255); },
       msg_t().u8(13).be16(-1).be32(8000).be32(255).be32(0).b, "command", -1},
      {"stop", HOST, [] { NetworkMessages().SendStopSound(7); }, msg_t().u8(14).be16(7).be32(-1).be32(-1).b,
       "command", -1},
      // A monster's cry carries the channel it played on the host; the third argument is 0.
      {"monster sound", HOST, [] { NetworkMessages().SendMonsterSound(7, 300, 1, false); },
       msg_t().u8(13).be16(7).be32(300).be32(1).be32(0).b, "command", -1},
      {"damage", CLIENT, [] { NetworkMessages().SendPlayerDamage(2, 25); }, msg_t().u8(15).u8(2).be32(0).be32(25).b,
       "command", -1},
      {"powerup", CLIENT, [] { NetworkMessages().SendUsePowerup(2, 3); }, msg_t().u8(16).u8(2).be32(3).b, "command",
       -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Net().sent.clear();
    SetMode(r.mode);
    r.send();
    // Comparing the whole list checks route, node and bytes together, and also that the call sent
    // exactly one message.
    EXPECT_EQ(Net().sent, (std::vector<sent_t>{{r.route, r.node, r.bytes}}));
  }
}

// Runs the senders in four situations and compares just where their messages go. While recording
// offline, what would go to node 0 or to everyone mostly lands in the demo, whereas messages for
// another node, such as 3 or 5, are dropped.
TEST_F(NetworkCommandsTest, RoutingsFollowModeAndRecording) {
  qenSkarnLevelInfo* info = Level("sample1", 1, 2);
  // For each sender: what goes out offline, offline while recording, hosting, as a client.
  const struct {
    const char* name;
    std::function<void()> send;
    // An empty list is a real expectation: the sender must stay silent in that situation, as
    // SendScores must on a client.
    std::vector<std::string> off, rec, host, client;
  } rows[] = {
      {"cvar", [] { NetworkMessages().SendCvar("a", "b"); }, {}, {"demo"}, {"command"}, {"command"}},
      {"connected", [] { NetworkMessages().SendPlayerConnected(2); }, {}, {"demo"}, {"command"}, {"command"}},
      {"level to all", [info] { NetworkMessages().SendLevelInfo(info, -1); }, {}, {"demo"}, {"command"}, {}},
      {"level to node 0", [info] { NetworkMessages().SendLevelInfo(info, 0); }, {}, {"demo"}, {"node 0"}, {}},
      {"level to node 5", [info] { NetworkMessages().SendLevelInfo(info, 5); }, {}, {}, {"node 5"}, {}},
      {"scores", [] { NetworkMessages().SendScores(); }, {}, {"demo"}, {"command"}, {}},
      {"title", [] { NetworkMessages().SendReturnToTitle(); }, {}, {"demo"}, {"command"}, {}},
      {"chat", [] { NetworkMessages().SendChatMessage(2, "x", 1); }, {}, {"demo"}, {"command"}, {"command"}},
      {"message owned by node 3", [] { NetworkMessages().SendPlayerMessage(2, "x", false); }, {}, {}, {"node 3"}, {}},
      {"message owned by none", [] { NetworkMessages().SendPlayerMessage(4, "x", false); }, {}, {"demo"}, {"node 0"},
       {}},
      {"pickup", [] { NetworkMessages().SendPlayerSound(2, 1, 1); }, {}, {"demo"}, {"command"}, {}},
      {"sound", [] { NetworkMessages().SendPlaySound(1, 1, 1); }, {}, {"demo"}, {"command"}, {}},
      {"stop", [] { NetworkMessages().SendStopSound(1); }, {}, {"demo"}, {"command"}, {}},
      // A demo's playback plays its monsters' cries itself; one that stops the others sends
      // the stop first.
      {"monster sound", [] { NetworkMessages().SendMonsterSound(1, 1, 1, false); }, {}, {}, {"command"}, {}},
      {"monster sound stopping the others", [] { NetworkMessages().SendMonsterSound(1, 1, -1, true); }, {}, {},
       {"command", "command"}, {}},
      {"damage", [] { NetworkMessages().SendPlayerDamage(2, 5); }, {}, {"demo"}, {}, {"command"}},
      {"powerup", [] { NetworkMessages().SendUsePowerup(2, 0); }, {}, {}, {}, {"command"}},
  };
  for (const auto& r : rows) {
    const struct {
      const char* how;
      int mode;
      bool recording;
      // A reference into the row, valid because the rows outlive this inner table.
      const std::vector<std::string>& expected;
    } cases[] = {{"off", OFF, false, r.off}, {"rec", OFF, true, r.rec}, {"host", HOST, false, r.host},
                 {"client", CLIENT, false, r.client}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(r.name) + " " + c.how);
      Net().sent.clear();
      SetMode(c.mode);
      // Set for each case, so that the recording flag of the "rec" case does not carry over into
      // the hosting and client cases.
      g_demoStore.bRecording = c.recording;
      r.send();
      std::vector<std::string> routes;
      for (const sent_t& s : Net().sent) {
        // Messages without a target node carry a negative number and appear as the bare route, so
        // "command" and "node 0" stay distinguishable.
        routes.push_back(s.node >= 0 ? s.route + " " + std::to_string(s.node) : s.route);
      }
      EXPECT_EQ(routes, c.expected);
    }
  }
}

// Checks what a newly assigned node receives and in which order. The players come first, then the
// variables, and the level last, since starting a level makes the receiver busy and holds back
// commands behind it.
TEST_F(NetworkCommandsTest, AssignmentSendsPlayersThenReplicatedVariablesThenTheLevelInPlay) {
  SetMode(HOST);
  Level("sample1", 1, 2);
  int replicated = 0;
  // Counts the flagged variables at run time instead of fixing a number, so registering another
  // replicated variable elsewhere does not break the test.
  for (qenCvar* cvar = Cvar_GetFirst(); cvar != nullptr; cvar = cvar->GetNext()) {
    replicated += (cvar->GetFlags() & CVF_SERVERSYNC) != 0 ? 1 : 0;
  }
  qenArray<int> ids;
  ids.Append(2);
  for (int32_t state : {GAMESTATE_TITLESCREEN, GAMESTATE_PLAYLOOP}) {
    SCOPED_TRACE(state);
    Net().sent.clear();
    SetState(state);
    NetworkMessages().SendAssignPlayers(3, ids);
    const std::vector<bytes_t> sent = SentBytes();
    // One assignment, one message per replicated variable, and one more for the level when the
    // game is in the play loop. The size is asserted because the checks below index into the list.
    const size_t expected = 1 + static_cast<size_t>(replicated) + (state == GAMESTATE_PLAYLOOP ? 1 : 0);
    ASSERT_EQ(sent.size(), expected);
    for (const sent_t& s : Net().sent) {
      EXPECT_EQ(s.route + std::to_string(s.node), "node3");
    }
    msg_t assign;
    // Command 5, a count of one id, the id 2, and then a record for all eight players whether
    // active or not: the active byte, the 64-bit id and the name.
    assign.u8(5).u8(1).u8(2);
    for (uint32_t id = 0; id < 8; id++) {
      qenSkarnPlayer* p = PlayerMgr()->GetPlayer(id);
      assign.u8(p->m_bActive ? 1 : 0).be64(p->m_socialUserID).str(p->GetName().c_str());
    }
    EXPECT_EQ(sent[0], assign.b);
    bool sawTestVariable = false;
    // Positions 1 to the replicated count must open with command 0. The order among the variables
    // is left open; it is enough that the test's own one turns up with its value.
    for (size_t i = 1; i < 1 + static_cast<size_t>(replicated); i++) {
      EXPECT_EQ(sent[i][0], 0);
      sawTestVariable = sawTestVariable || sent[i] == msg_t().u8(0).str("net_testsync").str("1").b;
    }
    EXPECT_TRUE(sawTestVariable);
    if (state == GAMESTATE_PLAYLOOP) {
      EXPECT_EQ(sent.back()[0], NETCMD_LEVEL_LOAD);
    }
  }
}

// A text of 1300 characters cannot fit in the 1196-byte command message. The string that does not
// fit leaves no bytes at all, not even its length, while the fields written before it stay and are
// still sent.
TEST_F(NetworkCommandsTest, MessageOverflowSetsErrorAndWritesNothingMore) {
  SetMode(HOST);
  const std::string longText(1300, 'x');
  NetworkMessages().SendCvar("name", longText.c_str());
  ASSERT_EQ(Net().sent.size(), 1u);
  EXPECT_TRUE(g_commandMessage.HasError());
  EXPECT_EQ(Net().sent[0].bytes, msg_t().u8(0).str("name").b);
  EXPECT_EQ(g_commandMessage.GetCapacity(), 1196u);
  // Every later write of the message is refused: a game path that does not fit is not
  // followed by the level command.
  qenSkarnGame::g_gamePath = longText.c_str();
  Net().sent.clear();
  NetworkMessages().SendLevelInfo(Level("sample1", 0, 0), -1);
  ASSERT_EQ(Net().sent.size(), 1u);
  // The expected load number is read after the call, so it already includes the increment made by
  // the broadcast. The message stops right after command id 6, with neither the path nor command 7
  // behind it.
  EXPECT_EQ(Net().sent[0].bytes, msg_t().u8(17).be32(qenSkarnGame::g_levelLoad).u8(6).b);
  // The next sender starts clean.
  NetworkMessages().SendReturnToTitle();
  EXPECT_FALSE(g_commandMessage.HasError());
  EXPECT_EQ(Net().sent.back().bytes, bytes_t{9});
}

// ---------------------------------------------------------------------------------------
// The dispatcher.

TEST_F(NetworkCommandsTest, RunsEveryCommandOfAMessageInOrder) {
  SetMode(CLIENT);
  // A client obeys setup commands from its server node, so the node passed to RunCommands below
  // has to match.
  Net().serverNode = 1;
  PlayerMgr()->GetPlayer(1)->m_name = "One";
  // Commands follow one another without separators or lengths. The swap's handler must consume
  // exactly its two id bytes, or the connect command behind it would be read from the wrong place.
  const msg_t m = msg_t().u8(4).u8(1).u8(2).u8(1).u8(5).be64(77).str("Cy");
  const qenNetBuffer& left = RunCommands(1, m.b);
  EXPECT_EQ(left.GetPosition(), m.b.size());
  EXPECT_EQ(PlayerMgr()->GetPlayer(1)->m_name, "Bo");
  EXPECT_EQ(PlayerMgr()->GetPlayer(2)->m_name, "One");
  EXPECT_TRUE(PlayerMgr()->GetPlayer(5)->m_bActive);
  EXPECT_EQ(PlayerMgr()->GetPlayer(5)->m_socialUserID, 77u);
  EXPECT_EQ(PlayerMgr()->GetPlayer(5)->m_name, "Cy");
}

TEST_F(NetworkCommandsTest, BadCommandIdIsReportedAndEndsTheSender) {
  // The same message ends differently by role: a client shuts its connection down, while a host
  // disconnects the node that sent it and gives the error text as the reason.
  for (int mode : {CLIENT, HOST}) {
    SCOPED_TRACE(mode);
    Net().calls.clear();
    Net().serverNode = 3;
    SetMode(mode);
    qenPlayerTest::ManagerCalls().clear();
    // The names are set again on each pass because the client pass really swaps them, and the host
    // pass must start from "One" and "Two".
    PlayerMgr()->GetPlayer(1)->m_name = "One";
    PlayerMgr()->GetPlayer(2)->m_name = "Two";
    RunCommands(3, msg_t().u8(4).u8(1).u8(2).u8(18).u8(0).b);
    const std::string text = "qenNetworkMessages::DoCommand: bad command 18 from 3";
    EXPECT_NE(qenGameTest::Printed().back().text.find(text), std::string::npos);
    if (mode == CLIENT) {
      EXPECT_EQ(Net().calls, (std::vector<std::string>{"shutdown"}));
      EXPECT_EQ(PlayerMgr()->GetPlayer(1)->m_name, "Two") << "the swap ran first";
    } else {
      EXPECT_EQ(Net().calls, (std::vector<std::string>{"disconnect 3 " + text}));
      EXPECT_EQ(PlayerMgr()->GetPlayer(1)->m_name, "One") << "a client may not swap the host's players";
      EXPECT_TRUE(qenPlayerTest::ManagerCalls().empty());
    }
  }
}

TEST_F(NetworkCommandsTest, StopsWhileBusyAndGoesOnFromThere) {
  SetMode(CLIENT);
  // A change pending at the start runs nothing.
  SetState(GAMESTATE_PLAYLOOP, GAMESTATE_INTERMISSION);
  // Position 0 means that not even the command byte was consumed, so the command can still run
  // later.
  EXPECT_EQ(RunCommands(0, msg_t().u8(9).b).GetPosition(), 0u);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_INTERMISSION);

  // The level change makes the game busy after command 7; command 0 waits.
  SetState(GAMESTATE_TITLESCREEN);
  const msg_t level = LevelMessage("abc123", 1);
  const msg_t m = msg_t().raw(level.b).u8(0).str("net_testsync").str("5");
  qenNetBuffer& buffer = RunCommands(0, m.b);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_CHANGELEVEL);
  // The buffer stands exactly at the waiting command 0, whose id byte is still unread.
  EXPECT_EQ(buffer.GetPosition(), level.b.size());
  EXPECT_EQ(cvarNetTestSync.GetInt(), 1);
  // Setting the state without a pending one ends the busy phase. DoCommand is then called on the
  // same buffer, because RunCommands would start over with a new message.
  SetState(GAMESTATE_PLAYLOOP);
  NetworkMessages().DoCommand(0, buffer);
  EXPECT_EQ(cvarNetTestSync.GetInt(), 5);
  EXPECT_EQ(buffer.GetPosition(), m.b.size());
}

TEST_F(NetworkCommandsTest, ACutCommandEndsTheMessage) {
  SetMode(CLIENT);
  // A text whose length runs past the message: nothing behind it is read, and reading stops.
  const bytes_t m = msg_t().u8(2).u8(2).varint(50).u8('x').u8(9).b;
  const qenNetBuffer& left = RunCommands(0, m);
  EXPECT_TRUE(left.HasError());
  // Command 2 names player 2, but its text could not be read, so the disconnect must not happen.
  EXPECT_TRUE(PlayerMgr()->GetPlayer(2)->m_bActive);
  // The last byte of the message is a 9. Had reading gone on after the error, it would have run as
  // a return to title and left a pending state.
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, 0);
}

TEST_F(NetworkCommandsTest, AnUnconnectedNodeRunsNothingButDemoPlaybackRunsNodeZero) {
  SetMode(CLIENT);
  Net().connected[0] = false;
  RunCommands(0, msg_t().u8(9).b);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, 0);
  SetMode(OFF);
  // Node 0 is still marked as unconnected here, so it is demo playback alone that lets the command
  // through.
  g_demoStore.bPlaying = true;
  RunCommands(0, msg_t().u8(9).b);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_TITLESCREEN);
}

// ---------------------------------------------------------------------------------------
// Setup handlers.

TEST_F(NetworkCommandsTest, ReplicatedVariableOnlyWithItsFlag) {
  SetMode(CLIENT);
  // Three cvar commands in one message: a replicated variable, a local one, and a name that
  // neither test variable has. The value 7 differs from both defaults, so an accepted write is
  // visible.
  RunCommands(0, msg_t().u8(0).str("net_testsync").str("7").u8(0).str("net_testlocal").str("7").u8(0).str("nothing").str("7").b);
  EXPECT_EQ(cvarNetTestSync.GetInt(), 7);
  EXPECT_EQ(cvarNetTestLocal.GetInt(), 1);
}

TEST_F(NetworkCommandsTest, TheHostAndForeignNodesCannotDriveTheSetupCommands) {
  // Every setup command that changes state, from a client to the host, and from a node
  // that is not the server to a client.
  const msg_t commands[] = {
      msg_t().u8(0).str("net_testsync").str("9"),
      msg_t().u8(1).u8(6).be64(5).str("Evil"),
      msg_t().u8(2).u8(2).str("kicked"),
      msg_t().u8(4).u8(0).u8(2),
      msg_t().u8(6).str("addons\\other\\"),
      msg_t().u8(8).varint(1).varint(1).varint(1).varint(1).varint(1).varint(1).varint(1).varint(1).varint(0).varint(0),
      msg_t().u8(9),
      LevelMessage("abc123", 1),
      msg_t().u8(17).be32(99),
  };
  qenSkarnGame::g_gamePath = "/";
  qenSkarnGame::g_levelLoad = 3;
  // The commands come from node 3 while the server is node 1. The first pass covers a host
  // receiving them from a client, the second a client receiving them from a node that is not its
  // server.
  for (int mode : {HOST, CLIENT}) {
    for (const msg_t& m : commands) {
      SCOPED_TRACE(std::to_string(mode) + " command " + std::to_string(m.b[0]));
      SetMode(mode);
      SetState(GAMESTATE_PLAYLOOP);
      Net().serverNode = 1;
      // Each payload would visibly change one of the values checked below if it ran: the swap
      // would rename player 2, the scores would give player 0 one frag, and the last command would
      // turn load 3 into 99.
      RunCommands(3, m.b);
      EXPECT_EQ(cvarNetTestSync.GetInt(), 1);
      EXPECT_FALSE(PlayerMgr()->GetPlayer(6)->m_bActive);
      EXPECT_TRUE(PlayerMgr()->GetPlayer(2)->m_bActive);
      EXPECT_EQ(PlayerMgr()->GetPlayer(2)->m_name, "Bo");
      EXPECT_EQ(PlayerMgr()->GetPlayer(0)->m_nFrags, 0);
      EXPECT_EQ(qenSkarnGame::g_gamePath, "/");
      EXPECT_EQ(qenSkarnGame::g_pendingGameState, 0);
      EXPECT_EQ(qenSkarnGame::g_levelLoad, 3u);
    }
  }
}

TEST_F(NetworkCommandsTest, PlayerIdsOfEightOrMoreDropTheCommand) {
  SetMode(CLIENT);
  SetState(GAMESTATE_PLAYLOOP);
  // Valid ids are 0 to 7, so 8 is the first one past the end. The swap pairs a good id with 9 to
  // show that its second operand is checked as well.
  const msg_t commands[] = {
      msg_t().u8(1).u8(8).be64(5).str("Evil"), msg_t().u8(2).u8(200).str("x"), msg_t().u8(4).u8(2).u8(9),
      msg_t().u8(10).u8(8).str("hi"),          msg_t().u8(11).u8(8).u8(0).str("hi"), msg_t().u8(12).u8(8).be16(1).be16(-1),
  };
  for (const msg_t& m : commands) {
    SCOPED_TRACE(m.b[0]);
    RunCommands(0, m.b);
    EXPECT_TRUE(PlayerMgr()->GetPlayer(2)->m_bActive);
    EXPECT_TRUE(HudLines().empty());
  }
  // An assignment listing player 8 changes no record.
  msg_t assign;
  // The eight records that follow are complete and just the listed id is bad, so the list has to
  // be checked before the first record is written.
  assign.u8(5).u8(1).u8(8);
  for (int i = 0; i < 8; i++) {
    assign.u8(1).be64(9).str("Z");
  }
  RunCommands(0, assign.b);
  EXPECT_EQ(PlayerMgr()->GetPlayer(2)->m_name, "Bo");
  EXPECT_NE(Warnings().find("refused a player assignment from node 0"), std::string::npos);
}

TEST_F(NetworkCommandsTest, AssignmentSetsEveryRecordAndTheLocalUsers) {
  SetMode(CLIENT);
  msg_t assign;
  // Two local users, players 4 and 5, followed by records in which players 3 to 5 are active.
  assign.u8(5).u8(2).u8(4).u8(5);
  for (int i = 0; i < 8; i++) {
    assign.u8(i >= 3 && i <= 5 ? 1 : 0).be64(100 + i).str("P" + std::to_string(i));
  }
  // Cut short: nothing changes.
  bytes_t cut = assign.b;
  // Dropping the final byte damages just the last player's name. The handler must therefore read
  // the whole message before it changes anything; otherwise player 2, inactive in the new records,
  // would already have been switched off.
  cut.pop_back();
  RunCommands(0, cut);
  EXPECT_TRUE(PlayerMgr()->GetPlayer(2)->m_bActive);
  RunCommands(0, assign.b);
  for (uint32_t i = 0; i < 8; i++) {
    EXPECT_EQ(PlayerMgr()->GetPlayer(i)->m_bActive, i >= 3 && i <= 5);
    if (i != 4 && i != 5) {  // the local users' own records take their sign-in
      EXPECT_EQ(PlayerMgr()->GetPlayer(i)->m_socialUserID, 100u + i);
      EXPECT_EQ(PlayerMgr()->GetPlayer(i)->m_name, ("P" + std::to_string(i)).c_str());
    }
  }
  // Local users take their slots in the order of the id list: slot 0 is player 4 and slot 1 is
  // player 5.
  EXPECT_EQ(PlayerMgr()->GetNumLocalPlayers(), 2);
  EXPECT_EQ(PlayerMgr()->GetLocalPlayer(0)->m_nPlayerNum, 4);
  EXPECT_EQ(PlayerMgr()->GetLocalPlayer(1)->m_nPlayerNum, 5);
}

TEST_F(NetworkCommandsTest, GamePathFromTheHostIsConfinedAndOnlyAChangeReloads) {
  SetMode(CLIENT);
  // The current path, a climb out of the folder, an absolute path and a drive path leave "/" in
  // place with nothing pending. The last row is accepted, stored with forward slashes, and asks
  // for a game change.
  const struct {
    const char* path;
    const char* after;
    int32_t pending;
  } rows[] = {
      {"/", "/", 0},
      {"../../etc", "/", 0},
      {"/abs/path", "/", 0},
      {"c:\\games", "/", 0},
      {"addons\\mine\\", "addons/mine/", GAMESTATE_CHANGEGAME},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    // Path and state are restored for each row, so an accepted path cannot influence the row after
    // it.
    qenSkarnGame::g_gamePath = "/";
    SetState(GAMESTATE_TITLESCREEN);
    RunCommands(0, msg_t().u8(6).str(r.path).b);
    EXPECT_EQ(qenSkarnGame::g_gamePath, r.after);
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, r.pending);
  }
}

TEST_F(NetworkCommandsTest, LevelCommandStartsTheLevelOrLeavesOnAMismatch) {
  SetMode(CLIENT);
  // The host ignores it.
  SetMode(HOST);
  RunCommands(0, LevelMessage("abc123", 1).b);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, 0);

  SetMode(CLIENT);
  qenSkarnGame::g_levelLoad = 3;
  // The load number travels ahead of the level in the same message, so it is already 7 when the
  // level starts.
  RunCommands(0, msg_t().u8(17).be32(7).raw(LevelMessage("abc123", 1).b).b);
  EXPECT_EQ(qenSkarnGame::g_levelLoad, 7u) << "the frames of the level's load are the ones used";
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_CHANGELEVEL);
  EXPECT_TRUE(qenSkarnGame::g_bNewGame);
  EXPECT_EQ(qenSkarnGame::g_eGameMode, 1);
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(qenSkarnGame::g_difficultyScales[i], i + 1);
  }
  ASSERT_NE(qenSkarnGame::g_pLevelInfo, nullptr);
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_mapFile, "sample1");
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_episode, 1);
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_map, 2);

  // A different hash, or a mode past the table: the client leaves with the notice.
  for (const msg_t& m : {LevelMessage("ffff", 1), LevelMessage("abc123", 4)}) {
    SCOPED_TRACE(m.b.size());
    SetState(GAMESTATE_TITLESCREEN);
    // Starting from single player shows whether the handler stored the received mode before it had
    // checked the message; it must still be 0 afterwards.
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    Net().calls.clear();
    // The first mismatch leaves the flag set, so it has to be cleared for the second to prove
    // anything.
    g_bMenuErrorPending = false;
    RunCommands(0, m.b);
    EXPECT_EQ(Net().calls, (std::vector<std::string>{"shutdown"}));
    EXPECT_TRUE(g_bMenuErrorPending);
    EXPECT_EQ(g_szMenuErrorLine1, "Content mismatch");
    EXPECT_EQ(qenSkarnGame::g_eGameMode, 0);
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, 0);
  }
  const qenStr expected("Client files differ from server\nServer:ffff\nClient:abc123");
  EXPECT_NE(std::string(g_szMenuErrorLine2.c_str()).find("Client files differ"), std::string::npos);
  // The loop ended on the bad mode, whose hash was the matching one. The hash mismatch is run once
  // more so that the full text with both hashes can be compared.
  RunCommands(0, LevelMessage("ffff", 1).b);
  EXPECT_EQ(g_szMenuErrorLine2, expected);
}

TEST_F(NetworkCommandsTest, ScoresTravelWithNegativeFragsAndACutMessageStillEndsTheLevel) {
  SetMode(HOST);
  qenSkarnGame::g_eGameMode = GAMEMODE_TEAM;
  // The live team mode holds the scores on both machines.
  qenSkarnGame::ReplaceGameMode(new qenGameModeTeam);
  qenGameModeTeam* team = TeamGameMode();
  ASSERT_NE(team, nullptr);
  team->m_teamScores[0] = 5;
  team->m_teamScores[1] = -2;
  for (uint32_t i = 0; i < 8; i++) {
    // Frags run from -3 to 4, which covers negative, zero and positive values in one message.
    PlayerMgr()->GetPlayer(i)->m_nFrags = static_cast<int32_t>(i) - 3;
  }
  NetworkMessages().SendScores();
  const bytes_t sent = Net().sent.at(0).bytes;
  // The command byte, three negative frags of ten bytes each, five small ones of one byte, then
  // ten bytes for team score -2 and one for 5: 47 in all.
  EXPECT_EQ(sent.size(), 1u + 3 * 10 + 5 + 10 + 1);

  // The client side, from a clean slate.
  for (uint32_t i = 0; i < 8; i++) {
    // Both roles share the same records in this process, so they are zeroed to make sure the
    // values checked below come from the message.
    PlayerMgr()->GetPlayer(i)->m_nFrags = 0;
  }
  team->m_teamScores[0] = team->m_teamScores[1] = 0;
  SetMode(CLIENT);
  SetState(GAMESTATE_PLAYLOOP);
  RunCommands(0, sent);
  for (uint32_t i = 0; i < 8; i++) {
    EXPECT_EQ(PlayerMgr()->GetPlayer(i)->m_nFrags, static_cast<int32_t>(i) - 3);
  }
  EXPECT_EQ(team->m_teamScores[0], 5);
  EXPECT_EQ(team->m_teamScores[1], -2);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_INTERMISSION);

  SetState(GAMESTATE_PLAYLOOP);
  PlayerMgr()->GetPlayer(0)->m_nFrags = 0;
  // Twelve bytes hold the command, the whole ten-byte score of player 0 and the first byte of
  // player 1's. Player 0 must stay at 0 even though his score arrived intact, so scores are
  // applied only once the full set has been read, while the level ends regardless.
  RunCommands(0, bytes_t(sent.begin(), sent.begin() + 12));
  EXPECT_EQ(PlayerMgr()->GetPlayer(0)->m_nFrags, 0);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_INTERMISSION);
  // Removes the team mode this test installed, so that later tests do not find it live.
  qenSkarnGame::DestroyGameMode();
}

TEST_F(NetworkCommandsTest, ReturnToTitleOnClientsOnly) {
  SetState(GAMESTATE_PLAYLOOP);
  SetMode(HOST);
  RunCommands(0, msg_t().u8(9).b);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, 0);
  SetMode(CLIENT);
  RunCommands(0, msg_t().u8(9).b);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_TITLESCREEN);
}

// Feeds the host's real output to the client handlers, which catches a sender and a handler that
// disagree even where the separate tests with crafted bytes pass.
TEST_F(NetworkCommandsTest, HostMessagesReplayOnAFreshClient) {
  SetMode(HOST);
  SetState(GAMESTATE_PLAYLOOP);
  qenSkarnGame::g_eGameMode = GAMEMODE_COOPERATIVE;
  Level("sample1", 0, 0);
  // Differs from the default of 1, so the client can end up with 4 only through the message.
  cvarNetTestSync.Set("4");
  qenArray<int> ids;
  ids.Append(2);
  NetworkMessages().SendAssignPlayers(1, ids);
  const std::vector<bytes_t> sent = SentBytes();

  // The client: fresh records, its own defaults, at the title screen.
  ResetPlayerMgr();
  cvarNetTestSync.ResetToDefault();
  qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
  delete qenSkarnGame::g_pLevelInfo;
  // The pointer must be null after the delete: the level is freed through it again when it is
  // replaced, and the check for a level at the end then proves that the client created its own.
  qenSkarnGame::g_pLevelInfo = nullptr;
  SetMode(CLIENT);
  SetState(GAMESTATE_TITLESCREEN);
  // Replayed in the order sent. The level comes last and leaves a state change pending, so a
  // command after it would have to wait.
  for (const bytes_t& m : sent) {
    RunCommands(0, m);
  }
  EXPECT_EQ(PlayerMgr()->GetLocalPlayer(0)->m_nPlayerNum, 2);
  EXPECT_TRUE(PlayerMgr()->GetPlayer(2)->m_bActive);
  EXPECT_EQ(cvarNetTestSync.GetInt(), 4);
  EXPECT_EQ(qenSkarnGame::g_eGameMode, 1);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_CHANGELEVEL);
  ASSERT_NE(qenSkarnGame::g_pLevelInfo, nullptr);
  EXPECT_EQ(qenSkarnGame::g_pLevelInfo->m_mapFile, "sample1");
}

}  // namespace
