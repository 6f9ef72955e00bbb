// A host and a client of the sample game as two child processes over UDP on 127.0.0.1,
// each with its own temporary folders: the client joins the host's running level (the
// level change arrives with the game mode), takes the host's server-replicated variable
// and shows the host's chat line; its own chat line reaches the host. The body the join
// gives the client stands as the level start's does, on the host and in the client's copy.
// In a team round the host's frags reach the client's scores through the world frames and
// the host's messages reach the client's HUD. Through a relay that loses, repeats and delays
// datagrams, a client's E presses at the door, made with its own keys, each open the door,
// and its quick clicks of the pistol each fire a shot on the host, also when the link holds
// them a second and the host's own process stands still at the hold's end; its jumps rise
// once on the host and its walk never steps back there; it hears each cry of a monster
// fighting the host's player once, as the host does; and when the host restarts the level
// while the link holds the client's datagrams, it waits for the new one without a frame
// refused and plays it from its frames, and its held input of the level before plays
// nothing on its new body.
// Each child ends itself (the host shuts its session down, the client leaves when its
// session ends). A child's waits count its own tics, so a loaded machine that slows it
// lengthens them; a wait for the other child (its start, its join, its play) lasts as long
// as the tests wait for a hung process, and the parent gives up on a child only after that.
//
// The children are this test program started again on one "NetworkGameChild",
// "NetworkDoorChild", "NetworkClickChild", "NetworkStallChild", "NetworkJumpChild",
// "NetworkCryChild" or "NetworkRestartChild" test: the game has no way to take console
// commands without a keyboard, so each child runs the game's own sample-game start, state
// machine and network session in the loop the engine runs them in, and prints what
// arrived.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/framework/Action.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/Input.h"
#include "engine/platform/Timer.h"
#include "engine/rendering/RenderCommands.h"
#include "game/core/GameSettings.h"
#include "game/flow/Demo.h"
#include "game/flow/Network.h"
#include "game/flow/Snapshot.h"
#include "game/gameMode/MultiplayerModes.h"
#include "game/level/Level.h"
#include "game/player/PlayerHooks.h"
#include "game/player/Weapon.h"
#include "game/world/AI.h"
#include "game/world/ShownPlaces.h"
#include "tests/fixtures/SampleEpisode.h"
#include "tests/fixtures/SampleSounds.h"
#include "tests/game/SfxRecorder.h"
#include "tests/game/flow/BodyPathSupport.h"
#include "tests/game/gameState/SampleGame.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LossyUdpLink.h"

namespace {

// A variable the host replicates to its clients (no game variable carries the flag).
qenCvar cvarTestReplicated("net_testReplicated", "0", "A server-replicated variable of the network game test",
                           CVF_INT | CVF_SERVERSYNC, 0.0f, 100.0f);

constexpr double TIC = 1.0 / 60.0;
// Seconds of a child's tics it waits for the other child: its start on a loaded machine
// included.
const double PATIENCE = std::chrono::duration<double>(qenTest::HANG_LIMIT).count();
constexpr const char* HOST_CHAT = "hello from the host";
constexpr const char* CLIENT_CHAT = "ready";
constexpr const char* ROUND_MESSAGE = "Round over";

// ---------------------------------------------------------------------------------------
// The children.

class NetworkGameChild : public qenGameTest::SampleGameTest {
 protected:
  void SetUp() override {
    SampleGameTest::SetUp();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    SetArgs({"-userpath", m_user.Str() + "/"});
    qenPlatform::cApp->ParseUserPathArg();
    g_demoStore = qenSkarnDemoStore();
    qenTest::childSide::ReportEnd();
    qenGameTest::TurnMenusOff();
    PlayerHudHooks().addMessage = [](qenSkarnPlayer* player, const char* text, bool) {
      std::printf("hud %d %s\n", player->m_nPlayerNum, text);
    };
    char* none = nullptr;
    qenNetwork::Session().SetCommandLine(0, &none);
    // Its result says whether a connect from the command line waits (none here).
    qenNetwork::Session().Init(CreateSkarnNetInterface());
    m_mode = std::getenv("QEN_NET_GAME_MODE") != nullptr ? std::atoi(std::getenv("QEN_NET_GAME_MODE")) : 1;
  }
  void TearDown() override {
    qenNetwork::Session().Shutdown(true);
    PlayerHudHooks() = DefaultPlayerHudHooks();
    PlayerModeHooks() = DefaultPlayerModeHooks();
    PlayerFlowHooks() = DefaultPlayerFlowHooks();
    SampleGameTest::TearDown();
  }

  // One tic as the engine runs it: datagrams in, the game's tic, datagrams out; 60 a second.
  void NetTic() {
    qenNetworkSession& session = qenNetwork::Session();
    session.ReceiveAndUpdate(TIC);
    // The host's world frames as the play loop takes them (and with that clears the
    // session's received flag), counted.
    const bool arrived = session.HasDeltaFrame();
    Tic();
    m_tics++;
    qenTest::childSide::Tic();
    m_framesTaken += arrived && !session.HasDeltaFrame() ? 1 : 0;
    session.SendAndUpdateStats(TIC);
    m_next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(m_next);
  }
  // Tics (or other steps of the loop) until done() or `seconds` of this child's tics ran
  // out; false when they did.
  bool TicUntil(double seconds, const std::function<bool()>& done, const std::function<void()>& step = {}) {
    const int64_t end = m_tics + static_cast<int64_t>(seconds / TIC + 0.5);
    while (!done()) {
      if (m_tics >= end) {
        return false;
      }
      if (step) {
        step();
      } else {
        NetTic();
      }
    }
    return true;
  }
  // Hosts (spawnipserver) and starts the sample level in a game mode as a new game; false
  // when it did not host or the level did not start.
  bool HostSampleLevel(qenGameModeId_t mode) {
    Cmd_Execute("spawnipserver");
    if (qenNetwork::Session().GetState() != qenNetworkSession::STATE_HOSTING) {
      return false;
    }
    m_machine.m_pendingGameState = GAMESTATE_TITLESCREEN;
    Tic();
    qenSkarnGame::g_eGameMode = mode;
    qenSkarnGame::g_bNewGame = true;
    qenSkarnGame::ChangeLevelByName("sample1");
    return TicUntil(30, [&] { return InPlay(); });
  }
  // From the title screen (one step of the loop there), connectip to the host's port in
  // QEN_NET_GAME_PORT; false without it.
  bool JoinHost(const std::function<void()>& step) {
    const char* port = std::getenv("QEN_NET_GAME_PORT");
    if (port == nullptr) {
      return false;
    }
    m_machine.m_pendingGameState = GAMESTATE_TITLESCREEN;
    step();
    Cmd_Execute((std::string("connectip 127.0.0.1 ") + port).c_str());
    return true;
  }
  bool InPlay() const {
    return m_machine.m_currentGameState == GAMESTATE_PLAYLOOP && m_machine.m_pendingGameState == GAMESTATE_NONE;
  }
  // Where a client that never came to play stood, for its failure message.
  std::string Stood() const {
    return "the client never played (session state " + std::to_string(qenNetwork::Session().GetState()) +
           ", game state " + std::to_string(m_machine.m_currentGameState) + " pending " +
           std::to_string(m_machine.m_pendingGameState) + ", " + std::to_string(m_framesTaken) + " frames taken, " +
           std::to_string(m_tics) + " tics)";
  }
  static qenGameModeTeam* Team() { return dynamic_cast<qenGameModeTeam*>(qenSkarnGame::GameMode()); }
  // "<what> body <SEQ playing or -1> <tile>" of a player's body, when it has one.
  static void PrintBody(const char* what, const qenSkarnPlayer* player) {
    const qenSkarnObject* body = player != nullptr ? player->m_pObject : nullptr;
    if (body != nullptr && body->m_pSpriteOwner != nullptr) {
      std::printf("%s body %d %d\n", what, body->m_seqState.bPlaying ? body->m_seqState.seqID : -1,
                  body->m_pSpriteOwner->picnum);
    }
  }

  qenTest::TempDir m_user;
  int m_mode = 1;
  int m_framesTaken = 0;
  int64_t m_tics = 0;  // this child's tics so far: its clock
  std::chrono::steady_clock::time_point m_next = std::chrono::steady_clock::now();
};

// Hosts the sample level in the mode of QEN_NET_GAME_MODE, waits for a client's chat line,
// then replicates a variable, chats, plays its part of the round and shuts down.
TEST_F(NetworkGameChild, Host) {
  static bool s_clientReady = false;
  PlayerHudHooks().addMessage = [](qenSkarnPlayer* player, const char* text, bool) {
    std::printf("hud %d %s\n", player->m_nPlayerNum, text);
    s_clientReady = s_clientReady || std::string(text).find(CLIENT_CHAT) != std::string::npos;
  };
  ASSERT_TRUE(HostSampleLevel(static_cast<qenGameModeId_t>(m_mode))) << "the host's level did not start";
  qenNetworkSession& session = qenNetwork::Session();
  std::printf("port %d\n", session.GetHostPort());
  ASSERT_TRUE(TicUntil(PATIENCE, [&] { return session.IsNodeConnected(1); })) << "no client came";
  std::printf("joined\n");
  ASSERT_TRUE(TicUntil(PATIENCE, [&] { return s_clientReady; })) << "the client never played";
  // The body the level start gave the host's player, and the one the join gave the client's.
  PrintBody("host", PlayerMgr()->GetPlayer(0));
  const qenArray<int>& joined = session.GetNodePlayers(1);
  PrintBody("client", joined.Length() > 0 && joined[0] >= 0
                          ? PlayerMgr()->GetPlayer(static_cast<uint32_t>(joined[0]))
                          : nullptr);
  cvarTestReplicated.Set("7");
  NetworkMessages().SendChatMessage(0, HOST_CHAT, std::strlen(HOST_CHAT));
  if (qenGameModeTeam* team = Team()) {
    // The client takes world frames once it has a first whole one (sent once a second
    // until a frame is acknowledged).
    ASSERT_TRUE(TicUntil(PATIENCE, [&] { return session.GetNode(1).frameAck != 0; })) << "no frame reached the client";
    // Blue 0 kills red 1 twice (blue +2), then red 1 kills himself (red -1).
    const qenArray<int>& players = session.GetNodePlayers(1);
    ASSERT_GE(players.Length(), 1u);
    qenSkarnPlayer* red = PlayerMgr()->GetPlayer(static_cast<uint32_t>(players[0]));
    for (int32_t killer : {0, 0, red->m_nPlayerNum}) {
      red->m_nFraggerPlayer = killer;
      team->OnFrag(red);
      TicUntil(0.5, [] { return false; });
    }
    PlayerMgr()->BroadcastMessage(ROUND_MESSAGE);
  }
  TicUntil(2, [] { return false; });
  std::printf("end\n");
}

// Joins the host on QEN_NET_GAME_PORT from the title screen, chats once it plays and
// prints the level, the variable and the team scores as they arrive, until the host ends
// the session.
TEST_F(NetworkGameChild, Client) {
  ASSERT_TRUE(JoinHost([] { Tic(); })) << "no QEN_NET_GAME_PORT";
  qenNetworkSession& session = qenNetwork::Session();
  bool connected = false, chatted = false, seen = false;
  std::string replicated = cvarTestReplicated.GetString();
  int32_t scores[2] = {0, 0};
  TicUntil(PATIENCE, [&] {
    const int state = session.GetState();
    if (state == qenNetworkSession::STATE_CONNECTED && !connected) {
      connected = true;
      std::printf("connected\n");
    }
    if (connected && InPlay() && !chatted && qenSkarnGame::g_pLevelInfo != nullptr) {
      chatted = true;
      std::printf("level %s mode %d\n", qenSkarnGame::g_pLevelInfo->m_mapFile.c_str(), qenSkarnGame::g_eGameMode);
      const uint32_t id = static_cast<uint32_t>(PlayerMgr()->GetLocalPlayer(0)->m_nPlayerNum);
      NetworkMessages().SendChatMessage(id, CLIENT_CHAT, std::strlen(CLIENT_CHAT));
    }
    const qenSkarnPlayer* own = PlayerMgr()->GetLocalPlayer(0);
    if (chatted && !seen && m_framesTaken > 0 && own != nullptr && own->m_pObject != nullptr &&
        own->m_pObject->m_netID >= 0) {
      // The client's copy of the body the host made for it at the join.
      seen = true;
      PrintBody("own", own);
    }
    if (cvarTestReplicated.GetString() != replicated) {
      replicated = cvarTestReplicated.GetString();
      std::printf("replicated %s\n", replicated.c_str());
    }
    if (const qenGameModeTeam* team = Team()) {
      if (team->m_teamScores[0] != scores[0] || team->m_teamScores[1] != scores[1]) {
        scores[0] = team->m_teamScores[0];
        scores[1] = team->m_teamScores[1];
        std::printf("score %d %d after %d frames\n", scores[0], scores[1], m_framesTaken);
      }
    }
    return connected && state == qenNetworkSession::STATE_OFFLINE;
  });
  std::printf("frames %d\n", m_framesTaken);
  std::printf("end\n");
}

// ---------------------------------------------------------------------------------------
// A client at the door: its E presses through its own input path, over a poor link.

int32_t s_doorTics = 0;
int32_t DoorTicCount() { return s_doorTics; }

// The door of the sample level in the client's view (the heights the host's frames bring).
// A frame waits for every command the host closed before it, and a lost command comes
// again only by the 0.35-second resend, so the view may skip a few tenths of the door's
// way: any height away from shut shows it moved.
bool DoorShut() { return qenSkarnLevel::g_nSectors[qenFixtures::SAMPLE_DOOR_SECTOR].ceiling.z == 0; }
bool DoorMoved() { return !DoorShut(); }

class NetworkDoorChild : public NetworkGameChild {
 protected:
  void SetUp() override {
    // The game's actions and the package's key bindings, as the program starts with them,
    // and the engine's tic count, which times held keys.
    if (Action_GetList().Length() == 0) {
      Action_RegisterGameActions();
    }
    NetworkGameChild::SetUp();
    Cmd_Execute("exec default.cfg");
    Action_SetTicCountSource(DoorTicCount);
  }
  void TearDown() override {
    Action_SetTicCountSource(nullptr);
    NetworkGameChild::TearDown();
  }
  // The main loop's pass: the action update after the input, then the tic.
  void Pass() {
    Action_Update();
    NetTic();
    s_doorTics++;
  }
  bool PassUntil(double seconds, const std::function<bool()>& done) {
    return TicUntil(seconds, done, [this] { Pass(); });
  }
  // Hosts the sample level in co-op (without its monsters unless kept) and prints its
  // port; Said() comes true once a HUD line holds `line` (the client's chat line when it
  // is done).
  void HostCooperative(const char* line, bool keepMonsters = false) {
    s_line = line;
    s_said = false;
    PlayerHudHooks().addMessage = [](qenSkarnPlayer*, const char* text, bool) {
      s_said = s_said || std::string(text).find(s_line) != std::string::npos;
    };
    ASSERT_TRUE(HostSampleLevel(GAMEMODE_COOPERATIVE)) << "the host's level did not start";
    if (!keepMonsters) {
      KillMonsters();
    }
    std::printf("port %d\n", qenNetwork::Session().GetHostPort());
  }
  static bool Said() { return s_said; }
  // The host's player of the client on node 1 once it has a body; null before.
  static qenSkarnPlayer* PlacedClient() {
    qenNetworkSession& session = qenNetwork::Session();
    const qenArray<int>& players = session.GetNodePlayers(1);
    qenSkarnPlayer* client = session.IsNodeConnected(1) && players.Length() > 0 && players[0] >= 0
                                 ? PlayerMgr()->GetPlayer(static_cast<uint32_t>(players[0]))
                                 : nullptr;
    return client != nullptr && client->m_pObject != nullptr ? client : nullptr;
  }

 private:
  static inline const char* s_line = "";
  static inline bool s_said = false;
};

constexpr int DOOR_PRESSES = 8;
constexpr const char* DOOR_DONE = "all pressed";

// Hosts the sample level in co-op without its monsters, its door quick (opening and closing
// in 0.2 seconds, open for 0.7: longer than two resends), and prints each opening until the
// client says it is done.
TEST_F(NetworkDoorChild, Host) {
  ASSERT_NO_FATAL_FAILURE(HostCooperative(DOOR_DONE));
  xsector_s& door = *qenSkarnLevel::g_nSectors[qenFixtures::SAMPLE_DOOR_SECTOR].GetXSector();
  door.offToOn.busyTime = door.onToOff.busyTime = 1;
  door.offToOn.waitTime = 7;
  int32_t last = door.busy;
  int opened = 0;
  TicUntil(PATIENCE, [&] {
    if (door.busy != last && door.busy == 65536) {
      std::printf("door opened %d\n", ++opened);
    }
    last = door.busy;
    return Said();
  });
  std::printf("end %d\n", opened);
}

// Joins on QEN_NET_GAME_PORT, stands at the closed door and presses E there, each press
// once the door is shut again, holding it from one tic to a third of a second; prints
// whether each opened the door in its view.
TEST_F(NetworkDoorChild, Client) {
  ASSERT_TRUE(JoinHost([this] { Pass(); })) << "no QEN_NET_GAME_PORT";
  qenNetworkSession& session = qenNetwork::Session();
  auto body = [] {
    const qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0);
    return player != nullptr ? player->m_pObject : nullptr;
  };
  // Playing, and placed where the host put it: the first world frame has come.
  ASSERT_TRUE(PassUntil(PATIENCE, [&] {
    return session.GetState() == qenNetworkSession::STATE_CONNECTED && InPlay() && body() != nullptr &&
           m_framesTaken > 0;
  })) << Stood();
  // On the walk's line a little before the door, then W held until the door stops it.
  qenVec3 origin = body()->GetOrigin();
  origin.x = (qenFixtures::SAMPLE_DOOR_WEST_X - 512) / 8.0f;
  origin.y = -qenFixtures::SAMPLE_WALK_Y / 8.0f;
  body()->SetOrigin(origin);
  body()->UpdateSprite();
  KeyEvent(IE_KEY_DOWN, 'w');
  float lastX = -1.0f;
  int still = 0;
  PassUntil(10, [&] {
    still = body()->GetOrigin().x == lastX ? still + 1 : 0;
    lastX = body()->GetOrigin().x;
    return still >= 5;
  });
  KeyEvent(IE_KEY_UP, 'w');
  ASSERT_TRUE(PassUntil(10, [] { return DoorShut(); })) << "the door never showed shut";
  const int holds[DOOR_PRESSES] = {1, 3, 20, 8, 2, 1, 12, 5};
  for (int press = 0; press < DOOR_PRESSES; press++) {
    // Shut for a moment first, so that the press meets a door at rest.
    int shut = 0;
    PassUntil(10, [&] {
      shut = DoorShut() ? shut + 1 : 0;
      return shut >= 10;
    });
    KeyEvent(IE_KEY_DOWN, 'e');
    bool opened = false;
    for (int tic = 0; tic < holds[press]; tic++) {
      Pass();
      opened = opened || DoorMoved();
    }
    KeyEvent(IE_KEY_UP, 'e');
    opened = opened || PassUntil(3, [] { return DoorMoved(); });
    std::printf("press %d %s\n", press + 1, opened ? "opened" : "missed");
  }
  // The host counts an opening when the door is all the way up: done once it is shut again.
  PassUntil(10, [] { return DoorShut(); });
  const uint32_t id = static_cast<uint32_t>(PlayerMgr()->GetLocalPlayer(0)->m_nPlayerNum);
  NetworkMessages().SendChatMessage(id, DOOR_DONE, std::strlen(DOOR_DONE));
  PassUntil(20, [&] { return session.GetState() == qenNetworkSession::STATE_OFFLINE; });
  std::printf("end\n");
}

// ---------------------------------------------------------------------------------------
// A client's quick clicks of the pistol: each press and its release in the platform's
// queue together, over a poor link; then clicks made together with the weapon key Q (a
// flick of the mouse wheel), each of which puts the pistol away without a shot; clicks
// followed by Q in the next tic, each a shot and then the change; and clicks held two
// tics until the last round is spent and the pistol puts itself away.

constexpr int16_t PISTOL = 1;
constexpr int32_t CLICK_ROUNDS = 40;
constexpr int CLICKS = 20;
constexpr int FLICKS = 4;
constexpr int LATE_FLICKS = 4;
constexpr const char* CLICKS_DONE = "all clicked";

// A host child logs what it takes of the client's tics and prints the log as it ends, so
// that a failing run shows what the host's intake saw and can be replayed in one process.
void LogClientTics() { Cvar_Set("sv_clientticlog", "1"); }
void PrintClientTicLog() {
  for (const qenGameTest::printedLine_t& line : qenGameTest::Printed()) {
    if (line.text.rfind("clientTics: ", 0) == 0) {
      std::printf("%s", line.text.c_str());
    }
  }
}

class NetworkClickChild : public NetworkDoorChild {
 protected:
  static qenSkarnPlayer* Client() { return PlayerMgr()->GetLocalPlayer(0); }
  // The pistol up and at rest in the client's own view.
  static bool PistolReady() {
    const qenSkarnWeaponObject* weapon = Client()->CurrentWeapon();
    return Client()->m_wCurrentWeapon == PISTOL && Client()->m_wPendingWeapon == -1 && weapon != nullptr &&
           weapon->m_nState == WEAPON_STATE_IDLE;
  }
  // A press and its release queued together and taken by the game instance before the
  // next pass: a click of no length; with the weapon key, its press and release among them.
  static void Click(bool withWeaponKey = false) {
    // The left button, and the key among its press and release.
    std::vector<std::pair<int32_t, int32_t>> events = {{IE_MOUSE_DOWN, 1}, {IE_MOUSE_UP, 1}};
    if (withWeaponKey) {
      events.insert(events.begin() + 1, {IE_KEY_DOWN, 'q'});
      events.emplace_back(IE_KEY_UP, 'q');
    }
    for (const auto& [type, key] : events) {
      qenInputEvent_t event;
      event.type = type;
      event.data[0] = key;
      ASSERT_TRUE(qenPlatform::cInput->PushEvent(event));
    }
    qenInputEvent_t event;
    while (qenPlatform::cInput->PopEvent(event)) {
      SkarnGameInstance().ProcessInput(event);
    }
  }
  // Joined on QEN_NET_GAME_PORT and in play, with the pistol and `rounds` rounds the host
  // gave.
  void JoinWithPistol(int rounds) {
    ASSERT_TRUE(JoinHost([this] { Pass(); })) << "no QEN_NET_GAME_PORT";
    qenNetworkSession& session = qenNetwork::Session();
    ASSERT_TRUE(PassUntil(PATIENCE, [&] {
      return session.GetState() == qenNetworkSession::STATE_CONNECTED && InPlay() && Client() != nullptr &&
             Client()->m_pObject != nullptr && m_framesTaken > 0;
    })) << Stood();
    ASSERT_TRUE(PassUntil(20, [rounds] {
      return Client()->HasWeapon(PISTOL) && Client()->GetAmmo(PISTOL) >= rounds;
    })) << "the host's pistol never came";
  }
  // R until the pistol is up and at rest, then a moment more, so that a click meets a
  // ready pistol on the host too; whether it came.
  bool PistolUpAndResting() {
    const bool up = PassUntil(10, [] {
      if (Client()->m_wCurrentWeapon != PISTOL && Client()->m_wPendingWeapon != PISTOL) {
        KeyEvent(IE_KEY_DOWN, 'r');
        KeyEvent(IE_KEY_UP, 'r');
      }
      return PistolReady();
    });
    for (int pass = 0; pass < 9; pass++) {
      Pass();
    }
    return up && PistolReady();
  }
};

// Hosts the sample level in co-op without its monsters, gives the client's player the
// pistol and forty rounds once it is placed, and prints the rounds it spent once the
// client says it is done.
TEST_F(NetworkClickChild, Host) {
  LogClientTics();
  ASSERT_NO_FATAL_FAILURE(HostCooperative(CLICKS_DONE));
  qenSkarnPlayer* client = nullptr;
  ASSERT_TRUE(TicUntil(PATIENCE, [&] { return (client = PlacedClient()) != nullptr; })) << "no client came";
  client->m_nWeapons[PISTOL].m_bOwned = true;
  client->m_ammo[0] = CLICK_ROUNDS;
  ASSERT_TRUE(TicUntil(PATIENCE, [] { return Said(); })) << "the client never finished";
  // The last click's datagrams on their way.
  TicUntil(0.5, [] { return false; });
  std::printf("shots %d\n", CLICK_ROUNDS - client->m_ammo[0]);
  PrintClientTicLog();
}

// Joins on QEN_NET_GAME_PORT, takes up the pistol the host gave, and clicks it twenty times,
// each once its own pistol is at rest again; prints whether each fired in its own view.
TEST_F(NetworkClickChild, Client) {
  ASSERT_NO_FATAL_FAILURE(JoinWithPistol(CLICKS));
  qenNetworkSession& session = qenNetwork::Session();
  ASSERT_TRUE(PistolUpAndResting()) << "the pistol never came up";
  for (int click = 1; click <= CLICKS; click++) {
    PistolUpAndResting();
    Click();
    const bool fired =
        PassUntil(0.2, [] { return Client()->CurrentWeapon()->m_nState == WEAPON_STATE_FIRE; });
    std::printf("click %d %s\n", click, fired ? "fired" : "missed");
  }
  for (int flick = 1; flick <= FLICKS; flick++) {
    PistolUpAndResting();
    Click(true);
    bool fired = false;
    const bool changed = PassUntil(3, [&fired] {
      fired = fired || Client()->CurrentWeapon()->m_nState == WEAPON_STATE_FIRE;
      return Client()->m_wCurrentWeapon != PISTOL;
    });
    std::printf("flick %d %s\n", flick, fired ? "fired" : changed ? "changed" : "kept");
  }
  for (int flick = 1; flick <= LATE_FLICKS; flick++) {
    PistolUpAndResting();
    Click();
    Pass();
    bool fired = Client()->CurrentWeapon()->m_nState == WEAPON_STATE_FIRE;
    KeyEvent(IE_KEY_DOWN, 'q');
    KeyEvent(IE_KEY_UP, 'q');
    const bool changed = PassUntil(3, [&fired] {
      fired = fired || (Client()->m_wCurrentWeapon == PISTOL && Client()->CurrentWeapon()->m_nState == WEAPON_STATE_FIRE);
      return Client()->m_wCurrentWeapon != PISTOL;
    });
    std::printf("late flick %d %s\n", flick, fired && changed ? "fired and changed" : fired ? "fired" : "kept");
  }
  // The rest of the rounds, each click held two tics; the last puts the pistol away.
  int held = 0;
  while (held < CLICK_ROUNDS && PistolUpAndResting()) {
    KeyEvent(IE_MOUSE_DOWN, 1);
    Pass();
    bool fired = Client()->CurrentWeapon()->m_nState == WEAPON_STATE_FIRE;
    Pass();
    KeyEvent(IE_MOUSE_UP, 1);
    fired = fired || PassUntil(0.2, [] { return Client()->CurrentWeapon()->m_nState == WEAPON_STATE_FIRE; });
    held += fired ? 1 : 0;
    if (!fired) {
      break;
    }
    // Once the gun is empty it goes away by itself.
    if (PassUntil(0.5, [] { return Client()->m_wCurrentWeapon != PISTOL || Client()->m_wPendingWeapon >= 0; })) {
      break;
    }
  }
  PassUntil(2, [] { return Client()->m_wCurrentWeapon != PISTOL; });
  std::printf("held clicks %d fired, pistol %s\n", held, Client()->m_wCurrentWeapon == PISTOL ? "kept" : "away");
  PassUntil(0.5, [] { return false; });
  const uint32_t id = static_cast<uint32_t>(Client()->m_nPlayerNum);
  NetworkMessages().SendChatMessage(id, CLICKS_DONE, std::strlen(CLICKS_DONE));
  PassUntil(20, [&] { return session.GetState() == qenNetworkSession::STATE_OFFLINE; });
  std::printf("end\n");
}

// ---------------------------------------------------------------------------------------
// A client's clicks while the link holds its datagrams a second and the host's own
// process stands still for the hold's last 0.4 s, timed by the client's tics: the client
// asks for each step by a line ("hold <n>", "stop <n>", "go <n>": hold the link, stop the
// host, let both go on), and the parent does it and nudges the client, which then counts
// on. The host runs the engine's main loop's own passes: one read of the wire, then the
// tics due by the clock, at most cl_maxlatetics, so the pass after its stall runs 16 tics
// after a single read.

constexpr int STALLS = 3;
constexpr double CLICK_INTO_HOLD = 0.45;
constexpr double HOLD_SECONDS = 1.0;
constexpr double HOST_STOP_SECONDS = 0.4;
// What the client plays after the hold, for the backlog to pass, before the next one.
constexpr double AFTER_HOLD_SECONDS = 0.5;
constexpr const char* STALL_STEPS[] = {"hold", "stop", "go"};
constexpr const char* STALLS_DONE = "all stalled";

class NetworkStallChild : public NetworkClickChild {
 protected:
  // The game instance as the engine's main loop drives it, each tic counted and shown to the
  // parent; it draws nothing (the child has no renderer).
  class passGame_t : public qenGameLoop {
   public:
    explicit passGame_t(NetworkStallChild& child) : m_child(child) {}
    void Tick(int64_t milliseconds) override {
      SkarnGameInstance().Tick(milliseconds);
      m_child.m_tics++;
      qenTest::childSide::Tic();
      if (m_child.m_afterTic) {
        m_child.m_afterTic();
      }
    }
    bool ProcessInput(const qenInputEvent_t& event) override { return SkarnGameInstance().ProcessInput(event); }

   private:
    NetworkStallChild& m_child;
  };

  void TearDown() override {
    if (m_previousGame != nullptr) {
      qen::EngineLocal().ResetForTests();
      qen::SetGameLoop(m_previousGame);
      qenRenderCommandList::ResetForTests();
    }
    NetworkClickChild::TearDown();
  }
  // From here on the host runs the engine's main loop: its start, then its passes. Its
  // frames' render commands go to the lists the engine starts without a renderer.
  void BeginFrames() {
    qenRenderCommandList::Init();
    m_previousGame = qen::SetGameLoop(&m_game);
    ASSERT_TRUE(qen::EngineLocal().BeginRun());
  }
  // A pass of the engine's main loop: the tics due by the clock (a stall's tics beyond
  // cl_maxlatetics dropped) after one read of the wire, then the sends. The pass waits for
  // its frame's time by spinning; the child sleeps through most of that first, so that the
  // host leaves the processor to the client and the link.
  void Frame() {
    std::this_thread::sleep_until(m_frameDue);
    const auto frame = std::chrono::duration<double>(1.0 / cvarEngineFPS.GetFloat());
    m_frameDue = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(frame) - std::chrono::milliseconds(2);
    qen::EngineLocal().RunPass();
  }
  // The host's time: its tics and those its stalls dropped.
  static int64_t HostTime() { return int64_t{qen::EngineTicCount()} + qen::EngineDroppedTics(); }
  bool FrameUntil(double seconds, const std::function<bool()>& done) {
    return TicUntil(seconds, done, [this] { Frame(); });
  }
  // Asks the parent for the next step of a stall and passes until it nudged that it did.
  bool Ask(const char* step, int stall) {
    std::printf("%s %d\n", step, stall);
    m_asked++;
    return PassUntil(PATIENCE, [this] { return qenTest::childSide::Nudges() >= m_asked; });
  }
  // Passes until `seconds` of this child's tics went by since its tic `since`.
  void PassSince(int64_t since, double seconds) {
    const int64_t until = since + static_cast<int64_t>(seconds / TIC + 0.5);
    while (m_tics < until) {
      Pass();
    }
  }

  passGame_t m_game{*this};
  qenGameLoop* m_previousGame = nullptr;
  std::chrono::steady_clock::time_point m_frameDue;
  std::function<void()> m_afterTic;  // run after each of a frame's tics
  int m_asked = 0;
};

// Hosts the sample level in co-op without its monsters, gives the client's player the
// pistol, and prints the rounds it spent and every warning that tics never came once the
// client says it is done.
TEST_F(NetworkStallChild, Host) {
  LogClientTics();
  ASSERT_NO_FATAL_FAILURE(HostCooperative(STALLS_DONE));
  qenSkarnPlayer* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(BeginFrames());
  ASSERT_TRUE(FrameUntil(PATIENCE, [&] { return (client = PlacedClient()) != nullptr; })) << "no client came";
  client->m_nWeapons[PISTOL].m_bOwned = true;
  client->m_ammo[0] = CLICK_ROUNDS;
  ASSERT_TRUE(FrameUntil(PATIENCE, [] { return Said(); })) << "the client never finished";
  FrameUntil(0.5, [] { return false; });
  std::printf("shots %d\n", CLICK_ROUNDS - client->m_ammo[0]);
  for (const qenGameTest::printedLine_t& line : qenGameTest::Printed()) {
    if (line.text.find("never came") != std::string::npos && line.text.rfind("clientTics: ", 0) != 0) {
      std::printf("warning %s", line.text.c_str());
    }
  }
  PrintClientTicLog();
}

// Joins on QEN_NET_GAME_PORT and takes up the pistol the host gave; then, for each stall,
// has the link held, clicks once 0.45 s into the hold, has the host stopped for the hold's
// last 0.4 s and both let go; prints whether each click fired in its own view.
TEST_F(NetworkStallChild, Client) {
  qenTest::childSide::Listen();
  ASSERT_NO_FATAL_FAILURE(JoinWithPistol(STALLS));
  qenNetworkSession& session = qenNetwork::Session();
  for (int stall = 1; stall <= STALLS; stall++) {
    PistolUpAndResting();
    ASSERT_TRUE(Ask(STALL_STEPS[0], stall)) << "the link was never held";
    const int64_t held = m_tics;
    PassSince(held, CLICK_INTO_HOLD);
    Click();
    const bool fired =
        PassUntil(0.2, [] { return Client()->CurrentWeapon()->m_nState == WEAPON_STATE_FIRE; });
    std::printf("click %d %s\n", stall, fired ? "fired" : "missed");
    PassSince(held, HOLD_SECONDS - HOST_STOP_SECONDS);
    ASSERT_TRUE(Ask(STALL_STEPS[1], stall)) << "the host was never stopped";
    PassSince(m_tics, HOST_STOP_SECONDS);
    ASSERT_TRUE(Ask(STALL_STEPS[2], stall)) << "the link and the host never went on";
    PassSince(m_tics, AFTER_HOLD_SECONDS);
  }
  PassUntil(0.5, [] { return false; });
  const uint32_t id = static_cast<uint32_t>(Client()->m_nPlayerNum);
  NetworkMessages().SendChatMessage(id, STALLS_DONE, std::strlen(STALLS_DONE));
  PassUntil(20, [&] { return session.GetState() == qenNetworkSession::STATE_OFFLINE; });
  std::printf("end\n");
}

// ---------------------------------------------------------------------------------------
// A client that walks with the pistol and clicks every half second while the parent stops
// the host's process for seconds of the client's tics (on the client's "stop" line, and
// lets it go on at its "go on" line). The host runs the engine's main loop's own passes. Each tic the client faces a way that numbers the tic (a
// turn of 4096 tics), and its places carry the facing to the host's body of it, so the
// host can say which of the client's tics it played when a shot fired.

constexpr int32_t LONG_ROUNDS = 100;
constexpr int CLICK_SPAN = 30;          // the client's tics between clicks
constexpr int CLICKS_BEFORE_STOP = 4;
constexpr int CLICKS_AFTER_STOP = 9;    // once the host's frames come again
constexpr int WALK_SPAN = 10;           // tics each way of the walk to and fro
constexpr uint32_t FACING_TICS = 4096;  // tics of a whole turn of the numbering facing
constexpr const char* LONG_STALL_DONE = "all clicked through";
constexpr const char* LONG_STOP = "stop";
constexpr const char* LONG_STOP_OVER = "go on";

// Seconds the host's process stands still: QEN_NET_STOP_SECONDS, 10 by default.
double LongStopSeconds() {
  const char* given = std::getenv("QEN_NET_STOP_SECONDS");
  return given != nullptr ? std::atof(given) : 10.0;
}

// The most late tics a pass of the host runs: QEN_NET_MAX_LATE_TICS (the setting's 16 by
// default; its other end, 60, makes the first pass after the stop a second of tics).
void SetLongStopLateTics() {
  if (const char* given = std::getenv("QEN_NET_MAX_LATE_TICS")) {
    Cvar_Set("cl_maxlatetics", given);
  }
}

int64_t SteadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The client tic (mod FACING_TICS) a facing numbers.
uint32_t FacingTic(float yaw) {
  const double turn = 2.0 * 3.14159265358979323846;
  const double at = std::fmod(static_cast<double>(yaw), turn);
  return static_cast<uint32_t>(std::lround((at < 0.0 ? at + turn : at) / turn * FACING_TICS)) % FACING_TICS;
}

// Hosts the sample level in co-op without its monsters or pickups, gives the client's
// player the pistol and LONG_ROUNDS rounds, and prints each shot of the client's player as it fires:
// "shot <spent> tic <the client's tic its body was at> host <host time> at <steady us>";
// once the client says it is done, "rounds <left>".
TEST_F(NetworkStallChild, LongStopHost) {
  LogClientTics();
  SetLongStopLateTics();
  ASSERT_NO_FATAL_FAILURE(HostCooperative(LONG_STALL_DONE));
  qenSkarnPlayer* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(BeginFrames());
  ASSERT_TRUE(FrameUntil(PATIENCE, [&] { return (client = PlacedClient()) != nullptr; })) << "no client came";
  client->m_nWeapons[PISTOL].m_bOwned = true;
  client->m_ammo[0] = LONG_ROUNDS;
  // No pickup adds rounds between the shots (the box of rounds near the starts).
  std::vector<sprite_s*> pickups;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    if (sprite->statnum == STAT_PICKUP) {
      pickups.push_back(sprite);
    }
  }
  for (sprite_s* sprite : pickups) {
    sprite->Delete();
  }
  int32_t rounds = LONG_ROUNDS;
  m_afterTic = [&] {
    for (; client->m_ammo[0] < rounds; rounds--) {
      std::printf("shot %d tic %u host %lld at %lld\n", LONG_ROUNDS - rounds + 1,
                  FacingTic(client->m_pObject != nullptr ? static_cast<float>(client->m_pObject->m_yaw) : 0.0f),
                  static_cast<long long>(HostTime()), static_cast<long long>(SteadyMicroseconds()));
    }
    rounds = client->m_ammo[0];
  };
  ASSERT_TRUE(FrameUntil(PATIENCE, [] { return Said(); })) << "the client never finished";
  FrameUntil(0.5, [] { return false; });
  m_afterTic = {};
  std::printf("rounds %d\n", client->m_ammo[0]);
  for (const qenGameTest::printedLine_t& line : qenGameTest::Printed()) {
    if (line.text.find("qenSkarnPlayer::") != std::string::npos) {
      std::printf("warning %s", line.text.c_str());
    }
  }
  PrintClientTicLog();
}

// Joins on QEN_NET_GAME_PORT and takes up the pistol the host gave; then walks to and fro,
// clicking every half second: CLICKS_BEFORE_STOP clicks, "stop", on through the stop's
// seconds of its tics once the parent nudged that the host stands, "go on", and on until
// the host's frames came again, then CLICKS_AFTER_STOP more. Prints each click
// ("click <k> fired tic <its tic> at <steady us>", or missed), any rise of its rounds
// (the host's frames taking back a shot it showed) and at the end "rounds <left>".
TEST_F(NetworkStallChild, LongStopClient) {
  qenTest::childSide::Listen();
  ASSERT_NO_FATAL_FAILURE(JoinWithPistol(LONG_ROUNDS));
  qenNetworkSession& session = qenNetwork::Session();
  ASSERT_TRUE(PistolUpAndResting()) << "the pistol never came up";
  int32_t rounds = Client()->GetAmmo(PISTOL);
  // The host's frames after "stop": the client tic of the last taken, whether they stopped
  // for a while, and whether they came again after that.
  int64_t frameAt = m_tics;
  int framesSeen = m_framesTaken;
  bool silent = false, cameAgain = false;
  int k = 0;  // clicks so far
  int64_t walked = 0;
  // The client tic at which the player's body was found gone (the game left, a busy
  // machine's timeout): the walk and the clicks end there and the child fails saying so.
  int64_t bodyGone = -1;
  // A pass facing the way that numbers it, walking to and fro.
  const auto step = [&] {
    if (Client()->m_pObject == nullptr) {
      if (bodyGone < 0) {
        bodyGone = m_tics;
        std::printf("no body at tic %lld\n", static_cast<long long>(m_tics));
      }
      return;
    }
    const uint32_t tic = static_cast<uint32_t>(m_tics) % FACING_TICS;
    Client()->m_pObject->m_yaw = static_cast<float>(2.0 * 3.14159265358979323846 * tic / FACING_TICS);
    if (walked++ % WALK_SPAN == 0) {
      // Back first: the box of rounds in front of the start stays out of reach.
      const bool back = (walked / WALK_SPAN) % 2 == 0;
      KeyEvent(IE_KEY_UP, back ? 'w' : 's');
      KeyEvent(IE_KEY_DOWN, back ? 's' : 'w');
    }
    Pass();
    if (Client()->GetAmmo(PISTOL) > rounds) {
      std::printf("rounds rose %d to %d\n", rounds, Client()->GetAmmo(PISTOL));
    }
    rounds = Client()->GetAmmo(PISTOL);
    if (m_framesTaken != framesSeen) {
      cameAgain = cameAgain || silent;
      framesSeen = m_framesTaken;
      frameAt = m_tics;
    }
    silent = silent || (k > CLICKS_BEFORE_STOP && m_tics - frameAt > CLICK_SPAN);
  };
  const auto click = [&](int number) {
    Click();
    bool fired = false;
    int64_t tic = 0;
    const int64_t at = SteadyMicroseconds();
    for (int pass = 0; pass < CLICK_SPAN && bodyGone < 0; pass++) {
      tic = m_tics;
      step();
      if (!fired && Client()->CurrentWeapon()->m_nState == WEAPON_STATE_FIRE) {
        fired = true;
        std::printf("click %d fired tic %u at %lld\n", number, static_cast<uint32_t>(tic) % FACING_TICS,
                    static_cast<long long>(at));
      }
    }
    if (!fired) {
      std::printf("click %d missed at %lld\n", number, static_cast<long long>(at));
    }
  };
  while (bodyGone < 0 && k < CLICKS_BEFORE_STOP) {
    click(++k);
  }
  std::printf("%s\n", LONG_STOP);
  const int64_t asked = m_tics;
  while (bodyGone < 0 && qenTest::childSide::Nudges() == 0 && m_tics - asked < PATIENCE / TIC) {
    click(++k);
  }
  const int64_t stopped = m_tics;
  while (bodyGone < 0 && m_tics - stopped < LongStopSeconds() / TIC) {
    click(++k);
  }
  std::printf("%s\n", LONG_STOP_OVER);
  frameAt = m_tics;
  while (bodyGone < 0 && !cameAgain && m_tics - frameAt < PATIENCE / TIC) {
    click(++k);
  }
  for (int after = 0; bodyGone < 0 && after < CLICKS_AFTER_STOP; after++) {
    click(++k);
  }
  ASSERT_LT(bodyGone, 0) << "player " << Client()->m_nPlayerNum << " had no body from client tic " << bodyGone
                         << ", after " << k << " clicks";
  KeyEvent(IE_KEY_UP, 'w');
  KeyEvent(IE_KEY_UP, 's');
  // The host's frames of the last shots.
  TicUntil(2, [] { return false; }, step);
  std::printf("rounds %d\n", Client()->GetAmmo(PISTOL));
  const uint32_t id = static_cast<uint32_t>(Client()->m_nPlayerNum);
  NetworkMessages().SendChatMessage(id, LONG_STALL_DONE, std::strlen(LONG_STALL_DONE));
  PassUntil(20, [&] { return session.GetState() == qenNetworkSession::STATE_OFFLINE; });
  std::printf("end\n");
}

// ---------------------------------------------------------------------------------------
// A client that jumps and walks over a poor link: where its body is in its own view and in
// the host's, tic by tic. Each line also gives the tics the machine has kept the program
// from a processor so far (qenTest::ownClock_t), and a line of the host's own body the
// number of the world frame that carries it; the client's view of the host's body gives the
// newest frame it read and how many tics the time it shows is behind that frame.

constexpr int JUMPS = 8;
// Each jump's tics: the press, the flight and the landing, and a rest.
constexpr size_t JUMP_TICS = 71;
constexpr const char* JUMPS_DONE = "all jumped";

class NetworkJumpChild : public NetworkDoorChild {
 protected:
  static const qenSkarnObject* Body() {
    const qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0);
    return player != nullptr ? player->m_pObject : nullptr;
  }
  // A pass, printing where the local player's body is after it (and on the host, the frame
  // that carries it).
  void PassPrinting(const char* tag = "own") {
    Pass();
    const qenVec3 o = Body()->GetOrigin();
    std::printf("%s %.3f %.3f %.3f %.2f %u\n", tag, o.x, o.y, o.z, m_own.Waited(),
                qenNetwork::Session().GetFrameTic() - 1);
  }
  // Where another machine's body is: "<tag> x y z <tics kept waiting>".
  void PrintPlace(const char* tag, const qenSkarnObject& body) {
    const qenVec3 o = body.GetOrigin();
    std::printf("%s %.3f %.3f %.3f %.2f", tag, o.x, o.y, o.z, m_own.Waited());
  }
  // Standing, jumps with Space JUMPS times, each press one tic long and each jump ended
  // before the next; then walks east with W for two thirds of a second and lets the walk
  // run out, printing where its body is each tic.
  void JumpAndWalk(const char* tag) {
    for (int jump = 0; jump < JUMPS; jump++) {
      KeyEvent(IE_KEY_DOWN, ' ');
      PassPrinting(tag);
      KeyEvent(IE_KEY_UP, ' ');
      for (size_t tic = 1; tic < JUMP_TICS; tic++) {
        PassPrinting(tag);
      }
    }
    KeyEvent(IE_KEY_DOWN, 'w');
    for (int tic = 0; tic < 40; tic++) {
      PassPrinting(tag);
    }
    KeyEvent(IE_KEY_UP, 'w');
    for (int tic = 0; tic < 90; tic++) {
      PassPrinting(tag);
    }
  }

  qenTest::ownClock_t m_own;
};

// Hosts the sample level in co-op without its monsters and prints where it has the
// client's body each tic until the client says it is done; then its own player jumps and
// walks as the client's did, printing where its body is.
TEST_F(NetworkJumpChild, Host) {
  ASSERT_NO_FATAL_FAILURE(HostCooperative(JUMPS_DONE));
  const qenSkarnPlayer* client = nullptr;
  ASSERT_TRUE(TicUntil(PATIENCE, [&] { return (client = PlacedClient()) != nullptr; })) << "no client came";
  auto health = [&] { return client->m_pObject->GetXSprite()->health; };
  std::printf("health before %d\n", health());
  ASSERT_TRUE(TicUntil(PATIENCE, [&] {
    if (client->m_pObject != nullptr) {
      PrintPlace("seen", *client->m_pObject);
      std::printf("\n");
    }
    return Said();
  })) << "the client never finished";
  std::printf("health after %d\n", health());
  JumpAndWalk("host own");
  std::printf("host end\n");
}

// Joins on QEN_NET_GAME_PORT and, standing at its start, jumps and walks; prints where its
// own body is each tic. Then, until the host ends, prints where it sees the host's player.
TEST_F(NetworkJumpChild, Client) {
  ASSERT_TRUE(JoinHost([this] { Pass(); })) << "no QEN_NET_GAME_PORT";
  qenNetworkSession& session = qenNetwork::Session();
  ASSERT_TRUE(PassUntil(PATIENCE, [&] {
    return session.GetState() == qenNetworkSession::STATE_CONNECTED && InPlay() && Body() != nullptr &&
           m_framesTaken > 0;
  })) << Stood();
  PassUntil(1, [] { return false; });
  JumpAndWalk("own");
  const uint32_t id = static_cast<uint32_t>(PlayerMgr()->GetLocalPlayer(0)->m_nPlayerNum);
  NetworkMessages().SendChatMessage(id, JUMPS_DONE, std::strlen(JUMPS_DONE));
  const qenSkarnPlayer* host = PlayerMgr()->GetPlayer(0);
  PassUntil(40, [&] {
    if (host->m_pObject != nullptr && host->m_pObject->m_pSpriteOwner != nullptr) {
      PrintPlace("partner", *host->m_pObject);
      std::printf(" %u %.2f\n", ShownPlaces().FrameTic(),
                  static_cast<double>(ShownPlaces().Delay()) / qenSkarnShownPlaces::ONE_TIC);
    }
    return session.GetState() == qenNetworkSession::STATE_OFFLINE;
  });
  std::printf("end\n");
}

// ---------------------------------------------------------------------------------------
// A client beside a monster that fights the host's player: the cries each machine plays.

constexpr const char* CRIES_READY = "listening";
constexpr int WALKER = 201;

class NetworkCryChild : public NetworkDoorChild {
 protected:
  void SetUp() override {
    NetworkDoorChild::SetUp();
    // "cry <net id> <sound>" for each sound a monster plays here; the sound plays on.
    m_sfx.play = [](qenSkarnObject* object, int32_t id, int32_t channel, int32_t flags) {
      if (object != nullptr && object->m_pAI != nullptr && object->m_pPlayer == nullptr) {
        std::printf("cry %d %d\n", object->m_netID, id);
      }
      return SFXLocal().Play3DSound(object, id, channel, flags);
    };
  }
  qenGameTest::SfxRecorder m_sfx;
};

// Hosts the sample level in co-op with its monsters; once the client listens, the walker
// nearest the host's player (who cannot die) is put back at rest and hurt enough to flinch
// every two seconds, so it wakes, chases and strikes; after eight seconds it dies, and the
// host waits for its last cries to reach the client before it ends.
TEST_F(NetworkCryChild, Host) {
  ASSERT_NO_FATAL_FAILURE(HostCooperative(CRIES_READY, true));
  qenSkarnPlayer* own = PlayerMgr()->GetPlayer(0);
  own->m_flags |= PF_GOD;
  ASSERT_TRUE(TicUntil(PATIENCE, [&] { return PlacedClient() != nullptr && Said(); })) << "the client never listened";
  qenSkarnObject* walker = nullptr;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    const xsprite_s* x = sprite->GetXSprite();
    if (sprite->statnum == STAT_DUDE && sprite->type == WALKER && sprite->object != nullptr && x != nullptr &&
        x->health > 0 &&
        (walker == nullptr || sprite->object->GetOrigin().Distance(own->m_pObject->GetOrigin()) <
                                  walker->GetOrigin().Distance(own->m_pObject->GetOrigin()))) {
      walker = sprite->object;
    }
  }
  ASSERT_NE(walker, nullptr);
  // Back at rest, whatever it did before the client listened: it wakes again with its cry.
  walker->AIObject()->ClearTarget();
  walker->AIObject()->SetNewState("walkerIdle");
  std::printf("fight %d\n", walker->m_netID);
  for (int blow = 0; blow < 4; blow++) {
    walker->ApplyDamage(own->m_pObject, 0, 130);
    TicUntil(2, [] { return false; });
  }
  walker->ApplyDamage(own->m_pObject, 0, 16 * 1000);
  std::printf("killed\n");
  TicUntil(3, [] { return false; });
  std::printf("host end\n");
}

// Joins on QEN_NET_GAME_PORT, says it listens once it plays, and stays at its start until
// the host ends, printing the monsters' cries it plays.
TEST_F(NetworkCryChild, Client) {
  ASSERT_TRUE(JoinHost([this] { Pass(); })) << "no QEN_NET_GAME_PORT";
  qenNetworkSession& session = qenNetwork::Session();
  ASSERT_TRUE(PassUntil(PATIENCE, [&] {
    return session.GetState() == qenNetworkSession::STATE_CONNECTED && InPlay() && m_framesTaken > 0;
  })) << Stood();
  const uint32_t id = static_cast<uint32_t>(PlayerMgr()->GetLocalPlayer(0)->m_nPlayerNum);
  NetworkMessages().SendChatMessage(id, CRIES_READY, std::strlen(CRIES_READY));
  PassUntil(60, [&] { return session.GetState() == qenNetworkSession::STATE_OFFLINE; });
  std::printf("end\n");
}

// ---------------------------------------------------------------------------------------
// The host restarts the level ("map sample1") while the client plays it, and while the
// link holds the client's datagrams: the host asks the parent to hold the link and to let
// go of it, and counts on once the parent nudged that it holds.

constexpr const char* RESTART_READY = "playing";
constexpr const char* RESTART_DONE = "playing again";
constexpr const char* RESTART_HOLD = "hold the link";
constexpr const char* RESTART_RELEASE = "let go of the link";
// Seconds of the host's tics the link holds, and at least until the level started again:
// the restart comes one second in.
constexpr double RESTART_HOLD_SECONDS = 3.0;

class NetworkRestartChild : public NetworkDoorChild {
 protected:
  // The console's lines that hold `what` since the last look, printed as "console <line>".
  void EchoConsole(const char* what) {
    for (; m_echoed < qenGameTest::Printed().size(); m_echoed++) {
      const std::string& text = qenGameTest::Printed()[m_echoed].text;
      if (text.find(what) != std::string::npos) {
        std::printf("console %s", text.c_str());
      }
    }
  }
  size_t m_echoed = 0;
};

// Hosts the sample level in co-op, its monsters killed. Once the client plays (walking
// east), asks for the link to hold and a second later restarts the level; kills one
// monster of the new one and ends once the client plays that. Prints how far from the new
// start the client's body had walked, the farthest the new body strays from its start
// meanwhile, and its console's lines about the client's input.
TEST_F(NetworkRestartChild, Host) {
  static bool s_again = false;
  qenTest::childSide::Listen();
  ASSERT_NO_FATAL_FAILURE(HostCooperative(RESTART_READY));
  qenSkarnPlayer* client = nullptr;
  ASSERT_TRUE(TicUntil(PATIENCE, [&] { return (client = PlacedClient()) != nullptr && Said(); }))
      << "the client never played";
  std::printf("%s\n", RESTART_HOLD);
  ASSERT_TRUE(TicUntil(PATIENCE, [] { return qenTest::childSide::Nudges() > 0; })) << "the link was never held";
  const int64_t heldAt = m_tics;
  TicUntil(1, [] { return false; });
  PlayerHudHooks().addMessage = [](qenSkarnPlayer*, const char* text, bool) {
    s_again = s_again || std::string(text).find(RESTART_DONE) != std::string::npos;
  };
  const qenVec3 walkedTo = client->m_pObject->GetOrigin();
  Cmd_Execute("map sample1");
  ASSERT_TRUE(TicUntil(30, [&] { return InPlay(); })) << "the level did not start again";
  std::printf("restarted\n");
  ASSERT_NE(client->m_pObject, nullptr);
  const qenVec3 start = client->m_pObject->GetOrigin();
  std::printf("client walked %.3f\n", walkedTo.Distance(start));
  float strayed = 0.0f;
  bool released = false;
  const auto watch = [&] {
    if (client->m_pObject != nullptr) {
      strayed = std::max(strayed, client->m_pObject->GetOrigin().Distance(start));
    }
    EchoConsole("ReadLocalInput");
    if (!released && static_cast<double>(m_tics - heldAt) * TIC >= RESTART_HOLD_SECONDS) {
      std::printf("%s\n", RESTART_RELEASE);
      released = true;
    }
  };
  TicUntil(1, [&] {
    watch();
    return false;
  });
  qenGameTest::KillFirstLiveMonster();
  ASSERT_EQ(qenSkarnLevel::LevelInfo().m_dwKills, 1);
  ASSERT_TRUE(TicUntil(PATIENCE, [&] {
    watch();
    return s_again;
  })) << "the client never played the new level";
  std::printf("client strayed %.3f\n", strayed);
  TicUntil(1, [] { return false; });
  std::printf("host end\n");
}

// Joins on QEN_NET_GAME_PORT and, once it takes frames, walks east with W, saying after a
// second that it plays; it walks on until the level starts again and lets go of W. It
// loads the new level more slowly than the host (a tenth of a second more each tic), then
// says so again once the frames bring the one kill of the new level, standing. Prints the
// kills it shows and, as they come, the console's lines about world frames.
TEST_F(NetworkRestartChild, Client) {
  bool restarting = false;
  const auto pass = [&] {
    if (restarting && !InPlay()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Pass();
    EchoConsole("world frame");
    EchoConsole("Delta frame");
  };
  ASSERT_TRUE(JoinHost(pass)) << "no QEN_NET_GAME_PORT";
  qenNetworkSession& session = qenNetwork::Session();
  ASSERT_TRUE(TicUntil(
      PATIENCE, [&] { return session.GetState() == qenNetworkSession::STATE_CONNECTED && InPlay() && m_framesTaken > 0; },
      pass))
      << Stood();
  KeyEvent(IE_KEY_DOWN, 'w');
  TicUntil(1, [] { return false; }, pass);
  const uint32_t id = static_cast<uint32_t>(PlayerMgr()->GetLocalPlayer(0)->m_nPlayerNum);
  NetworkMessages().SendChatMessage(id, RESTART_READY, std::strlen(RESTART_READY));
  ASSERT_TRUE(TicUntil(PATIENCE, [&] { return !InPlay(); }, pass)) << "the level never started again";
  KeyEvent(IE_KEY_UP, 'w');
  restarting = true;
  std::printf("restarting\n");
  int32_t kills = -1;
  bool again = false;
  TicUntil(
      60,
      [&] {
        if (InPlay() && qenSkarnLevel::LevelInfo().m_dwKills != kills) {
          kills = qenSkarnLevel::LevelInfo().m_dwKills;
          std::printf("kills %d\n", kills);
        }
        if (!again && InPlay() && kills == 1) {
          again = true;
          NetworkMessages().SendChatMessage(id, RESTART_DONE, std::strlen(RESTART_DONE));
        }
        return session.GetState() == qenNetworkSession::STATE_OFFLINE;
      },
      pass);
  std::printf("end\n");
}

// ---------------------------------------------------------------------------------------
// The parent.

using qenTest::childProcess_t;

// This test program again, running one child test ("Suite.Test", or a NetworkGameChild
// test by its name).
childProcess_t Spawn(const std::string& test, const std::vector<std::string>& extra) {
  const std::string name = test.find('.') == std::string::npos ? "NetworkGameChild." + test : test;
  return qenTest::SpawnChild({"/proc/self/exe", "--gtest_filter=" + name}, extra);
}

bool Has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

// Runs a host and a client in a game mode; returns their outputs after both ended (each
// gives up on the other by itself; the parent ends only a hung one).
void RunPair(int mode, std::string& host, std::string& client) {
  const std::string modeVar = "QEN_NET_GAME_MODE=" + std::to_string(mode);
  childProcess_t h = Spawn("Host", {modeVar});
  ASSERT_GT(h.pid, 0);
  std::string port;
  const bool started = qenTest::ReadChildren({&h}, [&] {
    const size_t at = h.text.find("port ");
    if (at == std::string::npos || h.text.find('\n', at) == std::string::npos) {
      return false;
    }
    port = h.text.substr(at + 5, h.text.find('\n', at) - at - 5);
    return true;
  });
  childProcess_t c;
  if (started) {
    c = Spawn("Client", {modeVar, "QEN_NET_GAME_PORT=" + port});
  }
  std::vector<childProcess_t*> both = {&h};
  if (c.pid > 0) {
    both.push_back(&c);
  }
  qenTest::ReadChildren(both, [] { return false; });
  const int hostStatus = qenTest::FinishChild(h);
  const int clientStatus = c.pid > 0 ? qenTest::FinishChild(c) : -1;
  host = h.text;
  client = c.text;
  ASSERT_TRUE(started) << "the host never hosted:\n" << host;
  EXPECT_EQ(hostStatus, 0) << host;
  EXPECT_EQ(clientStatus, 0) << client;
}

// The body the client's join in play gave it shows what the level start's body shows (the
// stand SEQ on its first tile), on the host and in the client's own copy.
void ExpectJoinedBodyStands(const std::string& host, const std::string& client) {
  const size_t at = host.find("host body ");
  ASSERT_NE(at, std::string::npos) << host;
  const std::string looks = host.substr(at + 10, host.find('\n', at) - at - 10);
  EXPECT_NE(looks.rfind("-1 ", 0), 0u) << "the level start's body plays a SEQ: " << looks;
  EXPECT_TRUE(Has(host, "client body " + looks)) << host;
  EXPECT_TRUE(Has(client, "own body " + looks)) << client;
}

TEST(NetworkGameProcessTest, AClientJoinsTheHostsLevelTakesItsVariableAndChatsBothWays) {
  std::string host, client;
  RunPair(1, host, client);
  EXPECT_TRUE(Has(host, "joined")) << host;
  EXPECT_TRUE(Has(client, "connected")) << client;
  EXPECT_TRUE(Has(client, "level sample1 mode 1")) << client;
  EXPECT_TRUE(Has(client, "replicated 7")) << client;
  // The host's line on the client's HUD, the client's line relayed back to the host's.
  EXPECT_NE(client.find(std::string(" : ") + HOST_CHAT + "\n"), std::string::npos) << client;
  EXPECT_NE(host.find(std::string(" : ") + CLIENT_CHAT + "\n"), std::string::npos) << host;
  EXPECT_TRUE(Has(host, "end")) << host;
  EXPECT_TRUE(Has(client, "end")) << client;
  ExpectJoinedBodyStands(host, client);
}

TEST(NetworkGameProcessTest, ATeamRoundsScoresAndMessagesReachTheClient) {
  std::string host, client;
  RunPair(3, host, client);
  EXPECT_TRUE(Has(client, "level sample1 mode 3")) << client;
  // The frames' mode block: blue 1, blue 2, then red -1; no score of the client's own.
  const size_t one = client.find("score 1 0 "), two = client.find("score 2 0 "), last = client.find("score 2 -1 ");
  EXPECT_NE(one, std::string::npos) << client;
  EXPECT_NE(two, std::string::npos) << client;
  EXPECT_NE(last, std::string::npos) << client;
  EXPECT_TRUE(one < two && two < last) << client;
  EXPECT_NE(client.find(std::string(" ") + ROUND_MESSAGE + "\n"), std::string::npos) << client;
  EXPECT_TRUE(Has(client, "end")) << client;
  ExpectJoinedBodyStands(host, client);
}

// A host child and a client child of the suite, the client joined through a relay that
// loses 5% of the datagrams, sends 2% twice and holds each 0 to 30 ms; the link (whether it
// lost any) and the children's outputs after both ended.
struct linkedPair_t {
  std::string host, client;
  size_t lost = 0;
};
// `during` runs while the parent reads the children, with the host, the client and the link.
using duringLink_t = std::function<void(qenTest::childProcess_t& host, qenTest::childProcess_t& client,
                                        qenTest::lossyUdpLink_t& link)>;
void RunOverPoorLink(const std::string& suite, linkedPair_t& out, const duringLink_t& during = {},
                     const std::string& prefix = "") {
  childProcess_t h = Spawn(suite + "." + prefix + "Host", {});
  ASSERT_GT(h.pid, 0);
  uint16_t hostPort = 0;
  const bool started = qenTest::ReadChildren({&h}, [&] {
    const size_t at = h.text.find("port ");
    if (at == std::string::npos || h.text.find('\n', at) == std::string::npos) {
      return false;
    }
    hostPort = static_cast<uint16_t>(std::stoi(h.text.substr(at + 5)));
    return true;
  });
  std::optional<qenTest::lossyUdpLink_t> link;
  childProcess_t c;
  if (started) {
    link.emplace(hostPort, qenTest::linkFaults_t{});
    c = Spawn(suite + "." + prefix + "Client", {"QEN_NET_GAME_PORT=" + std::to_string(link->Port())});
  }
  std::vector<childProcess_t*> both = {&h};
  if (c.pid > 0) {
    both.push_back(&c);
  }
  // A client that failed leaves the host waiting for its word, or stopped by `during`:
  // the host is let go and ended at once rather than waited for.
  bool clientFailed = false;
  qenTest::ReadChildren(both, [&] {
    if (during && c.pid > 0) {
      during(h, c, *link);
    }
    clientFailed = c.pid > 0 && c.status > 0 && h.status < 0;
    return clientFailed;
  });
  int hostStatus = 0;
  if (clientFailed) {
    qenTest::ContinueChild(h);
    qenTest::EndChild(h);
  } else {
    hostStatus = qenTest::FinishChild(h);
  }
  const int clientStatus = c.pid > 0 ? qenTest::FinishChild(c) : -1;
  out.host = h.text;
  out.client = c.text;
  out.lost = link ? link->Lost() : 0;
  ASSERT_TRUE(started) << "the host never hosted:\n" << h.text;
  ASSERT_FALSE(clientFailed) << "the client ended early, status " << clientStatus << ":\n"
                             << c.text << "\nthe host:\n"
                             << h.text;
  EXPECT_EQ(hostStatus, 0) << h.text;
  EXPECT_EQ(clientStatus, 0) << c.text;
}

// A client at the closed door presses E eight times over the poor link: every press opens
// the door once, seen on the host and in the client's view.
TEST(NetworkGameProcessTest, EveryEPressOfAClientOpensTheDoorOverAPoorLink) {
  linkedPair_t pair;
  RunOverPoorLink("NetworkDoorChild", pair);
  for (int press = 1; press <= DOOR_PRESSES; press++) {
    EXPECT_TRUE(Has(pair.client, "press " + std::to_string(press) + " opened")) << pair.client;
  }
  EXPECT_TRUE(Has(pair.host, "end " + std::to_string(DOOR_PRESSES))) << pair.host;
  EXPECT_GT(pair.lost, 0u) << "the link lost nothing";
}

// A client clicks the pistol twenty times over the poor link, each press and release in
// one instant: its own view fires twenty shots, and so does the host (its record of the
// client's rounds spent by twenty). Four clicks more, each made together with the weapon
// key, put the pistol away in the client's view without a shot, and spend nothing on the
// host either; four followed by the key in the next tic each fire and then change; and
// clicks held two tics spend the rest, the last one putting the pistol away. The host
// spends every round the client did, and no other.
TEST(NetworkGameProcessTest, EveryQuickClickOfAClientFiresOnTheHostOverAPoorLink) {
  linkedPair_t pair;
  RunOverPoorLink("NetworkClickChild", pair);
  for (int click = 1; click <= CLICKS; click++) {
    EXPECT_TRUE(Has(pair.client, "click " + std::to_string(click) + " fired")) << pair.client;
  }
  for (int flick = 1; flick <= FLICKS; flick++) {
    EXPECT_TRUE(Has(pair.client, "flick " + std::to_string(flick) + " changed")) << pair.client;
  }
  for (int flick = 1; flick <= LATE_FLICKS; flick++) {
    EXPECT_TRUE(Has(pair.client, "late flick " + std::to_string(flick) + " fired and changed")) << pair.client;
  }
  const int rest = CLICK_ROUNDS - CLICKS - LATE_FLICKS;
  EXPECT_TRUE(Has(pair.client, "held clicks " + std::to_string(rest) + " fired, pistol away")) << pair.client;
  EXPECT_TRUE(Has(pair.host, "shots " + std::to_string(CLICK_ROUNDS))) << pair.host << pair.client;
  EXPECT_GT(pair.lost, 0u) << "the link lost nothing";
}

// The link holds a second of a client's datagrams around each of its clicks, and the
// host's own process stops for the hold's last 0.4 s; the link lets go, then the host goes
// on, its first frame running the most late tics after one read of a backlog still
// arriving. Every click fires on the host as on the client, and no tic is passed over as
// never come.
TEST(NetworkGameProcessTest, AClickMadeWhileTheLinkHoldsAndTheHostStallsFiresOnTheHost) {
  linkedPair_t pair;
  // The client's steps done so far, three a stall.
  int done = 0;
  RunOverPoorLink(
      "NetworkStallChild", pair,
      [&](qenTest::childProcess_t& host, qenTest::childProcess_t& client, qenTest::lossyUdpLink_t& link) {
        const int step = done % 3;
        if (!Has(client.text, std::string(STALL_STEPS[step]) + " " + std::to_string(done / 3 + 1))) {
          return;
        }
        if (step == 0) {
          link.Hold(true);
        } else if (step == 1) {
          qenTest::StopChild(host);
        } else {
          link.Hold(false);
          qenTest::ContinueChild(host);
        }
        done++;
        qenTest::Nudge(client);
      });
  EXPECT_EQ(done, 3 * STALLS) << pair.client;
  for (int stall = 1; stall <= STALLS; stall++) {
    EXPECT_TRUE(Has(pair.client, "click " + std::to_string(stall) + " fired")) << pair.client;
  }
  EXPECT_TRUE(Has(pair.host, "shots " + std::to_string(STALLS))) << pair.host << pair.client;
  EXPECT_EQ(pair.host.find("never came"), std::string::npos) << pair.host;
}

// Numbers after a tag in a child's lines "<tag> <k> ...": each line's fields by sscanf.
struct clickLine_t {
  int k = 0;
  bool fired = false;
  uint32_t tic = 0;
  long long at = 0;
};
std::vector<clickLine_t> ClickLines(const std::string& text) {
  std::vector<clickLine_t> out;
  for (size_t at = text.find("click "); at != std::string::npos; at = text.find("click ", at + 1)) {
    clickLine_t c;
    if (at > 0 && text[at - 1] != '\n') {
      continue;
    }
    if (std::sscanf(text.c_str() + at, "click %d fired tic %u at %lld", &c.k, &c.tic, &c.at) == 3) {
      c.fired = true;
    } else if (std::sscanf(text.c_str() + at, "click %d missed at %lld", &c.k, &c.at) != 2) {
      continue;
    }
    out.push_back(c);
  }
  return out;
}
struct shotLine_t {
  int n = 0;
  uint32_t tic = 0;
  long long host = 0, at = 0;
};
std::vector<shotLine_t> ShotLines(const std::string& text) {
  std::vector<shotLine_t> out;
  for (size_t at = text.find("shot "); at != std::string::npos; at = text.find("shot ", at + 1)) {
    shotLine_t s;
    if ((at == 0 || text[at - 1] == '\n') &&
        std::sscanf(text.c_str() + at, "shot %d tic %u host %lld at %lld", &s.n, &s.tic, &s.host, &s.at) == 4) {
      out.push_back(s);
    }
  }
  return out;
}
int Rounds(const std::string& text) {
  const size_t at = text.rfind("\nrounds ");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 8);
}

// A client walks with the pistol and clicks every half second over the poor link while the
// host's process stands still for seconds of the client's tics (QEN_NET_STOP_SECONDS, 10
// by default). Every
// click the client saw fire is one shot on the host, none twice (the rounds left equal, and
// the client's never rise back), and each click from half a second after the host went on
// fires on the host at the client's own tic: where the host had the client's body at the
// shot is where the client had it at the click, give or take the tics a lost message
// leaves late; so it fires after the tic's arrival by the host's hold of the client's tics.
TEST(NetworkGameProcessTest, ClicksWhileTheHostStandsStillForSecondsEachFireOnceOnTheHost) {
  // The tics a click's shot may follow its own: a message lost twice running brings it
  // late, its place bridged.
  constexpr int32_t LATE_MOST = 3;
  linkedPair_t pair;
  bool stopped = false;
  long long wentOn = 0;
  RunOverPoorLink("NetworkStallChild", pair,
                  [&](qenTest::childProcess_t& host, qenTest::childProcess_t& client, qenTest::lossyUdpLink_t&) {
                    if (!stopped && Has(client.text, std::string("\n") + LONG_STOP)) {
                      qenTest::StopChild(host);
                      stopped = true;
                      qenTest::Nudge(client);
                    }
                    if (stopped && wentOn == 0 && Has(client.text, std::string("\n") + LONG_STOP_OVER)) {
                      qenTest::ContinueChild(host);
                      wentOn = SteadyMicroseconds();
                    }
                  }, "LongStop");
  ASSERT_NE(wentOn, 0) << pair.client;
  ASSERT_TRUE(Has(pair.client, "end")) << pair.client;
  const std::vector<clickLine_t> clicks = ClickLines(pair.client);
  const std::vector<shotLine_t> shots = ShotLines(pair.host);
  std::vector<clickLine_t> fired;
  for (const clickLine_t& c : clicks) {
    if (c.fired) {
      fired.push_back(c);
    }
  }
  ASSERT_GT(fired.size(), static_cast<size_t>(CLICKS_BEFORE_STOP + CLICKS_AFTER_STOP)) << pair.host << pair.client;
  EXPECT_EQ(shots.size(), fired.size()) << "shots on the host against clicks that fired\n" << pair.host << pair.client;
  EXPECT_EQ(Rounds(pair.host), LONG_ROUNDS - static_cast<int>(shots.size())) << pair.host;
  EXPECT_EQ(Rounds(pair.host), Rounds(pair.client)) << pair.host << pair.client;
  EXPECT_EQ(pair.client.find("rounds rose"), std::string::npos) << pair.client;
  // The k-th shot is the k-th click's.
  int after = 0;
  for (size_t k = 0; k < fired.size() && k < shots.size(); k++) {
    const int32_t late = static_cast<int32_t>((shots[k].tic - fired[k].tic + FACING_TICS / 2) % FACING_TICS) -
                         static_cast<int32_t>(FACING_TICS / 2);
    const double seconds = static_cast<double>(shots[k].at - fired[k].at) / 1e6;
    std::printf("click %d %.1f s after the stop: shot %d, %d tics after its own, %.3f s\n", fired[k].k,
                static_cast<double>(fired[k].at - wentOn) / 1e6, shots[k].n, late, seconds);
    if (fired[k].at < wentOn + 500000) {
      continue;
    }
    after++;
    SCOPED_TRACE("click " + std::to_string(fired[k].k));
    EXPECT_LE(std::abs(late), LATE_MOST) << pair.host << pair.client;
    EXPECT_LT(seconds, 2.0) << "the shot came long after the click";
  }
  EXPECT_GE(after, CLICKS_AFTER_STOP - 2) << pair.client;
  EXPECT_GT(pair.lost, 0u) << "the link lost nothing";
  // What a failing run prints of the host: each arrival, the stop's late read, the steps.
  for (const char* line : {"clientTics: player 1 tics ", "clientTics: player 1: the host read its socket at ",
                           "clientTics: player 1 record of press "}) {
    EXPECT_NE(pair.host.find(line), std::string::npos) << line << "\n" << pair.host;
  }
}

// A body's path as a child printed it, a line "<tag> x y z <waited> [<frame> [<delay>]]" a
// tic: where the body was, the tics the machine had kept the printing program from a
// processor by then, and the world frame that carried the place (the host's own body) or
// the newest frame read and the tics the time shown was behind it (the client's view).
struct placeTic_t {
  qenVec3 at;
  float waited = 0.0f;
  uint32_t frame = 0;
  float delay = 0.0f;
};
using placePath_t = std::vector<placeTic_t>;

placePath_t Places(const std::string& text, const std::string& tag) {
  placePath_t path;
  for (size_t at = text.find(tag + " "); at != std::string::npos; at = text.find(tag + " ", at + 1)) {
    if (at > 0 && text[at - 1] != '\n') {
      continue;
    }
    placeTic_t p;
    if (std::sscanf(text.c_str() + at + tag.size(), "%f %f %f %f %u %f", &p.at.x, &p.at.y, &p.at.z, &p.waited,
                    &p.frame, &p.delay) >= 4) {
      path.push_back(p);
    }
  }
  return path;
}

qenNetGameTest::bodyPath_t Positions(const placePath_t& path) {
  qenNetGameTest::bodyPath_t out;
  for (const placeTic_t& p : path) {
    out.push_back(p.at);
  }
  return out;
}

// The tics a program was kept from a processor over the half second of its own tics up to
// its tic `n`: how late the machine made it run that tic.
float WaitedUpTo(const placePath_t& path, size_t n) {
  n = std::min(n, path.size() - 1);
  return path[n].waited - path[n >= 30 ? n - 30 : 0].waited;
}

// The heights a jump's top may be shown at, by what the showing machine had of it.
struct topRange_t {
  float low = 0.0f, high = 0.0f;
};

// The path another machine showed of a body that jumped and walked: a rise for each jump,
// its top (by default the top of the seen path's rise of the same rank; `seenTop` finds it
// otherwise) within a unit and a half of the range `tops` gives, no step back larger than
// the body's own, and the walk's end.
void ExpectSeenAsWalked(const placePath_t& own, const placePath_t& seen, const std::string& seenLog,
                        const std::function<topRange_t(const qenNetGameTest::rise_t& jump)>& tops,
                        const std::function<float(const qenNetGameTest::rise_t& jump)>& seenTop = {}) {
  using namespace qenNetGameTest;
  ASSERT_FALSE(own.empty());
  ASSERT_FALSE(seen.empty()) << seenLog;
  const bodyPath_t ownPath = Positions(own), seenPath = Positions(seen);
  const std::vector<rise_t> ownRises = RiseSpans(ownPath), seenRises = RiseSpans(seenPath);
  ASSERT_EQ(ownRises.size(), static_cast<size_t>(JUMPS));
  if (!seenTop) {
    ASSERT_EQ(seenRises.size(), ownRises.size()) << seenLog;
  }
  for (size_t k = 0; k < ownRises.size(); k++) {
    const topRange_t range = tops(ownRises[k]);
    const float top = seenTop ? seenTop(ownRises[k]) : seenPath[seenRises[k].top].z;
    EXPECT_TRUE(top >= range.low - 1.5f && top <= range.high + 1.5f)
        << "jump " << k << " shown " << top << " high, expected " << range.low << " to " << range.high
        << " (the body's own top " << ownPath[ownRises[k].top].z << ")";
    if (top < ownPath[ownRises[k].top].z - 1.5f) {
      std::printf("jump %zu: its top %g kept from the showing machine, shown to %g\n", k,
                  ownPath[ownRises[k].top].z, top);
    }
  }
  EXPECT_GT(ownPath.back().x, ownPath.front().x + 32.0f) << "the walk went east";
  EXPECT_LE(LargestStepBack(seenPath), LargestStepBack(ownPath) + 0.01f);
  EXPECT_NEAR(seenPath.back().x, ownPath.back().x, 0.01f);
  EXPECT_NEAR(seenPath.back().z, ownPath.back().z, 0.01f);
}

// Whether the showing machine may stand at seen tic `k` (the stand `stood` tics long so far)
// or hurry there over `skipped` of the walker's widest steps: only after the machine kept
// one of the programs from running (the showing one had nothing newer to show, or had
// fallen behind).
using excused_t = std::function<bool(size_t k, int stood, float skipped)>;

// A walk made on the other machine moves on this one on every tic: through the part of
// the walk where the walker's own steps east were wider than half a unit, every tic of the
// seen path steps on east, no step wider than twice the walker's widest, in as many tics as
// the walker took less what a quarter faster saves; but where `excused` says the machine
// kept a program from running (a step that hurries then counts for the walker's steps it
// covers).
void ExpectWalkMovesEveryTic(const placePath_t& ownPlaces, const placePath_t& seenPlaces, const std::string& seenLog,
                             const excused_t& excused) {
  const qenNetGameTest::bodyPath_t own = Positions(ownPlaces), seen = Positions(seenPlaces);
  size_t first = 1;
  while (first < own.size() && own[first].x - own[first - 1].x <= 0.5f) {
    first++;
  }
  size_t end = first;
  float widest = 0.0f;
  for (; end < own.size() && own[end].x - own[end - 1].x > 0.5f; end++) {
    widest = std::max(widest, own[end].x - own[end - 1].x);
  }
  ASSERT_GT(end - first, 20u) << "the walk was short";
  const float from = own[first].x, to = own[end - 1].x, mean = (to - from) / static_cast<float>(end - first - 1);
  size_t stands = 0, waits = 0;
  float steps = 0.0f;
  int stood = 0;
  for (size_t k = 1; k < seen.size(); k++) {
    if (seen[k - 1].x < from || seen[k - 1].x > to) {
      continue;
    }
    const float step = seen[k].x - seen[k - 1].x;
    const bool hurried = step > 1.25f * widest && excused(k, 0, step / widest);
    if (seen[k].x > to) {
      // The step out of the walk's steady part: what it covers of it, if it hurried.
      steps += hurried ? (to - seen[k - 1].x) / mean : 0.0f;
      continue;
    }
    steps += hurried ? step / mean : 1.0f;
    stood = step <= 0.0005f ? stood + 1 : 0;
    if (stood > 0 && excused(k, stood, 0.0f)) {
      waits++;
    } else if (stood > 0) {
      stands++;
      ADD_FAILURE() << "seen tic " << k << " stands\n" << seenLog;
    }
    if (step > 2.0f * widest + 0.01f && !hurried) {
      ADD_FAILURE() << "seen tic " << k << " hops\n" << seenLog;
    }
  }
  EXPECT_GE(steps * 5.0f, static_cast<float>((end - first - 1) * 4)) << seenLog;
  EXPECT_EQ(stands, 0u) << "the walk stands on " << stands << " tics\n" << seenLog;
  std::printf("the walk waited on %zu tics for what the machine kept back\n", waits);
}

// A client jumps eight times and walks over the poor link: the host's body of the client
// rises once for each of the client's jumps, to the client's height, lands without harm as
// on one machine, never steps back on the walk, and ends where the client's did. Then the
// host's player does the same, and the client's view of it rises once for each jump,
// never steps back either and moves on every tic of the walk.
TEST(NetworkGameProcessTest, AClientsJumpsRiseOnceOnTheHostAndItsWalkNeverStepsBack) {
  linkedPair_t pair;
  RunOverPoorLink("NetworkJumpChild", pair);
  ASSERT_TRUE(Has(pair.client, "end")) << pair.client;
  {
    SCOPED_TRACE("the client's body on the host");
    // The host has each tic of the client's once the client ran it: it stands, or passes
    // over places, only after the machine kept the client from running (a tic of the
    // client's wait in the half second before the place it waits for covers a tic).
    const placePath_t own = Places(pair.client, "own"), seen = Places(pair.host, "seen");
    const auto awaited = [&](size_t k) {
      size_t n = 0;
      while (n + 1 < own.size() && own[n].at.x <= seen[k - 1].at.x + 0.0005f) {
        n++;
      }
      return n;
    };
    // A jump's top may be passed over on the host only after such a wait within the jump.
    ExpectSeenAsWalked(own, seen, pair.host, [&](const qenNetGameTest::rise_t& jump) {
      const bool waited = own[jump.top].waited - own[jump.start].waited >= 1.0f;
      return topRange_t{waited ? own[jump.start].at.z : own[jump.top].at.z, own[jump.top].at.z};
    });
    ExpectWalkMovesEveryTic(own, seen, pair.host, [&](size_t k, int stood, float skipped) {
      return WaitedUpTo(own, awaited(k)) >= std::max({1.0f, static_cast<float>(stood), skipped - 2.0f});
    });
  }
  // A jump on the flat costs the sample's player nothing, on the host as on one machine.
  const size_t before = pair.host.find("health before "), after = pair.host.find("health after ");
  ASSERT_NE(after, std::string::npos) << pair.host;
  EXPECT_EQ(pair.host.substr(before + 14, pair.host.find('\n', before) - before - 14),
            pair.host.substr(after + 13, pair.host.find('\n', after) - after - 13));
  {
    SCOPED_TRACE("the host's player on the client");
    ASSERT_TRUE(Has(pair.host, "host end")) << pair.host;
    // The client shows the host's body from the frames it read, on its shown clock, which
    // steps at most a tic and three quarters a tic and leaps only to start afresh (after
    // frames stopped and came in a burst): a jump (the tics it showed of the jump's frames)
    // rises to the highest place of the frames it read and stepped through, whichever others
    // the machine or the link kept from it; the walk stands or hops only where the time
    // shown had come within a tic of the newest frame (the frames had stopped), and hurries
    // only then or after the machine kept the client from running.
    const placePath_t own = Places(pair.host, "host own"), partner = Places(pair.client, "partner");
    const auto shownAt = [&](size_t k) { return static_cast<float>(partner[k].frame) - partner[k].delay; };
    std::set<uint32_t> read, passed;
    for (const placeTic_t& p : partner) {
      read.insert(p.frame);
    }
    for (size_t k = 1; k < partner.size(); k++) {
      const float from = shownAt(k - 1), to = shownAt(k);
      for (float f = std::ceil(from); to - from <= 2.0f && f <= to; f++) {
        passed.insert(read.count(static_cast<uint32_t>(f)) != 0 ? static_cast<uint32_t>(f) : 0u);
      }
    }
    ExpectSeenAsWalked(
        own, partner, pair.client,
        [&](const qenNetGameTest::rise_t& jump) {
          float top = own[jump.start].at.z;
          for (size_t t = jump.start; t < std::min(own.size(), jump.start + JUMP_TICS); t++) {
            top = passed.count(own[t].frame) != 0 ? std::max(top, own[t].at.z) : top;
          }
          return topRange_t{top, top};
        },
        [&](const qenNetGameTest::rise_t& jump) {
          const float from = static_cast<float>(own[jump.start].frame), to = from + static_cast<float>(JUMP_TICS);
          float top = own[jump.start].at.z;
          for (size_t k = 0; k < partner.size(); k++) {
            top = shownAt(k) >= from && shownAt(k) < to ? std::max(top, partner[k].at.z) : top;
          }
          return top;
        });
    // Frames that stopped (the shown time within a tic of the newest) and then came in a
    // burst far ahead of it (the host's clock stood, then ran its late tics) start the clock
    // afresh: the tics just after frames stopped may hurry.
    const auto framesStopped = [&](size_t k) {
      for (size_t j = k > 10 ? k - 10 : 0; j < k; j++) {
        if (partner[j].delay < 1.0f) {
          return true;
        }
      }
      return false;
    };
    ExpectWalkMovesEveryTic(own, partner, pair.client, [&](size_t k, int stood, float) {
      return (stood > 0 ? partner[k - 1].delay < 1.0f : framesStopped(k)) ||
             (stood == 0 && WaitedUpTo(partner, k) >= 1.0f);
    });
  }
  EXPECT_GT(pair.lost, 0u) << "the link lost nothing";
}

// Counts of a child's "cry <net id> <sound>" lines by net id and sound, from `from` on.
std::map<std::pair<int, int>, int> Cries(const std::string& text, size_t from = 0) {
  std::map<std::pair<int, int>, int> out;
  for (size_t at = text.find("cry ", from); at != std::string::npos; at = text.find("cry ", at + 1)) {
    int net = 0, id = 0;
    if ((at == 0 || text[at - 1] == '\n') && std::sscanf(text.c_str() + at, "cry %d %d", &net, &id) == 2) {
      out[{net, id}]++;
    }
  }
  return out;
}

// A walker fights the host's player over the poor link: the client hears its sight cry,
// its strikes' cries and its pain as often as the host does from the fight on (and no more
// than the host ever did), each from that walker.
TEST(NetworkGameProcessTest, AClientHearsAMonstersCriesOnceEachAsTheHostDoes) {
  linkedPair_t pair;
  RunOverPoorLink("NetworkCryChild", pair);
  ASSERT_TRUE(Has(pair.host, "host end")) << pair.host;
  ASSERT_TRUE(Has(pair.client, "end")) << pair.client;
  const size_t fight = pair.host.find("fight ");
  ASSERT_NE(fight, std::string::npos) << pair.host;
  const int walker = std::atoi(pair.host.c_str() + fight + 6);
  const auto hostAll = Cries(pair.host), hostFight = Cries(pair.host, fight), client = Cries(pair.client);
  for (int sound : {qenFixtures::SAMPLE_SOUND_MELEE_SIGHT, qenFixtures::SAMPLE_SOUND_MELEE_ATTACK,
                    qenFixtures::SAMPLE_SOUND_MELEE_PAIN}) {
    SCOPED_TRACE(sound);
    EXPECT_GE(hostFight.count({walker, sound}), 1u) << pair.host;
  }
  for (const auto& [key, count] : hostFight) {
    SCOPED_TRACE(std::to_string(key.first) + " " + std::to_string(key.second));
    EXPECT_GE(client.count(key) ? client.at(key) : 0, count) << pair.client;
  }
  for (const auto& [key, count] : client) {
    SCOPED_TRACE(std::to_string(key.first) + " " + std::to_string(key.second));
    EXPECT_LE(count, hostAll.count(key) ? hostAll.at(key) : 0) << pair.host;
  }
}

// The host restarts the level its client plays, over the poor link, while the link holds
// the client's datagrams (three seconds, the restart one second in), and the client loads
// the new level more slowly than the host: the frames that come meanwhile wait, with one
// line, and none is refused; the client then shows the new level's frames (its one kill)
// and never the level before (whose monsters were all killed). The client's messages of
// the level before, which come after the restart, play nothing on the host: the client's
// new body stays at its start (its old one had walked far from it), and one line says they
// were dropped.
TEST(NetworkGameProcessTest, AClientWaitsQuietlyForARestartedLevelAndPlaysItFromItsFrames) {
  linkedPair_t pair;
  bool held = false, released = false;
  RunOverPoorLink("NetworkRestartChild", pair,
                  [&](qenTest::childProcess_t& host, qenTest::childProcess_t&, qenTest::lossyUdpLink_t& link) {
                    if (!held && Has(host.text, RESTART_HOLD)) {
                      link.Hold(true);
                      held = true;
                      qenTest::Nudge(host);
                    }
                    if (held && !released && Has(host.text, RESTART_RELEASE)) {
                      link.Hold(false);
                      released = true;
                    }
                  });
  ASSERT_TRUE(released) << pair.host;
  ASSERT_TRUE(Has(pair.host, "host end")) << pair.host;
  ASSERT_TRUE(Has(pair.client, "end")) << pair.client;
  const size_t restarting = pair.client.find("restarting\n");
  ASSERT_NE(restarting, std::string::npos) << pair.client;
  const std::string after = pair.client.substr(restarting);
  EXPECT_TRUE(Has(after, "kills 1")) << pair.client;
  // Only the new level's kills: 0 at its start, then the one.
  for (size_t at = after.find("kills "); at != std::string::npos; at = after.find("kills ", at + 1)) {
    const int kills = std::atoi(after.c_str() + at + 6);
    EXPECT_TRUE(kills == 0 || kills == 1) << pair.client;
  }
  EXPECT_EQ(pair.client.find("refused"), std::string::npos) << pair.client;
  EXPECT_EQ(pair.client.find("integrity failure"), std::string::npos) << pair.client;
  const std::string wait = "console qenSkarnGame::AcceptsWorldFrame: world frames wait until the level has loaded\n";
  const size_t first = after.find(wait);
  EXPECT_NE(first, std::string::npos) << pair.client;
  EXPECT_EQ(after.find(wait, first + 1), std::string::npos) << "one line for the load:\n" << pair.client;

  const auto number = [&](const char* tag) {
    const size_t at = pair.host.find(tag);
    return at == std::string::npos ? -1.0f : std::strtof(pair.host.c_str() + at + std::strlen(tag), nullptr);
  };
  EXPECT_GT(number("client walked "), 32.0f) << pair.host;
  const float strayed = number("client strayed ");
  EXPECT_GE(strayed, 0.0f) << pair.host;
  EXPECT_LT(strayed, 1.0f) << "the client's new body left its start\n" << pair.host;
  const std::string dropped = "console qenNetworkMessages::ReadLocalInput: input of node 1 made in load ";
  const size_t line = pair.host.find(dropped);
  EXPECT_NE(line, std::string::npos) << pair.host;
  EXPECT_EQ(pair.host.find(dropped, line + 1), std::string::npos) << "one line:\n" << pair.host;
  EXPECT_EQ(pair.host.find("refused"), std::string::npos) << pair.host;
}

}  // namespace
